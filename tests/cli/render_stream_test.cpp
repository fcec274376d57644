// Rendering onto standard output: the formats decode to the file render's samples, an endless
// render ends quietly when its reader goes away or a signal arrives, and bad requests are
// refused.
#include "cli/render_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/render_file.h"
#include "support/command.h"


namespace tavix::cli {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::read_file;
using test::run_command;

const std::string kTavix = TAVIX_BINARY;
const std::string kSong = " --state 1 --time 2";

// A fresh directory for one test's files, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/tavix-stream-XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Every line of `err` is a song line: the render said nothing else. A reader that leaves at
// once may close the pipe before the first song's line is written (`may_be_empty`).
void expect_only_song_lines(const std::string& err, bool may_be_empty = false) {
    if (!may_be_empty) {
        ASSERT_FALSE(err.empty());
    }
    size_t at = 0;
    while (at < err.size()) {
        const size_t end = err.find('\n', at);
        ASSERT_NE(end, std::string::npos) << err;
        EXPECT_EQ(err.compare(at, 5, "song "), 0) << err.substr(at, end - at);
        EXPECT_NE(err.find(", code ", at), std::string::npos);
        at = end + 1;
    }
}

// The 16-bit samples of the first `seconds` of the song, from a WAV file render.
std::string file_samples(const TempDir& dir, int seconds) {
    const std::string wav = dir / "file.wav";
    const auto r =
        run_command(kTavix + " render " + wav + " --seconds " + std::to_string(seconds) + kSong);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(wav).substr(kWavHeaderBytes);
}

TEST(RenderStream, WavOfASetLengthIsTheFileRendersBytes) {
    TempDir dir;
    const std::string file = dir / "file.wav";
    ASSERT_EQ(run_command(kTavix + " render " + file + " --seconds 3" + kSong).status, 0);
    const auto r = run_command(kTavix + " render - --seconds 3" + kSong);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == read_file(file));
    expect_only_song_lines(r.err);
}

// Each format of a set length and of an endless render, read from the pipe by ffmpeg and sox,
// gives the file render's samples; an endless render ends when its reader stops reading.
TEST(RenderStream, EveryFormatDecodesFromThePipeToTheFileRendersSamples) {
    if (!test::have_program("ffmpeg") || !test::have_program("sox")) {
        GTEST_SKIP() << "needs ffmpeg and sox (scripts/setup.sh installs them)";
    }
    TempDir dir;
    const std::string expected = file_samples(dir, 3);
    const struct {
        const char *format, *seconds, *reader;
    } cases[] = {
        {"wav", "3", "ffmpeg -v error -i - -f s16le -"},
        {"wav", "inf", "ffmpeg -v error -i - -t 3 -f s16le -"},
        {"wav", "inf", "sox -t wav - -t raw - trim 0 3"},
        {"flac", "3", "sox -t flac - -t raw -"},
        {"flac", "inf", "ffmpeg -v error -i - -t 3 -f s16le -"},
        {"raw", "inf", "ffmpeg -v error -f s16le -ar 44100 -ac 2 -i - -t 3 -f s16le -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.seconds + " | " + c.reader);
        const std::string status = dir / "status";
        // The render's own status and standard error, apart from the reader's.
        const auto r = run_command("{ " + kTavix + " render - --format " + c.format +
                                   " --seconds " + c.seconds + kSong + " 2>" + (dir / "err") +
                                   "; echo $? >" + status + "; } | " + c.reader);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(status), "0\n");
        expect_only_song_lines(read_file(dir / "err"));
        EXPECT_EQ(r.out.size(), expected.size());
        EXPECT_TRUE(r.out == expected);
    }
}

// A reader that takes a few bytes and goes ends the endless render at once and quietly, however
// much it took: inside the header or the first frame, or well after.
TEST(RenderStream, AnEndlessRenderEndsCleanlyWhenTheReaderCloses) {
    TempDir dir;
    for (const char* format : {"flac", "wav", "raw"}) {
        for (const char* bytes : {"1", "10", "100000", "3000000"}) {
            SCOPED_TRACE(std::string(format) + " | head -c " + bytes);
            const auto start = std::chrono::steady_clock::now();
            const auto r = run_command("{ " + kTavix + " render - --format " + format +
                                       " --seconds inf 2>" + (dir / "err") + "; echo $? >" +
                                       (dir / "status") + "; } | head -c " + bytes);
            EXPECT_EQ(r.out.size(), std::stoul(bytes));
            EXPECT_EQ(read_file(dir / "status"), "0\n");
            expect_only_song_lines(read_file(dir / "err"), true);
            EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        }
    }
}

// Starts tavix with `args`, its standard output and error to files, with SIGTERM and SIGHUP at
// their defaults.
pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    return test::spawn_program(args, {out, err, {}, {}});
}

int exit_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A signal ends an endless render with status 0 and a set length with 128 + N and a message;
// either way after the buffer in hand, with the stream whole up to there.
TEST(RenderStream, ASignalEndsTheStreamWellFormed) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    const struct {
        const char *format, *seconds;
        int signal, status;
        const char* says;
    } cases[] = {
        {"flac", "inf", SIGTERM, 0, ""},
        {"wav", "inf", SIGHUP, 0, ""},
        {"flac", "1000000", SIGTERM, 128 + SIGTERM, "interrupted by SIGTERM after "},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.seconds);
        const std::string out = dir / (std::to_string(++run) + "." + c.format), err = dir / "err";
        const pid_t pid = spawn(
            {kTavix, "render", "-", "--format", c.format, "--seconds", c.seconds, "--state", "1"},
            out, err);
        const auto until = std::chrono::steady_clock::now() + 20s;
        std::error_code ec;
        const auto written = [&] {
            const auto size = fs::file_size(out, ec);
            return ec ? 0 : size;
        };
        while (std::chrono::steady_clock::now() < until && written() < 2000000) {
            std::this_thread::sleep_for(5ms);
        }
        kill(pid, c.signal);
        EXPECT_EQ(exit_status(pid), c.status);
        const std::string said = read_file(err);
        if (*c.says) {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_NE(said.find("the stream is complete up to there"), std::string::npos);
        } else {
            expect_only_song_lines(said);
        }
        // The whole stream decodes without a complaint, to whole buffers.
        const auto decoded =
            run_command("ffmpeg -v error -i " + out + " -f s16le -y " + (dir / "pcm"));
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.err, "");
        const auto bytes = fs::file_size(dir / "pcm", ec);
        EXPECT_GT(bytes, 0u);
        EXPECT_EQ(bytes % (4 * 4096), 0u);
    }
}

TEST(RenderStream, WavHeaderOfAnUnknownOrHugeLengthSaysUpToTheEnd) {
    for (const int64_t frames : {int64_t{-1}, kMaxPlainWavFrames + 1, int64_t{1} << 36}) {
        const auto h = wav_stream_header(frames);
        uint32_t riff = 0, data = 0;
        std::memcpy(&riff, &h[4], 4);
        std::memcpy(&data, &h[40], 4);
        EXPECT_EQ(riff, 0xffffffffu) << frames;
        EXPECT_EQ(data, 0xffffffffu) << frames;
    }
    uint32_t data = 0;
    const auto h = wav_stream_header(kMaxPlainWavFrames);
    std::memcpy(&data, &h[40], 4);
    EXPECT_EQ(data, 4 * static_cast<uint32_t>(kMaxPlainWavFrames));
}

TEST(RenderStream, RefusesWhatAStreamOrAFileCannotTake) {
    TempDir dir;
    const std::string file = dir / "x.wav";
    const struct {
        std::string args, says;
    } cases[] = {
        {"render " + file + " --seconds inf",
         "--seconds inf: only for a render to standard output"},
        {"render " + file + " --format flac", "--format: only for a render to standard output"},
        {"render - --format mp3", "--format: expected one of wav, flac, raw, got \"mp3\""},
        {"render - --seconds infinite", "--seconds: expected a number"},
        {"render - --seconds -1", "--seconds: expected a number"},
    };
    for (const auto& c : cases) {
        const auto r = run_command(kTavix + " " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, "tavix render: " + c.says + r.err.substr(14 + c.says.size())) << c.args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(file));
    }
}

}  // namespace
}  // namespace tavix::cli
