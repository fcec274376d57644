// Sound design of the lead and the melody: a single-cycle wavetable from a partial recipe,
// normalised to a fixed level, and the envelope, filter and send settings.
#include "design/lead_design.h"

#include <algorithm>
#include <cmath>

#include "design/spectral.h"
#include "design/wave_recipes.h"
#include "engine/engine.h"
#include "engine/exact_math.h"

namespace tavix {

namespace {

constexpr float kMsToSamples = 0.00100000005f;        // 0.001 as a float
constexpr float kTenthMsToSamples = 9.99999975e-05f;  // 0.0001 as a float

double reach_factor(double target, double samples) { return cr_pow(target, 1.0 / samples); }

// Samples of a time in milliseconds.
double ms_samples(uint32_t ms) {
    return std::trunc(static_cast<double>(ms) * 44100.0 * static_cast<double>(kMsToSamples));
}

// Samples of an attack count (in tenths of a millisecond).
double attack_samples(uint32_t a) {
    // This float constant lies just below 0.0001 and the millisecond one just above 0.001, so
    // whole results truncate differently: 100 tenths give 440 samples, but ms_samples(10) gives
    // 441.
    return std::trunc(static_cast<double>(a) * 44100.0 * static_cast<double>(kTenthMsToSamples));
}

inline double mod_scaled(uint32_t r, uint32_t m, double s) {
    return static_cast<double>(r % m) * s;
}

// The filter's LFO runs at v Hz, in sine-table positions per sample.
double lfo_inc(double v) { return 512.0 / (44100.0 / v); }

double sustain_level(int32_t s) {
    s = std::clamp(s, 0, 100);
    return std::max(s * 0.01, 1e-9);
}

struct LeadSends {
    float send;
    float echo_send;
    float delay_input;
};

// clang-format off
constexpr LeadSends kLeadSends[14] = {
    {0.75f, 0.75f, 0.5f}, {0.75f, 0.4f, 0.5f},  {0.75f, 0.17f, 0.5f}, {0.75f, 0.75f, 0.4f},
    {0.75f, 0.75f, 0.1f}, {0.6f, 0.75f, 0.5f},  {0.5f, 0.75f, 0.5f},  {0.35f, 0.75f, 0.5f},
    {0.25f, 0.75f, 0.5f}, {0.5f, 0.2f, 0.5f},   {0.5f, 0.2f, 0.4f},   {0.9f, 0.75f, 0.5f},
    {0.75f, 0.9f, 0.5f},  {1.0f, 0.75f, 0.5f},
};
// clang-format on

float gate_fraction(uint32_t r) {
    // Scales the whole 32-bit value instead of a remainder: 0 gives 0.25 and the largest r about
    // 0.917.
    return static_cast<float>(static_cast<double>(r) * 1.5522e-10 + 0.25);
}

}  // namespace

// Each draw is split into several settings by different moduli, so settings from one draw are
// correlated. Reordering the draws would change the resulting sound.
void design_lead(Engine& e) {
    LeadVoice& v = e.lead;

    const uint32_t r1 = rng_next(e);
    make_recipe_partials(e, v.lead_wave, v.lead_work, r1, static_cast<int32_t>((r1 % 13u) / 2u),
                         160);
    finish_wavetable(e, v.lead_wave, v.lead_work);

    // The decay adds a square to a linear part, 201 to 4899 ms: r2 = 100 gives 50 * 50 + 100 + 200
    // = 2800 ms.
    const uint32_t r2 = rng_next(e);
    v.lead_attack = reach_factor(0.09, attack_samples(r2 % 197u + 1u));
    const uint32_t decay_ms = (r2 % 51u + 1u) * (r2 % 51u + 1u) + r2 % 2099u + 200u;
    v.lead_decay = reach_factor(0.01, ms_samples(decay_ms));
    v.lead_sustain = sustain_level(static_cast<int32_t>(r2 % 131u) - 20);
    v.lead_release = reach_factor(0.01, ms_samples(r2 % 1257u + 4u));

    const uint32_t r3 = rng_next(e);
    const double x = rng_unit(r3);
    // Cubing x crowds the frequencies towards the low end: x = 0.5 gives 444 * 0.125 + 111 =
    // 166.5.
    const float F = static_cast<float>(444.0 * x * x * x + 111.0);
    v.lead_cutoff = static_cast<double>(F) * kPi / 44100.0;
    v.lead_damping = 0.99 - mod_scaled(r3, 100, 0.0085);
    const double d = static_cast<double>(r3 % 201u + 1u) * 0.005;
    v.lead_filter_depth = d * (0.7 * d * d + 0.15);
    const double q = static_cast<double>((r3 % 191u) / 4u);
    // q is a whole number 0..47 and the cubic is already in samples, 1501 to 105324, so it
    // bypasses ms_samples.
    v.lead_filter_decay = reach_factor(0.01, q * q * q + 1501.0);
    const double rate = mod_scaled(r3, 69, 0.017);
    v.lead_lfo_inc = lfo_inc(rate * rate + 0.05);
    // t from -30 to 0, 31 of the 169 remainders, gives zero depth and offset; t = 50 gives depth
    // 1.1 and offset 0.66.
    const int32_t t = static_cast<int32_t>(r3 % 169u) - 30;
    v.lead_lfo_depth = t < 0 ? 0.0 : 0.022 * t;
    v.lead_lfo_offset = t < 0 ? 0.0 : 0.6 * v.lead_lfo_depth;

    const uint32_t r4 = rng_next(e);
    const LeadSends& s = kLeadSends[r4 % 14u];
    v.lead_send = s.send;
    v.lead_echo_send = s.echo_send;
    v.lead_delay_input = s.delay_input;
    v.lead_gate_fraction = gate_fraction(r4);
    checkpoint(e, "design_lead");
}

void design_melody(Engine& e) {
    MelodyVoice& v = e.melody;

    const uint32_t r1 = rng_next(e);
    make_recipe_partials(e, v.melody_wave, v.melody_work, r1, static_cast<int32_t>(r1 % 6u), 112);
    finish_wavetable(e, v.melody_wave, v.melody_work);

    const uint32_t r2 = rng_next(e);
    v.melody_attack = reach_factor(0.09, attack_samples((r2 % 23u) * (r2 % 23u) + 1u));
    const uint32_t decay_ms = (r2 % 37u + 1u) * (r2 % 37u + 1u) + r2 % 1099u + 200u;
    v.melody_decay = reach_factor(0.01, ms_samples(decay_ms));
    v.melody_sustain = sustain_level(static_cast<int32_t>(r2 % 121u) - 10);
    v.melody_release = reach_factor(0.01, ms_samples((r2 % 44u) * (r2 % 44u) + 4u));

    const uint32_t r3 = rng_next(e);
    const double x = rng_unit(r3);
    const float F = static_cast<float>(777.0 * x * x * x + 177.0);
    v.melody_cutoff = static_cast<double>(F) * kPi / 44100.0;
    v.melody_damping = 0.99 - mod_scaled(r3, 100, 0.0085);
    const double d = static_cast<double>(r3 % 201u + 1u) * 0.005;
    // Quadratic where the lead's curve is cubic, and far deeper: d = 1 gives 7.35 against 0.85.
    v.melody_filter_depth = d * (7.1 * d + 0.25);
    const double q = static_cast<double>((r3 % 171u) / 4u);
    v.melody_filter_decay = reach_factor(0.01, q * q * q + 901.0);
    const double rate = mod_scaled(r3, 69, 0.017);
    v.melody_lfo_inc = lfo_inc(rate * rate + 0.02);
    const int32_t t = static_cast<int32_t>(r3 % 169u) - 30;
    v.melody_lfo_depth = t < 0 ? 0.0 : 0.02 * t;
    v.melody_lfo_offset = t < 0 ? 0.0 : 0.75 * v.melody_lfo_depth;

    const uint32_t r4 = rng_next(e);
    // Three remainders share each position 0..100, matching the 101 entries of the pan tables.
    const uint32_t p = (r4 % 303u) / 3u;
    v.melody_pan_left = e.spectral.pan_left_table[p];
    v.melody_pan_right = e.spectral.pan_right_table[p];
    int32_t send = static_cast<int32_t>(r4 % 1001u) - 300;
    // Values below 100, 400 of the 1001, turn the send off; the rest give 0.1 to 0.7.
    if (send < 100) send = 0;
    v.melody_send = static_cast<float>(send * 0.001);
    v.melody_gate_fraction = gate_fraction(r4);
    checkpoint(e, "design_melody");
}

}  // namespace tavix
