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
// non-finite inputs, the library decides, for about one bin in 30000 (and the other bins of its
// group of two or four).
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

// The arithmetic of the fast path, the same for two lanes (Double2) and four (__m256d).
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

// Bins k and k + 1; false when the library has to decide.
inline bool convert_pair(float* re, float* im, int32_t k) {
    const Double2 m = load_floats(re + k);
    const Double2 phi = load_floats(im + k);
    Double2 shifted, jd, r;
    reduce(phi, shifted, jd, r);
    const __m128i bits = _mm_castpd_si128(shifted);
    const auto j0 = static_cast<uint32_t>(_mm_cvtsi128_si32(bits)) & 127u;
    const auto j1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(bits, bits))) & 127u;
    const __m128d t0 = _mm_load_pd(&kCircle[j0].c);
    const __m128d t1 = _mm_load_pd(&kCircle[j1].c);
    Double2 x, y;
    rotate<Double2>(m, r, _mm_unpacklo_pd(t0, t1), _mm_unpackhi_pd(t0, t1), x, y);

    // A magnitude that is not finite gives a product that is not clear.
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d in_range = _mm_cmplt_pd(_mm_andnot_pd(sign, phi), _mm_set1_pd(0x1p15));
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

#if defined(TAVIX_FOUR_LANES)

// rounds_clear in four lanes.
__attribute__((target("avx2"))) inline __m256d rounds_clear4(__m256d p) {
    const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), p);
    const __m256d normal_float =
        _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(0x1p-126), _CMP_GE_OQ),
                      _mm256_cmp_pd(a, _mm256_set1_pd(0x1p128), _CMP_LT_OQ));
    const __m256i low = _mm256_and_si256(_mm256_castpd_si256(p), _mm256_set1_epi64x(0x1fffffff));
    const __m256i from_mid = _mm256_sub_epi64(low, _mm256_set1_epi64x((1 << 28) - kMarginUlps));
    const __m256i clear =
        _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), from_mid),
                        _mm256_cmpgt_epi64(from_mid, _mm256_set1_epi64x(2 * kMarginUlps)));
    return _mm256_or_pd(_mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_EQ_OQ),
                        _mm256_and_pd(normal_float, _mm256_castsi256_pd(clear)));
}

// convert_pair for bins k..k + 3 (AVX2).
__attribute__((target("avx2"))) inline bool convert_quad(float* re, float* im, int32_t k) {
    const __m256d m = _mm256_cvtps_pd(_mm_loadu_ps(re + k));
    const __m256d phi = _mm256_cvtps_pd(_mm_loadu_ps(im + k));
    __m256d shifted, jd, r;
    reduce(phi, shifted, jd, r);
    // Entry j of the circle table is (cos, sin): two doubles per step of j.
    const __m256i index = _mm256_slli_epi64(
        _mm256_and_si256(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(127)), 1);
    __m256d x, y;
    rotate<__m256d>(m, r, _mm256_i64gather_pd(&kCircle[0].c, index, 8),
                    _mm256_i64gather_pd(&kCircle[0].s, index, 8), x, y);

    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d in_range =
        _mm256_cmp_pd(_mm256_andnot_pd(sign, phi), _mm256_set1_pd(0x1p15), _CMP_LT_OQ);
    const __m256d accurate =
        _mm256_or_pd(_mm256_cmp_pd(jd, _mm256_setzero_pd(), _CMP_EQ_OQ),
                     _mm256_cmp_pd(_mm256_andnot_pd(sign, r), _mm256_set1_pd(0x1p-30), _CMP_GE_OQ));
    const __m256d ok = _mm256_and_pd(_mm256_and_pd(in_range, accurate),
                                     _mm256_and_pd(rounds_clear4(x), rounds_clear4(y)));
    if (_mm256_movemask_pd(ok) != 15) return false;
    _mm_storeu_ps(re + k, _mm256_cvtpd_ps(x));
    _mm_storeu_ps(im + k, _mm256_cvtpd_ps(y));
    return true;
}

__attribute__((target("avx2"))) inline int32_t convert_quads(float* re, float* im, int32_t count) {
    int32_t k = 0;
    for (; k + 3 < count; k += 4) {
        if (!convert_quad(re, im, k)) {
            for (int32_t i = k; i < k + 4; ++i) library(re, im, i);
        }
    }
    return k;
}

#endif

}  // namespace polar_detail

// Bins 0..count-1: re[k] (magnitude) and im[k] (phase) become m cos(phi) and -m sin(phi).
// With four_lanes (the processor has AVX2) four bins at a time, else two; the results are the
// same.
inline void polar_to_conjugate(float* re, float* im, int32_t count, bool four_lanes) {
    using namespace polar_detail;
    int32_t k = 0;
#if defined(TAVIX_FOUR_LANES)
    if (four_lanes) k = convert_quads(re, im, count);
#else
    (void)four_lanes;
#endif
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
