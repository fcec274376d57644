// Sound design of the lead and the melody: a single-cycle wavetable from a partial recipe,
// normalised to a fixed level, and the envelope, filter and send settings.
#include "design/lead_design.h"

#include <algorithm>
#include <cmath>

#include "app/engine.h"
#include "design/spectral.h"

namespace tavix {

namespace {

constexpr float kMsToSamples = 0.00100000005f;        // 0.001 as a float
constexpr float kTenthMsToSamples = 9.99999975e-05f;  // 0.0001 as a float

double reach_factor(double target, double samples) { return std::pow(target, 1.0 / samples); }

// Samples of a time in milliseconds.
double ms_samples(uint32_t ms) {
    return std::trunc(static_cast<double>(ms) * 44100.0 * static_cast<double>(kMsToSamples));
}

// Samples of an attack count (in tenths of a millisecond).
double attack_samples(uint32_t a) {
    return std::trunc(static_cast<double>(a) * 44100.0 * static_cast<double>(kTenthMsToSamples));
}

inline double mod_scaled(uint32_t r, uint32_t m, double s) {
    return static_cast<double>(r % m) * s;
}

// Partials 2..9 of the formant recipes 3..6, all from r1.
void fixed_partials(float* mag, int recipe, uint32_t r1) {
    struct Term {
        uint32_t m;
        double s;
        double add;
    };
    // A modulus of 0 marks a constant partial.
    // clang-format off
    static constexpr Term kTable[4][8] = {
        {{39, 0.01, 0}, {41, 0.02, 0}, {43, 0.02, 0}, {37, 0.004, 0},
         {33, 0.006, 0}, {27, 0.004, 0}, {23, 0.02, 0}, {19, 0.005, 0}},
        {{39, 0.015, 0}, {41, 0.025, 0}, {43, 0.01, 0}, {37, 0.02, 0},
         {33, 0.01, 0}, {27, 0.02, 0}, {23, 0.01, 0}, {19, 0.02, 0}},
        {{41, 0.025, 0}, {39, 0.01, 0}, {37, 0.02, 0}, {43, 0.01, 0},
         {27, 0.02, 0}, {33, 0.01, 0}, {19, 0.02, 0}, {23, 0.01, 0}},
        {{17, 0.01, 0.35}, {0, 0, 0.25}, {49, 0.01, 0.1}, {0, 0, 0.02},
         {21, 0.01, 0.05}, {0, 0, 0.015}, {19, 0.01, 0.0125}, {0, 0, 0.008}},
    };
    // clang-format on
    for (int k = 2; k <= 9; ++k) {
        const Term& t = kTable[recipe - 3][k - 2];
        const double v = t.m == 0 ? t.add : mod_scaled(r1, t.m, t.s) + t.add;
        mag[k] = static_cast<float>(v);
    }
}

// Fills magnitudes and phases of partials 0..511 by one of the recipes; partials from `top` on
// are zero. Per-partial draws come from the engine's random source.
void build_partials(Engine& e, float* mag, float* phase, int recipe, uint32_t r1, int top) {
    std::fill(mag, mag + 513, 0.0f);
    mag[1] = static_cast<float>(mod_scaled(r1, 51, 0.01) + (recipe == 2 ? 0.75 : 0.5));
    auto squared_unit = [](uint32_t r) {
        const double u = rng_unit(r);
        return u * u;
    };
    switch (recipe) {
        case 0:  // sawtooth-like
            for (int k = 2; k < top; ++k) mag[k] = static_cast<float>(1.0 / k);
            break;
        case 1: {  // square-like, with adjustable even partials
            const double even = std::max(0.0, mod_scaled(r1, 101, 0.006) - 0.05);
            for (int k = 3; k < top; k += 2) {
                mag[k] = static_cast<float>(1.0 / k);
                mag[k - 1] = static_cast<float>(even / k);
            }
            break;
        }
        case 2:  // random slope
            for (int k = 2; k < top; ++k) {
                const double v = static_cast<double>(rng_next(e)) * 3.2927e-10;
                mag[k] = static_cast<float>(v * v / k);
            }
            break;
        case 3:
            fixed_partials(mag, recipe, r1);
            for (int k = 10; k < top; ++k) {
                mag[k] = static_cast<float>(squared_unit(rng_next(e)) / (2.0 * k));
            }
            break;
        case 4:  // only odd partials from 11 on
            fixed_partials(mag, recipe, r1);
            for (int k = 10; k + 1 < top; k += 2) {
                mag[k + 1] = static_cast<float>(squared_unit(rng_next(e)) / (2.0 * k));
                mag[k] = 0.0f;
            }
            break;
        case 5:  // only even partials from 10 on
            fixed_partials(mag, recipe, r1);
            for (int k = 10; k + 1 < top; k += 2) {
                mag[k] = static_cast<float>(squared_unit(rng_next(e)) / (2.0 * k));
                mag[k + 1] = 0.0f;
            }
            break;
        default:
            fixed_partials(mag, recipe, r1);
            for (int k = 10; k < top; ++k) {
                mag[k] = static_cast<float>((squared_unit(rng_next(e)) + 0.1) / (2.0 * k));
            }
            break;
    }
    // Every partial in use is a sine; the ones that recipes 4 and 5 leave out have phase 0.
    std::fill(phase, phase + 513, 0.0f);
    for (int k = 1; k < top; ++k) {
        const bool left_out =
            (recipe == 4 && k >= 10 && k % 2 == 0) || (recipe == 5 && k >= 11 && k % 2 == 1);
        phase[k] = left_out ? 0.0f : -kHalfPi;
    }
}

// Turns the partials into one period and scales it to an RMS of 0.77; entry 512 repeats entry 0.
void make_wavetable(const Engine& e, float* wave, float* work) {
    synthesize_full_spectrum(e, 9, wave, work);
    float sum = 0.0f;
    for (int i = 0; i < 512; ++i) {
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(wave[i]) * wave[i]);
    }
    const double energy = static_cast<double>(sum) * (1.0 / 512.0);
    double g = energy > 0.0 ? std::sqrt(energy) : 1.0;
    g = g > 0.0 ? 0.77 / g : 1.0;
    for (int i = 0; i < 512; ++i) wave[i] = static_cast<float>(wave[i] * g);
    wave[512] = wave[0];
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
    return static_cast<float>(static_cast<double>(r) * 1.5522e-10 + 0.25);
}

}  // namespace

void design_lead(Engine& e) {
    LeadVoice& v = e.lead;

    const uint32_t r1 = rng_next(e);
    build_partials(e, v.lead_wave, v.lead_work, static_cast<int>((r1 % 13u) / 2u), r1, 160);
    make_wavetable(e, v.lead_wave, v.lead_work);

    const uint32_t r2 = rng_next(e);
    v.lead_attack = reach_factor(0.09, attack_samples(r2 % 197u + 1u));
    const uint32_t decay_ms = (r2 % 51u + 1u) * (r2 % 51u + 1u) + r2 % 2099u + 200u;
    v.lead_decay = reach_factor(0.01, ms_samples(decay_ms));
    v.lead_sustain = sustain_level(static_cast<int32_t>(r2 % 131u) - 20);
    v.lead_release = reach_factor(0.01, ms_samples(r2 % 1257u + 4u));

    const uint32_t r3 = rng_next(e);
    const double x = rng_unit(r3);
    const float F = static_cast<float>(444.0 * x * x * x + 111.0);
    v.lead_cutoff = static_cast<double>(F) * kPi / 44100.0;
    v.lead_damping = 0.99 - mod_scaled(r3, 100, 0.0085);
    const double d = static_cast<double>(r3 % 201u + 1u) * 0.005;
    v.lead_filter_depth = d * (0.7 * d * d + 0.15);
    const double q = static_cast<double>((r3 % 191u) / 4u);
    v.lead_filter_decay = reach_factor(0.01, q * q * q + 1501.0);
    const double rate = mod_scaled(r3, 69, 0.017);
    v.lead_lfo_inc = lfo_inc(rate * rate + 0.05);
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
    build_partials(e, v.melody_wave, v.melody_work, static_cast<int>(r1 % 6u), r1, 112);
    make_wavetable(e, v.melody_wave, v.melody_work);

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
    v.melody_filter_depth = d * (7.1 * d + 0.25);
    const double q = static_cast<double>((r3 % 171u) / 4u);
    v.melody_filter_decay = reach_factor(0.01, q * q * q + 901.0);
    const double rate = mod_scaled(r3, 69, 0.017);
    v.melody_lfo_inc = lfo_inc(rate * rate + 0.02);
    const int32_t t = static_cast<int32_t>(r3 % 169u) - 30;
    v.melody_lfo_depth = t < 0 ? 0.0 : 0.02 * t;
    v.melody_lfo_offset = t < 0 ? 0.0 : 0.75 * v.melody_lfo_depth;

    const uint32_t r4 = rng_next(e);
    const uint32_t p = (r4 % 303u) / 3u;
    v.melody_pan_left = e.spectral.pan_left_table[p];
    v.melody_pan_right = e.spectral.pan_right_table[p];
    int32_t send = static_cast<int32_t>(r4 % 1001u) - 300;
    if (send < 100) send = 0;
    v.melody_send = static_cast<float>(send * 0.001);
    v.melody_gate_fraction = gate_fraction(r4);
    checkpoint(e, "design_melody");
}

}  // namespace tavix
