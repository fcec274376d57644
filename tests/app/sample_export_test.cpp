/*
 * Exports the drum tables to a WAV file in a temporary directory and checks the result byte by
 * byte. The file's name comes from the generator state, so the tests set that state, export, and
 * read the file back under the name they expect. The fixture gives each test an empty directory,
 * which lets them also count what was written.
 */
#include "app/sample_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/engine.h"
#include "design/drum_design.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;

TEST(DrumExport, FileNames) {
    struct Case {
        uint32_t state;
        const char* name;
    };
    const Case cases[] = {
        {1234u, "  1234  .wav"},  // four digits: two blanks after them
        {0u, "  0  .wav"},
        {1234567u, "  123456.wav"},  // cut after eight characters
        {1234567890u, "  123456.wav"},
        {4294965948u, "  -1348 .wav"},  // read as a signed number
        {2147483648u, "  -21474.wav"},
    };
    // The name is the signed number between two pairs of blanks, cut to eight characters: "  -1348
    // " has nine and loses its last blank. Long numbers with the same first digits therefore share
    // a name.
    for (const Case& c : cases) EXPECT_EQ(export_file_name(c.state), c.name) << c.state;
}

// A file that cannot be opened gives an empty vector, which the size check in the caller catches.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

float frame_value(const std::vector<uint8_t>& bytes, int32_t frame, int channel) {
    float v;
    // A frame is two 4-byte floats after the 44-byte header: frame 100, channel 1 starts at 44 +
    // 800 + 4 = 848. There is no bounds check, so the size must be checked first.
    std::memcpy(&v, bytes.data() + 44 + 8 * frame + 4 * channel, sizeof v);
    return v;
}

class DrumExportFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("tavix_export_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an interrupted run would upset the file count and the emptiness check.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(DrumExportFile, HeaderTablesAndPadding) {
    auto e = make_engine();
    e->rng_state = 1234u;
    design_snare(*e);
    design_hat(*e);
    design_clap(*e);
    // Set again because the name is taken from the state at export, whatever the three designs did
    // to it.
    e->rng_state = 1234u;
    e->clap.clap_length = 4096;  // the shortest clap leaves 12288 silent frames
    const uint32_t state = e->rng_state;
    ASSERT_TRUE(export_samples(*e, dir_.string()));
    EXPECT_EQ(e->rng_state, state);

    const std::vector<uint8_t> bytes = read_file(dir_ / "  1234  .wav");
    // 44 header bytes and 45056 frames of 8 bytes: 8192 snare, 4096 short hat, 16384 long hat,
    // 16384 clap.
    ASSERT_EQ(bytes.size(), 360492u);
    // Format 3 is 32-bit float, here in stereo at 44100 Hz. The RIFF size 0x58024 is the file size
    // less 8, and the data size 0x58000 is the frames alone.
    const uint8_t header[44] = {'R', 'I', 'F',  'F',  0x24, 0x80, 0x05, 0x00, 'W',  'A',  'V',
                                'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    3,    0,
                                2,   0,   0x44, 0xac, 0,    0,    0x20, 0x62, 0x05, 0,    8,
                                0,   32,  0,    'd',  'a',  't',  'a',  0x00, 0x80, 0x05, 0x00};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 44), 0);

    struct Case {
        int32_t frame;
        int channel;
        float expected;
    };
    // First and last frames of the tables pin down where each begins and its gain; the hats have
    // one table, written to both channels.
    const Case cases[] = {
        {0, 0, e->snare.snare_left[0] * 0.25f},
        {8191, 1, e->snare.snare_right[8191] * 0.25f},
        {8192 + 100, 0, e->hat.hat_short[100] * 0.025f},
        {8192 + 100, 1, e->hat.hat_short[100] * 0.025f},
        {12288 + 16383, 1, e->hat.hat_long[16383] * 0.025f},
        {28672 + 10, 0, e->clap.clap_left[10] * 0.25f},
        {28672 + 4095, 1, e->clap.clap_right[4095] * 0.25f},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_value(bytes, c.frame, c.channel), c.expected);
    int32_t silent = 0;
    for (int32_t f = kExportFrames - 1; f >= 0; --f) {
        if (frame_value(bytes, f, 0) != 0.0f || frame_value(bytes, f, 1) != 0.0f) break;
        ++silent;
    }
    // Were the clap's last sample zero, the backward count would run on past the padding.
    ASSERT_NE(e->clap.clap_left[4095], 0.0f);
    EXPECT_EQ(silent, 12288);

    // A second export with the same state rewrites the same file.
    ASSERT_TRUE(export_samples(*e, dir_.string()));
    // Equal bytes show that the second export replaced the file instead of appending to it.
    EXPECT_EQ(read_file(dir_ / "  1234  .wav"), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(DrumExportFile, FailureChangesNothing) {
    auto e = make_engine();
    const uint32_t state = e->rng_state;
    // The parent directory is absent too, and the export must fail without creating either.
    EXPECT_FALSE(export_samples(*e, (dir_ / "missing" / "deeper").string()));
    EXPECT_EQ(e->rng_state, state);
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace tavix
