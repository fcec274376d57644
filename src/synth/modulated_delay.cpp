/*
 * Computes one sample of a swept stereo delay: the LFO position gives each channel a delay-time
 * factor, both lines are read at base times factor, then input plus feedback overwrites slot w.
 */
#include "synth/modulated_delay.h"

#include <cmath>

namespace tavix {

namespace {

// Reads a line `p` samples back (at least 1), interpolating between neighbouring slots.
inline float read_back(const float* line, uint16_t w, double p) {
    // Slot w is written only after the reads, so a shorter delay would pick up its stale value.
    if (p < 1.0) p = 1.0;
    const uint16_t i = static_cast<uint16_t>(static_cast<int32_t>(p));
    const double u = p - static_cast<int32_t>(p);
    // The 16-bit wrap makes the line a ring: w = 2 and p = 5.25 blend slots 65533 and 65532, a
    // quarter toward the latter.
    const uint16_t a = static_cast<uint16_t>(w - i);
    const uint16_t b = static_cast<uint16_t>(a - 1);
    return static_cast<float>(line[a] + (static_cast<double>(line[b]) - line[a]) * u);
}

}  // namespace

StereoSample modulated_delay(const float* sine, uint16_t w, const ModulatedDelay& d, float input) {
    float& q = *d.lfo_phase;
    const int32_t j = static_cast<int32_t>(q);
    const double t = static_cast<double>(q) - j;
    const double m = sine[j] + (static_cast<double>(sine[j + 1]) - sine[j]) * t;
    const float r = static_cast<float>(std::pow(2.0, m * d.depth));
    float r2;
    if (d.spread != 0) {
        const int32_t j2 = (j + d.spread) % 512;
        const double m2 = sine[j2] + (static_cast<double>(sine[j2 + 1]) - sine[j2]) * t;
        r2 = static_cast<float>(std::pow(2.0, m2 * d.depth));
    } else {
        // Mirrors the sweep: at r = 2 the right delay is half of base.
        r2 = static_cast<float>(1.0 / r);
    }
    StereoSample out;
    out.left = read_back(d.left, w, static_cast<double>(d.base) * r);
    out.right = read_back(d.right, w, static_cast<double>(d.base) * r2);
    q = q + d.lfo_inc;
    if (q >= 512.0f) q = q - 512.0f;
    d.left[w] = static_cast<float>(out.left * static_cast<double>(d.feedback) + input);
    d.right[w] = static_cast<float>(out.right * static_cast<double>(d.feedback) + input);
    return out;
}

}  // namespace tavix
