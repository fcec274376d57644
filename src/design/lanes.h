// Two lanes of double arithmetic for the spectral and drum design code (the four-lane types are
// synth/lanes.h's): SSE2's instructions on x86-64, the lanes one by one elsewhere. Every lane
// does the IEEE operation the scalar code would, rounding where it rounds, so the results are the
// same at every width and on every processor.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavix {

using Double2 = double __attribute__((vector_size(16)));

// Two consecutive floats, widened.
inline Double2 load_floats(const float* p) {
#if defined(__SSE2__)
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
#else
    return Double2{p[0], p[1]};
#endif
}

// Both lanes rounded to float and stored at p[0], p[1].
inline void store_floats(float* p, Double2 d) {
#if defined(__SSE2__)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(d)));
#else
    p[0] = static_cast<float>(d[0]);
    p[1] = static_cast<float>(d[1]);
#endif
}

// {a[0], b[0]} and {a[1], b[1]}.
#if defined(__SSE2__)
inline Double2 even_lanes(Double2 a, Double2 b) { return _mm_unpacklo_pd(a, b); }
inline Double2 odd_lanes(Double2 a, Double2 b) { return _mm_unpackhi_pd(a, b); }
#else
inline Double2 even_lanes(Double2 a, Double2 b) { return Double2{a[0], b[0]}; }
inline Double2 odd_lanes(Double2 a, Double2 b) { return Double2{a[1], b[1]}; }
#endif

// Whether p[0..3] all lie within [-1, 1] (false for a NaN).
inline bool all_within_unit(const float* p) {
#if defined(__SSE2__)
    const __m128 x = _mm_loadu_ps(p);
    const __m128 in =
        _mm_and_ps(_mm_cmple_ps(x, _mm_set1_ps(1.0f)), _mm_cmpge_ps(x, _mm_set1_ps(-1.0f)));
    return _mm_movemask_ps(in) == 15;
#else
    for (int i = 0; i < 4; ++i) {
        if (!(p[i] <= 1.0f && p[i] >= -1.0f)) return false;
    }
    return true;
#endif
}

inline Double2 load_doubles(const double* p) {
    Double2 d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

}  // namespace tavix
