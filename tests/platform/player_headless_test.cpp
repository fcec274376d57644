// The player on SDL's dummy video driver: no display needed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/command.h"

namespace tavix {
namespace {

using namespace std::chrono_literals;

// pid is still -1 when the directory could not be made or fork failed. Callers must check for that
// before stop: kill with -1 signals every process the user is allowed to signal.
struct PlayerRun {
    pid_t pid = -1;
    std::string dir;
};

// The video driver: SDL's dummy one, or SDL's own choice with DISPLAY and WAYLAND_DISPLAY
// unset or empty.
enum class Video { dummy, no_display, empty_display };

PlayerRun start_player(const std::string& audio_env, const char* code = nullptr,
                       Video video = Video::dummy) {
    PlayerRun r;
    char tmpl[] = "/tmp/tavix-headless-XXXXXX";
    if (!mkdtemp(tmpl)) return r;
    r.dir = tmpl;
    r.pid = fork();
    if (r.pid == 0) {
        if (video == Video::dummy) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
                if (video == Video::empty_display) {
                    setenv(name, "", 1);
                } else {
                    unsetenv(name);
                }
            }
        }
        setenv("SDL_AUDIODRIVER", audio_env.c_str(), 1);
        if (!freopen((r.dir + "/err").c_str(), "w", stderr)) _exit(127);
        if (!freopen((r.dir + "/out").c_str(), "w", stdout)) _exit(127);
        if (code) {
            execl(TAVIX_BINARY, TAVIX_BINARY, "--code", code, static_cast<char*>(nullptr));
        } else {
            execl(TAVIX_BINARY, TAVIX_BINARY, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    return r;
}

// Waits up to `limit` for the player to end, killing it after that. Returns its exit status, or
// -1 when it had to be killed or did not exit normally.
int reap(const PlayerRun& r, std::chrono::milliseconds limit) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (waitpid(r.pid, &status, WNOHANG) != r.pid) {
        if (std::chrono::steady_clock::now() > end) {
            kill(r.pid, SIGKILL);
            waitpid(r.pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int stop(const PlayerRun& r, int sig, std::chrono::milliseconds limit) {
    kill(r.pid, sig);
    return reap(r, limit);
}

TEST(PlayerHeadless, RunsWithOrWithoutAudioAndEndsCleanlyOnInterrupt) {
    struct Case {
        const char* audio;
        bool audio_fails;
    };
    for (const Case c : {Case{"dummy", false}, Case{"no-such-driver", true}}) {
        SCOPED_TRACE(c.audio);
        const PlayerRun r = start_player(c.audio);
        ASSERT_GT(r.pid, 0);
        std::this_thread::sleep_for(800ms);
        int status = 0;
        // With WNOHANG, 0 means that the child exists and has not ended.
        EXPECT_EQ(waitpid(r.pid, &status, WNOHANG), 0) << "the player ended by itself";
        // An interrupt is the window system's close: audio shut down, then the window.
        EXPECT_EQ(stop(r, SIGINT, 5s), 0);
        const std::string err = test::read_file(r.dir + "/err");
        // Compares two truth values: the message must be there for the unknown driver and must be
        // absent for the dummy one.
        EXPECT_EQ(err.find("Error opening waveform audio device!") != std::string::npos,
                  c.audio_fails)
            << err;
        std::system(("rm -rf " + r.dir).c_str());
    }
}

// Without a display SDL would pick its offscreen driver and the player would sound with no
// window; it says so in one line instead and ends as other start-up failures do. An empty
// variable is as good as none.
TEST(PlayerHeadless, WithoutADisplayEndsWithOneLine) {
    for (const Video video : {Video::no_display, Video::empty_display}) {
        SCOPED_TRACE(video == Video::no_display ? "unset" : "empty");
        const PlayerRun r = start_player("dummy", nullptr, video);
        ASSERT_GT(r.pid, 0);
        EXPECT_EQ(reap(r, 5s), 1) << "still running after 5 s, or ended otherwise";
        const std::string err = test::read_file(r.dir + "/err");
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_NE(err.find("no display"), std::string::npos) << err;
        EXPECT_EQ(test::read_file(r.dir + "/out"), "");
        std::system(("rm -rf " + r.dir).c_str());
    }
}

// With a song code the player begins that song at once and prints its line, the same line an
// offline render of the code prints.
TEST(PlayerHeadless, StartsTheSongOfACodeAtOnce) {
    const char* code = "20000005CGRR00028C19EB00000000000000000000000000039N";
    const std::string wav = "/tmp/tavix-headless-code-" + std::to_string(getpid()) + ".wav";
    // The render is run for its printed line, so zero seconds are enough and the file is deleted
    // at once.
    const auto ok = test::run_command(std::string(TAVIX_BINARY) + " render " + wav +
                                      " --seconds 0 --code " + code);
    std::remove(wav.c_str());
    ASSERT_EQ(ok.status, 0) << ok.err;
    const PlayerRun r = start_player("dummy", code);
    ASSERT_GT(r.pid, 0);
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(stop(r, SIGINT, 5s), 0);
    // Read only after stop: output to a file is normally held in a buffer until the process exits.
    EXPECT_EQ(test::read_file(r.dir + "/out"), ok.out);
    std::system(("rm -rf " + r.dir).c_str());
}

}  // namespace
}  // namespace tavix
