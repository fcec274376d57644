// The radio: its URL and password, and a stream into a real Icecast server that is stopped and
// started again while tavix plays on.
#include "cli/radio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"


namespace tavix::cli {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(StationUrl, TakesHostPortUserAndMount) {
    const struct {
        const char* url;
        const char *user, *host;
        int port;
        const char* mount;
    } cases[] = {
        {"icecast://source@127.0.0.1:8000/tavix.ogg", "source", "127.0.0.1", 8000, "/tavix.ogg"},
        {"http://dj@radio.example.org:8443/live/a.mp3", "dj", "radio.example.org", 8443,
         "/live/a.mp3"},
        {"icecast://localhost/x", "source", "localhost", 8000, "/x"},
    };
    for (const auto& c : cases) {
        StationUrl u;
        std::string error;
        ASSERT_TRUE(parse_station_url(c.url, u, error)) << c.url << ": " << error;
        EXPECT_EQ(u.user, c.user);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.mount, c.mount);
    }
}

TEST(StationUrl, RefusesAPasswordAndMalformedUrls) {
    const struct {
        const char *url, *says;
    } cases[] = {
        {"icecast://source:hackme@127.0.0.1:8000/t.ogg", "a password does not go in the URL"},
        {"http://:pw@host/t.ogg", "a password does not go in the URL"},
        {"https://source@host/t.ogg", "expected icecast://"},
        {"icecast://source@host:8000", "expected a mount point"},
        {"icecast://source@host:8000/", "expected a mount point"},
        {"icecast://source@host:0/t", "URL port: expected a whole number from 1 to 65535"},
        {"icecast://source@host:99999/t", "URL port"},
        {"icecast://source@:8000/t", "expected a host name"},
        {"icecast://source@ho st/t", "expected a host name"},
        {"icecast://@host/t", "expected a user name"},
    };
    for (const auto& c : cases) {
        StationUrl u;
        std::string error;
        EXPECT_FALSE(parse_station_url(c.url, u, error)) << c.url;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.url << ": " << error;
        EXPECT_EQ(error.find("hackme"), std::string::npos) << "the password is not echoed";
    }
}

TEST(StationPassword, ComesFromTheFileOrTheEnvironment) {
    const std::string file = (fs::temp_directory_path() / ("tavix_pw_" + std::to_string(getpid())));
    std::ofstream(file) << "s3cret\nsecond line\n";
    ::setenv("TAVIX_STREAM_PASSWORD", "from-env", 1);
    std::string pw, error;
    EXPECT_TRUE(read_station_password(&file, pw, error));
    EXPECT_EQ(pw, "s3cret");  // the file wins over the environment
    pw.clear();
    EXPECT_TRUE(read_station_password(nullptr, pw, error));
    EXPECT_EQ(pw, "from-env");
    ::unsetenv("TAVIX_STREAM_PASSWORD");
    pw.clear();
    EXPECT_FALSE(read_station_password(nullptr, pw, error));
    EXPECT_NE(error.find("--password-file"), std::string::npos);
    std::ofstream(file) << "\n";
    EXPECT_FALSE(read_station_password(&file, pw, error));
    const std::string missing = file + ".none";
    EXPECT_FALSE(read_station_password(&missing, pw, error));
    std::remove(file.c_str());
}

// ---- Into a real server ----

// A port nothing listens on just now.
int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err,
            const std::string& password_env = "") {
    test::SpawnOptions o{out, err, {}, {}};
    if (!password_env.empty()) o.env.push_back({"TAVIX_STREAM_PASSWORD", password_env});
    return test::spawn_program(args, o);
}

// Ends `pid` with SIGTERM (SIGKILL after 10 s) and gives its exit status, or -1.
int stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    const auto until = Clock::now() + 10s;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that is stopped however the test ends.
struct Child {
    pid_t pid;
    ~Child() {
        if (pid > 0) stop(pid);
    }
    int end() {
        const int status = stop(pid);
        pid = -1;
        return status;
    }
};

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

// Debian's icecast2 on 127.0.0.1 with a configuration of its own in a temporary folder. Run by
// root, it drops to nobody (it refuses to serve as root), so the folder is open to all.
class Icecast {
  public:
    Icecast() : port(free_port()) {
        char name[] = "/tmp/tavix-icecast-XXXXXX";
        dir = mkdtemp(name) ? name : "";
        fs::create_directory(dir + "/log");
        chmod(dir.c_str(), 0755);
        chmod((dir + "/log").c_str(), 0777);
        const std::string owner =
            geteuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                           : "";
        std::ofstream(dir + "/icecast.xml")
            << "<icecast><location>test</location><admin>test@localhost</admin>"
               "<limits><sources>4</sources><source-timeout>5</source-timeout></limits>"
               "<authentication><source-password>"
            << password << "</source-password><admin-password>admin-" << password
            << "</admin-password></authentication><hostname>127.0.0.1</hostname>"
               "<listen-socket><port>"
            << port
            << "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
               "<paths><basedir>/usr/share/icecast2</basedir><logdir>"
            << dir
            << "/log</logdir><webroot>/usr/share/icecast2/web</webroot>"
               "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
               "<logging><errorlog>error.log</errorlog><accesslog>access.log</accesslog>"
               "<loglevel>3</loglevel></logging><security><chroot>0</chroot>"
            << owner << "</security></icecast>\n";
    }
    ~Icecast() {
        if (pid > 0) stop(pid);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    bool start() {
        pid = spawn({"icecast2", "-c", dir + "/icecast.xml"}, dir + "/out", dir + "/err");
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until) {
            if (!status().empty()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    void halt() {
        stop(pid);
        pid = -1;
    }
    std::string status() const {
        return test::run_command("curl -s --max-time 2 http://127.0.0.1:" + std::to_string(port) +
                                 "/status-json.xsl")
            .out;
    }
    std::string url(const std::string& mount) const {
        return "http://127.0.0.1:" + std::to_string(port) + mount;
    }
    // Waits up to `limit` until the server lists a source on `mount`.
    bool wait_for_source(const std::string& mount, std::chrono::seconds limit) const {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (status().find("\"listenurl\":\"" + url(mount) + "\"") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    const std::string password = "pw-" + std::to_string(getpid());
    int port;
    std::string dir;
    pid_t pid = -1;
};

bool have_radio_tools() {
    return test::have_program("icecast2") && test::have_program("ffmpeg") &&
           test::have_program("curl");
}

// The first song's code, from the song line tavix printed.
std::string first_code(const std::string& out) {
    const size_t at = out.find(", code ");
    if (at == std::string::npos) return "";
    return out.substr(at + 7, out.find('\n', at) - at - 7);
}

// Decodes `seconds` of the mount with ffmpeg; the decoded bytes (16-bit stereo at `rate`).
uintmax_t decode(const Icecast& ice, const std::string& mount, int seconds, std::string& err) {
    const std::string pcm = ice.dir + "/decoded.raw";
    const auto r = test::run_command("timeout " + std::to_string(seconds + 20) +
                                     " ffmpeg -v error -rw_timeout 10000000 -i " + ice.url(mount) +
                                     " -t " + std::to_string(seconds) + " -f s16le -y " + pcm);
    err = r.err;
    std::error_code ec;
    const auto bytes = fs::file_size(pcm, ec);
    return r.status == 0 && !ec ? bytes : 0;
}

TEST(StationStream, ListenersHearTheSongAndItsCodeThroughARestartOfTheServer) {
    if (!have_radio_tools()) GTEST_SKIP() << "needs icecast2, ffmpeg and curl (scripts/setup.sh)";
    Icecast ice;
    ASSERT_TRUE(ice.start()) << test::read_file(ice.dir + "/err");
    const std::string mount = "/tavix.ogg";
    Child tavix{
        spawn({TAVIX_BINARY, "stream",
               "icecast://source@127.0.0.1:" + std::to_string(ice.port) + mount, "--state", "1"},
              ice.dir + "/tavix.out", ice.dir + "/tavix.err", ice.password)};
    ASSERT_TRUE(ice.wait_for_source(mount, 10s)) << test::read_file(ice.dir + "/tavix.err");
    const long rss_start = rss_kib(tavix.pid);

    // Twenty seconds decode, and the server's title is the song's code.
    std::string err;
    EXPECT_GE(decode(ice, mount, 20, err), 20u * 44100 * 4) << err;
    EXPECT_EQ(err, "");
    const std::string code = first_code(test::read_file(ice.dir + "/tavix.out"));
    ASSERT_FALSE(code.empty());
    EXPECT_NE(ice.status().find("\"title\":\"tavix - song " + code + "\""), std::string::npos)
        << ice.status();

    // The server goes away for two seconds; tavix plays on and is back soon after it returns.
    ice.halt();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(ice.start());
    const auto back = Clock::now();
    ASSERT_TRUE(ice.wait_for_source(mount, 10s)) << test::read_file(ice.dir + "/tavix.err");
    const double seconds = std::chrono::duration<double>(Clock::now() - back).count();
    std::printf("the stream was back %.2f s after the server\n", seconds);
    EXPECT_GE(decode(ice, mount, 3, err), 3u * 44100 * 4) << err;
    EXPECT_NE(ice.status().find("\"title\":\"tavix - song "), std::string::npos);

    const long rss_end = rss_kib(tavix.pid);
    std::printf("tavix's memory: %ld KiB, then %ld KiB\n", rss_start, rss_end);
    EXPECT_LT(rss_end - rss_start, 4096) << "memory grew";
    EXPECT_EQ(tavix.end(), 0) << test::read_file(ice.dir + "/tavix.err");
    const std::string said = test::read_file(ice.dir + "/tavix.err");
    EXPECT_NE(said.find("tavix stream: lost "), std::string::npos) << said;
    EXPECT_EQ(said.find(ice.password), std::string::npos) << "the password stays secret";
}

// Each codec reaches listeners with the song's code as its title: in the Ogg Opus stream's
// comments, and for MP3 in the server's metadata.
TEST(StationStream, EveryCodecDecodesWithTheTitle) {
    if (!have_radio_tools()) GTEST_SKIP() << "needs icecast2, ffmpeg and curl (scripts/setup.sh)";
    Icecast ice;
    ASSERT_TRUE(ice.start()) << test::read_file(ice.dir + "/err");
    for (const char* codec : {"opus", "mp3"}) {
        SCOPED_TRACE(codec);
        const std::string mount = std::string("/t.") + codec;
        Child tavix{spawn({TAVIX_BINARY, "stream",
                           "icecast://source@127.0.0.1:" + std::to_string(ice.port) + mount,
                           "--codec", codec, "--bitrate", "96", "--state", "7"},
                          ice.dir + "/tavix.out", ice.dir + "/tavix.err", ice.password)};
        ASSERT_TRUE(ice.wait_for_source(mount, 10s)) << test::read_file(ice.dir + "/tavix.err");
        std::string err;
        EXPECT_GT(decode(ice, mount, 2, err), 2u * 44100 * 4 * 9 / 10) << err;
        const std::string code = first_code(test::read_file(ice.dir + "/tavix.out"));
        const std::string title = "tavix - song " + code;
        if (std::string(codec) == "mp3") {
            EXPECT_NE(ice.status().find("\"title\":\"" + title + "\""), std::string::npos);
        } else {
            const auto probe = test::run_command(
                "timeout 20 ffprobe -v error -rw_timeout 10000000 -show_entries stream_tags=title "
                "-of default=nw=1:nk=1 " +
                ice.url(mount));
            EXPECT_NE(probe.out.find(title), std::string::npos) << probe.out << probe.err;
        }
        EXPECT_EQ(tavix.end(), 0) << test::read_file(ice.dir + "/tavix.err");
    }
}

TEST(StationStream, RefusesAPasswordOnTheCommandLine) {
    const auto r = test::run_command(std::string(TAVIX_BINARY) +
                                     " stream icecast://source:hackme@127.0.0.1:1/t.ogg");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("hackme"), std::string::npos);
    EXPECT_NE(r.err.find("tavix stream: URL: a password does not go in the URL"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace tavix::cli
