/*
 * Starts, releases and renders the bass, whose notes follow the current chord. The note functions
 * set pitch, envelope stage and cut point in `e.bass`, and render_bass then filters and mixes one
 * sample from that state.
 */
#include "synth/bass.h"

#include <cmath>

#include "engine/engine.h"
#include "synth/bass_kernel.h"

namespace tavix {

void bass_note_on(Engine& e) {
    BassVoice& b = e.bass;
    b.bass_active = 1;
    const int32_t pos = e.render.pattern_pos;
    const int32_t row = e.render.current_chord & 3;
    int32_t d =
        pattern_get(e.patterns.chord_rows[row], pos) + pattern_get(e.patterns.bass_offsets, pos);
    // Degrees above 7 fold down within octave 1, while negative ones end in octave 0 however far
    // they fold: 9 becomes 2 in octave 1, -2 becomes 5 in octave 0.
    int32_t o = 1;
    while (d > 7) d -= 7;
    while (d < 0) {
        d += 7;
        o = 0;
    }
    const float base = e.tuning.octave_freqs[1];
    const double f = static_cast<double>(e.scale.scale_ratios[d]) * e.tuning.octave_freqs[o];
    b.bass_note_freq = f;
    // Notes above the base frequency get quieter in proportion: at 1.5 times the base the factor
    // is about 0.67.
    b.bass_amp_comp = f > base ? static_cast<float>(base / f) : 1.0f;
    b.bass_inc = static_cast<float>(f * kWaveIncPerHz);
    if (b.bass_env < 0.04) b.bass_phase = 0.0f;
    b.bass_filter_env = 1.0;
    if (b.bass_env_stage != kAdrAttack) b.bass_env = 1.1 - b.bass_env;
    b.bass_env_stage = kAdrAttack;
}

void bass_release(Engine& e) { e.bass.bass_env_stage = kAdrRelease; }

void bass_set_gate(Engine& e) {
    e.bass.bass_gate_samples = gate_samples(e.render, e.clock, e.bass.bass_gate_fraction);
}

using namespace bass_kernel;

void render_bass(Engine& e) {
    RenderState& r = e.render;
    const bool release = cuts_at_gate(pattern_get(e.patterns.bass_steps, r.pattern_pos));
    if (e.bass.bass_active == 0) return;
    LadderSteps steps;
    steps.env[0] = 0.0;  // read only while the filter envelope is open, but never undefined
    // With the filter envelope closed this computes no step, and the sample runs on the
    // coefficients that coefficients_before puts in the spare slot.
    ladder_run(e.bass, steps, 1);
    coefficients_before(e.bass.bass_ladder, steps.l);
    int in_force = LadderRun::kBefore;
    bass_sample(e.bass, e.bass.bass_wave, steps, 0, in_force, release, r.step_sample,
                e.kick.kick_env, r.low_gain_smoothed, r.mix_left, r.mix_right);
    keep_coefficients(e.bass.bass_ladder, steps.l, in_force);
}

}  // namespace tavix
