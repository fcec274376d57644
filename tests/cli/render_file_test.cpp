// Rendering to a file: the length limit, RF64 past 4 GiB, write failures, signals and progress.
#include "arrange/play.h"
#include "cli/render_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"

namespace tavix::cli {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- The writer, on a stand-in for a file ----

// Keeps the first bytes written and the length of the rest, which a test writes as zeros, so a
// file of several GiB costs no disk; reads give the kept bytes and zeros after them. It can be
// made to fail with `fail_errno` once `fail_after` bytes are in.
class HeadSink : public ByteSink {
  public:
    static constexpr int64_t kKept = 4096;
    int64_t fail_after = std::numeric_limits<int64_t>::max();
    int fail_errno = 0;
    unsigned char head[kKept] = {};
    int64_t size = 0;
    int64_t at = 0;

    int64_t length() override { return size; }
    int64_t seek(int64_t offset, int whence) override {
        at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? at : size) + offset;
        return at;
    }
    int64_t read(void* data, int64_t bytes) override {
        const int64_t n = std::max<int64_t>(0, std::min(bytes, size - at));
        auto* out = static_cast<unsigned char*>(data);
        for (int64_t i = 0; i < n; ++i) out[i] = at + i < kKept ? head[at + i] : 0;
        at += n;
        return n;
    }
    int64_t write(const void* data, int64_t bytes) override {
        if (at + bytes > fail_after) {
            error = fail_errno;
            return 0;
        }
        const auto* in = static_cast<const unsigned char*>(data);
        for (int64_t i = 0; i < bytes && at + i < kKept; ++i) head[at + i] = in[i];
        at += bytes;
        size = std::max(size, at);
        return bytes;
    }
    int64_t tell() override { return at; }

    uint32_t u32(int64_t offset) const {
        uint32_t v = 0;
        std::memcpy(&v, head + offset, 4);
        return v;
    }
    uint64_t u64(int64_t offset) const {
        uint64_t v = 0;
        std::memcpy(&v, head + offset, 8);
        return v;
    }
};

TEST(RenderFile, LengthsFitTheFrameCountOfAFlacFile) {
    // The limit is the last whole second within FLAC's 36-bit count of frames.
    EXPECT_LE(kMaxRenderSeconds * 44100, int64_t{1} << 36);
    EXPECT_GT((kMaxRenderSeconds + 1) * 44100, int64_t{1} << 36);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        int64_t frames;
    } cases[] = {
        {0.0, 0},
        {1.5, 66150},
        {1e-9, 0},
        {static_cast<double>(kMaxRenderSeconds), kMaxRenderSeconds * 44100},
        {kMaxRenderSeconds + 0.5, -1},
        {1e15, -1},
        {1e20, -1},
        {1e300, -1},
        {inf, -1},
        {-1.0, -1},
        {std::nan(""), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(render_frames(c.seconds), c.frames) << c.seconds;
}

// A WAV render whose sizes outgrow 32 bits is RF64, and one that fits stays the plain file with
// the 44-byte header (RF64's fall-back to WAV would keep its larger header and change the bytes
// of every render). Each file is read back with libsndfile and its size fields checked.
TEST(RenderFile, WavPast4GiBIsRf64AndShorterStaysPlainWav) {
    const struct {
        int64_t planned;
        int64_t written;
        const char* tag;
        int64_t header;
        int type;
    } cases[] = {
        {1000, 1000, "RIFF", kWavHeaderBytes, SF_FORMAT_WAV},
        {kMaxPlainWavFrames, kMaxPlainWavFrames, "RIFF", kWavHeaderBytes, SF_FORMAT_WAV},
        {kMaxPlainWavFrames + 1, kMaxPlainWavFrames + 1, "RF64", kRf64HeaderBytes, SF_FORMAT_RF64},
        // A long render stopped early still closes as WAV (with the extensible format tag).
        {kMaxPlainWavFrames + 1, 1000, "RIFF", kRf64HeaderBytes, SF_FORMAT_WAVEX},
    };
    const std::vector<int16_t> zeros(2 * 65536, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planned);
        auto sink = std::make_unique<HeadSink>();
        SoundWriter writer;
        std::string error;
        ASSERT_TRUE(writer.open(*sink, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.planned, error))
            << error;
        for (int64_t done = 0; done < c.written;) {
            const int64_t n = std::min<int64_t>(65536, c.written - done);
            ASSERT_TRUE(writer.write(zeros.data(), n, error)) << error;
            done += n;
        }
        ASSERT_TRUE(writer.close(error)) << error;

        const int64_t data = 4 * c.written;
        EXPECT_EQ(sink->size, c.header + data);
        if (c.planned == c.written) {
            EXPECT_EQ(sink->size, wav_file_bytes(c.planned));
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink->head), 4), c.tag);
        // The data chunk's header ends the file's header.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink->head + c.header - 8), 4), "data");
        if (std::string(c.tag) == "RF64") {
            // ds64: the RIFF size, the data size and the frames, 64 bits each.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink->head + 12), 4), "ds64");
            EXPECT_EQ(sink->u64(20), static_cast<uint64_t>(sink->size - 8));
            EXPECT_EQ(sink->u64(28), static_cast<uint64_t>(data));
            EXPECT_EQ(sink->u64(36), static_cast<uint64_t>(c.written));
        } else {
            EXPECT_EQ(sink->u32(4), static_cast<uint32_t>(sink->size - 8));
            EXPECT_EQ(sink->u32(c.header - 4), static_cast<uint32_t>(data));
        }

        SF_VIRTUAL_IO io{
            [](void* u) -> sf_count_t { return static_cast<HeadSink*>(u)->length(); },
            [](sf_count_t o, int w, void* u) -> sf_count_t {
                return static_cast<HeadSink*>(u)->seek(o, w);
            },
            [](void* d, sf_count_t n, void* u) -> sf_count_t {
                return static_cast<HeadSink*>(u)->read(d, n);
            },
            nullptr,
            [](void* u) -> sf_count_t { return static_cast<HeadSink*>(u)->tell(); },
        };
        sink->at = 0;
        SF_INFO info{};
        SNDFILE* back = sf_open_virtual(&io, SFM_READ, &info, sink.get());
        ASSERT_NE(back, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, c.written);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.type);
        EXPECT_EQ(info.channels, 2);
        sf_close(back);
    }
}

// A failed write names what the system said, for FLAC too, where libsndfile's own message for
// a stream it could not start is about a decoder.
TEST(RenderFile, AFailedWriteGivesTheSystemsReason) {
    const struct {
        int format;
        int64_t fail_after;
        int code;
        std::string reason;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, ENOSPC, "the disk is full"},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100000, ENOSPC, "the disk is full"},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, ENOSPC, "the disk is full"},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 100000, EDQUOT, "the disk quota is used up"},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 100000, EIO, std::strerror(EIO)},
    };
    std::vector<int16_t> noise(2 * 4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>(i * 7919);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason + " after " + std::to_string(c.fail_after));
        HeadSink sink;
        sink.fail_after = c.fail_after;
        sink.fail_errno = c.code;
        SoundWriter writer;
        std::string error;
        bool ok = writer.open(sink, c.format, 44100 * 10, error);
        for (int i = 0; ok && i < 100; ++i) ok = writer.write(noise.data(), 4096, error);
        if (ok) ok = writer.close(error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.reason);
    }
}

// ---- The command ----

struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/tavix-render-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts `argv` with standard output to /dev/null and standard error to `err`. SIGINT, SIGTERM
// and SIGHUP start at their defaults (a test run in the background has SIGINT ignored), apart
// from those in `ignored`.
pid_t spawn(const std::vector<std::string>& args, const std::string& err,
            std::vector<int> ignored = {}) {
    return test::spawn_program(args, {"/dev/null", err, std::move(ignored), {}});
}

// The exit status of `pid`, or -1 when it did not end by itself within `limit` (then it is
// killed) or was ended by a signal.
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to 20 s until `path` holds more than `bytes`.
bool wait_for_size(const std::string& path, uintmax_t bytes) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(path, ec) && fs::file_size(path, ec) > bytes) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

int64_t frames_in(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.frames;
}

std::vector<std::string> render_args(const std::string& out, const std::string& seconds) {
    return {TAVIX_BINARY, "render", out, "--seconds", seconds};
}

// A signal stops the render after the buffer in hand: the file's header counts exactly the
// samples it holds, the message says how much that is, and the status is 128 + the signal.
TEST(RenderCommand, ASignalClosesTheFileAndEndsWithItsStatus) {
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir / (std::string(c.name) + ".wav");
        const std::string err = dir / (std::string(c.name) + ".err");
        const pid_t pid = spawn(render_args(wav, "3000"), err);
        ASSERT_TRUE(wait_for_size(wav, 1 << 20));
        kill(pid, c.signal);
        EXPECT_EQ(wait_exit(pid, 20s), 128 + c.signal);

        const int64_t frames = frames_in(wav);
        ASSERT_GT(frames, 0);
        EXPECT_LT(frames, 3000 * 44100);
        EXPECT_EQ(frames % 4096, 0);
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(wav)), kWavHeaderBytes + 4 * frames);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", frames / 44100.0);
        EXPECT_EQ(read_text(err), std::string("tavix render: interrupted by ") + c.name +
                                      " after " + seconds + " s of 3000 s; '" + wav +
                                      "' is complete up to there\n");
    }
}

// A signal that was ignored when the render started stays ignored, as under nohup.
TEST(RenderCommand, AnIgnoredHangupStaysIgnored) {
    TempDir dir;
    const std::string wav = dir / "nohup.wav";
    const pid_t pid = spawn(render_args(wav, "3000"), dir / "err", {SIGHUP});
    ASSERT_TRUE(wait_for_size(wav, 1 << 20));
    kill(pid, SIGHUP);
    // A caught hangup would stop the render within a buffer; it goes on for megabytes.
    EXPECT_TRUE(wait_for_size(wav, fs::file_size(wav) + (4 << 20)));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the render ended on the hangup";
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 20s), 128 + SIGTERM);
    EXPECT_NE(read_text(dir / "err").find("by SIGTERM"), std::string::npos);
}

// Lengths whose samples do not fit are refused before any file is made, with the limit.
TEST(RenderCommand, RefusesLengthsPastTheLimit) {
    TempDir dir;
    for (const char* seconds : {"1e15", "1e300", "99999999999999999999", "1558264.5"}) {
        SCOPED_TRACE(seconds);
        const std::string wav = dir / "long.wav";
        const pid_t pid = spawn(render_args(wav, seconds), dir / "err");
        EXPECT_EQ(wait_exit(pid, 20s), 2);
        const std::string err = read_text(dir / "err");
        EXPECT_NE(err.find("from 0 to 1558264"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(wav));
    }
}

// The longest render is accepted, and then refused for want of room unless the file system
// has its 275 GB free.
TEST(RenderCommand, RefusesAWavRenderTheDiskCannotHold) {
    TempDir dir;
    struct statvfs st {};
    ASSERT_EQ(statvfs(dir.path.c_str(), &st), 0);
    const double needed = static_cast<double>(wav_file_bytes(kMaxRenderSeconds * 44100));
    if (static_cast<double>(st.f_bavail) * st.f_frsize >= needed) {
        GTEST_SKIP() << "the temporary directory's file system has room for the longest render";
    }
    const std::string wav = dir / "huge.wav";
    const pid_t pid = spawn(render_args(wav, std::to_string(kMaxRenderSeconds)), dir / "err");
    EXPECT_EQ(wait_exit(pid, 20s), 2);
    const std::string err = read_text(dir / "err");
    EXPECT_EQ(
        err.rfind("tavix render: not enough room for '" + wav + "': the render needs 274.9 GB", 0),
        0u)
        << err;
    EXPECT_FALSE(fs::exists(wav));
}

// A full disk and a file size limit, at the start and in the middle of a render, in both
// formats: the reason is named, an unfinished file is removed, a device is left alone.
TEST(RenderCommand, AWriteFailureNamesTheReasonAndRemovesTheFile) {
    TempDir dir;
    for (const char* ext : {"wav", "flac"}) {
        SCOPED_TRACE(ext);
        if (fs::exists("/dev/full")) {
            const std::string link = dir / (std::string("full.") + ext);
            fs::create_symlink("/dev/full", link);
            const pid_t pid = spawn(render_args(link, "1"), dir / "err");
            EXPECT_EQ(wait_exit(pid, 20s), 2);
            const std::string err = read_text(dir / "err");
            EXPECT_EQ(
                err, "tavix render: writing '" + link + "' failed after 0.0 s: the disk is full\n");
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_TRUE(fs::is_character_file("/dev/full"));
        }
        // Under a file size limit of 100 kB (200 blocks of 512 bytes).
        const std::string out = dir / (std::string("limited.") + ext);
        const pid_t pid = spawn(
            {"/bin/sh", "-c", "ulimit -f 200 && exec \"$0\" render \"$1\"", TAVIX_BINARY, out},
            dir / "err");
        EXPECT_EQ(wait_exit(pid, 20s), 2);
        const std::string err = read_text(dir / "err");
        EXPECT_EQ(err.rfind("tavix render: writing '" + out + "' failed after ", 0), 0u) << err;
        EXPECT_NE(err.find(" s: the file outgrew the largest size the file system or a limit "
                           "allows; the unfinished file was removed\n"),
                  std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// On a terminal the render shows how far it is and the time left; elsewhere nothing (the other
// render tests read an empty standard error).
TEST(RenderCommand, ShowsProgressOnATerminal) {
    TempDir dir;
    const std::string wav = dir / "progress.wav";
    std::vector<std::string> args = render_args(wav, "3000");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Read until a progress line with its time left shows, then stop the render.
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + 30s;
    bool stopped = false;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        if (!stopped && seen.find(" left") != std::string::npos) {
            kill(pid, SIGTERM);
            stopped = true;
        }
    }
    close(master);
    EXPECT_EQ(wait_exit(pid, 20s), 128 + SIGTERM) << seen;
    EXPECT_NE(seen.find("elapsed, 0:00:"), std::string::npos) << seen;
    EXPECT_NE(seen.find("%  0:00:01 elapsed"), std::string::npos) << seen;
    // The progress line is ended before the message.
    EXPECT_NE(seen.find("left \r\ntavix render: interrupted by SIGTERM"), std::string::npos) << seen;
}

}  // namespace
}  // namespace tavix::cli
