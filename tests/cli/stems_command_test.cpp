// `render --stems`: the stem files a user gets, beside a mix that is the render without them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/stem_files.h"
#include "support/command.h"
#include "synth/stems.h"

namespace tavix {
namespace {

// A file that cannot be opened reads as an empty string, so a caller comparing two files must also
// check that they hold something.
std::string read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The interleaved samples of a stereo file, and its format.
std::vector<float> read_floats(const std::string& path, SF_INFO& info) {
    info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    // The frame count is per channel, so the buffer needs frames times channels floats, while
    // sf_readf_float is given frames.
    std::vector<float> v(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, v.data(), info.frames);
    sf_close(f);
    return v;
}

std::string code_of(const std::string& song_line) {
    const size_t at = song_line.find("code ");
    // With "code " at 10 and the newline at 67, this takes 52 characters from 15 on. Without a
    // newline the count is huge and substr stops at the end of the text.
    return at == std::string::npos ? "" : song_line.substr(at + 5, song_line.find('\n') - at - 5);
}

// Renders the same song with and without stems and expects identical output text and mix bytes,
// then adds the stems sample by sample and compares the sum with the 16-bit mix.
TEST(StemsCommand, StemsAddUpToTheMixWrittenBesideThem) {
    test::TempDir dir("stems");
    const std::string song = "--state 77 --set bpm=170 --set drum_mix=90 --seconds 12.5";
    const auto with = test::run_tavix("render " + dir.file("with.wav") + " " + song + " --stems " +
                                      dir.path.string());
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.err, "");
    const auto without = test::run_tavix("render " + dir.file("without.wav") + " " + song);
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(with.out, without.out);
    const std::string mix = read_bytes(dir.file("with.wav"));
    ASSERT_FALSE(mix.empty());
    EXPECT_EQ(mix, read_bytes(dir.file("without.wav")));

    SF_INFO mix_info{};
    SNDFILE* f = sf_open(dir.file("with.wav").c_str(), SFM_READ, &mix_info);
    ASSERT_NE(f, nullptr);
    std::vector<short> out(static_cast<size_t>(mix_info.frames * 2));
    sf_readf_short(f, out.data(), mix_info.frames);
    sf_close(f);

    const std::string code = code_of(with.out);
    ASSERT_FALSE(code.empty());
    std::vector<double> sum(out.size(), 0.0);
    for (int s = 0; s < kStemCount; ++s) {
        // The directory is new, so the set carries copy number 1.
        const std::string path = dir.file(cli::stem_file_name(code, 1, static_cast<Stem>(s)));
        SF_INFO info{};
        const std::vector<float> v = read_floats(path, info);
        ASSERT_EQ(info.frames, mix_info.frames) << path;
        EXPECT_EQ(info.channels, 2) << path;
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << path;
        for (size_t i = 0; i < v.size(); ++i) sum[i] += v[i];
    }
    // The mix before the volume, at the default volume's gain, truncated toward zero: the
    // 16-bit sample is within one step of the stems' sum.
    double largest = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        // A scaled sum of 2.0 gives 8191.75, which the mix stores as 8191, a distance of 0.75.
        // Truncation alone stays below 1, and the extra 0.001 in the limit leaves room for
        // rounding.
        const double want = 4095.875 * (sum[i] / cli::kStemScale);
        largest = std::max(largest, std::fabs(want - out[i]));
    }
    EXPECT_LT(largest, 1.0 + 1e-3);
}

// Both renders use the default song and so share one code; their different lengths do not change
// it. Copy 1 is then taken completely and copy 2 by a single file, which leaves 3 as the first
// number free for the whole set.
TEST(StemsCommand, ATakenNameMovesTheWholeSetToTheNextCopy) {
    test::TempDir dir("stems_taken");
    const auto first = test::run_tavix("render " + dir.file("a.wav") + " --seconds 2 --stems " +
                                       dir.path.string());
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string code = code_of(first.out);
    // A file of the user's where one stem of the next copy would go.
    const std::string own = dir.file(cli::stem_file_name(code, 2, Stem::chord));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // second render starts.
    std::ofstream(own) << "mine";
    const std::string kick = dir.file(cli::stem_file_name(code, 1, Stem::kick));
    // The second render is shorter, 1 second against 2, so overwriting this stem would change its
    // bytes.
    const std::string before = read_bytes(kick);
    const auto second = test::run_tavix("render " + dir.file("b.wav") + " --seconds 1 --stems " +
                                        dir.path.string());
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(read_bytes(kick), before);
    EXPECT_EQ(read_bytes(own), "mine");
    // The kick's name in copy 2 was free, yet it must stay unused, or the set would be split over
    // two numbers.
    EXPECT_FALSE(std::filesystem::exists(dir.file(cli::stem_file_name(code, 2, Stem::kick))));
    for (int s = 0; s < kStemCount; ++s) {
        EXPECT_TRUE(
            std::filesystem::exists(dir.file(cli::stem_file_name(code, 3, static_cast<Stem>(s)))))
            << s;
    }
}

}  // namespace
}  // namespace tavix
