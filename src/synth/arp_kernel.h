// The arp's per-sample program, shared by the single-sample operation and the pass that renders
// it together with the other voices.
#pragma once
#include <cmath>

#include "engine/engine.h"
#include "synth/arp.h"
#include "synth/filter_tan.h"
#include "synth/ladder.h"
#include "synth/lanes.h"
#include "synth/pow2.h"
#include "synth/sample_clock.h"
#include "synth/wavetable.h"

namespace tavix::arp_kernel {

// Whether a filter-motion mode runs the cutoff LFO at double speed.
inline bool mode_fast_lfo(int32_t mode) {
    return mode == 1 || mode == 3 || mode == 5 || mode == 26;
}

// The exponents (in octaves) of the cutoff for a filter-motion mode, four samples at a time:
// m is the LFO value, env the filter envelope and s the section phase of each sample.
using V = lanes::f64x4;
[[gnu::always_inline]] inline V mode_octaves(const ArpState& a, int32_t mode, V m, V env, V s) {
    const V lfo = m * a.arp_lfo_depth + a.arp_lfo_offset;
    const V sweep = env * a.arp_filter_depth;
    const double f7_6 = 7.6f, f3_6 = 3.6f, f2_4 = 2.4f, f1_8 = 1.8f, f1_5 = 1.5f;
    const double f6_1 = 6.1f, f5_7 = 5.7f, f3_9 = 3.9f, f3_3 = 3.3f, f2_1 = 2.1f;
    const double f0_9 = 0.9f, f0_3 = 0.3f, f2_5 = 2.5f;
    switch (mode) {
        case 0:
        case 1:
            return lfo;
        case 2:
        case 3:
            return lfo + sweep;
        case 4:
        case 5:
            return (m * a.arp_lfo_depth + f2_5 * a.arp_lfo_offset) * env;
        case 6:
            return f7_6 * s - f1_5;
        case 7:
            return f3_6 * s - f1_5;
        case 8:
            return f3_6 * s + f2_1;
        case 9:
            return f2_4 * s - f1_5;
        case 10:
            return f2_4 * s + f0_9;
        case 11:
            return f2_4 * s + f3_3;
        case 12:
            return f1_8 * s - f1_5;
        case 13:
            return f1_8 * s + f0_3;
        case 14:
            return f1_8 * s + f2_1;
        case 15:
            return f1_8 * s + f3_9;
        case 16:
            return f6_1 - f7_6 * s;
        case 17:
            return f5_7 - f3_6 * s;
        case 18:
            return f2_1 - f3_6 * s;
        case 19:
            return f5_7 - f2_4 * s;
        case 20:
            return f3_3 - f2_4 * s;
        case 21:
            return f0_9 - f2_4 * s;
        case 22:
            return f5_7 - f1_8 * s;
        case 23:
            return f3_9 - f1_8 * s;
        case 24:
            return f2_1 - f1_8 * s;
        case 25:
            return f0_3 - f1_8 * s;
        case 26:
            return f7_6 * s * s - f1_5;
        case 27:
            return f6_1 - f7_6 * s * (2.0 - s);
        case 28:
            return lfo + s * env * a.arp_filter_depth;
        case 29:
            return lfo + 0.5 * s * env * a.arp_filter_depth;
        case 30:
            return lfo + (0.5 * s + 0.5) * env * a.arp_filter_depth;
        case 31:
            return lfo * s + (1.0 - s) * env * a.arp_filter_depth;
        case 32:
        case 33: {
            const V mix = mode == 32 ? 0.5 * s : 0.5 * s + 0.5;
            const V rest = 1.0 - mix;
            return lfo * mix + rest * rest * env * a.arp_filter_depth;
        }
        default:
            return lfo;
    }
}

[[gnu::always_inline]] inline float envelope(ArpState& a, float out) {
    switch (a.arp_env_stage) {
        case kAdrAttack:
            out = static_cast<float>(out * ((1.1 - a.arp_env) * a.arp_level));
            a.arp_env *= a.arp_attack;
            if (a.arp_env < 0.1) {
                a.arp_env = 1.0;
                a.arp_env_stage = kAdrDecay;
            }
            return out;
        case kAdrDecay:
        case kAdrRelease:
            out = static_cast<float>(out * (a.arp_env * a.arp_level));
            a.arp_env *= a.arp_env_stage == kAdrDecay ? a.arp_decay : a.arp_release;
            if (a.arp_env < 1e-9) {
                a.arp_env_stage = kAdrOff;
                a.arp_env = 0.0;
                a.arp_active = 0;
            }
            return out;
        default:
            return 0.0f;
    }
}

// What the filter of one sample takes from the LFO and the filter envelope alone: whether the
// cutoff power changed (and then its coefficients), the power, the envelope after the sample
// and the LFO position after it.
struct ArpFilterStep {
    bool changed;
    float power;
    double env;
    double lfo;
};

// The filter steps of n samples as if the arp sounded through all of them (it sounds through a
// first part of the run and then stays off), then the coefficients of the samples where the
// power changed. The LFO positions and envelopes come first, since each follows from the one
// before; the powers, the gains (tan of the cutoff angles) and the coefficients four samples at a
// time.
[[gnu::always_inline]] inline void arp_filter_run(const ArpState& a, const float* sine,
                                                  const SampleClock* clock, ArpFilterStep* f,
                                                  LadderRun& l, int n) {
    const int32_t mode = a.arp_filter_mode;
    const bool fast_lfo = mode_fast_lfo(mode);
    double at[lanes::kMaxPadded];      // LFO position read by sample k
    double env_at[lanes::kMaxPadded];  // filter envelope before sample k
    double section[lanes::kMaxPadded];
    // The LFO positions, and the envelope: while it is open each value is the one before times
    // the decay; once one falls below 1e-8 it is shut and stays at 0. The open part runs on the
    // products alone and leaves its loop at the shutting sample, instead of choosing between the
    // product and 0 in every sample, which would lengthen the chain from one to the next.
    double lfo = a.arp_lfo_phase;
    const auto lfo_step = [&](int k) {
        at[k] = lfo;
        section[k] = clock[k].section_phase;
        if (fast_lfo) lfo += a.arp_lfo_inc;
        lfo += a.arp_lfo_inc;
        if (lfo >= 512.0) lfo -= 512.0;
        f[k].lfo = lfo;
    };
    double env = a.arp_filter_env;
    int k = 0;
    if (env > 0.0) {
        for (; k < n; ++k) {
            lfo_step(k);
            env_at[k] = env;
            const double next = env * a.arp_filter_decay;
            if (next < 1e-8) {
                env = 0.0;
                f[k].env = 0.0;
                ++k;
                break;
            }
            env = next;
            f[k].env = env;
        }
    }
    for (; k < n; ++k) {
        lfo_step(k);
        env_at[k] = env;
        f[k].env = env;
    }
    const int m = lanes::padded(n);
    for (int k = n; k < m; ++k) {
        at[k] = at[n - 1];
        env_at[k] = env_at[n - 1];
        section[k] = section[n - 1];
    }
    // The LFO's values first (in l.g, until the angles), then the powers: two short programs of
    // four samples, each of which the processor overlaps over many groups.
    for (int k = 0; k < m; k += lanes::kWidth) {
        lanes::store(l.g + k, lanes::table_read(sine, lanes::load(at + k)));
    }
    float power[lanes::kMaxPadded];
    for (int k = 0; k < m; k += lanes::kWidth) {
        const V octaves = mode_octaves(a, mode, lanes::load(l.g + k), lanes::load(env_at + k),
                                       lanes::load(section + k));
        lanes::store(power + k, lanes::pow2_float(octaves));
    }
    float last = a.arp_last_octaves;
    for (int k = 0; k < n; ++k) {
        f[k].power = power[k];
        f[k].changed = power[k] != last;
        last = power[k];
        double w = a.arp_cutoff * power[k];
        if (w < 1e-8) w = 1e-8;
        if (w > 1.57) w = 1.57;
        l.g[k] = w;
    }
    for (int k = n; k < m; ++k) l.g[k] = 1.0;
    lanes::filter_tan_run(l.g, n);
    ladder_coefficients_run(l, a.arp_resonance, n);
    // The coefficients in force before the run, for its samples before the first change.
    coefficients_before(a.arp_ladder, l);
}

// Sample k of a run of the arp on voice state `a` and wavetable `wave`, with its filter step `f`
// and the run's coefficients `l`, of which slot `in_force` is the one in force (sample k's
// own once its cutoff changed). Returns the output before the pan (0 while silent) and the
// panned output in out_left/out_right, which arp_mix adds to the mix and the send.
[[gnu::always_inline]] inline float arp_voice(ArpState& a, const float* wave,
                                              const SpectralTables& tables, const SampleClock& c,
                                              const ArpFilterStep& f, const LadderRun& l, int k,
                                              int& in_force, float& out_left, float& out_right) {
    out_left = 0.0f;
    out_right = 0.0f;
    float out = 0.0f;
    const bool sounding = a.arp_active != 0;
    if (sounding) {
        const float* sine = tables.sine_table;
        const float x = wave_read(wave, a.arp_phase);

        if (f.changed) {
            a.arp_last_octaves = f.power;
            in_force = k;
        }
        a.arp_filter_env = f.env;

        out = ladder_sample(a.arp_ladder, x, l, in_force);
        if (cuts_at_gate(a.arp_play_code) && c.step_sample > a.arp_gate_samples) {
            a.arp_env_stage = kAdrRelease;
        }
        out = envelope(a, out);

        const double n = table_read(sine, a.arp_pan_phase);
        const int32_t pan = static_cast<int32_t>(n * 50.0 + 50.0);
        out_left = static_cast<float>(out * tables.pan_left_table[pan]);
        out_right = static_cast<float>(out * tables.pan_right_table[pan]);

        // A glide step bends the reading speed toward the next pitch over its last part,
        // reaching it exactly when the step ends. A tempo change can leave a step running past
        // its new length (a step phase above 1) until the next clock check; the speed then
        // stays at the next pitch's instead of running on past it, which could turn it
        // negative and move the reading position out of the table.
        double t = static_cast<double>(c.step_phase) - (1.0 - a.arp_glide_fraction);
        if (t > a.arp_glide_fraction) t = a.arp_glide_fraction;
        if (a.arp_play_code == kEventGlide && t > 0.0) {
            const double inc = a.arp_inc;
            a.arp_phase = static_cast<float>(
                a.arp_phase + (inc + (a.arp_glide_inc - inc) * t / a.arp_glide_fraction));
        } else {
            a.arp_phase = a.arp_phase + a.arp_inc;
        }
        while (a.arp_phase > 512.0f) a.arp_phase = a.arp_phase - 512.0f;
        a.arp_lfo_phase = f.lfo;
    } else {
        a.arp_lfo_phase += a.arp_lfo_inc;
        if (a.arp_lfo_phase >= 512.0) a.arp_lfo_phase -= 512.0;
    }
    a.arp_pan_phase += a.arp_pan_inc;
    if (a.arp_pan_phase >= 512.0) a.arp_pan_phase -= 512.0;
    a.arp_out_left = out_left;
    a.arp_out_right = out_right;
    return out;
}

// A sounding sample's output into the mix and the send.
[[gnu::always_inline]] inline void arp_mix(const ArpState& a, float out, float out_left,
                                           float out_right, float& mix_left, float& mix_right,
                                           float& send) {
    mix_left = mix_left + out_left;
    mix_right = mix_right + out_right;
    send = static_cast<float>(send + out * static_cast<double>(a.arp_send));
}

// n samples of the arp on voice state `a` and wavetable `wave`.
[[gnu::always_inline]] inline void arp_run(ArpState& a, const float* wave,
                                           const SpectralTables& tables, const SampleClock* clock,
                                           float* mix_left, float* mix_right, float* send,
                                           float* out_left, float* out_right, int n) {
    ArpFilterStep f[kMaxRun];
    LadderRun l;
    // A silent arp stays silent through the run and reads no coefficients.
    if (a.arp_active != 0) arp_filter_run(a, tables.sine_table, clock, f, l, n);
    int in_force = LadderRun::kBefore;
    for (int k = 0; k < n; ++k) {
        const bool sounding = a.arp_active != 0;
        const float out =
            arp_voice(a, wave, tables, clock[k], f[k], l, k, in_force, out_left[k], out_right[k]);
        if (sounding)
            arp_mix(a, out, out_left[k], out_right[k], mix_left[k], mix_right[k], send[k]);
    }
    // The state keeps the coefficients last in force.
    keep_coefficients(a.arp_ladder, l, in_force);
}

// The arp's voice over a run: its state in a copy and its filter steps; sample(k) leaves sample
// k's outputs in `dry`, and finish puts the state back.
struct VoicePass {
    ArpState a;
    const float* wave;
    const SpectralTables& tables;
    ArpDryRun& dry;
    ArpFilterStep f[kMaxRun];
    LadderRun l;
    int in_force = LadderRun::kBefore;

    [[gnu::always_inline]] VoicePass(Engine& e, const SampleClock* clock, ArpDryRun& out, int n)
        : a(e.arp), wave(e.arp.arp_wave), tables(e.spectral), dry(out) {
        dry.sounding = 0;
        // A silent arp stays silent through the run and reads no coefficients.
        if (a.arp_active != 0) arp_filter_run(a, tables.sine_table, clock, f, l, n);
    }
    [[gnu::always_inline]] void sample(const SampleClock& c, int k) {
        if (a.arp_active != 0) dry.sounding = k + 1;
        dry.out[k] = arp_voice(a, wave, tables, c, f[k], l, k, in_force, dry.left[k], dry.right[k]);
    }
    void finish(Engine& e) {
        // The state keeps the coefficients last in force.
        keep_coefficients(a.arp_ladder, l, in_force);
        static_cast<ArpState&>(e.arp) = a;
    }
};

}  // namespace tavix::arp_kernel
