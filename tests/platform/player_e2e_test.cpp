// The real program on a virtual X display: keys and mouse from xdotool, sound through SDL's disk
// driver into a file, the window read back from the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "front/sample_export.h"
#include "platform/panel_font.h"
#include "support/command.h"
#include "ui/back_buffer.h"
#include "ui/panel.h"
#ifdef TAVIX_HAVE_X11
#include "platform/x11_capture.h"
#endif

namespace tavix {
namespace {

using namespace std::chrono_literals;

constexpr int kWinX = 64;  // where the window opens on the screen
constexpr int kWinY = 32;
constexpr size_t kBufferBytes = 16384;

long file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& dir,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& out,
            const std::string& err) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Waits for a child up to `limit`; kills it if it does not end. Returns its exit status or -1.
int reap(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> rendered_bytes(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<uint8_t> bytes;
    if (!f) return bytes;
    std::vector<int16_t> s(static_cast<size_t>(info.frames) * 2);
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    for (int16_t v : s) {
        bytes.push_back(static_cast<uint8_t>(v & 0xff));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
    }
    return bytes;
}

class PlayerOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef TAVIX_HAVE_X11
        GTEST_SKIP() << "built without Xlib: no screen capture";
#endif
        if (!test::have_program("Xvfb") || !test::have_program("xdotool")) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        char tmpl[] = "/tmp/tavix-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A display number nobody else is likely to use.
        for (int n = 140 + getpid() % 300;; ++n) {
            if (file_size("/tmp/.X11-unix/X" + std::to_string(n)) < 0 &&
                file_size("/tmp/.X" + std::to_string(n) + "-lock") < 0) {
                display_ = ":" + std::to_string(n);
                break;
            }
        }
        const std::string n = display_.substr(1);
        xvfb_ = spawn({"Xvfb", display_, "-screen", "0", "640x600x24", "-nolisten", "tcp"}, dir_,
                      {}, dir_ + "/xvfb.out", dir_ + "/xvfb.err");
        ASSERT_TRUE(wait_for([&] { return file_size("/tmp/.X11-unix/X" + n) >= 0; }, 10s))
            << "Xvfb did not start";
    }

    void TearDown() override {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            reap(xvfb_, 5s);
        }
        if (!HasFailure() && !dir_.empty() && !std::getenv("TAVIX_E2E_KEEP")) {
            std::system(("rm -rf " + dir_).c_str());
        } else if (!dir_.empty()) {
            std::printf("files kept in %s\n", dir_.c_str());
        }
    }

    void xdo(const std::string& args) {
        const auto r = test::run_command("DISPLAY=" + display_ + " xdotool " + args);
        EXPECT_EQ(r.status, 0) << "xdotool " << args << ": " << r.err;
    }

    std::string dir_;
    std::string display_;
    pid_t xvfb_ = -1;
};

TEST_F(PlayerOnXvfb, PlaysDragsShowsExportsAndQuits) {
    const std::string state = "1234", time = "1700000000";
    const std::string stream = dir_ + "/stream.raw";
    const pid_t player = spawn({TAVIX_BINARY, "--state", state, "--time", time}, dir_,
                               {{"DISPLAY", display_},
                                {"SDL_AUDIODRIVER", "disk"},
                                {"SDL_DISKAUDIOFILE", stream}},
                               dir_ + "/player.out", dir_ + "/player.err");
    ASSERT_TRUE(wait_for([&] { return file_size(stream) >= static_cast<long>(2 * kBufferBytes); }, 10s))
        << test::read_file(dir_ + "/player.err");
    // Keys go to the window under the pointer: keep it inside the window.
    xdo("mousemove " + std::to_string(kWinX + 300) + " " + std::to_string(kWinY + 300));
    std::this_thread::sleep_for(300ms);

    const long at_enter = file_size(stream);
    xdo("key Return");
    std::this_thread::sleep_for(2500ms);
    const long at_drag = file_size(stream);

    // Drag the volume 60 pixels right: 50 + 60 / 3 = 70.
    const int vx = kWinX + 95, vy = kWinY + 30;
    xdo("mousemove " + std::to_string(vx) + " " + std::to_string(vy));
    std::this_thread::sleep_for(100ms);  // the next frame tick samples the pointer
    xdo("mousedown 1");
    std::this_thread::sleep_for(100ms);
    xdo("mousemove " + std::to_string(vx + 60) + " " + std::to_string(vy));
    std::this_thread::sleep_for(200ms);
    xdo("mouseup 1");
    // The pointer's rings away from the panel, still over the window.
    xdo("mousemove " + std::to_string(kWinX + 400) + " " + std::to_string(kWinY + 400));
    xdo("key c key k");
    std::this_thread::sleep_for(300ms);
    // The clipboard is served by the player's window: read it while the player runs.
    std::string clipboard = "(xclip is not installed)";
    if (test::have_program("xclip")) {
        const auto r = test::run_command("DISPLAY=" + display_ +
                                         " timeout 10 xclip -o -selection clipboard");
        EXPECT_EQ(r.status, 0) << r.err;
        clipboard = r.out;
    } else {
        std::printf("note: xclip is not installed; the clipboard is not read\n");
    }

    test::Image shot;
#ifdef TAVIX_HAVE_X11
    ASSERT_TRUE(test::capture_root(display_, kWinX, kWinY, 512, 512, shot));
    test::write_png(shot, dir_ + "/window.png");
#endif
    xdo("key s key s");
    std::this_thread::sleep_for(300ms);
    xdo("key Escape");
    const int status = reap(player, 10s);
    const std::string out = test::read_file(dir_ + "/player.out");
    const std::string err = test::read_file(dir_ + "/player.err");
    EXPECT_EQ(status, 0) << err;

    // The window: the play label filled (playing), the panel's white text, the grey info of C
    // and K, and coloured rings behind.
    auto is_grey = [](uint32_t p, uint32_t lo, uint32_t hi) {
        const uint32_t r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
        return r == g && g == b && r >= lo && r <= hi;
    };
    auto count = [&](int x0, int y0, int x1, int y1, auto pred) {
        int n = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) n += pred(shot.at(x, y));
        }
        return n;
    };
    EXPECT_EQ(shot.at(20, 8), 0x007f00u);    // inside the play frame, above the text
    EXPECT_EQ(shot.at(4, 12), 0x3cc03cu);    // the frame
    EXPECT_GT(count(10, 25, 75, 215, [&](uint32_t p) { return is_grey(p, 150, 255); }), 200)
        << "labels";
    EXPECT_GT(count(80, 25, 110, 36, [&](uint32_t p) { return is_grey(p, 150, 255); }), 4)
        << "volume value";
    // The volume cell shows the dragged value: where "70" and "50" drawn by the panel's font
    // differ, the screen looks like "70".
    {
        PanelFont font;
        std::string error;
        ASSERT_TRUE(font.open(error)) << error;
        auto seventy = std::make_unique<BackBuffer>();
        auto fifty = std::make_unique<BackBuffer>();
        font.draw_text(*seventy, 83, 25, "  70 ", kPanelWhite);
        font.draw_text(*fifty, 83, 25, "  50 ", kPanelWhite);
        auto near = [](uint32_t a, uint32_t b) {
            const int d = static_cast<int>(a & 0xff) - static_cast<int>(b & 0xff);
            return d >= -8 && d <= 8;
        };
        int telling = 0, like_70 = 0;
        for (int y = 25; y <= 36; ++y) {
            for (int x = 81; x <= 110; ++x) {
                if (near(seventy->at(x, y), fifty->at(x, y))) continue;
                ++telling;
                like_70 += near(seventy->at(x, y), shot.at(x, y));
            }
        }
        EXPECT_GT(telling, 10);
        EXPECT_GE(like_70 * 10, telling * 9) << like_70 << " of " << telling;
    }
    EXPECT_GT(count(119, 85, 170, 96, [&](uint32_t p) { return is_grey(p, 60, 140); }), 5)
        << "meter info";
    EXPECT_GT(count(125, 145, 150, 171, [&](uint32_t p) { return is_grey(p, 60, 140); }), 5)
        << "key info";
    // Beside the key: the code (52 characters, so a long run of text) and "code copied".
    EXPECT_GT(count(300, 145, 440, 156, [&](uint32_t p) { return is_grey(p, 60, 140); }), 40)
        << "the code beside the key";
    EXPECT_GT(count(150, 160, 200, 171, [&](uint32_t p) { return is_grey(p, 60, 140); }), 5)
        << "code copied";
    EXPECT_GT(count(0, 230, 511, 511, [](uint32_t p) {
                  const uint32_t r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
                  return p != 0 && !(r == g && g == b);
              }),
              100)
        << "rings";

    // Standard output: the song's line with its code when Enter began it, the code again on
    // key K, then the paths that key S wrote, twice.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(out.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 4u) << out << err;
    const size_t code_at = lines[0].find(", code ");
    ASSERT_EQ(lines[0].rfind("song 1: ", 0), 0u) << lines[0];
    ASSERT_NE(code_at, std::string::npos) << lines[0];
    const std::string code = lines[0].substr(code_at + 7);
    EXPECT_EQ(lines[1], "song 1: code " + code);
    if (test::have_program("xclip")) {
        EXPECT_EQ(clipboard, code);
    }

    // Key S: the sample-table file, written into the current directory; pressed again, a
    // file of its own, whether or not the state moved on in between.
    EXPECT_NE(lines[2], lines[3]);
    for (const std::string& path : {lines[2], lines[3]}) {
        EXPECT_EQ(path.rfind(dir_, 0), 0u) << "written into the current directory: " << path;
        const std::string wav = test::read_file(path);
        ASSERT_EQ(wav.size(), 44u + 360448u) << path;
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    }

    // The sound: silence until Enter, then from a buffer boundary the same bytes as an offline
    // render of the same state and time, up to the drag.
    const std::string raw = test::read_file(stream);
    ASSERT_GE(static_cast<long>(raw.size()), at_drag);
    ASSERT_GT(at_drag - at_enter, static_cast<long>(10 * kBufferBytes));
    const auto r = test::run_command(std::string(TAVIX_BINARY) + " render " + dir_ +
                                     "/ref.wav --seconds 4 --state " + state + " --time " + time);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> ref = rendered_bytes(dir_ + "/ref.wav");
    ASSERT_EQ(ref.size(), 4u * 44100u * 4u);
    // The song begins at the first buffer rendered after Enter was handled: a buffer boundary
    // at or after the stream's length when the key was sent.
    const long buffer = static_cast<long>(kBufferBytes);
    const long min_compared = 44100 * 4 / 2;  // half a second of sound
    long matched_at = -1;
    for (long start = at_enter / buffer * buffer; start + min_compared <= at_drag; start += buffer) {
        bool silent_before = true;
        for (long i = 0; i < start && silent_before; ++i) silent_before = raw[i] == 0;
        if (!silent_before) break;
        const long n = std::min<long>(at_drag - start, static_cast<long>(ref.size()));
        if (raw.compare(start, n, std::string(ref.begin(), ref.begin() + n)) == 0) {
            matched_at = start;
            break;
        }
    }
    EXPECT_GE(matched_at, 0) << "the streamed sound differs from the render";
    // The code the player printed renders the same song.
    const auto again = test::run_command(std::string(TAVIX_BINARY) + " render " + dir_ +
                                         "/again.wav --seconds 4 --code " + code);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, lines[0] + "\n");
    EXPECT_TRUE(rendered_bytes(dir_ + "/again.wav") == ref) << "the code's render differs";
    bool audible = false;
    for (uint8_t b : ref) audible = audible || b != 0;
    if (!audible) std::printf("note: the song is silent so far; the comparison is of silence\n");
}

// The lines of a text, without their ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// The recording decoded by sox to raw 16-bit stereo, or empty when sox fails.
std::string decoded_by_sox(const std::string& flac, const std::string& raw) {
    const auto r = test::run_command("sox '" + flac + "' -t raw -e signed -b 16 -L '" + raw + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    return test::read_file(raw);
}

// Where the recording sits in the streamed sound: it begins at a buffer boundary, since the
// player hands over whole buffers as it queues them. -1 when nowhere.
long offset_in_stream(const std::string& stream, const std::string& recording) {
    for (size_t at = 0; at + recording.size() <= stream.size(); at += kBufferBytes) {
        if (stream.compare(at, recording.size(), recording) == 0) return static_cast<long>(at);
    }
    return -1;
}

// Pixels of the panel's red on the recording row.
int red_on_record_row(const test::Image& shot) {
    int n = 0;
    for (int y = 220; y <= 232; ++y) {
        for (int x = 8; x <= 200; ++x) {
            const uint32_t p = shot.at(x, y);
            n += (p >> 16 & 0xff) > 120 && (p >> 8 & 0xff) < 80 && (p & 0xff) < 80;
        }
    }
    return n;
}

class RecordingOnXvfb : public PlayerOnXvfb {
protected:
    void SetUp() override {
        PlayerOnXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!test::have_program("sox") || !test::have_program("flac")) {
            GTEST_SKIP() << "sox or flac is not installed";
        }
        home_ = dir_ + "/home";
        std::filesystem::create_directories(home_ + "/.config");
    }
    // The user's music folder, as the desktop's user-dirs file names it.
    void name_music_folder(const std::string& value) {
        std::ofstream(home_ + "/.config/user-dirs.dirs")
            << "# written by the test\nXDG_MUSIC_DIR=\"" << value << "\"\n";
    }
    std::vector<std::pair<std::string, std::string>> environment(const std::string& stream) {
        return {{"DISPLAY", display_},          {"SDL_AUDIODRIVER", "disk"},
                {"SDL_DISKAUDIOFILE", stream},  {"HOME", home_},
                {"XDG_CONFIG_HOME", home_ + "/.config"}};
    }
    test::Image capture() {
        test::Image shot;
#ifdef TAVIX_HAVE_X11
        EXPECT_TRUE(test::capture_root(display_, kWinX, kWinY, 512, 512, shot));
#endif
        return shot;
    }
    std::string home_;
};

// R, some seconds of music, R: a FLAC file in the music folder (made for it) that flac and sox
// accept, whose samples are the streamed sound's from a buffer boundary on, with the song's
// code in its comment; the panel's red row while it records.
TEST_F(RecordingOnXvfb, RecordsWhatPlaysIntoTheMusicFolder) {
    name_music_folder("$HOME/Tunes");
    const std::string stream = dir_ + "/stream.raw";
    const pid_t player = spawn({TAVIX_BINARY, "--state", "1234", "--time", "1700000000"}, dir_,
                               environment(stream), dir_ + "/player.out", dir_ + "/player.err");
    ASSERT_TRUE(wait_for([&] { return file_size(stream) >= static_cast<long>(2 * kBufferBytes); },
                         10s))
        << test::read_file(dir_ + "/player.err");
    xdo("mousemove " + std::to_string(kWinX + 300) + " " + std::to_string(kWinY + 300));
    std::this_thread::sleep_for(300ms);
    xdo("key Return");
    std::this_thread::sleep_for(1000ms);
    xdo("key r");
    std::this_thread::sleep_for(3000ms);
    const test::Image recording = capture();
    xdo("key r");
    std::this_thread::sleep_for(500ms);
    const test::Image after = capture();
    xdo("key Escape");
    const int status = reap(player, 10s);
    const std::string err = test::read_file(dir_ + "/player.err");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("tavix:"), std::string::npos) << err;
#ifdef TAVIX_HAVE_X11
    EXPECT_GT(red_on_record_row(recording), 20) << "REC while recording";
    EXPECT_EQ(red_on_record_row(after), 0) << "no red once saved";
#endif

    const std::vector<std::string> lines = lines_of(test::read_file(dir_ + "/player.out"));
    ASSERT_EQ(lines.size(), 2u);
    const size_t code_at = lines[0].find(", code ");
    ASSERT_NE(code_at, std::string::npos) << lines[0];
    const std::string code = lines[0].substr(code_at + 7);
    const std::string path = lines[1];
    const std::string folder = home_ + "/Tunes/";
    ASSERT_EQ(path.rfind(folder + "tavix ", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - code.size() - 6), " " + code + ".flac") << path;

    const auto t = test::run_command("flac -s -t '" + path + "'");
    EXPECT_EQ(t.status, 0) << t.err;
    const auto tags = test::run_command("metaflac --export-tags-to=- '" + path + "'");
    EXPECT_NE(tags.out.find("COMMENT=song codes: " + code + "\n"), std::string::npos) << tags.out;

    const std::string recorded = decoded_by_sox(path, dir_ + "/recorded.raw");
    EXPECT_GT(recorded.size(), 2u * 44100 * 4) << "about three seconds";
    EXPECT_LT(recorded.size(), 5u * 44100 * 4);
    EXPECT_GE(offset_in_stream(test::read_file(stream), recorded), 0)
        << "the recording is not the streamed sound";
}

// A folder that cannot be made, and one that fills up part way (a tiny tmpfs in a mount
// namespace of its own): the recording stops with one line on standard error and a red note
// on the panel, the music plays on, and what was written stays a valid file of the streamed
// sound.
TEST_F(RecordingOnXvfb, AFolderItCannotUseOrThatFillsUpStopsOnlyTheRecording) {
    const std::string tunes = home_ + "/Tunes";
    std::filesystem::create_directories(tunes);
    std::filesystem::create_directories(tunes + "-kept");
    std::ofstream(home_ + "/file") << "not a folder";
    const std::string mount = "mount -t tmpfs -o size=128k tmpfs " + tunes;
    const bool have_namespace =
        test::run_command("unshare -r -m sh -c '" + mount + "'").status == 0;
    struct Case {
        const char* what;
        const char* folder;
        bool full_disk;
        const char* message;
        const char* reason;
    };
    const Case cases[] = {
        {"below a file", "$HOME/file/Music", false, "tavix: cannot record: cannot create the folder",
         "Not a directory"},
        {"full tmpfs", "$HOME/Tunes", true, "tavix: recording stopped: writing '",
         "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.full_disk && !have_namespace) {
            std::printf("note: no mount namespace here; the full disk case is left out\n");
            continue;
        }
        name_music_folder(c.folder);
        const std::string stream = dir_ + "/stream-" + (c.full_disk ? "full" : "unusable") + ".raw";
        const std::string out = dir_ + "/player.out", err_file = dir_ + "/player.err";
        std::vector<std::string> args = {TAVIX_BINARY, "--state", "1234", "--time", "1700000000"};
        if (c.full_disk) {
            // The recording is copied out of the namespace's tmpfs, which ends with it.
            args = {"unshare", "-r", "-m", "sh", "-c",
                    mount + " && \"$0\" --state 1234 --time 1700000000; s=$?; cp -a " + tunes +
                        "/. " + tunes + "-kept/; exit $s",
                    TAVIX_BINARY};
        }
        const pid_t player = spawn(args, dir_, environment(stream), out, err_file);
        ASSERT_TRUE(wait_for(
            [&] { return file_size(stream) >= static_cast<long>(2 * kBufferBytes); }, 10s))
            << test::read_file(err_file);
        xdo("mousemove " + std::to_string(kWinX + 300) + " " + std::to_string(kWinY + 300));
        std::this_thread::sleep_for(300ms);
        xdo("key Return");
        std::this_thread::sleep_for(500ms);
        xdo("key r");
        EXPECT_TRUE(wait_for(
            [&] { return test::read_file(err_file).find("tavix: ") != std::string::npos; }, 15s))
            << "the recording did not stop";
        std::this_thread::sleep_for(100ms);
        const long at_stop = file_size(stream);
        const test::Image shot = capture();
        std::this_thread::sleep_for(1000ms);
        EXPECT_GT(file_size(stream), at_stop + static_cast<long>(5 * kBufferBytes))
            << "the music stopped";
        xdo("key Escape");
        EXPECT_EQ(reap(player, 10s), 0);
#ifdef TAVIX_HAVE_X11
        EXPECT_GT(red_on_record_row(shot), 20) << "the note on the panel";
#endif
        std::vector<std::string> tavix_lines;
        for (const std::string& line : lines_of(test::read_file(err_file))) {
            if (line.rfind("tavix: ", 0) == 0) tavix_lines.push_back(line);
        }
        ASSERT_EQ(tavix_lines.size(), 1u) << test::read_file(err_file);
        EXPECT_EQ(tavix_lines[0].rfind(c.message, 0), 0u) << tavix_lines[0];
        EXPECT_NE(tavix_lines[0].find(c.reason), std::string::npos) << tavix_lines[0];
        if (!c.full_disk) continue;

        const std::vector<std::string> lines = lines_of(test::read_file(out));
        ASSERT_EQ(lines.size(), 2u) << test::read_file(out);
        ASSERT_EQ(lines[1].rfind(tunes + "/", 0), 0u) << lines[1];
        const std::string kept = tunes + "-kept/" + lines[1].substr(tunes.size() + 1);
        const auto t = test::run_command("flac -s -t '" + kept + "'");
        EXPECT_EQ(t.status, 0) << t.err;
        const std::string recorded = decoded_by_sox(kept, dir_ + "/recorded.raw");
        EXPECT_GT(recorded.size(), 4u * kBufferBytes);
        EXPECT_GE(offset_in_stream(test::read_file(stream), recorded), 0)
            << "what was kept is not the streamed sound";
    }
}

// The sleep timer: the window counts down, the music fades to silence and the player quits by
// itself. The disk driver takes a buffer every 10 ms, so the half minute's fade plays in seconds.
TEST_F(PlayerOnXvfb, SleepTimerFadesToSilenceAndQuits) {
    const auto line = test::run_command(std::string(TAVIX_BINARY) + " render " + dir_ +
                                        "/first.wav --seconds 0 --state 77");
    ASSERT_EQ(line.status, 0) << line.err;
    std::string code = line.out.substr(line.out.rfind(' ') + 1);
    while (!code.empty() && code.back() == '\n') code.pop_back();
    const std::string stream = dir_ + "/stream.raw";
    const pid_t player =
        spawn({TAVIX_BINARY, "--code", code, "--fade-after", "0.05", "--loudness", "-14"}, dir_,
              {{"DISPLAY", display_},
               {"SDL_AUDIODRIVER", "disk"},
               {"SDL_DISKAUDIODELAY", "10"},
               {"SDL_DISKAUDIOFILE", stream}},
              dir_ + "/player.out", dir_ + "/player.err");
    ASSERT_TRUE(wait_for([&] { return file_size(stream) >= 40L * static_cast<long>(kBufferBytes); }, 10s))
        << test::read_file(dir_ + "/player.err");
    test::Image shot;
#ifdef TAVIX_HAVE_X11
    ASSERT_TRUE(test::capture_root(display_, kWinX, kWinY, 512, 512, shot));
    test::write_png(shot, dir_ + "/sleep.png");
#endif
    const int status = reap(player, 30s);
    EXPECT_EQ(status, 0) << test::read_file(dir_ + "/player.err");

    // The panel's sleep row: grey text beside its label.
    int grey = 0;
    for (int y = 235; y < 250; ++y) {
        for (int x = 80; x < 130; ++x) {
            const uint32_t p = shot.at(x, y);
            grey += (p >> 16 & 0xff) == (p & 0xff) && (p & 0xff) > 0x60;
        }
    }
    EXPECT_GT(grey, 10) << "no time left on the panel";

    // 3 s, the 30 s fade, and what was queued when it ended: the music's level falls to exact
    // silence and stays there.
    const std::string raw = test::read_file(stream);
    const long frames = static_cast<long>(raw.size()) / 4;
    EXPECT_GE(frames, 33L * 44100);
    EXPECT_LE(frames, 33L * 44100 + 8L * kBufferBytes / 4);
    const auto peak = [&](long from, long to) {
        int most = 0;
        for (long i = from; i < to && i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(raw[4 * i + 2 * c]) |
                                                       static_cast<uint8_t>(raw[4 * i + 2 * c + 1]) << 8);
                most = std::max(most, std::abs(static_cast<int>(v)));
            }
        }
        return most;
    };
    const long second = 44100;
    EXPECT_GT(peak(0, 3 * second), 3000);
    EXPECT_GT(peak(3 * second, 6 * second), peak(18 * second, 21 * second));
    EXPECT_GT(peak(18 * second, 21 * second), peak(29 * second, 32 * second));
    EXPECT_EQ(peak(33 * second - 64, frames), 0);
}

}  // namespace
}  // namespace tavix
