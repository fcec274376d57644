// Four samples at a time for the render passes whose samples do not depend on each other: the
// filter coefficients and delay taps a run finds before its sample program, the echoes, the
// segment's clock phases and the output conversion. Each lane does exactly the scalar program's
// operations in the scalar program's order, so every lane rounds as that program does; the
// render runs' copy for AVX2 keeps four doubles in one register, the copy for every processor
// splits them in two. The types (engine/lanes.h) are GCC's and Clang's vector extensions, so the
// same program builds for any processor; on one without vector registers of these widths the
// compiler does the lanes one by one, with the same operations.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/exact_math.h"
#include "engine/lanes.h"
#include "synth/pow2.h"
#include "synth/sample_clock.h"

namespace tavix::lanes {

// A run's arrays have room for the lanes past its last sample, so the passes always work on
// whole groups of four; what they compute there is never read.
inline constexpr int padded(int n) { return (n + kWidth - 1) / kWidth * kWidth; }
inline constexpr int kMaxPadded = padded(kMaxRun);

// Whether a run's write positions follow each other, so that four samples write four
// neighbouring slots.
inline bool in_order(const uint16_t* write_pos, int n) {
    return n > 0 && static_cast<uint16_t>(write_pos[n - 1] - write_pos[0]) == n - 1;
}

// Four slots of a 65536-slot line from `first` on, wrapping at the end of the line.
[[gnu::always_inline]] inline f32x4 load_ring(const float* line, uint16_t first) {
    if (first <= 65532) return load(line + first);
    return f32x4{line[first], line[static_cast<uint16_t>(first + 1)],
                 line[static_cast<uint16_t>(first + 2)], line[static_cast<uint16_t>(first + 3)]};
}

[[gnu::always_inline]] inline void store_ring(float* line, uint16_t first, f32x4 v) {
    if (first <= 65532) {
        store(line + first, v);
        return;
    }
    for (int i = 0; i < kWidth; ++i) line[static_cast<uint16_t>(first + i)] = v[i];
}

// Entries i[0..3] and i[0..3] + 1 of a float table, as doubles: two entries for all four lanes
// when the indices are the same, else a gather of each.
[[gnu::always_inline]] inline void gather_pairs(const float* table, i32x4 i, f64x4& a, f64x4& b) {
    if (uniform(i)) {
        a = f64x4{} + static_cast<double>(table[i[0]]);
        b = f64x4{} + static_cast<double>(table[i[0] + 1]);
        return;
    }
    a = f64x4{table[i[0]], table[i[1]], table[i[2]], table[i[3]]};
    b = f64x4{table[i[0] + 1], table[i[1] + 1], table[i[2] + 1], table[i[3] + 1]};
}

// A 513-entry table at positions 0..512, as table_read reads it.
[[gnu::always_inline]] inline f64x4 table_read(const float* table, f64x4 pos) {
    i32x4 j = __builtin_convertvector(pos, i32x4);  // truncates, as the scalar cast does
    const f64x4 t = pos - to_double(j);
    j = j - ((j >= 512) & 512);
    f64x4 a, b;
    gather_pairs(table, j, a, b);
    return a + (b - a) * t;
}

// 2^y rounded to float in each lane, exactly as pow2_float gives it: the same approximation, and
// cr_pow for a lane that is out of the fast range or too near a midpoint.
[[gnu::always_inline]] inline f32x4 pow2_float(f64x4 y) {
    using namespace pow2_detail;
    const f64x4 shifted = y * 128.0 + kRound;
    const f64x4 kd = shifted - kRound;
    const u64x4 bits = std::bit_cast<u64x4>(shifted);
    // The low bits of `shifted` hold k = round(128 y); kRound's own low bits are zero, so a
    // logical shift and a mask split k into its octave (k >> 7) and its table entry (k & 127).
    const u64x4 entry = bits & 127;
    const u64x4 octave = (bits >> 7) - (std::bit_cast<uint64_t>(kRound) >> 7);
    const f64x4 r = y - kd * (1.0 / 128.0);
    const f64x4 r2 = r * r;
    const f64x4 p = (1.0 + r * kC1) + r2 * ((kC2 + r * kC3) + r2 * kC4);
    const u64x4 scale = (octave + 1023) << 52;
    // One k in all four lanes (a slowly moving exponent) reads one entry.
    const f64x4 table =
        all_set(shifted == __builtin_shufflevector(shifted, shifted, 1, 2, 3, 0))
            ? f64x4{} + kTable[entry[0]]
            : f64x4{kTable[entry[0]], kTable[entry[1]], kTable[entry[2]], kTable[entry[3]]};
    const f64x4 a = table * p * std::bit_cast<f64x4>(scale);
    f32x4 out = to_float(a);

    // The bits below the float's last place, shifted so that those within the margin of the
    // midpoint between two floats are 0..2 x margin: the low 29 bits of the double, less the
    // midpoint, plus the margin, modulo 2^29 (a carry out of them is masked away, so the shift
    // can be added to the whole double's bits).
    const i64x4 near = std::bit_cast<i64x4>(
        (std::bit_cast<u64x4>(a) + (uint64_t{kMarginUnits} - kHalf)) & (2 * kHalf - 1));
    // |y| < 100 (false for a NaN) by its bits without the sign.
    const f64x4 magnitude = std::bit_cast<f64x4>(std::bit_cast<u64x4>(y) & ~(1ull << 63));
    const i64x4 exact = (near > static_cast<int64_t>(2 * kMarginUnits)) & (magnitude < 100.0);
    if (!all_set(exact)) {
        for (int i = 0; i < kWidth; ++i) {
            if (!exact[i]) out[i] = static_cast<float>(cr_pow(2.0, y[i]));
        }
    }
    return out;
}

}  // namespace tavix::lanes
