/*
 * Checks the WAV export of the drum sounds: its name, its bytes, and what happens when a name is
 * taken or the folder is missing. The name comes from rng_state and the samples from the tables
 * the design functions fill, so a test that needs a known name sets the state again after
 * designing. Files go to a scratch folder and are read back through read_file and frame_value.
 */
#include "front/sample_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "design/drum_design.h"
#include "engine/engine.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;

// After two blanks the number fills the rest of an eight-character field, padded with blanks or
// cut at its end. So 2147483648, read as -2147483648, keeps only "-21474". Different states can
// therefore share a name, and the copy number tells them apart.
TEST(DrumExport, FileNames) {
    struct Case {
        uint32_t state;
        int copy;
        const char* name;
    };
    const Case cases[] = {
        {1234u, 1, "  1234  .wav"},  // four digits: two blanks after them
        {0u, 1, "  0  .wav"},
        {1234567u, 1, "  123456.wav"},  // cut after eight characters
        {1234567890u, 1, "  123456.wav"},
        {4294965948u, 1, "  -1348 .wav"},  // read as a signed number
        {2147483648u, 1, "  -21474.wav"},
        {1234567u, 2, "  123456-2.wav"},  // later copies: the number before the extension
        {1234u, 13, "  1234  -13.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(export_file_name(c.state, c.copy), c.name) << c.state;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Frames follow the 44-byte header and hold two 4-byte floats: frame 8191, channel 1 is at 44 +
// 65528 + 4 = 65576. The caller must keep the offset inside bytes.
float frame_value(const std::vector<uint8_t>& bytes, int32_t frame, int channel) {
    float v;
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
        // Clears what an interrupted run left behind; an old file would take a name and shift the
        // copy numbers the tests expect.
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
    e->rng_state = 1234u;
    e->clap.clap_length = 4096;  // the shortest clap leaves 12288 silent frames
    const uint32_t state = e->rng_state;
    const ExportResult written = export_samples(*e, dir_.string());
    ASSERT_TRUE(written.written) << written.error;
    EXPECT_EQ(written.name, "  1234  .wav");
    EXPECT_EQ(written.path, (dir_ / "  1234  .wav").string());
    EXPECT_EQ(e->rng_state, state);

    const std::vector<uint8_t> bytes = read_file(dir_ / "  1234  .wav");
    ASSERT_EQ(bytes.size(), 360492u);
    EXPECT_EQ(sample_table_bytes(*e), bytes);  // what the web page downloads
    // The data size 0x58000 is 360448, or 45056 frames of 8 bytes; the RIFF size adds 36 for the
    // rest of the header. Format 3 means float samples, here at 44100 Hz.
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
    // The sounds lie end to end: snare from frame 0, short hat from 8192, long hat from 12288,
    // clap from 28672. Snare and clap have a table per channel, scaled by 0.25; a hat has a single
    // table, scaled by 0.025.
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
    // The backward count stops at the first non-zero frame, so it equals the padding, 16384 -
    // 4096, only if the clap's own last frame is not zero.
    ASSERT_NE(e->clap.clap_left[4095], 0.0f);
    EXPECT_EQ(silent, 12288);
}

// States that share a name, an export repeated with the same state, and a file of the same
// name from elsewhere: every export gets a name of its own and no file is replaced.
TEST_F(DrumExportFile, SharedNamesNeverReplaceAFile) {
    auto designed = [](uint32_t state) {
        auto e = make_engine();
        e->rng_state = state;
        design_snare(*e);
        e->rng_state = state;
        return e;
    };
    const auto a = designed(1234567u), b = designed(1234568u);  // both "  123456"
    // If both snares were alike, a file replaced by the other engine's export would go unnoticed
    // below.
    ASSERT_NE(a->snare.snare_left[100], b->snare.snare_left[100]);
    {
        // The inner scope closes the stream, so the text is written out before the exports look
        // for a free name.
        std::ofstream other(dir_ / "  123456-2.wav", std::ios::binary);
        other << "not an export";
    }
    struct Step {
        const Engine* engine;
        const char* name;
    };
    const Step steps[] = {
        {a.get(), "  123456.wav"},
        {b.get(), "  123456-3.wav"},  // "-2" is taken by the other file
        {a.get(), "  123456-4.wav"},
    };
    for (const Step& step : steps) {
        const ExportResult written = export_samples(*step.engine, dir_.string());
        ASSERT_TRUE(written.written) << written.error;
        EXPECT_EQ(written.name, step.name);
    }
    // Read back only after all three exports, so a later one that overwrote an earlier file is
    // caught.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::vector<uint8_t> bytes = read_file(dir_ / step.name);
        ASSERT_EQ(bytes.size(), kExportBytes);
        int32_t differing = 0;
        for (int32_t i = 0; i < 8192; ++i) {
            differing += frame_value(bytes, i, 0) != step.engine->snare.snare_left[i] * 0.25f;
        }
        EXPECT_EQ(differing, 0);
    }
    const std::vector<uint8_t> other = read_file(dir_ / "  123456-2.wav");
    EXPECT_EQ(std::string(other.begin(), other.end()), "not an export");
}

TEST_F(DrumExportFile, FailureChangesNothingAndSaysWhy) {
    auto e = make_engine();
    const uint32_t state = e->rng_state;
    // Neither folder exists, and the empty dir_ at the end proves the export did not create them.
    const std::string missing = (dir_ / "missing" / "deeper").string();
    const ExportResult written = export_samples(*e, missing);
    EXPECT_FALSE(written.written);
    EXPECT_NE(written.error.find(missing), std::string::npos) << written.error;
    EXPECT_NE(written.error.find("No such file or directory"), std::string::npos) << written.error;
    EXPECT_EQ(e->rng_state, state);
    EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace tavix
