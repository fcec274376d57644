// Four lanes of double, float and integer arithmetic, for the passes that work four samples or
// four bins at a time: SSE2's instructions where the processor has them, the vector extensions
// GCC and Clang share elsewhere. Each lane does the IEEE operation the scalar code would, in the
// same order, so every processor and every width gives the same bits.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace tavix::lanes {

inline constexpr int kWidth = 4;

using f64x4 = double __attribute__((vector_size(32)));
using f32x4 = float __attribute__((vector_size(16)));
using i32x4 = int32_t __attribute__((vector_size(16)));
using u32x4 = uint32_t __attribute__((vector_size(16)));
using i64x4 = int64_t __attribute__((vector_size(32)));
using u64x4 = uint64_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline f64x4 load(const double* p) {
    f64x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline f32x4 load(const float* p) {
    f32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(double* p, f64x4 v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline void store(float* p, f32x4 v) { std::memcpy(p, &v, sizeof v); }

// Widening conversions. The compiler splits a four-lane widening into two halves even where one
// instruction takes all four (AVX), but not an eight-lane one whose upper half is left
// undefined: the AVX2 copy then converts in one instruction and the copy for every processor in
// two, and the four lanes that matter hold exactly the converted values.
using f32x8 = float __attribute__((vector_size(32)));
using i32x8 = int32_t __attribute__((vector_size(32)));
using f64x8 = double __attribute__((vector_size(64)));
[[gnu::always_inline]] inline f64x4 to_double(f32x4 v) {
    const f64x8 d =
        __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, -1, -1, -1, -1), f64x8);
    return __builtin_shufflevector(d, d, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline f64x4 to_double(i32x4 v) {
    const f64x8 d =
        __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, -1, -1, -1, -1), f64x8);
    return __builtin_shufflevector(d, d, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline f32x4 to_float(f64x4 v) { return __builtin_convertvector(v, f32x4); }

// Whether every lane of a comparison's mask (0 or all ones) is set. On x86-64 by the sign bits
// the processor gathers in one instruction (its two-lane form, which every x86-64 has): the two
// halves of a four-lane mask folded onto each other first.
using i64x2 = int64_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline bool all_set(i64x4 mask) {
    const i64x2 folded =
        __builtin_shufflevector(mask, mask, 0, 1) & __builtin_shufflevector(mask, mask, 2, 3);
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(folded)) == 3;
#else
    return (folded[0] & folded[1]) == -1;
#endif
}
[[gnu::always_inline]] inline bool all_set(i32x4 mask) {
#if defined(__SSE2__)
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) == 15;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) == -1;
#endif
}

// Whether the four indices are one and the same, as those of a slowly moving position mostly are.
[[gnu::always_inline]] inline bool uniform(i32x4 i) {
    return all_set(i == __builtin_shufflevector(i, i, 1, 2, 3, 0));
}

}  // namespace tavix::lanes
