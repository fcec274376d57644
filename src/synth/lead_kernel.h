// The lead's and the melody's per-sample programs, shared by the single-sample operations and the
// runs that render them with the other voices.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "synth/adsr.h"
#include "synth/lanes.h"
#include "synth/lead.h"
#include "synth/modulated_delay.h"
#include "synth/pow2.h"
#include "synth/svf.h"
#include "synth/wavetable.h"

namespace tavix::lead_kernel {

// The filter of one sample; returns the low-pass output rounded to float.
[[gnu::always_inline]] inline float svf_low(double x, const FilterStep& f, double R, double& s1,
                                            double& s2) {
    const double g = f.g;
    const double hp = (x - (R + g) * s1 - s2) * f.a * g;
    const double band = hp + s1;
    s1 = hp + band;
    const double bg = g * band;
    const float low = static_cast<float>(bg + s2);
    s2 = bg + low;
    return low;
}

// The lead's and the melody's cutoff angles of four samples with LFO values `m` and filter
// envelopes `env`. They depend only on the LFO and the envelope, never on the filter, so a run
// finds them for all its samples before it filters.
[[gnu::always_inline]] inline lanes::f64x4 lead_angles(const LeadState& v, lanes::f64x4 m,
                                                       lanes::f64x4 env) {
    const lanes::f32x4 p = lanes::pow2_float(m * v.lead_lfo_depth + v.lead_lfo_offset);
    return v.lead_cutoff * lanes::to_double(p) + env * v.lead_filter_depth;
}

[[gnu::always_inline]] inline lanes::f64x4 melody_angles(const MelodyState& v, lanes::f64x4 m,
                                                         lanes::f64x4 env) {
    // The filter envelope opens the cutoff in octaves.
    const lanes::f32x4 p = lanes::pow2_float(m * v.melody_lfo_depth + v.melody_lfo_offset +
                                             env * v.melody_filter_depth);
    return v.melody_cutoff * lanes::to_double(p);
}

inline void advance_lfo(double& phase, double inc) {
    phase += inc;
    if (phase >= 512.0) phase -= 512.0;
}

inline void advance_wave(float& phase, float inc) {
    phase = phase + inc;
    while (phase > 512.0f) phase = phase - 512.0f;
}

// What one sample of the lead or the melody reads besides its own state.
struct VoiceContext {
    const float* sine;
    const float* wave;  // the voice's wavetable
    float* delay_left;  // the lead's modulated delay
    float* delay_right;
    bool release_step;  // the current step's event cuts the note at the gate length
    bool guard;         // add the denormal offset to the delay slots right after writing them
    float offset;
};

// A voice's wavetable at its reading position, and the position one sample on.
[[gnu::always_inline]] inline double wave_input(const float* wave, float& phase, float inc) {
    const double in = table_read(wave, phase);
    advance_wave(phase, inc);
    return in;
}

// The voice of sample k of a run of the lead on voice state `v` (a local copy during a run),
// with the run's filter steps `run` and, while it sounds, its input `in` at this sample's
// reading position (wave_input): the filtered wave through the envelope, added to the mix.
// Returns it (0 while the lead is silent).
[[gnu::always_inline]] inline float lead_dry(LeadState& v, const VoiceContext& x,
                                             int32_t step_sample, const FilterRun& run, int k,
                                             double in, float& mix_left, float& mix_right) {
    float dry = 0.0f;
    if (v.lead_active != 0) {
        const FilterStep f = run.at(k);
        v.lead_filter_env = f.env;
        const float low = svf_low(in, f, v.lead_damping, v.lead_svf_band, v.lead_svf_low);

        if (x.release_step && step_sample > v.lead_gate_samples) v.lead_env_stage = kAdsrRelease;
        AdsrEnvelope env{v.lead_env_stage, v.lead_env,     v.lead_env_gain,
                         v.lead_active,    v.lead_attack,  v.lead_decay,
                         v.lead_sustain,   v.lead_release, v.lead_level};
        env.step();
        dry = static_cast<float>(low * v.lead_env_gain);
        mix_left = mix_left + dry;
        mix_right = mix_right + dry;
    }
    return dry;
}

inline ModulatedDelay lead_delay(LeadState& v, const VoiceContext& x) {
    return ModulatedDelay{x.delay_left,          x.delay_right,      &v.lead_delay_lfo_phase,
                          v.lead_delay_lfo_inc,  v.lead_delay_depth, v.lead_delay_base,
                          v.lead_delay_feedback, v.lead_delay_spread};
}

// The rest of sample k, after the voice gave `dry`: the delay (taps `sw`, write position `w`),
// its output into the mix, the send and the lead's outputs.
[[gnu::always_inline]] inline void lead_tail(LeadState& v, const VoiceContext& x, uint16_t w,
                                             const SweepRun& sw, int k, float dry, float& mix_left,
                                             float& mix_right, float& send) {
    StereoSample out{0.0f, 0.0f};
    if (v.lead_delay_on != 0) {
        out = swept_delay(w, lead_delay(v, x), sw.left(k), sw.right(k),
                          static_cast<float>(static_cast<double>(dry) * v.lead_delay_input),
                          x.guard, x.offset);
        mix_left = mix_left + out.left;
        mix_right = mix_right + out.right;
    } else if (x.guard) {
        x.delay_left[w] = x.delay_left[w] + x.offset;
        x.delay_right[w] = x.delay_right[w] + x.offset;
    }
    send = static_cast<float>(
        send +
        (static_cast<double>(out.left) + out.right + static_cast<double>(dry) * 1.4) * v.lead_send);
    v.lead_out_left = dry + out.left;
    v.lead_out_right = dry + out.right;
}

// lead_tail for the four samples from k on with the delay on, their write positions following
// each other from `w` and their taps clear; the outputs go to out_left and out_right.
[[gnu::always_inline]] inline void lead_tail4(LeadState& v, const VoiceContext& x, uint16_t w,
                                              const SweepRun& sw, int k, const float* dry,
                                              float* mix_left, float* mix_right, float* send,
                                              float* out_left, float* out_right) {
    using namespace lanes;
    const f32x4 d = load(dry + k);
    const f32x4 input = to_float(to_double(d) * static_cast<double>(v.lead_delay_input));
    const StereoLanes out = swept_delay4(w, lead_delay(v, x), sw, k, input, x.guard, x.offset);
    store(mix_left + k, load(mix_left + k) + out.left);
    store(mix_right + k, load(mix_right + k) + out.right);
    const f64x4 sent = (to_double(out.left) + to_double(out.right) + to_double(d) * 1.4) *
                       static_cast<double>(v.lead_send);
    store(send + k, to_float(to_double(load(send + k)) + sent));
    store(out_left + k, d + out.left);
    store(out_right + k, d + out.right);
}

// The melody's output of sample k (it sounds) on its input `in` (wave_input), before the pan
// and the send.
[[gnu::always_inline]] inline float melody_dry(MelodyState& v, const VoiceContext& x,
                                               int32_t step_sample, const FilterRun& run, int k,
                                               double in) {
    const FilterStep f = run.at(k);
    v.melody_filter_env = f.env;
    const float low = svf_low(in, f, v.melody_damping, v.melody_svf_band, v.melody_svf_low);

    if (x.release_step && step_sample > v.melody_gate_samples) v.melody_env_stage = kAdsrRelease;
    AdsrEnvelope env{v.melody_env_stage, v.melody_env,     v.melody_env_gain,
                     v.melody_active,    v.melody_attack,  v.melody_decay,
                     v.melody_sustain,   v.melody_release, v.melody_level};
    env.step();
    const float y = static_cast<float>(low * v.melody_env_gain);
    return y;
}

[[gnu::always_inline]] inline void melody_mix(const MelodyState& v, float y, float& mix_left,
                                              float& mix_right, float& send) {
    mix_left = static_cast<float>(mix_left + static_cast<double>(y) * v.melody_pan_left);
    mix_right = static_cast<float>(mix_right + static_cast<double>(y) * v.melody_pan_right);
    send = static_cast<float>(send + static_cast<double>(y) * v.melody_send);
}

[[gnu::always_inline]] inline void melody_sample(MelodyState& v, const VoiceContext& x,
                                                 int32_t step_sample, const FilterRun& run, int k,
                                                 float& mix_left, float& mix_right, float& send) {
    if (v.melody_active != 0) {
        const double in = wave_input(x.wave, v.melody_phase, v.melody_inc);
        melody_mix(v, melody_dry(v, x, step_sample, run, k, in), mix_left, mix_right, send);
    }
}

// The filter coefficients of n samples from the voice's LFO position and filter envelope,
// advancing the LFO over all n. The envelope itself moves on only while the voice sounds,
// which the sample program decides: it takes f.env[k + 1] when sample k sounds.
template <typename Voice, typename Angles>
[[gnu::always_inline]] inline void filter_run(const Voice& v, const float* sine, double& lfo,
                                              double lfo_inc, double env, double decay, double R,
                                              bool active, Angles angles, FilterRun& f, int n) {
    if (!active) {
        for (int k = 0; k < n; ++k) advance_lfo(lfo, lfo_inc);
        return;
    }
    lfo_and_envelope(f, lfo, lfo_inc, env, decay, n);
    // The LFO's values first, then the angles: two short programs of four samples, each of which
    // the processor overlaps over many groups.
    for (int k = 0; k < n; k += lanes::kWidth) {
        lanes::store(f.g + k, lanes::table_read(sine, lanes::load(f.lfo + k)));
    }
    for (int k = 0; k < n; k += lanes::kWidth) {
        lanes::store(f.g + k, angles(v, lanes::load(f.g + k), lanes::load(f.env + k)));
    }
    svf_coefficients(f, R, n);
}

inline VoiceContext lead_context(Engine& e, bool guard) {
    const int32_t row = e.conductor.lead_row;
    const bool release =
        row >= 0 && row <= 3 && cuts_at_gate(e.patterns.lead_steps[row][e.render.pattern_pos]);
    return VoiceContext{e.spectral.sine_table,     e.lead.lead_wave, e.delays.lead_delay_left,
                        e.delays.lead_delay_right, release,          guard,
                        e.render.denormal_offset};
}

inline VoiceContext melody_context(Engine& e) {
    const bool release = cuts_at_gate(e.patterns.melody_steps[e.render.pattern_pos]);
    return VoiceContext{
        e.spectral.sine_table, e.melody.melody_wave, nullptr, nullptr, release, false, 0.0f};
}

// The lead's filter coefficients and delay taps of n samples, before its sample pass.
[[gnu::always_inline]] inline void lead_passes(LeadState& v, const VoiceContext& x, FilterRun& f,
                                               SweepRun& sw, int n) {
    filter_run(v, x.sine, v.lead_lfo_phase, v.lead_lfo_inc, v.lead_filter_env, v.lead_filter_decay,
               v.lead_damping, v.lead_active != 0, lead_angles, f, n);
    if (v.lead_delay_on != 0) {
        sweep_run(x.sine, v.lead_delay_lfo_phase, v.lead_delay_lfo_inc, v.lead_delay_depth,
                  v.lead_delay_spread, v.lead_delay_base, sw, n);
    }
}

}  // namespace tavix::lead_kernel
