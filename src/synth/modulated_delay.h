// A stereo delay whose delay time is swept by a sine LFO (flanger, chorus or doubling echo),
// with feedback. Used by the lead and the chord, each with its own lines and settings.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "synth/lanes.h"

namespace tavix {

struct ModulatedDelay {
    float* left;  // 65536-slot lines addressed by the shared write position
    float* right;
    float* lfo_phase;  // LFO position in the sine table, 0..512
    float lfo_inc;
    float depth;    // octaves of delay-time change
    uint16_t base;  // centre delay in samples
    float feedback;
    int32_t spread;  // LFO offset of the right channel, or 0 for the inverse sweep
};

struct StereoSample {
    float left;
    float right;
};

// Where one sample reads a line: `back` whole samples behind the write position, interpolating
// by `frac` toward the slot before that.
struct Tap {
    int32_t back;
    double frac;
};

[[gnu::always_inline]] inline float read_tap(const float* line, uint16_t w, Tap t) {
    const uint16_t a = static_cast<uint16_t>(w - static_cast<uint16_t>(t.back));
    const uint16_t b = static_cast<uint16_t>(a - 1);
    return static_cast<float>(line[a] + (static_cast<double>(line[b]) - line[a]) * t.frac);
}

// Reads both lines at taps `left` and `right` and writes input plus feedback at the write
// position `w`, plus `offset` when `guard` asks for the denormal guard. The delay is read before
// the slot is written, so it is at least one sample.
[[gnu::always_inline]] inline StereoSample swept_delay(uint16_t w, const ModulatedDelay& d,
                                                       Tap left_tap, Tap right_tap, float input,
                                                       bool guard = false, float offset = 0.0f) {
    StereoSample out;
    out.left = read_tap(d.left, w, left_tap);
    out.right = read_tap(d.right, w, right_tap);
    float left = static_cast<float>(out.left * static_cast<double>(d.feedback) + input);
    float right = static_cast<float>(out.right * static_cast<double>(d.feedback) + input);
    if (guard) {
        left = left + offset;
        right = right + offset;
    }
    d.left[w] = left;
    d.right[w] = right;
    return out;
}

// The taps of a run's samples, each field in an array of its own.
struct SweepRun {
    int32_t back_left[lanes::kMaxPadded];
    int32_t back_right[lanes::kMaxPadded];
    double frac_left[lanes::kMaxPadded];
    double frac_right[lanes::kMaxPadded];

    Tap left(int k) const { return Tap{back_left[k], frac_left[k]}; }
    Tap right(int k) const { return Tap{back_right[k], frac_right[k]}; }
};

// The taps of four samples `p` samples back (at least 1).
[[gnu::always_inline]] inline void store_taps(lanes::f64x4 p, int32_t* back, double* frac) {
    p = p < 1.0 ? 1.0 : p;
    const lanes::i32x4 i = __builtin_convertvector(p, lanes::i32x4);
    std::memcpy(back, &i, sizeof i);
    lanes::store(frac, p - lanes::to_double(i));
}

// A delay LFO's position one sample on.
[[gnu::always_inline]] inline float sweep_advanced(float phase, float lfo_inc) {
    phase = phase + lfo_inc;
    if (phase >= 512.0f) phase = phase - 512.0f;
    return phase;
}

// The taps of n samples (at least one) at LFO positions pos[0..n) for a centre delay of `base`
// samples, four samples at a time: the sine at each position, the delay-time factors
// 2^(sine x depth) (the right line's from the LFO offset by `spread`, or the inverse sweep when
// that is 0) and the taps of base x factor. The lanes past n repeat sample n-1.
[[gnu::always_inline]] inline void sweep_taps(const float* sine, float* pos, float depth,
                                              int32_t spread, uint16_t base, SweepRun& taps,
                                              int n) {
    using namespace lanes;
    const int m = padded(n);
    for (int k = n; k < m; ++k) pos[k] = pos[n - 1];
    const double d = depth;
    const double centre = base;
    // In two passes, the exponents and then the factors and taps, so that the processor can
    // overlap many groups of each: one group's whole program is longer than its window. The
    // exponents wait in the fractions' arrays.
    for (int k = 0; k < m; k += kWidth) {
        const f32x4 at = load(pos + k);
        const i32x4 j = __builtin_convertvector(at, i32x4);
        const f64x4 t = to_double(at) - to_double(j);
        f64x4 a, b;
        gather_pairs(sine, j, a, b);
        store(taps.frac_left + k, (a + (b - a) * t) * d);
        if (spread != 0) {
            const i32x4 j2 = std::bit_cast<i32x4>(std::bit_cast<u32x4>(j + spread) % 512u);
            gather_pairs(sine, j2, a, b);
            store(taps.frac_right + k, (a + (b - a) * t) * d);
        }
    }
    for (int k = 0; k < m; k += kWidth) {
        const f32x4 left = pow2_float(load(taps.frac_left + k));
        const f32x4 right = spread != 0 ? pow2_float(load(taps.frac_right + k))
                                        : to_float(1.0 / to_double(left));
        store_taps(centre * to_double(left), taps.back_left + k, taps.frac_left + k);
        store_taps(centre * to_double(right), taps.back_right + k, taps.frac_right + k);
    }
}

// The taps of n samples (at least one), advancing the LFO position q. The positions come first,
// since each follows from the one before (a run can also find them within its sample pass).
[[gnu::always_inline]] inline void sweep_run(const float* sine, float& q, float lfo_inc,
                                             float depth, int32_t spread, uint16_t base,
                                             SweepRun& taps, int n) {
    float pos[lanes::kMaxPadded];
    float phase = q;
    for (int k = 0; k < n; ++k) {
        pos[k] = phase;
        phase = sweep_advanced(phase, lfo_inc);
    }
    q = phase;
    sweep_taps(sine, pos, depth, spread, base, taps, n);
}

// Whether the four samples from k on read only slots written before the first of them, as
// sample by sample: every tap at least four samples back.
[[gnu::always_inline]] inline bool taps_clear(const SweepRun& taps, int k) {
    lanes::i32x4 left, right;
    std::memcpy(&left, taps.back_left + k, sizeof left);
    std::memcpy(&right, taps.back_right + k, sizeof right);
    const lanes::i32x4 clear = (left >= lanes::kWidth) & (right >= lanes::kWidth);
    return lanes::all_set(clear);
}

struct StereoLanes {
    lanes::f32x4 left;
    lanes::f32x4 right;
};

// One line's four reads at the taps of samples k..k+3, written from `w` on.
[[gnu::always_inline]] inline lanes::f32x4 read_taps(const float* line, uint16_t w,
                                                     const int32_t* back, const double* frac) {
    lanes::f64x4 a, b;
    // A swept delay crosses a whole sample only now and then, so the four taps are mostly
    // equally far back: they then read five neighbouring slots, which come in two loads unless
    // they run across the end of the line.
    uint64_t front, rear;
    std::memcpy(&front, back, sizeof front);
    std::memcpy(&rear, back + 2, sizeof rear);
    const uint16_t first = static_cast<uint16_t>(w - static_cast<uint16_t>(back[0]));
    if (front == rear && static_cast<uint32_t>(front) == (front >> 32) &&
        static_cast<uint16_t>(first - 1) <= 65531) {
        a = lanes::to_double(lanes::load(line + first));
        b = lanes::to_double(lanes::load(line + first - 1));
    } else {
        for (int i = 0; i < lanes::kWidth; ++i) {
            const uint16_t at = static_cast<uint16_t>(w + i - static_cast<uint16_t>(back[i]));
            a[i] = line[at];
            b[i] = line[static_cast<uint16_t>(at - 1)];
        }
    }
    return lanes::to_float(a + (b - a) * lanes::load(frac));
}

// swept_delay for the four samples from k on, whose write positions follow each other from `w`
// and whose taps are clear (taps_clear): every lane does the one-sample operations.
[[gnu::always_inline]] inline StereoLanes swept_delay4(uint16_t w, const ModulatedDelay& d,
                                                       const SweepRun& taps, int k,
                                                       lanes::f32x4 input, bool guard,
                                                       float offset) {
    using namespace lanes;
    StereoLanes out;
    out.left = read_taps(d.left, w, taps.back_left + k, taps.frac_left + k);
    out.right = read_taps(d.right, w, taps.back_right + k, taps.frac_right + k);
    const double feedback = d.feedback;
    f32x4 left = to_float(to_double(out.left) * feedback + to_double(input));
    f32x4 right = to_float(to_double(out.right) * feedback + to_double(input));
    if (guard) {
        left = left + offset;
        right = right + offset;
    }
    store_ring(d.left, w, left);
    store_ring(d.right, w, right);
    return out;
}

// A voice's delay pass over n samples at write positions `write_pos` with taps `taps`:
// four(k) for each group of four from k on that the delay, when on, can take in lanes
// (swept_delay4), one(k) for every other sample.
template <typename Four, typename One>
[[gnu::always_inline]] inline void delay_pass(bool on, const uint16_t* write_pos,
                                              const SweepRun& taps, int n, Four four, One one) {
    int k = 0;
    if (on && lanes::in_order(write_pos, n)) {
        for (; k + lanes::kWidth <= n; k += lanes::kWidth) {
            if (taps_clear(taps, k)) {
                four(k);
                continue;
            }
            for (int i = k; i < k + lanes::kWidth; ++i) one(i);
        }
    }
    for (; k < n; ++k) one(k);
}

// One sample: the taps of the current LFO position, then the delay.
inline StereoSample modulated_delay(const float* sine, uint16_t w, const ModulatedDelay& d,
                                    float input) {
    SweepRun taps;
    sweep_run(sine, *d.lfo_phase, d.lfo_inc, d.depth, d.spread, d.base, taps, 1);
    return swept_delay(w, d, taps.left(0), taps.right(0), input);
}

}  // namespace tavix
