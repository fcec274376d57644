/*
 * Derives the length of a step, in seconds and in samples at 44100 per second, from bpm and a
 * random tempo factor, then splits it into a long and a short swung step. update_tempo ends by
 * applying full swing, so half swing has to be applied after it.
 */
#include "music/tempo.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/exact_math.h"

namespace tavix {

// The tempo and swing arithmetic is single precision throughout.

void init_step_lengths(Engine& e) {
    StepClock& k = e.clock;
    // 661500 is 44100 * 15, and 15 / bpm seconds is a quarter of a beat: 120 bpm gives 5512.5
    // samples, kept as 5512 and a fraction of 0.5.
    k.step_samples_exact = static_cast<float>(661500.0 / e.controls.bpm);
    k.step_samples = static_cast<int32_t>(k.step_samples_exact);
    k.step_samples_long = k.step_samples;
    k.step_samples_short = k.step_samples;
    k.step_fraction = k.step_samples_exact - static_cast<float>(k.step_samples);
}

void update_tempo(Engine& e) {
    StepClock& k = e.clock;
    k.step_seconds = 15.0f / (static_cast<float>(e.controls.bpm) * k.tempo_factor);
    k.steps_per_second = 1.0f / k.step_seconds;
    k.step_samples_exact = 44100.0f * k.step_seconds;
    k.step_samples = static_cast<int32_t>(k.step_samples_exact);
    k.step_fraction = k.step_samples_exact - static_cast<float>(k.step_samples);
    apply_swing(e);
}

namespace {

void set_swing_lengths(StepClock& k, float offset_f) {
    const int32_t offset = static_cast<int32_t>(offset_f);
    // The same whole offset is added and taken away, so a long and a short step together still
    // last two plain steps.
    k.step_samples_long = k.step_samples + offset;
    k.step_samples_short = k.step_samples - offset;
}

float swing_offset(const Engine& e) {
    return static_cast<float>(e.clock.step_samples) * e.controls.swing_amount *
           e.clock.swing_random;
}

}  // namespace

void apply_swing(Engine& e) { set_swing_lengths(e.clock, swing_offset(e)); }

void apply_half_swing(Engine& e) {
    const float offset = swing_offset(e) * 0.5f;
    set_swing_lengths(e.clock, offset);
}

void reroll_tempo(Engine& e) {
    const double exponent =
        rng_signed_unit(e.rng_state) * static_cast<double>(e.controls.vary_amount);
    e.clock.tempo_factor = static_cast<float>(cr_pow(2.0, exponent));
    // Advances the generator so that the swing is not read from the state that gave the tempo
    // factor.
    rng_next(e);
    e.clock.swing_random = rng_unit(e.rng_state);
    update_tempo(e);
    checkpoint(e, "reroll_tempo");
}

}  // namespace tavix
