// Spectrum bins from polar to conjugate rectangular form, rounded to float exactly as
// static_cast<float>(m * cr_cos(phi)) and static_cast<float>(-m * cr_sin(phi)) give them
// (engine/exact_math.h), at a fraction of those calls' cost. The drum designs convert thousands of
// bins a song.
//
// How it stays exact: phi = j pi/64 + r with j the nearest integer and |r| <= pi/128, pi/64 split
// in three parts (j times each of the first two is exact). A table of cos and sin of j pi/64 and
// short Taylor polynomials in r give cos(phi) and sin(phi) to a relative error below 2^-48 (the
// table is exact where cos or sin of j pi/64 is zero, so the sum cancels by at most a factor of
// 3), while cr_cos and cr_sin are correctly rounded (within 2^-53 relative). Both products m
// cos(phi) therefore lie within a few dozen units in the last place of each other, and round to the
// same float unless they are within 2^12 units in the last place (about 2^-40 relative) of the
// midpoint between two floats. There, and where the reduction loses its relative accuracy (|r|
// below 2^-30 for a nonzero j, where cos or sin can be nearly zero), for |phi| >= 2^15, for results
// outside the normal float range and for non-finite inputs, cr_cos and cr_sin decide, for about one
// bin in 30000 (and the other bins of its group of four).
#pragma once
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/exact_math.h"
#include "engine/lanes.h"

namespace tavix {

namespace polar_detail {

inline void library(float* re, float* im, int32_t k) {
    const double m = re[k];
    const double phi = im[k];
    re[k] = static_cast<float>(m * cr_cos(phi));
    im[k] = static_cast<float>(-m * cr_sin(phi));
}

// pi/64 = kStep1 + kStep2 + kStep3 + 3e-39: the first two have 33 significant bits, so their
// products with |j| < 2^20 are exact.
inline constexpr double kStep1 = 0x1.921fb54400000p-5;
inline constexpr double kStep2 = 0x1.0b4611a600000p-39;
inline constexpr double kStep3 = 0x1.3198a2e037073p-74;
inline constexpr double kStepsPerRadian = 0x1.45f306dc9c883p+4;  // 64 / pi

// Adding and removing 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer j, and
// leaves j modulo 128 in the seven lowest bits of the sum.
inline constexpr double kRound = 0x1.8p52;

struct CosSin {
    double c;
    double s;
};

// cos and sin of j pi/64 for j = 0..16, correctly rounded.
inline constexpr CosSin kOctant[17] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.ff621e3796d7ep-1, 0x1.91f65f10dd814p-5},
    {0x1.fd88da3d12526p-1, 0x1.917a6bc29b42cp-4},
    {0x1.fa7557f08a517p-1, 0x1.2c8106e8e613ap-3},
    {0x1.f6297cff75cb0p-1, 0x1.8f8b83c69a60bp-3},
    {0x1.f0a7efb9230d7p-1, 0x1.f19f97b215f1bp-3},
    {0x1.e9f4156c62ddap-1, 0x1.294062ed59f06p-2},
    {0x1.e212104f686e5p-1, 0x1.58f9a75ab1fddp-2},
    {0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2},
    {0x1.ced7af43cc773p-1, 0x1.b5d1009e15cc0p-2},
    {0x1.c38b2f180bdb1p-1, 0x1.e2b5d3806f63bp-2},
    {0x1.b728345196e3ep-1, 0x1.073879922ffeep-1},
    {0x1.a9b66290ea1a3p-1, 0x1.1c73b39ae68c8p-1},
    {0x1.9b3e047f38741p-1, 0x1.30ff7fce17035p-1},
    {0x1.8bc806b151741p-1, 0x1.44cf325091dd6p-1},
    {0x1.7b5df226aafafp-1, 0x1.57d69348ceca0p-1},
    {0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1},
};

// The whole circle by symmetry (exact swaps and negations). sin(0) is kept as -0: -0 is the
// identity of addition, so sin(phi) = S cos(r) + C sin(r) is exactly sin(r) at j = 0, down to
// the sign of a zero phase.
constexpr std::array<CosSin, 128> make_circle() {
    std::array<CosSin, 128> t{};
    for (int j = 0; j < 128; ++j) {
        const int a = j % 32;
        const CosSin b = a <= 16 ? kOctant[a] : CosSin{kOctant[32 - a].s, kOctant[32 - a].c};
        switch (j / 32) {
            case 0:
                t[j] = b;
                break;
            case 1:
                t[j] = {-b.s, b.c};
                break;
            case 2:
                t[j] = {-b.c, -b.s};
                break;
            default:
                t[j] = {b.s, -b.c};
                break;
        }
    }
    t[0].s = -0.0;
    return t;
}
alignas(16) inline constexpr std::array<CosSin, 128> kCircle = make_circle();

// Units in the last place of the double around a float midpoint where cr_cos and cr_sin decide.
inline constexpr int32_t kMarginUlps = 1 << 12;

using lanes::f64x4;
using lanes::i64x4;
using lanes::u64x4;

// |v| by its bits.
[[gnu::always_inline]] inline f64x4 magnitude(f64x4 v) {
    return std::bit_cast<f64x4>(std::bit_cast<u64x4>(v) & ~(uint64_t{1} << 63));
}

// All ones in the lanes whose p rounds to the same float as every double within kMarginUlps
// units in the last place of it. A zero p is the exact product of a zero magnitude and takes
// its sign from the factors, which the fast path has right.
[[gnu::always_inline]] inline i64x4 rounds_clear(f64x4 p) {
    const f64x4 a = magnitude(p);
    const i64x4 normal_float = (a >= 0x1p-126) & (a < 0x1p128);
    // The 29 bits below a float's significand; the midpoint between two floats is 1 << 28.
    const i64x4 from_mid = std::bit_cast<i64x4>(std::bit_cast<u64x4>(p) & uint64_t{0x1fffffff}) -
                           ((1 << 28) - kMarginUlps);
    const i64x4 clear = (from_mid < 0) | (from_mid > 2 * kMarginUlps);
    return (a == 0.0) | (normal_float & clear);
}

// The arithmetic of the fast path.
// shifted holds j in its low bits, jd is j as a double and phi = j pi/64 + r.
template <typename V>
[[gnu::always_inline]] inline void reduce(const V& phi, V& shifted, V& jd, V& r) {
    shifted = phi * kStepsPerRadian + kRound;
    jd = shifted - kRound;
    r = ((phi - jd * kStep1) - jd * kStep2) - jd * kStep3;
}

// x = m cos(phi) and y = -m sin(phi) from the table's c = cos(j pi/64), s = sin(j pi/64).
template <typename V>
[[gnu::always_inline]] inline void rotate(const V& m, const V& r, const V& c, const V& s, V& x,
                                          V& y) {
    const V z = r * r;
    // Taylor terms up to r^6 and r^7: on |r| <= pi/128 the remainders are below 2^-58. sin(r)
    // as r times a factor keeps the sign of a zero r.
    const V cos_r = 1.0 + z * (-1.0 / 2.0 + z * (1.0 / 24.0 + z * (-1.0 / 720.0)));
    const V sin_r = r * (1.0 + z * (-1.0 / 6.0 + z * (1.0 / 120.0 + z * (-1.0 / 5040.0))));
    x = m * (c * cos_r - s * sin_r);
    y = -m * (s * cos_r + c * sin_r);
}

// Bins k..k + 3; false when cr_cos and cr_sin have to decide.
[[gnu::always_inline]] inline bool convert_quad(float* re, float* im, int32_t k) {
    const f64x4 m = lanes::to_double(lanes::load(re + k));
    const f64x4 phi = lanes::to_double(lanes::load(im + k));
    f64x4 shifted, jd, r;
    reduce(phi, shifted, jd, r);
    // Each lane's entry of the circle, (cos, sin) in one load, then the cosines and the sines
    // gathered apart.
    const u64x4 j = std::bit_cast<u64x4>(shifted) & 127;
    using f64x2 = double __attribute__((vector_size(16)));
    f64x2 t[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&t[i], &kCircle[j[i]], sizeof t[i]);
    const f64x4 c = __builtin_shufflevector(__builtin_shufflevector(t[0], t[1], 0, 2),
                                            __builtin_shufflevector(t[2], t[3], 0, 2), 0, 1, 2, 3);
    const f64x4 s = __builtin_shufflevector(__builtin_shufflevector(t[0], t[1], 1, 3),
                                            __builtin_shufflevector(t[2], t[3], 1, 3), 0, 1, 2, 3);
    f64x4 x, y;
    rotate(m, r, c, s, x, y);

    // A magnitude that is not finite gives a product that is not clear.
    const i64x4 in_range = magnitude(phi) < 0x1p15;
    const i64x4 accurate = (jd == 0.0) | (magnitude(r) >= 0x1p-30);
    if (!lanes::all_set(in_range & accurate & rounds_clear(x) & rounds_clear(y))) return false;
    lanes::store(re + k, lanes::to_float(x));
    lanes::store(im + k, lanes::to_float(y));
    return true;
}

}  // namespace polar_detail

// Bins 0..count-1: re[k] (magnitude) and im[k] (phase) become m cos(phi) and -m sin(phi), four
// at a time. Inlined into its caller, so that each copy of the spectrum's run has its own.
[[gnu::always_inline]] inline void polar_to_conjugate(float* re, float* im, int32_t count) {
    using namespace polar_detail;
    int32_t k = 0;
    for (; k + 3 < count; k += 4) {
        if (!convert_quad(re, im, k)) {
            for (int32_t i = k; i < k + 4; ++i) library(re, im, i);
        }
    }
    for (; k < count; ++k) library(re, im, k);
}

}  // namespace tavix
