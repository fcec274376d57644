// The fast polar conversion and the powers by multiplication must round to exactly the floats
// the library's expressions give, bit for bit (signs of zeros included),
// including where they hand over to the library.
#include "design/polar.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "design/float_rounding.h"

namespace tavix {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// A cheap generator of doubles in [0, 1).
struct Unit {
    uint64_t s = 0x9e3779b97f4a7c15ull;
    double operator()() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) * 0x1p-53;
    }
};

// Converts the bins and counts those that differ from the library.
int64_t mismatches(const std::vector<float>& m, const std::vector<float>& phi) {
    int64_t bad = 0;
    std::vector<float> re = m;
    std::vector<float> im = phi;
    polar_to_conjugate(re.data(), im.data(), static_cast<int32_t>(re.size()));
    for (size_t k = 0; k < m.size(); ++k) {
        const double mk = m[k];
        const double pk = phi[k];
        const float want_re = static_cast<float>(mk * std::cos(pk));
        const float want_im = static_cast<float>(-mk * std::sin(pk));
        if (bits(re[k]) != bits(want_re) || bits(im[k]) != bits(want_im)) ++bad;
    }
    return bad;
}

TEST(PolarConversion, MatchesTheLibraryOverADenseSweep) {
    // Phases as the drum designs draw them (-1..5.3, mirrored ones to about +-200) and beyond
    // the fast path's 2^15; magnitudes over the float range, zeros of both signs included.
    Unit u;
    std::vector<float> m;
    std::vector<float> phi;
    for (int i = 0; i < 2000000; ++i) {
        double p;
        switch (i % 4) {
            case 0:
                p = u() * 6.2831853 - 1.0;
                break;
            case 1:
                p = u() * 400.0 - 200.0;
                break;
            case 2:
                p = u() * 80000.0 - 40000.0;
                break;
            default:
                p = (u() - 0.5) * std::ldexp(1.0, static_cast<int>(u() * 40) - 20);
                break;
        }
        double mag;
        switch (i % 5) {
            case 0:
                mag = u() * 1e-10;
                break;
            case 1:
                mag = u();
                break;
            case 2:
                mag = std::ldexp(u(), static_cast<int>(u() * 250) - 140);
                break;
            case 3:
                mag = -u() * 3.0;
                break;
            default:
                mag = (i % 3 == 0) ? 0.0 : (i % 3 == 1 ? -0.0 : u() * 1e-30);
                break;
        }
        m.push_back(static_cast<float>(mag));
        phi.push_back(static_cast<float>(p));
    }
    EXPECT_EQ(mismatches(m, phi), 0);
}

TEST(PolarConversion, EdgesAndHandOvers) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> m;
    std::vector<float> phi;
    auto add = [&](float a, float p) {
        m.push_back(a);
        phi.push_back(p);
    };
    // Zero phases of both signs with zero and nonzero magnitudes: the signs of the zeros.
    for (float a : {0.0f, -0.0f, 1.0f, -1.0f, 3e-39f}) {
        add(a, 0.0f);
        add(a, -0.0f);
    }
    // Phases next to the zeros of cos and sin (multiples of pi/2, including the single-precision
    // pi/2 the wavetables use) and next to every table step j pi/64.
    for (int j = -2048; j <= 2048; ++j) {
        const float p = static_cast<float>(j * (M_PI / 64.0));
        for (float q : {p, std::nextafter(p, 1e9f), std::nextafter(p, -1e9f)}) {
            add(0.5f, q);
            add(0.0f, q);
        }
    }
    for (float p : {1.5707964f, -1.5707964f, 3.1415927f, 4.712389f}) add(0.25f, p);
    // Magnitudes whose products fall outside the normal float range, and non-finite inputs.
    for (float a : {1e-38f, 1e-45f, 3.4e38f, inf, -inf, nan}) add(a, 0.7f);
    for (float p : {inf, -inf, nan, 32767.9f, 32768.0f, -32768.0f, 1e30f}) add(0.3f, p);
    // Every count, so that the four-lane loop ends in each possible way.
    for (size_t count = 1; count <= m.size(); count += (count < 12 ? 1 : 997)) {
        EXPECT_EQ(mismatches(std::vector<float>(m.begin(), m.begin() + count),
                             std::vector<float>(phi.begin(), phi.begin() + count)),
                  0)
            << count;
    }
}

TEST(FloatRounding, ClearOnlyAwayFromFloatMidpoints) {
    const double one_up = 1.0 + 0x1p-24;  // the midpoint between 1 and the next float
    struct Case {
        double v;
        bool clear;
    };
    const Case cases[] = {
        {1.0, true},
        {-1.0, true},
        {0.0, true},
        {-0.0, true},
        {one_up, false},
        {one_up + 0x1p-52 * 4000, false},
        {one_up - 0x1p-52 * 4000, false},
        {one_up + 0x1p-52 * 5000, true},
        {-one_up, false},
        {0x1p-126, true},        // smallest normal float
        {0x1p-127, false},       // subnormal as a float
        {0x1.fffffep127, true},  // largest float
        {0x1p128, false},        // beyond it
        {std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(float_rounding_clear(c.v), c.clear) << c.v;
}

TEST(FloatRounding, WholePowersMatchTheLibrary) {
    // The clap's floor: r below 2^32, s in (0, 1], levels 0.007..0.183 and 0.07..1.83.
    Unit u;
    int64_t bad = 0;
    for (int i = 0; i < 3000000; ++i) {
        const double r = std::floor(u() * 4294967296.0);
        const double s = (i % 7 == 0) ? std::ldexp(u(), -static_cast<int>(u() * 30)) : u();
        const double ex = 2.0 + i % 3;
        const double level = (static_cast<int>(u() * 177) + 7) * (i % 2 ? 0.001 : 0.01);
        const float want = static_cast<float>(r * std::pow(s, ex) * 2.3283e-10 * level);
        if (bits(scaled_power_float(r, s, ex, 2.3283e-10, level)) != bits(want)) ++bad;
    }
    EXPECT_EQ(bad, 0);
    for (double ex : {0.5, 1.0, 5.0, -2.0}) {
        EXPECT_EQ(scaled_power_float(12345.0, 0.3, ex, 1e-3, 0.5),
                  static_cast<float>(12345.0 * std::pow(0.3, ex) * 1e-3 * 0.5))
            << ex;
    }
}

}  // namespace
}  // namespace tavix
