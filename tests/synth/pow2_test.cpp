// The fast 2^y must round to exactly the float the library's pow gives, everywhere the voices
// can call it, including where it hands over to the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "synth/pow2.h"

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

}  // namespace
}  // namespace tavix
