// Spectrum bins from polar to conjugate rectangular form, rounded to float exactly as
// static_cast<float>(m * std::cos(phi)) and static_cast<float>(-m * std::sin(phi)) give them,
// at a fraction of the library calls' cost. The drum designs convert thousands of bins a song.
//
// How it stays exact: phi = j pi/64 + r with j the nearest integer and |r| <= pi/128, pi/64 split
// in three parts (j times each of the first two is exact). A table of cos and sin of j pi/64 and
// short Taylor polynomials in r give cos(phi) and sin(phi) to a relative error below 2^-48 (the
// table is exact where cos or sin of j pi/64 is zero, so the sum cancels by at most a factor of
// 3), while the library's are within one unit in the last place of the double (2^-52
// relative). Both products m cos(phi) therefore lie within a few dozen units in the last place
// of each other, and round to the same float unless they are within 2^12 units in the last
// place (about 2^-40 relative) of the midpoint between two floats. There, and where the
// reduction loses its relative accuracy (|r| below 2^-30 for a nonzero j, where cos or sin can
// be nearly zero), for |phi| >= 2^15, for results outside the normal float range and for
// non-finite inputs, the library decides: about one pair of bins in 16000.
#pragma once
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "design/lanes.h"

namespace tavix {

namespace polar_detail {

inline void library(float* re, float* im, int32_t k) {
    const double m = re[k];
    const double phi = im[k];
    re[k] = static_cast<float>(m * std::cos(phi));
    im[k] = static_cast<float>(-m * std::sin(phi));
}

#if defined(__SSE2__)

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
            case 0: t[j] = b; break;
            case 1: t[j] = {-b.s, b.c}; break;
            case 2: t[j] = {-b.c, -b.s}; break;
            default: t[j] = {b.s, -b.c}; break;
        }
    }
    t[0].s = -0.0;
    return t;
}
alignas(16) inline constexpr std::array<CosSin, 128> kCircle = make_circle();

// Units in the last place of the double around a float midpoint where the library decides.
inline constexpr int32_t kMarginUlps = 1 << 12;

// All ones in the lanes whose p rounds to the same float as every double within kMarginUlps
// units in the last place of it. A zero p is the exact product of a zero magnitude and takes
// its sign from the factors, which the fast path has right.
inline __m128d rounds_clear(__m128d p) {
    const __m128d a = _mm_andnot_pd(_mm_set1_pd(-0.0), p);
    const __m128d normal_float =
        _mm_and_pd(_mm_cmpge_pd(a, _mm_set1_pd(0x1p-126)), _mm_cmplt_pd(a, _mm_set1_pd(0x1p128)));
    // The 29 bits below a float's significand, in the low 32-bit half of each lane; the
    // midpoint between two floats is 1 << 28.
    const __m128i low = _mm_and_si128(_mm_castpd_si128(p), _mm_set1_epi64x(0x1fffffff));
    const __m128i from_mid = _mm_sub_epi32(low, _mm_set1_epi32((1 << 28) - kMarginUlps));
    const __m128i clear = _mm_or_si128(_mm_cmplt_epi32(from_mid, _mm_setzero_si128()),
                                       _mm_cmpgt_epi32(from_mid, _mm_set1_epi32(2 * kMarginUlps)));
    const __m128d clear_lanes = _mm_castsi128_pd(_mm_shuffle_epi32(clear, _MM_SHUFFLE(2, 2, 0, 0)));
    return _mm_or_pd(_mm_cmpeq_pd(a, _mm_setzero_pd()), _mm_and_pd(normal_float, clear_lanes));
}

// Bins k and k + 1; false when the library has to decide.
inline bool convert_pair(float* re, float* im, int32_t k) {
    const Double2 m = load_floats(re + k);
    const Double2 phi = load_floats(im + k);
    const Double2 shifted = phi * kStepsPerRadian + kRound;
    const Double2 jd = shifted - kRound;
    const Double2 r = ((phi - jd * kStep1) - jd * kStep2) - jd * kStep3;
    const Double2 z = r * r;
    // Taylor terms up to r^6 and r^7: on |r| <= pi/128 the remainders are below 2^-58.
    const Double2 cos_r = 1.0 + z * (-1.0 / 2.0 + z * (1.0 / 24.0 + z * (-1.0 / 720.0)));
    const Double2 sin_r = r + r * (z * (-1.0 / 6.0 + z * (1.0 / 120.0 + z * (-1.0 / 5040.0))));
    const __m128i bits = _mm_castpd_si128(shifted);
    const auto j0 = static_cast<uint32_t>(_mm_cvtsi128_si32(bits)) & 127u;
    const auto j1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(bits, bits))) & 127u;
    const __m128d t0 = _mm_load_pd(&kCircle[j0].c);
    const __m128d t1 = _mm_load_pd(&kCircle[j1].c);
    const Double2 c = _mm_unpacklo_pd(t0, t1);
    const Double2 s = _mm_unpackhi_pd(t0, t1);
    const Double2 x = m * (c * cos_r - s * sin_r);
    const Double2 y = -m * (s * cos_r + c * sin_r);

    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d in_range =
        _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, phi), _mm_set1_pd(0x1p15)),
                   _mm_cmple_pd(_mm_andnot_pd(sign, m), _mm_set1_pd(DBL_MAX)));
    const __m128d accurate = _mm_or_pd(_mm_cmpeq_pd(jd, _mm_setzero_pd()),
                                       _mm_cmpge_pd(_mm_andnot_pd(sign, r), _mm_set1_pd(0x1p-30)));
    const __m128d ok =
        _mm_and_pd(_mm_and_pd(in_range, accurate), _mm_and_pd(rounds_clear(x), rounds_clear(y)));
    if (_mm_movemask_pd(ok) != 3) return false;
    store_floats(re + k, x);
    store_floats(im + k, y);
    return true;
}

#endif

}  // namespace polar_detail

// Bins 0..count-1: re[k] (magnitude) and im[k] (phase) become m cos(phi) and -m sin(phi).
inline void polar_to_conjugate(float* re, float* im, int32_t count) {
    using namespace polar_detail;
    int32_t k = 0;
#if defined(__SSE2__)
    for (; k + 1 < count; k += 2) {
        if (!convert_pair(re, im, k)) {
            library(re, im, k);
            library(re, im, k + 1);
        }
    }
#endif
    for (; k < count; ++k) library(re, im, k);
}

}  // namespace tavix
