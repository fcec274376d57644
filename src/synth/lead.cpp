/*
 * Turns note events into the state of the lead and melody voices, and renders both into the mix
 * and the reverb send. A note-on or glide adds a pattern degree to the root of the current chord,
 * so the chord and pattern position must be up to date before the call. The frequency becomes a
 * table increment, which the render functions later read from the shared engine state. Rendering a
 * sample first prepares the filter coefficients, then runs the voice through them.
 */
#include "synth/lead.h"

#include <algorithm>

#include "engine/clones.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "synth/lead_kernel.h"
#include "synth/pitch.h"

namespace tavix {

using namespace lead_kernel;

namespace {

// Outside rows 0 to 3 or steps 0 to 39 the degree is 0, so the note falls on the chord root
// itself.
int32_t lead_degree_at(const Engine& e, int32_t step) {
    const int32_t row = e.conductor.lead_row;
    if (row < 0 || row > 3 || step < 0 || step >= 40) return 0;
    return e.patterns.lead_degrees[row][step];
}

int32_t chord_root(const Engine& e) {
    return e.patterns.chord_rows[e.render.current_chord][e.render.pattern_pos];
}

}  // namespace

double lead_degree_freq(const Engine& e, int32_t d) { return folded_degree_freq(e, d, 3, 4); }

void lead_note_on(Engine& e, int32_t step) {
    LeadVoice& v = e.lead;
    const double f = lead_degree_freq(e, chord_root(e) + lead_degree_at(e, step));
    v.lead_active = 1;
    v.lead_note_freq = f;
    v.lead_inc = static_cast<float>(f * kWaveIncPerHz);
    // Restart the wave only if the previous note has nearly faded: at level 0.02 the phase returns
    // to 0, at 0.5 it runs on, since a jump there would click.
    if (v.lead_env < 0.04) v.lead_phase = 0.0f;
    v.lead_filter_env = 1.0;
    restart_adsr(v.lead_env_stage, v.lead_env);
}

// Changes the pitch alone: phase, envelopes and active flag stay, so a silent voice stays silent.
void lead_glide(Engine& e, int32_t step) {
    const double f = lead_degree_freq(e, chord_root(e) + lead_degree_at(e, step));
    e.lead.lead_note_freq = f;
    e.lead.lead_inc = static_cast<float>(f * kWaveIncPerHz);
}

void lead_release(Engine& e) { e.lead.lead_env_stage = kAdsrRelease; }

void lead_set_gate(Engine& e) {
    e.lead.lead_gate_samples = gate_samples(e.render, e.clock, e.lead.lead_gate_fraction);
}

void melody_note_on(Engine& e) {
    MelodyVoice& v = e.melody;
    const double f =
        lead_degree_freq(e, chord_root(e) + e.patterns.melody_tones[e.render.pattern_pos]);
    v.melody_active = 1;
    v.melody_note_freq = f;
    v.melody_inc = static_cast<float>(f * kWaveIncPerHz);
    if (v.melody_env < 0.04) v.melody_phase = 0.0f;
    v.melody_filter_env = 1.0;
    restart_adsr(v.melody_env_stage, v.melody_env);
}

void melody_glide(Engine& e) {
    const double f =
        lead_degree_freq(e, chord_root(e) + e.patterns.melody_tones[e.render.pattern_pos]);
    e.melody.melody_note_freq = f;
    e.melody.melody_inc = static_cast<float>(f * kWaveIncPerHz);
}

void melody_release(Engine& e) { e.melody.melody_env_stage = kAdsrRelease; }

void melody_set_gate(Engine& e) {
    e.melody.melody_gate_samples = gate_samples(e.render, e.clock, e.melody.melody_gate_fraction);
}

void render_lead(Engine& e) {
    RenderState& r = e.render;
    LeadVoice& v = e.lead;
    const VoiceContext x = lead_context(e, false);
    FilterRun f;
    SweepRun sw;
    // Fills f only while the voice is active and sw only while the delay is on, the same
    // conditions under which they are read below.
    lead_passes(v, x, f, sw, 1);
    const double in = v.lead_active != 0 ? wave_input(x.wave, v.lead_phase, v.lead_inc) : 0.0;
    const float dry = lead_dry(v, x, r.step_sample, f, 0, in, r.mix_left, r.mix_right);
    // Runs for a silent lead too, with dry at 0, so the delay's feedback can ring out.
    lead_tail(v, x, r.delay_write_pos, sw, 0, dry, r.mix_left, r.mix_right, r.reverb_send);
}

void render_melody(Engine& e) {
    RenderState& r = e.render;
    MelodyVoice& v = e.melody;
    const VoiceContext x = melody_context(e);
    FilterRun f;
    filter_run(v, x.sine, v.melody_lfo_phase, v.melody_lfo_inc, v.melody_filter_env,
               v.melody_filter_decay, v.melody_damping, v.melody_active != 0, melody_angles, f, 1);
    melody_sample(v, x, r.step_sample, f, 0, r.mix_left, r.mix_right, r.reverb_send);
}

TAVIX_RENDER_RUN void render_melody_mix_run(Engine& e, const MelodyDryRun& melody, float* mix_left,
                                            float* mix_right, float* send, int n) {
    using namespace lanes;
    const MelodyState& v = e.melody;
    // With 10 sounding samples in a run of 64, two groups of four cover 0 to 7, the scalar loop
    // takes 8 and 9, and the rest leave the mix untouched.
    const int m = std::min(melody.sounding, n);
    int k = 0;
    // melody_mix in four lanes, each lane's operations those of its sample.
    for (; k + kWidth <= m; k += kWidth) {
        const f64x4 y = to_double(load(melody.y + k));
        store(mix_left + k, to_float(to_double(load(mix_left + k)) + y * v.melody_pan_left));
        store(mix_right + k, to_float(to_double(load(mix_right + k)) + y * v.melody_pan_right));
        store(send + k, to_float(to_double(load(send + k)) + y * v.melody_send));
    }
    for (; k < m; ++k) melody_mix(v, melody.y[k], mix_left[k], mix_right[k], send[k]);
}

}  // namespace tavix
