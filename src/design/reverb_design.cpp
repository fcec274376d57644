/*
 * Derives the reverb's settings from a single random draw, using a different modulus for each
 * quantity. Filter coefficients are stored with their complements, and delays are truncated to
 * whole samples before the decay gains are computed from them. The layout number is the exception:
 * it ignores the draw and advances from its previous value at each call.
 */
#include "design/reverb_design.h"

#include <cmath>
#include <utility>

#include "engine/engine.h"
#include "engine/exact_math.h"

namespace tavix {

namespace {

// One-pole coefficient of f Hz, at most 1.
inline float pole_coeff(uint32_t hz) {
    // The limit would take effect from about 7019 Hz and keeps the complement from going negative;
    // the highest frequency requested below is 6200 Hz, about 0.883.
    const float c = static_cast<float>(hz * static_cast<double>(kTwoPi) * (1.0 / 44100.0));
    return c > 1.0f ? 1.0f : c;
}

inline uint16_t tenth_ms_to_samples(uint32_t t) {
    return static_cast<uint16_t>(
        static_cast<int32_t>(t * 44100.0 * static_cast<double>(9.99999975e-05f)));
}

}  // namespace

void design_reverb(Engine& e) {
    Reverb& v = e.reverb;
    const uint32_t r = rng_next(e);

    v.reverb_hp_coeff = pole_coeff(r % 801u + 200u);
    v.reverb_hp_keep = static_cast<float>(1.0 - v.reverb_hp_coeff);
    v.reverb_loop_coeff = pole_coeff(r % 2201u + r % 3001u + 1000u);
    v.reverb_loop_keep = static_cast<float>(1.0 - v.reverb_loop_coeff);
    v.reverb_pre_delay = tenth_ms_to_samples(r % 419u + 250u);

    // Early reflections: four taps at fixed ratios of one drawn length, each losing 40 dB per
    // T seconds of its delay.
    const uint32_t n = r % 29u + 32u;
    static constexpr uint32_t kTapDivisors[4] = {529, 751, 661, 487};
    const float T = static_cast<float>((r % 161u + 100u) * 0.001);
    for (int k = 0; k < 4; ++k) {
        // n / divisor is the delay in seconds: n = 32 with 529 gives 2667 samples, and with T =
        // 0.1 a gain of about 0.062.
        v.reverb_tap_delay[k] = static_cast<uint16_t>(n * 44100u / kTapDivisors[k]);
        v.reverb_tap_gain[k] =
            static_cast<float>(cr_pow(static_cast<double>(0.01f),
                                      v.reverb_tap_delay[k] / (44100.0 * static_cast<double>(T))));
    }

    v.reverb_tank_coeff = pole_coeff(r % 4001u + 1250u);
    v.reverb_tank_keep = static_cast<float>(1.0 - v.reverb_tank_coeff);

    // Both chains have the same total delay before truncation.
    const uint32_t a = r % 31u, b = r % 57u, c = r % 13u;
    uint16_t* d = v.reverb_allpass_delay;
    // Each chain sums to 948 + b - c tenths of a millisecond. With a at most 30 and c at most 12,
    // none of the unsigned subtractions wraps.
    d[0] = tenth_ms_to_samples(a + 451u - c);
    d[1] = tenth_ms_to_samples(314u - a + b - c);
    d[2] = tenth_ms_to_samples(c + 183u);
    d[3] = tenth_ms_to_samples(483u - c);
    d[4] = tenth_ms_to_samples(b + 267u - c);
    d[5] = tenth_ms_to_samples(c + 198u);
    // Four of nine remainders exchange the two chains; this must precede the cross gains, which
    // sum the final delays.
    if (r % 9u < 4u) {
        for (int k = 0; k < 3; ++k) std::swap(d[k], d[k + 3]);
    }

    // T2 runs from 0.51 to 5.56 s, the time for a 60 dB loss: a chain of 94.8 ms at T2 = 1 gets a
    // gain of about 0.52.
    const double T2 = (r % 22u + 1u) * (r % 23u + 1u) * 0.01 + 0.5;
    v.reverb_cross_right =
        static_cast<float>(cr_pow(0.001, static_cast<double>(d[0] + d[1] + d[2]) / (44100.0 * T2)));
    v.reverb_cross_left =
        static_cast<float>(cr_pow(0.001, static_cast<double>(d[3] + d[4] + d[5]) / (44100.0 * T2)));

    float* g = v.reverb_allpass_gain;
    // Matching stages of both chains share a gain, so the swap above needs no counterpart here.
    // The largest possible gain is about 0.898, and staying below 1 keeps an allpass stable.
    g[0] = g[3] = static_cast<float>((r % 151u) * 0.0034 + 0.25);
    g[1] = g[4] = static_cast<float>((r % 41u) * 0.012 + 0.4);
    g[2] = g[5] = static_cast<float>((r % 37u) * 0.0166 + 0.3);

    v.reverb_out_gain = static_cast<float>(1.0 - (r % 87u) * 0.00697674416);
    // Cycles through 0..3 over successive calls: 3 becomes 4 and wraps to 0.
    v.reverb_layout = static_cast<int16_t>(v.reverb_layout + 1);
    if (v.reverb_layout > 3) v.reverb_layout = 0;
    checkpoint(e, "design_reverb");
}

}  // namespace tavix
