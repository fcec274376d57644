// A stereo delay whose delay time is swept by a sine LFO (flanger, chorus or doubling echo),
// with feedback. Used by the lead and the chord, each with its own lines and settings.
#pragma once
#include <cmath>
#include <cstdint>
#include "synth/pow2.h"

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

namespace modulated_delay_detail {

// Reads a line `p` samples back (at least 1), interpolating between neighbouring slots.
inline float read_back(const float* line, uint16_t w, double p) {
    if (p < 1.0) p = 1.0;
    const uint16_t i = static_cast<uint16_t>(static_cast<int32_t>(p));
    const double u = p - static_cast<int32_t>(p);
    const uint16_t a = static_cast<uint16_t>(w - i);
    const uint16_t b = static_cast<uint16_t>(a - 1);
    return static_cast<float>(line[a] + (static_cast<double>(line[b]) - line[a]) * u);
}

}  // namespace modulated_delay_detail

// Reads both lines at their swept delays, advances the LFO and writes input plus feedback at
// the write position `w`. The delay is read before the slot is written, so it is at least one
// sample. Inline: it runs twice for every sample.
[[gnu::always_inline]] inline StereoSample modulated_delay(const float* sine, uint16_t w, const ModulatedDelay& d,
                                    float input) {
    float& q = *d.lfo_phase;
    const int32_t j = static_cast<int32_t>(q);
    const double t = static_cast<double>(q) - j;
    const double m = sine[j] + (static_cast<double>(sine[j + 1]) - sine[j]) * t;
    const float r = pow2_float(m * d.depth);
    float r2;
    if (d.spread != 0) {
        // j is 0..511 and the spread 0..511, so the sum is never negative.
        const int32_t j2 = static_cast<int32_t>(static_cast<uint32_t>(j + d.spread) % 512u);
        const double m2 = sine[j2] + (static_cast<double>(sine[j2 + 1]) - sine[j2]) * t;
        r2 = pow2_float(m2 * d.depth);
    } else {
        r2 = static_cast<float>(1.0 / r);
    }
    StereoSample out;
    out.left = modulated_delay_detail::read_back(d.left, w, static_cast<double>(d.base) * r);
    out.right = modulated_delay_detail::read_back(d.right, w, static_cast<double>(d.base) * r2);
    q = q + d.lfo_inc;
    if (q >= 512.0f) q = q - 512.0f;
    d.left[w] = static_cast<float>(out.left * static_cast<double>(d.feedback) + input);
    d.right[w] = static_cast<float>(out.right * static_cast<double>(d.feedback) + input);
    return out;
}

}  // namespace tavix
