#include "synth/chord.h"

#include "engine/clones.h"
#include "engine/engine.h"
#include "synth/chord_kernel.h"
#include "synth/pitch.h"

namespace tavix {

using namespace chord_kernel;

namespace {

// Speed of one chord note: degree d above the row, folded into the octaves around `octave`;
// `high` is the octave a degree above 7 moves to.
float note_inc(const Engine& e, int32_t d, int32_t octave, int32_t high, double& freq) {
    freq = folded_degree_freq(e, d, octave, high);
    return static_cast<float>(freq * kWaveIncPerHz);
}

void set_note_speeds(Engine& e) {
    const int32_t pos = e.render.pattern_pos;
    const int32_t row = e.render.current_chord & 3;
    const int32_t base =
        pattern_get(e.patterns.chord_rows[row], pos) + pattern_get(e.patterns.chord_degrees, pos);
    ChordVoice& c = e.chord;
    c.chord_inc[0] = note_inc(e, base + 2, 4, 5, c.chord_note_freqs[0]);
    c.chord_inc[1] = note_inc(e, base + 4, 3, 4, c.chord_note_freqs[1]);
    c.chord_inc[2] = note_inc(e, base + 7, 3, 4, c.chord_note_freqs[2]);
}

// Cutoff angles of the filter by chord mode, four samples at a time: m is the LFO value, env the

}  // namespace

void chord_note_on(Engine& e) {
    set_note_speeds(e);
    ChordVoice& c = e.chord;
    c.chord_active = 1;
    c.chord_filter_env = 1.0;
    restart_adsr(c.chord_env_stage, c.chord_env);
}

void chord_glide(Engine& e) { set_note_speeds(e); }

void chord_release(Engine& e) { e.chord.chord_env_stage = kAdsrRelease; }

void chord_set_gate(Engine& e) {
    e.chord.chord_gate_samples = gate_samples(e.render, e.clock, e.chord.chord_gate_fraction);
}

void chord_gate_step(Engine& e) {
    ChordVoice& c = e.chord;
    const int32_t entry = pattern_get(c.chord_gate_pattern, c.chord_gate_pos);
    if ((c.chord_gate_mode == 3 || c.chord_gate_mode == 4) && entry > 0) {
        c.chord_gate_level = 1.1 - c.chord_gate_level;
        c.chord_gate_mode = 1;
    } else if (c.chord_gate_mode == 5) {
        c.chord_gate_mode = 2;
    }
    c.chord_gate_pos += 1;
    if (c.chord_gate_pos >= c.chord_gate_length) c.chord_gate_pos = 0;
}

void render_chord(Engine& e) {
    RenderState& r = e.render;
    const SampleClock clk{r.step_sample, r.step_phase, r.bar_phase, r.section_phase};
    ChordVoice& c = e.chord;
    FilterRun f;
    SweepRun sw;
    chord_filter_run(c, e.spectral.sine_table, &clk, f, 1);
    chord_sweep_run(c, e.spectral.sine_table, sw, 1);
    const ChordContext x = chord_context(e, false);
    ChordNotes notes = ChordNotes::of(c);
    const bool sounding = c.chord_active != 0;
    const double in = sounding ? notes_input(x.wave, notes.phase) : 0.0;
    const ChordDry v = chord_dry(c, in, x, clk, f, 0);
    if (sounding) notes.phase = advanced(notes.phase, notes.inc);
    notes.store(c);
    chord_tail(c, x, r.delay_write_pos, sw, 0, v, r.mix_left, r.mix_right, r.reverb_send);
}

TAVIX_RENDER_RUN void render_chord_run(Engine& e, const uint16_t* write_pos,
                                       const SampleClock* clock, float* mix_left, float* mix_right,
                                       float* send, float* out_left, float* out_right, int n) {
    const ChordContext x = chord_context(e, true);
    // The state is worked on in a copy, which the delay line writes cannot alias.
    ChordState c = e.chord;
    // A silent chord's LFO and the delay's move on within the sample pass, where each position's
    // wait for the one before overlaps the voice's work.
    const bool on = c.chord_active != 0;  // it stays off until a note starts
    FilterRun f;
    if (on) chord_filter_run(c, x.sine, clock, f, n);
    const bool sweep = c.chord_delay_on != 0;
    float sweep_pos[lanes::kMaxPadded];
    ChordDryRun v;
    ChordNotes notes = ChordNotes::of(c);
    for (int k = 0; k < n; ++k) {
        if (!on) {
            c.chord_lfo_phase += c.chord_lfo_inc;
            if (c.chord_lfo_phase >= 512.0) c.chord_lfo_phase -= 512.0;
        }
        if (sweep) {
            sweep_pos[k] = c.chord_delay_lfo_phase;
            c.chord_delay_lfo_phase =
                sweep_advanced(c.chord_delay_lfo_phase, c.chord_delay_lfo_inc);
        }
        const bool sounds = c.chord_active != 0;
        const double in = sounds ? notes_input(x.wave, notes.phase) : 0.0;
        const ChordDry d = chord_dry(c, in, x, clock[k], f, k);
        if (sounds) notes.phase = advanced(notes.phase, notes.inc);
        v.y[k] = d.y;
        v.y_left[k] = d.y_left;
        v.y_right[k] = d.y_right;
        v.gate[k] = d.gate;
    }
    notes.store(c);
    SweepRun sw;
    if (sweep) {
        sweep_taps(x.sine, sweep_pos, c.chord_delay_depth, c.chord_delay_spread, c.chord_delay_base,
                   sw, n);
    }
    // The delay and what follows it read only what the voice left in `v`, so they come in a
    // pass of their own.
    delay_pass(
        c.chord_delay_on != 0, write_pos, sw, n,
        [&](int k) {
            chord_tail4(c, x, write_pos[k], sw, k, v, mix_left, mix_right, send, out_left,
                        out_right);
        },
        [&](int k) {
            chord_tail(c, x, write_pos[k], sw, k, v.at(k), mix_left[k], mix_right[k], send[k]);
            out_left[k] = c.chord_out_left;
            out_right[k] = c.chord_out_right;
        });
    c.chord_out_left = out_left[n - 1];
    c.chord_out_right = out_right[n - 1];
    static_cast<ChordState&>(e.chord) = c;
}

void chord_end_buffer(Engine& e) { e.chord.chord_gate_level += e.render.denormal_offset; }

}  // namespace tavix
