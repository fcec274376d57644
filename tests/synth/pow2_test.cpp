// The fast 2^y must round to exactly the float the library's pow gives, everywhere the voices
// can call it, including where it hands over to the library.
#include "synth/pow2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "synth/lanes.h"
#include "synth/wavetable.h"

namespace tavix {
namespace {

float library(double y) { return static_cast<float>(std::pow(2.0, y)); }

TEST(Pow2Float, MatchesTheLibraryOverADenseSweep) {
    // A cheap generator of doubles spread over the range the voices use (cutoff octaves and
    // delay sweeps stay within +-16) and a little beyond the fast path's +-100 bounds.
    uint64_t s = 0x9e3779b97f4a7c15ull;
    int64_t mismatches = 0;
    int64_t worst_units = 0;  // of the approximation against the library's double
    for (int i = 0; i < 3000000; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = static_cast<double>(s >> 11) * 0x1p-53;
        const double y = (i % 3 == 0) ? unit * 240.0 - 120.0 : unit * 32.0 - 16.0;
        if (pow2_float(y) != library(y)) ++mismatches;
        if (std::fabs(y) < 100.0) {
            const int64_t d = static_cast<int64_t>(std::bit_cast<uint64_t>(pow2_detail::approx(y)) -
                                                   std::bit_cast<uint64_t>(std::pow(2.0, y)));
            worst_units = std::max(worst_units, d < 0 ? -d : d);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The exactness argument needs the approximation well inside the midpoint margin.
    EXPECT_LE(worst_units, 32);
}

TEST(Pow2Float, EdgesAndRoundingBoundaries) {
    const double cases[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1.0 / 64, -1.0 / 128, 99.999, -99.999,
                            100.0, -100.0, 130.0, -160.0, 1e-300, -1e-300,
                            // 2^y within a hair of the midpoint between two floats
                            std::log2(1.0 + 0x1p-24), std::log2(1.0 + 3 * 0x1p-24),
                            std::log2(3.0 + 0x1p-22)};
    for (double y : cases) EXPECT_EQ(pow2_float(y), library(y)) << y;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(pow2_float(inf), library(inf));
    EXPECT_EQ(pow2_float(-inf), 0.0f);
    EXPECT_TRUE(std::isnan(pow2_float(std::nan(""))));
}

// Four lanes at a time must give each lane's scalar result, whichever lanes the library decides.
TEST(Pow2Float, FourLanesMatchTheScalarForm) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> ys = {0.0,
                              -0.0,
                              99.999,
                              100.0,
                              -100.0,
                              130.0,
                              -inf,
                              inf,
                              std::nan(""),
                              std::log2(1.0 + 0x1p-24),
                              std::log2(3.0 + 0x1p-22),
                              -1.0 / 128};
    uint64_t s = 0x2545f4914f6cdd1dull;
    for (int i = 0; i < 400000; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = static_cast<double>(s >> 11) * 0x1p-53;
        ys.push_back((i % 5 == 0) ? unit * 240.0 - 120.0 : unit * 32.0 - 16.0);
    }
    // Slowly moving exponents, as a swept cutoff's: groups of four mostly at one table entry,
    // sometimes across two.
    for (int i = 0; i < 20000; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double y = static_cast<double>(s >> 11) * 0x1p-53 * 32.0 - 16.0;
        for (int k = 0; k < 4; ++k) ys.push_back(y + k * 1e-4);
    }
    int64_t mismatches = 0;
    for (size_t i = 0; i + 4 <= ys.size(); i += 4) {
        const lanes::f32x4 v = lanes::pow2_float(lanes::load(&ys[i]));
        for (int k = 0; k < 4; ++k) {
            const float want = pow2_float(ys[i + k]);
            if (std::bit_cast<uint32_t>(v[k]) != std::bit_cast<uint32_t>(want)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(TableRead, FourLanesMatchTheScalarForm) {
    float table[513];
    for (int i = 0; i < 512; ++i) table[i] = static_cast<float>(std::sin(i * 0.0122718463));
    table[512] = 0.0f;
    // The last two groups read one entry pair in all four lanes.
    const double pos[] = {0.0,  0.25, 1.0,  255.5, 511.0,  511.9999999, 512.0,  3.0e-9,
                          10.1, 10.3, 10.6, 10.9,  511.25, 511.5,       511.75, 511.99};
    for (int i = 0; i < 16; i += 4) {
        const lanes::f64x4 v = lanes::table_read(table, lanes::load(&pos[i]));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], table_read(table, pos[i + k])) << pos[i + k];
    }
}

}  // namespace
}  // namespace tavix
