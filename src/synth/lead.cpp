#include "synth/lead.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"
#include "engine/engine.h"
#include "synth/arp_kernel.h"
#include "synth/bass_kernel.h"
#include "synth/pitch.h"
#include "synth/pow2.h"
#include "engine/clones.h"
#include "synth/svf.h"
#include "synth/wavetable.h"

namespace tavix {

namespace {

int32_t lead_degree_at(const Engine& e, int32_t step) {
    const int32_t row = e.conductor.lead_row;
    if (row < 0 || row > 3 || step < 0 || step >= 40) return 0;
    return e.patterns.lead_degrees[row][step];
}

int32_t chord_root(const Engine& e) {
    return e.patterns.chord_rows[e.render.current_chord][e.render.pattern_pos];
}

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

// The amplitude envelope shared by both voices. Returns the gain of this sample and moves the
// stage on; `active` is cleared when the release has died away.
struct Envelope {
    int32_t& stage;
    double& level;
    double& gain;
    int32_t& active;
    double attack, decay, sustain, release, voice_level;

    void step() {
        gain = 0.0;
        switch (stage) {
            case kAdsrAttack:
                gain = (1.1 - level) * voice_level;
                level *= attack;
                if (level < 0.1) {
                    level = 1.0;
                    stage = kAdsrDecay;
                }
                break;
            case kAdsrDecay:
                gain = level * voice_level;
                level *= decay;
                if (level < sustain) {
                    level = sustain;
                    stage = kAdsrSustain;
                }
                break;
            case kAdsrSustain:
                gain = sustain * voice_level;
                break;
            case kAdsrRelease:
                gain = level * voice_level;
                level *= release;
                if (level < 1e-9) {
                    stage = kAdsrOff;
                    level = 0.0;
                    active = 0;
                }
                break;
            default:
                break;
        }
    }
};

// A note starts the attack from the current level, so the gain carries on without a jump.
void restart_envelope(int32_t& stage, double& level) {
    if (stage != kAdsrAttack) level = 1.1 - level;
    stage = kAdsrAttack;
}

void advance_lfo(double& phase, double inc) {
    phase += inc;
    if (phase >= 512.0) phase -= 512.0;
}

void advance_wave(float& phase, float inc) {
    phase = phase + inc;
    while (phase > 512.0f) phase = phase - 512.0f;
}

}  // namespace

double lead_degree_freq(const Engine& e, int32_t d) { return folded_degree_freq(e, d, 3, 4); }

void lead_note_on(Engine& e, int32_t step) {
    LeadVoice& v = e.lead;
    const double f = lead_degree_freq(e, chord_root(e) + lead_degree_at(e, step));
    v.lead_active = 1;
    v.lead_note_freq = f;
    v.lead_inc = static_cast<float>(f * kWaveIncPerHz);
    if (v.lead_env < 0.04) v.lead_phase = 0.0f;
    v.lead_filter_env = 1.0;
    restart_envelope(v.lead_env_stage, v.lead_env);
}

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
    restart_envelope(v.melody_env_stage, v.melody_env);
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

namespace {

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
        Envelope env{v.lead_env_stage, v.lead_env,     v.lead_env_gain,
                     v.lead_active,    v.lead_attack,  v.lead_decay,
                     v.lead_sustain,   v.lead_release, v.lead_level};
        env.step();
        dry = static_cast<float>(low * v.lead_env_gain);
        mix_left = mix_left + dry;
        mix_right = mix_right + dry;
    }
    return dry;
}

ModulatedDelay lead_delay(LeadState& v, const VoiceContext& x) {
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
    Envelope env{v.melody_env_stage, v.melody_env,     v.melody_env_gain,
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

VoiceContext lead_context(Engine& e, bool guard) {
    const int32_t row = e.conductor.lead_row;
    const bool release =
        row >= 0 && row <= 3 && cuts_at_gate(e.patterns.lead_steps[row][e.render.pattern_pos]);
    return VoiceContext{e.spectral.sine_table,     e.lead.lead_wave, e.delays.lead_delay_left,
                        e.delays.lead_delay_right, release,          guard,
                        e.render.denormal_offset};
}

VoiceContext melody_context(Engine& e) {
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

}  // namespace

void render_lead(Engine& e) {
    RenderState& r = e.render;
    LeadVoice& v = e.lead;
    const VoiceContext x = lead_context(e, false);
    FilterRun f;
    SweepRun sw;
    lead_passes(v, x, f, sw, 1);
    const double in = v.lead_active != 0 ? wave_input(x.wave, v.lead_phase, v.lead_inc) : 0.0;
    const float dry = lead_dry(v, x, r.step_sample, f, 0, in, r.mix_left, r.mix_right);
    lead_tail(v, x, r.delay_write_pos, sw, 0, dry, r.mix_left, r.mix_right, r.reverb_send);
}

TAVIX_RENDER_RUN void render_voices_run(Engine& e, const uint16_t* write_pos,
                                        const SampleClock* clock, const double* kick_env,
                                        const float* low_gain, float* mix_left, float* mix_right,
                                        float* send, float* out_left, float* out_right,
                                        MelodyDryRun& melody, ArpDryRun& arp, int n) {
    // The states are worked on in copies, which the delay line writes cannot alias.
    BassState b = e.bass;
    const bool bass_on = b.bass_active != 0;  // it stays off until a note starts
    const bool bass_release =
        cuts_at_gate(pattern_get(e.patterns.bass_steps, e.render.pattern_pos));
    bass_kernel::LadderSteps steps;
    const float* bass_wave = e.bass.bass_wave;
    int bass_in_force = LadderRun::kBefore;
    if (bass_on) {
        bass_kernel::ladder_run(b, steps, n);
        coefficients_before(b.bass_ladder, steps.l);
    }

    // A silent voice's LFO, and the lead delay's, move on within the sample pass, where each
    // position's wait for the one before overlaps the voices' work.
    const VoiceContext x = lead_context(e, true);
    LeadState v = e.lead;
    const bool lead_on = v.lead_active != 0;  // it stays off until a note starts
    FilterRun f;
    if (lead_on) {
        filter_run(v, x.sine, v.lead_lfo_phase, v.lead_lfo_inc, v.lead_filter_env,
                   v.lead_filter_decay, v.lead_damping, true, lead_angles, f, n);
    }
    const bool sweep = v.lead_delay_on != 0;
    float sweep_pos[lanes::kMaxPadded];
    const VoiceContext mx = melody_context(e);
    MelodyState m = e.melody;
    const bool melody_on = m.melody_active != 0;
    FilterRun mf;
    if (melody_on) {
        filter_run(m, mx.sine, m.melody_lfo_phase, m.melody_lfo_inc, m.melody_filter_env,
                   m.melody_filter_decay, m.melody_damping, true, melody_angles, mf, n);
    }
    melody.sounding = 0;
    arp_kernel::VoicePass arp_voice(e, clock, arp, n);

    float dry[lanes::kMaxPadded];
    for (int k = 0; k < n; ++k) {
        if (!lead_on) advance_lfo(v.lead_lfo_phase, v.lead_lfo_inc);
        if (!melody_on) advance_lfo(m.melody_lfo_phase, m.melody_lfo_inc);
        if (sweep) {
            sweep_pos[k] = v.lead_delay_lfo_phase;
            v.lead_delay_lfo_phase = sweep_advanced(v.lead_delay_lfo_phase, v.lead_delay_lfo_inc);
        }
        if (bass_on) {
            bass_kernel::bass_sample(b, bass_wave, steps, k, bass_in_force, bass_release,
                                     clock[k].step_sample, kick_env[k], low_gain[k], mix_left[k],
                                     mix_right[k]);
        }
        const double in =
            v.lead_active != 0 ? wave_input(x.wave, v.lead_phase, v.lead_inc) : 0.0;
        dry[k] = lead_dry(v, x, clock[k].step_sample, f, k, in, mix_left[k], mix_right[k]);
    }
    // The melody and the arp, whose outputs join the mix after the lead's echo.
    for (int k = 0; k < n; ++k) {
        if (m.melody_active != 0) {
            const double in = wave_input(mx.wave, m.melody_phase, m.melody_inc);
            melody.y[k] = melody_dry(m, mx, clock[k].step_sample, mf, k, in);
            melody.sounding = k + 1;
        }
        arp_voice.sample(clock[k], k);
    }
    static_cast<MelodyState&>(e.melody) = m;
    arp_voice.finish(e);
    SweepRun sw;
    if (sweep) {
        sweep_taps(x.sine, sweep_pos, v.lead_delay_depth, v.lead_delay_spread, v.lead_delay_base,
                   sw, n);
    }
    // The delay reads only what the voice left in `dry`, so it follows in a pass of its own.
    delay_pass(
        v.lead_delay_on != 0, write_pos, sw, n,
        [&](int k) {
            lead_tail4(v, x, write_pos[k], sw, k, dry, mix_left, mix_right, send, out_left,
                       out_right);
        },
        [&](int k) {
            lead_tail(v, x, write_pos[k], sw, k, dry[k], mix_left[k], mix_right[k], send[k]);
            out_left[k] = v.lead_out_left;
            out_right[k] = v.lead_out_right;
        });
    v.lead_out_left = out_left[n - 1];
    v.lead_out_right = out_right[n - 1];
    if (bass_on) keep_coefficients(b.bass_ladder, steps.l, bass_in_force);
    static_cast<BassState&>(e.bass) = b;
    static_cast<LeadState&>(e.lead) = v;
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
