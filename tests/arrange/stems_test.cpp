// The stems: the mix taken apart by voice, the reverb and the echoes, while the sound stays the
// same to the bit.
#include "synth/stems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/transport.h"
#include "support/engines.h"
#include "synth/drums.h"

namespace tavix {
namespace {

struct StemCase {
    const char* name;
    uint32_t state;
    test::ControlSets sets;
    int buffers;
};

// Three songs unlike each other: the default, a fast swung one in an odd meter with the drums
// and the low end turned up, and a slow one in another tuning.
const StemCase kCases[] = {
    {"default", kRngLoadState, {}, 320},
    {"fast_swung_loud_drums",
     77u,
     {{ControlId::bpm, 999},
      {ControlId::swing, 100},
      {ControlId::count, 100},
      {ControlId::vary, 100},
      {ControlId::drum_mix, 100},
      {ControlId::low_mix, 100}},
     320},
    {"slow_other_tuning", 5u, {{ControlId::bpm, 40}, {ControlId::tuning_index, 3}}, 320},
};

TEST(Stems, AddUpToTheMixAndLeaveTheSoundAsItWas) {
    auto stems = std::make_unique<StemFrames>();
    std::vector<uint8_t> plain(kBufferBytes), split(kBufferBytes);
    double peak[kStemCount] = {};
    for (const StemCase& c : kCases) {
        auto a = test::song_engine(c.state, c.sets);
        auto b = test::song_engine(c.state, c.sets);
        start_stop(*a, 0);
        start_stop(*b, 0);
        double largest = 0.0;      // the largest difference, in the mix's scale
        double largest_lsb = 0.0;  // and in steps of the 16-bit output at the default volume
        bool kick_mono = true;
        for (int buffer = 0; buffer < c.buffers; ++buffer) {
            // No song of these plays the tom: it is struck by hand.
            if (buffer % 100 == 50) {
                tom_trigger(*a);
                tom_trigger(*b);
            }
            render_buffer(*a, plain.data());
            render_buffer_stems(*b, split.data(), *stems);
            ASSERT_EQ(std::memcmp(plain.data(), split.data(), plain.size()), 0)
                << c.name << " buffer " << buffer;
            for (int i = 0; i < kBufferFrames * 2; ++i) {
                double sum = 0.0;
                double size = std::fabs(stems->mix[i]);
                for (int s = 0; s < kStemCount; ++s) {
                    sum += stems->stem[s][i];
                    size += std::fabs(stems->stem[s][i]);
                    peak[s] = std::max(peak[s], std::fabs(static_cast<double>(stems->stem[s][i])));
                }
                const double diff = std::fabs(sum - stems->mix[i]);
                // A few roundings of a float sum, each at most half a unit in the last place of
                // the largest partial sum.
                ASSERT_LE(diff, std::ldexp(size, -21)) << c.name << " buffer " << buffer;
                largest = std::max(largest, diff);
                largest_lsb = std::max(largest_lsb, diff * 4095.875);
            }
            const float* kick = stems->stem[static_cast<int>(Stem::kick)];
            for (int f = 0; f < kBufferFrames; ++f) kick_mono &= kick[2 * f] == kick[2 * f + 1];
        }
        EXPECT_TRUE(kick_mono) << c.name;
        std::printf(
            "%s: largest difference of the stems' sum from the mix %.3g (%.3g of a "
            "16-bit step)\n",
            c.name, largest, largest_lsb);
    }
    // Every part sounds in one of these songs' first 30 s: a part whose share went to another
    // stem would leave its own silent.
    for (int s = 0; s < kStemCount; ++s) {
        EXPECT_GT(peak[s], 0.0) << kStemNames[static_cast<size_t>(s)];
    }
}

}  // namespace
}  // namespace tavix
