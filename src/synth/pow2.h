// 2 to a power, rounded to float, exactly as static_cast<float>(std::pow(2.0, y)) gives it,
// at a fraction of the library call's cost. The voices call it several times per sample for
// cutoffs and delay sweeps, always keeping only the float.
//
// How it stays exact: a table of 2^(i/64) and a degree-5 polynomial give 2^y to a relative
// error below 2^-49, while the library's pow is within 0.52 units in the last place of the
// double (below 2^-52 relative). Both therefore round to the same float unless 2^y lies very
// near the midpoint between two floats; when it is that near (about one call in 65000), or y
// is outside +-100 or not a number, the library's pow decides.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

namespace tavix {

namespace pow2_detail {

// 2^(i/64), each correctly rounded.
inline constexpr double kTable[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
};

// ln(2)^k / k! for k = 1..5.
inline constexpr double kC1 = 0x1.62e42fefa39efp-1;
inline constexpr double kC2 = 0x1.ebfbdff82c58fp-3;
inline constexpr double kC3 = 0x1.c6b08d704a0c0p-5;
inline constexpr double kC4 = 0x1.3b2ab6fba4e77p-7;
inline constexpr double kC5 = 0x1.5d87fe78a6731p-10;

// Adding and removing 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer.
inline constexpr double kRound = 0x1.8p52;

// A double rounds to float by its 29 lowest mantissa bits; it lies on a midpoint between two
// floats when they are exactly 2^28. The approximation is within 16 units in the last place of
// the double of 2^y, the library within 1, so a distance of more than 4096 units from a midpoint
// means both round the same way.
inline constexpr uint32_t kHalf = 1u << 28;
inline constexpr uint32_t kMarginUnits = 4096;

// 2^y for |y| < 100, relative error below 2^-49.
[[gnu::always_inline]] inline double approx(double y) {
    const double shifted = y * 64.0 + kRound;
    const double kd = shifted - kRound;
    const int64_t k = static_cast<int64_t>(std::bit_cast<uint64_t>(shifted) -
                                           std::bit_cast<uint64_t>(kRound));
    const double r = y - kd * (1.0 / 64.0);  // |r| <= 1/128
    const double p = 1.0 + r * (kC1 + r * (kC2 + r * (kC3 + r * (kC4 + r * kC5))));
    const uint64_t scale = static_cast<uint64_t>((k >> 6) + 1023) << 52;
    return kTable[k & 63] * p * std::bit_cast<double>(scale);
}

}  // namespace pow2_detail

[[gnu::always_inline]] inline float pow2_float(double y) {
    using namespace pow2_detail;
    if (std::fabs(y) < 100.0) {
        const double a = approx(y);
        const uint32_t low = static_cast<uint32_t>(std::bit_cast<uint64_t>(a)) & (2 * kHalf - 1);
        if (low - kHalf + kMarginUnits > 2 * kMarginUnits) return static_cast<float>(a);
    }
    return static_cast<float>(std::pow(2.0, y));
}

}  // namespace tavix
