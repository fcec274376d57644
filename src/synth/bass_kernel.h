// The bass's per-sample program, shared by the single-sample operation and the run that
// renders it together with the lead.
#pragma once
#include <cmath>

#include "engine/constants.h"
#include "synth/bass.h"
#include "synth/filter_tan.h"
#include "synth/ladder.h"

namespace tavix::bass_kernel {

// Ladder coefficients for the cutoff angles of the filter envelope, and the envelope after each
// sample that uses them. They depend on nothing the filter does, so a run computes them for
// all its samples before it filters.
struct LadderSteps {
    LadderRun l;
    double env[lanes::kMaxPadded];
};

// The steps of up to n samples while the filter envelope is open; returns how many. The
// cutoff angles come first, each envelope following from the one before; then their tan and
// the coefficients four samples at a time.
[[gnu::always_inline]] inline int ladder_run(const BassState& b, LadderSteps& steps, int n) {
    // While the envelope stays at 1e-8 or above, each value is the one before times the decay;
    // the sample that takes it below shuts it (0) and ends the open part. So the loop runs on
    // the products alone, and the chain from one envelope to the next is one multiply.
    double env = b.bass_filter_env;
    int m = 0;
    if (env > 0.0) {
        while (m < n) {
            double w = env * env * env * b.bass_env_depth + b.bass_cutoff +
                       static_cast<double>(b.bass_inc) * b.bass_keytrack;
            if (w > 1.57) w = 1.57;
            const double next = env * b.bass_filter_decay;
            steps.l.g[m] = w;
            if (!(next >= 1e-8)) {
                steps.env[m] = next < 1e-8 ? 0.0 : next;
                ++m;
                break;
            }
            env = next;
            steps.env[m] = env;
            ++m;
        }
    }
    for (int k = m; k < lanes::padded(m); ++k) steps.l.g[k] = 1.0;
    lanes::filter_tan_run(steps.l.g, m);
    ladder_coefficients_run(steps.l, b.bass_resonance, m);
    return m;
}

// Linear interpolation in the wavetable. The phase is reduced only once it exceeds 512, so it
// can be exactly 512.0: that is the start of the next period, read as position 0 (entry 513,
// which the interpolation would need there, does not exist).
inline double read_wave(const float* wave, float phase) {
    int32_t i = static_cast<int32_t>(phase);
    float t = phase - static_cast<float>(i);
    if (i >= kWaveSize) {
        i = 0;
        t = 0.0f;
    }
    return wave[i] + (static_cast<double>(wave[i + 1]) - wave[i]) * t;
}

// Sample i of a run of the bass on state `b` and wavetable `wave`. `steps` holds the run's
// coefficients, sample i's own while the filter envelope is open; slot `in_force` of them is
// the one in force (the spare slot, coefficients_before, until the run's first open sample).
[[gnu::always_inline]] inline void bass_sample(BassState& b, const float* wave,
                                               const LadderSteps& steps, int i, int& in_force,
                                               bool release_step, int32_t step_sample,
                                               double kick_env, float low_gain, float& mix_left,
                                               float& mix_right) {
    if (b.bass_active == 0) return;

    if (b.bass_filter_env > 0.0) {
        in_force = i;
        b.bass_filter_env = steps.env[i];
    }

    const float x = static_cast<float>(read_wave(wave, b.bass_phase) * b.bass_amp_comp);

    float out = ladder_sample(b.bass_ladder, x, steps.l, in_force);

    // A cut or a short note releases the note once the step has run past the cut point.
    if (release_step && step_sample > b.bass_gate_samples) {
        b.bass_env_stage = kAdrRelease;
    }

    switch (b.bass_env_stage) {
        case kAdrAttack:  // the gain 1.1 - level rises to 1 while the level falls to 0.1
            out = static_cast<float>(out * (1.1 - b.bass_env));
            b.bass_env = b.bass_env * b.bass_attack;
            if (b.bass_env < 0.1) {
                b.bass_env = 1.0;
                b.bass_env_stage = kAdrDecay;
            }
            break;
        case kAdrDecay:
        case kAdrRelease:
            out = static_cast<float>(out * b.bass_env);
            b.bass_env =
                b.bass_env * (b.bass_env_stage == kAdrDecay ? b.bass_decay : b.bass_release);
            if (b.bass_env < 1e-9) {
                b.bass_env_stage = kAdrOff;
                b.bass_env = 0.0;
                b.bass_active = 0;
            }
            break;
        default:
            out = 0.0f;
            break;
    }

    const float m = static_cast<float>(static_cast<double>(out) * (1.0 - kick_env * 0.25) *
                                       b.bass_level * low_gain);
    mix_left = mix_left + m;
    mix_right = mix_right + m;

    b.bass_phase = b.bass_phase + b.bass_inc;
    if (b.bass_phase > 512.0f) b.bass_phase = b.bass_phase - 512.0f;
}

}  // namespace tavix::bass_kernel
