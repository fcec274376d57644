/*
 * Checks the way recorded stereo sound takes from a ring buffer through Recorder into a FLAC file,
 * and how the folder and file name are chosen. The ring is tested alone first, then across two
 * threads; the naming functions are tested on plain values. The RecorderFiles tests run a whole
 * recording in a temporary directory, from start through push and add_code to stop or poll, and
 * then decode the file with libsndfile to compare it with what was pushed. Lengths are counted in
 * frames, while the vectors hold two samples for each frame, hence the many factors of 2.
 */
#include "platform/recorder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/recording_place.h"
#include "support/command.h"
#include "platform/sample_ring.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    SampleRing ring(6);  // rounded up to 8 frames
    ASSERT_EQ(ring.capacity(), 8u);
    // Frame i is the pair (i, -i), so swapped channels or a shift by one sample would show up in
    // the comparison.
    auto frames = [](int from, int n) {
        std::vector<int16_t> v;
        for (int i = from; i < from + n; ++i) {
            v.push_back(static_cast<int16_t>(i));
            v.push_back(static_cast<int16_t>(-i));
        }
        return v;
    };
    int16_t out[16];
    ASSERT_TRUE(ring.write(frames(0, 5).data(), 5));
    ASSERT_EQ(ring.read(out, 3), 3u);
    // Frames 3 and 4 are still unread, so these six (5 to 10) fill the ring to exactly 8 of 8.
    ASSERT_TRUE(ring.write(frames(5, 6).data(), 6));  // wraps
    EXPECT_FALSE(ring.write(frames(11, 1).data(), 1)) << "full: refused whole";
    EXPECT_EQ(ring.size(), 8u);
    // Asking for 16 frames returns only the 8 held, which is also all that the 16 samples of out
    // have room for.
    ASSERT_EQ(ring.read(out, 16), 8u);
    const std::vector<int16_t> expected = frames(3, 8);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out));
    EXPECT_EQ(ring.read(out, 16), 0u);
}

// One thread writes numbered frames in odd-sized pieces, another reads them: every frame
// arrives once, in order, whatever the two threads' timing.
TEST(SampleRing, HandsFramesFromOneThreadToAnotherInOrder) {
    // Far smaller than the run, so that the positions wrap thousands of times and both the full
    // and the empty ring can occur.
    SampleRing ring(64);
    constexpr int kFrames = 200000;
    std::thread producer([&] {
        std::vector<int16_t> piece;
        for (int next = 0; next < kFrames;) {
            // 37 divides neither the ring's 64 frames nor the reader's 50, so pieces start at
            // shifting offsets. The last piece has 200000 - 5405 * 37 = 15 frames.
            const int n = std::min(37, kFrames - next);
            piece.clear();
            for (int i = next; i < next + n; ++i) {
                // A frame number needs more than 16 bits, so it is split: the low 15 bits go left
                // and the rest right. Frame 40000 becomes (7232, 1), and the reader gets 7232 | 1
                // << 15 = 40000 back. Using 15 bits keeps the left sample from going negative,
                // which would spoil the OR by sign extension.
                piece.push_back(static_cast<int16_t>(i & 0x7fff));
                piece.push_back(static_cast<int16_t>(i >> 15));
            }
            // A refused write takes nothing, so next stays put and the same piece is built and
            // offered again.
            if (ring.write(piece.data(), static_cast<size_t>(n))) {
                next += n;
            } else {
                std::this_thread::yield();
            }
        }
    });
    int expected = 0;
    bool in_order = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int16_t out[2 * 50];
    while (expected < kFrames && std::chrono::steady_clock::now() < limit) {
        const size_t n = ring.read(out, 50);
        for (size_t i = 0; i < n; ++i, ++expected) {
            // Gathered into one flag and checked once at the end, so that a single slip does not
            // print a failure for each later frame.
            in_order = in_order && (out[2 * i] | out[2 * i + 1] << 15) == expected;
        }
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(expected, kFrames);
    EXPECT_TRUE(in_order);
}

TEST(RecordingPlace, MusicFolderFromTheUserDirsFile) {
    struct Case {
        const char* what;
        const char* text;
        const char* folder;  // "" for none named
    };
    // The texts are as they stand in the file after C++ unescaping: the third one reads My
    // \"Music\" there, and the parser has to drop the backslashes. The rows with an empty folder
    // are those where no usable music folder is named.
    const Case cases[] = {
        {"under home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
         "/home/ann/Music"},
        {"absolute, indented, trailing slash", "  XDG_MUSIC_DIR=\"/srv/tunes/\"", "/srv/tunes"},
        {"escaped quote and space", "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"",
         "/home/ann/My \"Music\""},
        {"the last setting counts", "XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME/b\"",
         "/home/ann/b"},
        {"comment", "# XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
        {"home itself means none", "XDG_MUSIC_DIR=\"$HOME/\"", ""},
        {"relative path", "XDG_MUSIC_DIR=\"Music\"", ""},
        {"$HOMEX is not $HOME", "XDG_MUSIC_DIR=\"$HOMEX/Music\"", ""},
        {"unclosed quote", "XDG_MUSIC_DIR=\"$HOME/Music", ""},
        {"another folder only", "XDG_MUSIC_DIRS=\"/x\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(music_dir_from_user_dirs(c.text, "/home/ann"), c.folder);
    }
}

TEST(RecordingPlace, FileNames) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 127 and 0 mean January 2027.
    when.tm_year = 127;
    when.tm_mon = 0;
    when.tm_mday = 3;
    when.tm_hour = 6;
    when.tm_min = 4;
    when.tm_sec = 9;
    EXPECT_EQ(recording_file_name(when, "21JN7X", 1), "tavix 2027-01-03 06-04-09 21JN7X.flac");
    // The number is added only from 2 upwards; 1 stands for the plain name.
    EXPECT_EQ(recording_file_name(when, "21JN7X", 3), "tavix 2027-01-03 06-04-09 21JN7X-3.flac");
    EXPECT_EQ(recording_file_name(when, "", 1), "tavix 2027-01-03 06-04-09.flac");
}

// Gives each test a new directory and a fixed time, 2027-01-03 00:00:00, so that the expected file
// names can be written out in full.
class RecorderFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/tavix-rec-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        when_.tm_year = 127;
        when_.tm_mday = 3;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Frames that do not compress, so that a small file limit is met quickly.
    static std::vector<int16_t> noise(size_t frames, uint32_t seed) {
        std::vector<int16_t> v(frames * 2);
        for (int16_t& s : v) {
            // A linear congruential generator that relies on unsigned wraparound; the sample is
            // the upper half, since the low bits of such a generator repeat quickly. Seed 7 gives
            // 1025555898 first, hence the sample 15648. The same seed yields the same sound again.
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<int16_t>(seed >> 16);
        }
        return v;
    }

    // The file's frames; its comment and the length its header gives, when asked for.
    static std::vector<int16_t> decoded(const std::string& path, std::string* comment = nullptr,
                                        sf_count_t* header_frames = nullptr) {
        // libsndfile wants the format field zero when it opens a file for reading.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<int16_t> v;
        if (!f) return v;
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        // Read to the end rather than by the header's length: a stream of no frames says
        // "unknown" there.
        int16_t piece[2 * 4096];
        for (sf_count_t n; (n = sf_readf_short(f, piece, 4096)) > 0;) {
            v.insert(v.end(), piece, piece + n * 2);
        }
        if (header_frames) *header_frames = info.frames;
        if (comment) {
            // The string belongs to the open file, so it is copied before sf_close; null means the
            // file has no comment.
            const char* c = sf_get_string(f, SF_STR_COMMENT);
            *comment = c ? c : "";
        }
        sf_close(f);
        return v;
    }

    static void expect_flac_accepts(const std::string& path) {
        if (!test::have_program("flac")) {
            std::printf("note: flac is not installed; its check is left out\n");
            return;
        }
        // The quotes hold the path together in the shell, as recording names contain spaces. With
        // -t flac decodes the file and writes nothing.
        const auto r = test::run_command("flac -s -t '" + path + "'");
        EXPECT_EQ(r.status, 0) << r.err;
    }

    std::string dir_;
    std::tm when_{};
};

TEST_F(RecorderFiles, WritesWhatItIsGivenWithTheCodesHeard) {
    const std::string folder = dir_ + "/a/Music";  // made when missing
    // 20580 frames: five full pushes and one of 100. That is far below the ring's capacity, so
    // nothing may be lost however slowly the file is written.
    const std::vector<int16_t> sound = noise(5 * 4096 + 100, 7);
    Recorder rec;
    std::string error, note;
    ASSERT_TRUE(rec.start(folder, when_, "CODEA", error, note)) << error;
    EXPECT_EQ(rec.path(), folder + "/tavix 2027-01-03 00-00-00 CODEA.flac");
    for (size_t at = 0; at < sound.size() / 2; at += 4096) {
        rec.push(&sound[at * 2], std::min<size_t>(4096, sound.size() / 2 - at));
    }
    rec.add_code("CODEB");
    rec.add_code("CODEB");  // the same song reported twice
    rec.add_code("CODEC");
    EXPECT_EQ(rec.frames_taken(), sound.size() / 2);
    const RecordingEnd end = rec.stop();
    EXPECT_TRUE(end.ended);
    EXPECT_FALSE(end.failed);
    EXPECT_EQ(end.message, "");
    // 20580 frames at 44100 Hz are about 0.47 s, shown as 0:00.
    EXPECT_EQ(end.note, "REC saved 0:00");
    EXPECT_EQ(end.frames, sound.size() / 2);
    EXPECT_EQ(end.lost, 0u);
    EXPECT_FALSE(rec.recording());

    std::string comment;
    EXPECT_TRUE(decoded(rec.path(), &comment) == sound);
    // The code given to start comes first, then the added ones in order, each once.
    EXPECT_EQ(comment, "song codes: CODEA CODEB CODEC");
    expect_flac_accepts(rec.path());

    // The same name again: a file of its own beside it, the first one untouched.
    const std::string first = rec.path();
    ASSERT_TRUE(rec.start(folder, when_, "CODEA", error, note)) << error;
    EXPECT_EQ(rec.path(), folder + "/tavix 2027-01-03 00-00-00 CODEA-2.flac");
    // Nothing was pushed this time, yet stop still reports an ended recording, and its file
    // decodes to no frames.
    EXPECT_TRUE(rec.stop().ended);
    EXPECT_TRUE(decoded(rec.path()).empty());
    EXPECT_TRUE(decoded(first) == sound);
}

// What the ring cannot take is counted and reported, never waited for: the file has the rest.
TEST_F(RecorderFiles, FramesTheRingCannotTakeAreCountedAsLost) {
    Recorder rec;
    std::string error, note;
    ASSERT_TRUE(rec.start(dir_, when_, "", error, note)) << error;
    EXPECT_EQ(rec.path(), dir_ + "/tavix 2027-01-03 00-00-00.flac") << "no song yet, no code";
    const std::vector<int16_t> small = noise(4096, 3);
    // One frame more than the ring holds can never fit, even when it is empty, so the loss does
    // not depend on thread timing.
    const std::vector<int16_t> too_big = noise(Recorder::kRingFrames + 1, 5);
    rec.push(small.data(), 4096);
    rec.push(too_big.data(), Recorder::kRingFrames + 1);
    rec.push(small.data(), 4096);
    const RecordingEnd end = rec.stop();
    EXPECT_FALSE(end.failed);
    EXPECT_EQ(end.lost, Recorder::kRingFrames + 1);
    EXPECT_EQ(end.frames, 2u * 4096);
    // The whole push counts as lost, not just the one frame too many: 262145 / 44100 = 5.94 s.
    EXPECT_NE(end.message.find("262145 frames (5.9 s) are missing"), std::string::npos)
        << end.message;
    EXPECT_EQ(end.note, "REC lost 262145 frames");
    std::string comment;
    // The two small pieces end up next to each other; the lost frames leave no silence in the
    // file.
    std::vector<int16_t> twice = small;
    twice.insert(twice.end(), small.begin(), small.end());
    EXPECT_TRUE(decoded(rec.path(), &comment) == twice);
    EXPECT_EQ(comment, "song codes:");
}

TEST_F(RecorderFiles, AFolderThatCannotBeMadeOrWrittenIsReported) {
    std::ofstream(dir_ + "/file") << "x";
    fs::create_directory(dir_ + "/locked");
    // Read and search permission without write: the folder can be entered, but no file can be
    // created in it.
    chmod((dir_ + "/locked").c_str(), 0500);
    struct Case {
        const char* what;
        std::string folder;
        const char* reason;
        const char* note;
    };
    const Case cases[] = {
        {"below a file", dir_ + "/file/Music", "Not a directory", "REC failed: no such folder"},
        {"read-only", dir_ + "/locked", "Permission denied", "REC failed: folder not writable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root is not held back by permission bits, so this case could not fail as expected.
        if (c.folder == dir_ + "/locked" && geteuid() == 0) {
            std::printf("note: running as root, a read-only folder is writable\n");
            continue;
        }
        Recorder rec;
        std::string error, note;
        EXPECT_FALSE(rec.start(c.folder, when_, "CODE", error, note));
        EXPECT_FALSE(rec.recording());
        // rfind with position 0 matches only at the start, which makes this a prefix check.
        EXPECT_EQ(error.rfind("cannot record: cannot create", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(note, c.note);
        rec.push(noise(16, 1).data(), 16);  // ignored
        EXPECT_FALSE(rec.stop().ended);
    }
    // Write permission comes back so that TearDown can delete whatever is inside.
    chmod((dir_ + "/locked").c_str(), 0700);
}

// A file size limit fails a write part way, as a full disk does (the player's end-to-end test
// has a full tmpfs). In a child process, since the limit holds for the whole process: the
// recording ends by itself with the reason, and the file keeps whole frames and a header that
// says how many.
TEST_F(RecorderFiles, AFullDiskKeepsAValidFileOfTheFramesWritten) {
    // 132300 frames, or 529200 bytes of samples, against a limit of 98304 bytes. They fit into the
    // ring in one push, so the size limit alone cuts the recording short.
    const std::vector<int16_t> sound = noise(3 * 44100, 11);
    const std::string report = dir_ + "/report";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process at the limit; when it is ignored, the write
        // fails with EFBIG instead, and the recorder can report it.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{96 * 1024, 96 * 1024};
        // The child leaves through _exit on every path, so it does not run the parent's exit
        // handlers or flush its copied output buffers. The codes 3 and 4 tell which preparation
        // failed.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        Recorder rec;
        std::string error, note;
        if (!rec.start(dir_, when_, "CODE", error, note)) _exit(4);
        rec.push(sound.data(), sound.size() / 2);
        RecordingEnd end;
        // Waits up to about 10 s for the recording to end by itself; stop is only the fallback.
        for (int i = 0; i < 1000 && !end.ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            end = rec.poll();
        }
        if (!end.ended) end = rec.stop();
        // The child's results travel in a file, one per line in the order the parent reads them.
        // The temporary stream closes at the end of the statement, so everything is written before
        // _exit.
        std::ofstream(report) << rec.path() << '\n'
                              << end.failed << '\n'
                              << end.frames << '\n'
                              << end.note << '\n'
                              << end.message << '\n';
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(report);
    std::string path, failed, frames, note, message;
    std::getline(in, path);
    std::getline(in, failed);
    std::getline(in, frames);
    std::getline(in, note);
    std::getline(in, message);
    EXPECT_EQ(failed, "1");
    EXPECT_EQ(note, "REC stopped: file too large");
    EXPECT_EQ(message.rfind("recording stopped: writing '" + path + "' failed: File too large", 0),
              0u)
        << message;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(st.st_size, 96 * 1024);

    std::string comment;
    sf_count_t header_frames = 0;
    const std::vector<int16_t> kept = decoded(path, &comment, &header_frames);
    EXPECT_EQ(std::to_string(kept.size() / 2), frames);
    EXPECT_EQ(static_cast<size_t>(header_frames), kept.size() / 2) << "the header's length";
    EXPECT_GT(kept.size(), 4096u * 2) << "some frames were kept";
    EXPECT_LT(kept.size(), sound.size());
    // What was kept must be an unbroken beginning of the sound, without gaps or a damaged last
    // block.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), sound.begin())) << "the kept frames differ";
    EXPECT_EQ(comment, "song codes: CODE");
    expect_flac_accepts(path);
}

}  // namespace
}  // namespace tavix
