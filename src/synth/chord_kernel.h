// The chord's per-sample program, shared by the single-sample operation and the run.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "synth/adsr.h"
#include "synth/chord.h"
#include "synth/lanes.h"
#include "synth/modulated_delay.h"
#include "synth/pow2.h"
#include "synth/svf.h"

namespace tavix::chord_kernel {

// filter envelope, s the section phase and b the bar phase of each sample.
[[gnu::always_inline]] inline lanes::f64x4 chord_cutoff_angles(const ChordState& c, lanes::f64x4 m,
                                                               lanes::f64x4 env, lanes::f64x4 s,
                                                               lanes::f64x4 b) {
    const double u = c.chord_cutoff;
    const double u03 = u * static_cast<double>(0.3f);
    const lanes::f64x4 octaves =
        m * c.chord_lfo_depth + c.chord_lfo_offset + env * c.chord_filter_depth;
    switch (c.chord_mode) {
        case 3:
        case 10:
            return u * lanes::to_double(lanes::pow2_float(octaves * s));
        case 4:
        case 11:
            return u03 + s * s * 0.25;
        case 5:
        case 12:
            return u03 + b * 0.125;
        case 6:
        case 13:
            return u03 + 0.125 + b * 0.125;
        case 14:
            return u03 + b * 0.25;
        default:
            return u * lanes::to_double(lanes::pow2_float(octaves));
    }
}

// Whether the chord mode's cutoff follows the clock's phases.
inline bool cutoff_reads_clock(int32_t mode) {
    return (mode >= 3 && mode <= 6) || (mode >= 10 && mode <= 14);
}

// The gate's gain for this sample; moves the gate through its stages.
[[gnu::always_inline]] inline float gate(ChordState& c, int32_t step_sample, int32_t step_len) {
    float gain = 1.0f;
    switch (c.chord_gate_mode) {
        case 1:
            gain = static_cast<float>(1.1 - c.chord_gate_level);
            c.chord_gate_level *= c.chord_gate_open;
            if (c.chord_gate_level < 0.1) {
                c.chord_gate_mode =
                    pattern_get(c.chord_gate_pattern, c.chord_gate_pos) == 2 ? 5 : 2;
            }
            break;
        case 2: {
            // The closing point wanders with a smoothed triangle LFO.
            double v = c.chord_gate_lfo_phase;
            if (v > 1.0) v = 2.0 - v;
            double s = v * v * (3.0 - 2.0 * v) - 0.5;
            s *= c.chord_gate_wander;
            const float p = static_cast<float>(step_sample) / static_cast<float>(step_len);
            if (p + s > c.chord_gate_threshold) {
                c.chord_gate_level = 1.0;
                c.chord_gate_mode = 3;
            }
            break;
        }
        case 3:
            gain = static_cast<float>(c.chord_gate_level);
            c.chord_gate_level *= c.chord_gate_close;
            if (c.chord_gate_level < c.chord_gate_floor) c.chord_gate_mode = 4;
            break;
        case 4:
            gain = static_cast<float>(c.chord_gate_floor);
            break;
        default:
            break;  // 0 and 5: fully open
    }
    c.chord_gate_lfo_phase += c.chord_gate_lfo_inc;
    while (c.chord_gate_lfo_phase >= 2.0) c.chord_gate_lfo_phase -= 2.0;
    return gain;
}

// What one sample of the chord reads besides its own state.
struct ChordContext {
    const float* sine;
    const float* wave;
    float* delay_left;
    float* delay_right;
    int32_t step_len;
    bool release_step;  // the current step's event cuts the note at the gate length
    bool guard;         // add the denormal offset to the delay slots right after writing them
    float offset;
};

// The coefficients of n samples, advancing the LFO over all n. The cutoff angles depend only on
// the LFO, the envelope and the clock, never on the filter, so a run finds them for all its
// samples before it filters. The envelope moves on only while the chord sounds, which the
// sample program decides: it takes f.env[k + 1] when sample k sounds.
[[gnu::always_inline]] inline void chord_filter_run(ChordState& c, const float* sine,
                                                    const SampleClock* clock, FilterRun& f, int n) {
    if (c.chord_active == 0) {
        for (int k = 0; k < n; ++k) {
            c.chord_lfo_phase += c.chord_lfo_inc;
            if (c.chord_lfo_phase >= 512.0) c.chord_lfo_phase -= 512.0;
        }
        return;
    }
    lfo_and_envelope(f, c.chord_lfo_phase, c.chord_lfo_inc, c.chord_filter_env,
                     c.chord_filter_decay, n);
    const int m = lanes::padded(n);
    double section[lanes::kMaxPadded];
    double bar[lanes::kMaxPadded];
    if (cutoff_reads_clock(c.chord_mode)) {
        for (int k = 0; k < m; ++k) {
            const SampleClock& clk = clock[k < n ? k : n - 1];
            section[k] = clk.section_phase;
            bar[k] = clk.bar_phase;
        }
    } else {
        for (int k = 0; k < m; ++k) section[k] = bar[k] = 0.0;
    }
    // The LFO's values first, then the angles: two short programs of four samples, each of which
    // the processor overlaps over many groups.
    for (int k = 0; k < m; k += lanes::kWidth) {
        lanes::store(f.g + k, lanes::table_read(sine, lanes::load(f.lfo + k)));
    }
    for (int k = 0; k < m; k += lanes::kWidth) {
        lanes::store(f.g + k, chord_cutoff_angles(c, lanes::load(f.g + k), lanes::load(f.env + k),
                                                  lanes::load(section + k), lanes::load(bar + k)));
    }
    svf_coefficients(f, c.chord_damping, n);
}

// The delay's taps of n samples, while the delay is on.
[[gnu::always_inline]] inline void chord_sweep_run(ChordState& c, const float* sine, SweepRun& sw,
                                                   int n) {
    if (c.chord_delay_on == 0) return;
    sweep_run(sine, c.chord_delay_lfo_phase, c.chord_delay_lfo_inc, c.chord_delay_depth,
              c.chord_delay_spread, c.chord_delay_base, sw, n);
}

// The three notes' reading positions and speeds in lanes 0 to 2 (lane 3 stays at 0), held
// through a run.
struct ChordNotes {
    lanes::f32x4 phase;
    lanes::f32x4 inc;

    static ChordNotes of(const ChordState& c) {
        return ChordNotes{lanes::f32x4{c.chord_phase[0], c.chord_phase[1], c.chord_phase[2], 0.0f},
                          lanes::f32x4{c.chord_inc[0], c.chord_inc[1], c.chord_inc[2], 0.0f}};
    }
    void store(ChordState& c) const {
        for (int n = 0; n < 3; ++n) c.chord_phase[n] = phase[n];
    }
};

// wave_read of each note's position, widened back to double.
[[gnu::always_inline]] inline lanes::f64x4 wave_reads(const float* table, lanes::f32x4 pos) {
    using namespace lanes;
    i32x4 i = __builtin_convertvector(pos, i32x4);  // truncates, as the scalar cast does
    const f64x4 t = to_double(pos) - to_double(i);
    i = i - ((i >= 512) & 512);
    const f64x4 a = to_double(f32x4{table[i[0]], table[i[1]], table[i[2]], 0.0f});
    const f64x4 b = to_double(f32x4{table[i[0] + 1], table[i[1] + 1], table[i[2] + 1], 0.0f});
    return to_double(to_float(a + (b - a) * t));
}

// The positions one sample on, each reduced while it exceeds 512.
[[gnu::always_inline]] inline lanes::f32x4 advanced(lanes::f32x4 phase, lanes::f32x4 inc) {
    using namespace lanes;
    phase = phase + inc;
    for (;;) {
        const i32x4 over = phase > 512.0f;
        if (all_set(~over)) return phase;
        phase = over ? phase - 512.0f : phase;
    }
}

// The voice's input at the notes' reading positions: the three reads summed in order.
[[gnu::always_inline]] inline double notes_input(const float* wave, lanes::f32x4 phase) {
    const lanes::f64x4 w = wave_reads(wave, phase);
    double in = 0.0;
    in += w[0];
    in += w[1];
    in += w[2];
    return in;
}

// What the voice gives one sample: its output y (0 while silent), panned, and the gate's gain.
struct ChordDry {
    float y;
    float y_left;
    float y_right;
    float gate;
};

// The voice of sample k of a run of the chord on voice state `c` (a local copy during a run),
// with the run's filter steps `run` and, while it sounds, the notes' input `in` at this
// sample's reading positions (notes_input); the LFOs have been advanced. The caller moves the
// reading positions on after each sample that began sounding. The gate moves on in every
// sample.
[[gnu::always_inline]] inline ChordDry chord_dry(ChordState& c, double in, const ChordContext& x,
                                                 const SampleClock& clk, const FilterRun& run,
                                                 int k) {
    ChordDry out{0.0f, 0.0f, 0.0f, 1.0f};
    if (c.chord_active != 0) {
        const FilterStep f = run.at(k);

        const double g = f.g;
        const double damp = c.chord_damping;
        c.chord_filter_env = f.env;
        const double hp = (in - (damp + g) * c.chord_svf_band - c.chord_svf_low) * f.a * g;
        const double band = hp + c.chord_svf_band;
        c.chord_svf_band = hp + band;
        const double bg = g * band;
        const float low = static_cast<float>(bg + c.chord_svf_low);
        c.chord_svf_low = bg + low;

        if (x.release_step && clk.step_sample > c.chord_gate_samples) {
            c.chord_env_stage = kAdsrRelease;
        }
        AdsrEnvelope env{c.chord_env_stage, c.chord_env,     c.chord_env_gain,
                         c.chord_active,    c.chord_attack,  c.chord_decay,
                         c.chord_sustain,   c.chord_release, c.chord_level};
        env.step();

        const double band_f = static_cast<float>(band);
        float y = static_cast<float>((low * static_cast<double>(c.chord_low_mix) + band_f) *
                                     c.chord_env_gain);
        switch (c.chord_mode) {
            case 1:
            case 8:
                y = static_cast<float>(y * static_cast<double>(clk.section_phase));
                break;
            case 2:
            case 9:
                y = static_cast<float>(y * (1.0 - clk.section_phase));
                break;
            case 15:
                y = static_cast<float>(y * static_cast<double>(clk.bar_phase));
                break;
            default:
                break;
        }
        out.y = y;
        out.y_left = y * c.chord_pan_left;
        out.y_right = y * c.chord_pan_right;
    }
    out.gate = gate(c, clk.step_sample, x.step_len);
    c.chord_gate_gain = out.gate;
    return out;
}

inline ModulatedDelay chord_delay(ChordState& c, const ChordContext& x) {
    return ModulatedDelay{x.delay_left,           x.delay_right,       &c.chord_delay_lfo_phase,
                          c.chord_delay_lfo_inc,  c.chord_delay_depth, c.chord_delay_base,
                          c.chord_delay_feedback, c.chord_delay_spread};
}

// The rest of sample k, after the voice: the delay (taps `sw`, write position `w`) and, through
// the gate, the outputs, the mix and the send.
[[gnu::always_inline]] inline void chord_tail(ChordState& c, const ChordContext& x, uint16_t w,
                                              const SweepRun& sw, int k, const ChordDry& v,
                                              float& mix_left, float& mix_right, float& send) {
    StereoSample d{0.0f, 0.0f};
    if (c.chord_delay_on != 0) {
        d = swept_delay(w, chord_delay(c, x), sw.left(k), sw.right(k), v.y * c.chord_delay_input,
                        x.guard, x.offset);
    } else if (x.guard) {
        x.delay_left[w] = x.delay_left[w] + x.offset;
        x.delay_right[w] = x.delay_right[w] + x.offset;
    }
    const float g = v.gate;
    send =
        static_cast<float>(send + (static_cast<double>(v.y) + d.left + d.right) * c.chord_send * g);
    const float out_left = static_cast<float>((static_cast<double>(d.left) + v.y_left) * g);
    const float out_right = static_cast<float>((static_cast<double>(d.right) + v.y_right) * g);
    mix_left = static_cast<float>(mix_left + 0.5 * out_left);
    mix_right = static_cast<float>(mix_right + 0.5 * out_right);
    c.chord_out_left = out_left;
    c.chord_out_right = out_right;
}

// The voice's values of a run's samples, each in an array of its own.
struct ChordDryRun {
    float y[lanes::kMaxPadded];
    float y_left[lanes::kMaxPadded];
    float y_right[lanes::kMaxPadded];
    float gate[lanes::kMaxPadded];

    ChordDry at(int k) const { return ChordDry{y[k], y_left[k], y_right[k], gate[k]}; }
};

// chord_tail for the four samples from k on with the delay on, their write positions following
// each other from `w` and their taps clear; the outputs go to out_left and out_right.
[[gnu::always_inline]] inline void chord_tail4(ChordState& c, const ChordContext& x, uint16_t w,
                                               const SweepRun& sw, int k, const ChordDryRun& v,
                                               float* mix_left, float* mix_right, float* send,
                                               float* out_left, float* out_right) {
    using namespace lanes;
    const f32x4 y = load(v.y + k);
    const StereoLanes d =
        swept_delay4(w, chord_delay(c, x), sw, k, y * c.chord_delay_input, x.guard, x.offset);
    const f64x4 g = to_double(load(v.gate + k));
    const f64x4 sent = (to_double(y) + to_double(d.left) + to_double(d.right)) *
                       static_cast<double>(c.chord_send) * g;
    store(send + k, to_float(to_double(load(send + k)) + sent));
    const f32x4 left = to_float((to_double(d.left) + to_double(load(v.y_left + k))) * g);
    const f32x4 right = to_float((to_double(d.right) + to_double(load(v.y_right + k))) * g);
    store(mix_left + k, to_float(to_double(load(mix_left + k)) + 0.5 * to_double(left)));
    store(mix_right + k, to_float(to_double(load(mix_right + k)) + 0.5 * to_double(right)));
    store(out_left + k, left);
    store(out_right + k, right);
}

inline ChordContext chord_context(Engine& e, bool guard) {
    return ChordContext{e.spectral.sine_table,
                        e.chord.chord_wave,
                        e.delays.chord_delay_left,
                        e.delays.chord_delay_right,
                        current_step_length(e.render, e.clock),
                        cuts_at_gate(pattern_get(e.patterns.chord_steps, e.render.pattern_pos)),
                        guard,
                        e.render.denormal_offset};
}

}  // namespace tavix::chord_kernel
