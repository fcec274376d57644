/*
 * Draws the arp's sound from the engine's random sequence and stores it in the voice, with two
 * settings going to the pattern state. One draw feeds several parameters through different moduli,
 * so the parameters of a group are linked. The order of the draws is part of the result: adding,
 * dropping or moving one changes the values that follow.
 */
#include "design/arp_design.h"

#include "design/wave_recipes.h"
#include "engine/engine.h"

namespace tavix {

void design_arp(Engine& e) {
    ArpVoice& a = e.arp;

    // Wavetable: the lead's recipes 0..5, with the partials ending at 83.
    rng_next(e);
    // The draw before this one is discarded but still advances the generator, so it has to stay.
    const uint32_t r1 = rng_next(e);
    make_recipe_partials(e, a.arp_wave, a.arp_work, r1, static_cast<int32_t>(r1 % 6u), 84);
    finish_wavetable(e, a.arp_wave, a.arp_work);

    // Envelope: attack, decay and release, no sustain.
    const uint32_t r2 = rng_next(e);
    // Squaring favours short attacks: a remainder of 22 gives 485 tenths, and the 1 keeps the
    // duration above zero.
    const int64_t attack = (r2 % 23u) * (r2 % 23u) + 1;
    a.arp_attack = factor_after(0.09, samples_from_tenths(attack));
    const int64_t decay_base = r2 % 36u + 1;
    const int64_t decay_ms = decay_base * decay_base + r2 % 1299u + 200;
    a.arp_decay = factor_after(0.01, samples_from_ms(decay_ms));
    const int64_t release_ms = static_cast<int64_t>((r2 % 47u) * (r2 % 47u)) + 4;
    a.arp_release = factor_after(0.01, samples_from_ms(release_ms));

    // Filter, filter envelope, the two LFOs and the glide.
    const uint32_t r3 = rng_next(e);
    const float x = rng_unit(r3);
    const float cutoff_hz = static_cast<float>(300.0 * x * x + 125.0);
    a.arp_cutoff = cutoff_hz * static_cast<double>(kPi) / 44100.0;
    a.arp_resonance = (r3 % 100u) * 0.0065 + 2.9;
    const double d = (r3 % 201u + 1) * 0.005;
    int64_t env_samples;
    if (r3 % 1434u < 717u) {
        a.arp_filter_depth = 3.0 * d * d + 2.0;
        // The halving is in integers: a remainder of 68 gives q = 34, whose cube adds 39304
        // samples.
        const int64_t q = (r3 % 69u) / 2;
        env_samples = r3 % 16001u + q * q * q + 1000;
    } else {
        a.arp_filter_depth = 2.0 * d * d + 1.5;
        const int64_t q = (r3 % 81u) / 2;
        env_samples = r3 % 26001u + q * q * q + 10000;
    }
    a.arp_filter_decay = factor_after(0.01, static_cast<int32_t>(env_samples));
    const double lfo_rate = (r3 % 67u) * 0.011;
    // Advances 512 steps in 1/f seconds. The 0.02 Hz keeps the LFO moving when the drawn rate is
    // 0.
    a.arp_lfo_inc = 512.0 / (44100.0 / (lfo_rate * lfo_rate + 0.02));
    a.arp_lfo_depth = (r3 % 119u) * 0.025 + 0.4;
    a.arp_lfo_offset = 0.5 * a.arp_lfo_depth;
    const double pan_rate = (r3 % 69u) * 0.013;
    a.arp_pan_inc = 512.0 / (44100.0 / (pan_rate * pan_rate + 0.02));
    a.arp_glide_fraction = static_cast<float>((r3 % 781u) * 0.001 + 0.22);

    // Sends, how eagerly the motif window is varied, and the gate.
    const uint32_t r4 = rng_next(e);
    a.arp_send = 0.5f;
    a.arp_echo_send = 0.6f;
    static constexpr int32_t kStyleByClass[12] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5};
    // 444 is 12 * 37, so the quotient is a class 0..11: a remainder of 200 gives class 5 and style
    // 2.
    e.patterns.arp_variation_style = kStyleByClass[(r4 % 444u) / 37u];
    e.patterns.arp_transpose = 0;
    // Ranges from 0.25 to about 0.917.
    a.arp_gate_fraction = static_cast<float>(r4 * 1.5522e-10 + 0.25);

    checkpoint(e, "design_arp");
}

}  // namespace tavix
