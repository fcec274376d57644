// The coefficients of the two-pole state-variable filters of the lead, the melody and the
// chord, found for a whole run before the filter runs.
#pragma once
#include <cmath>

#include "synth/filter_tan.h"
#include "synth/lanes.h"

namespace tavix {

// The two-pole state-variable low-pass's coefficients of one sample (g = tan of the cutoff
// angle, and a), and the filter envelope after the sample that uses them.
struct FilterStep {
    double g;
    double a;
    double env;
};

// A filter envelope one sample on.
[[gnu::always_inline]] inline double decayed(double env, double decay) {
    if (env > 0.0) {
        env *= decay;
        if (env < 1e-8) env = 0.0;
    }
    return env;
}

// A run's filter steps, sample k's angle and then gain in g[k], its coefficient in a[k], its LFO
// position in lfo[k] and the filter envelope before it in env[k] (after it in env[k + 1]).
// Every array has room for whole groups of lanes.
struct FilterRun {
    double g[lanes::kMaxPadded];
    double a[lanes::kMaxPadded];
    double lfo[lanes::kMaxPadded];
    double env[lanes::kMaxPadded + 1];

    FilterStep at(int k) const { return FilterStep{g[k], a[k], env[k + 1]}; }
};

// The LFO positions and filter envelopes of n samples (at least one), from LFO position `lfo`,
// which moves on by n samples, and envelope `env`. Each follows from the one before, so they
// come first; the lanes past n repeat sample n-1.
//
// While the envelope is open each value is the one before times the decay; once one falls below
// 1e-8 the envelope is shut and stays at 0, as decayed() leaves it. So the open part runs on
// the products alone and leaves its loop at the shutting sample, instead of choosing between
// the product and 0 in every sample, which would lengthen the chain from one envelope to the
// next.
[[gnu::always_inline]] inline void lfo_and_envelope(FilterRun& f, double& lfo, double lfo_inc,
                                                    double env, double decay, int n) {
    double phase = lfo;
    f.env[0] = env;
    int k = 0;
    if (env > 0.0) {
        for (; k < n; ++k) {
            f.lfo[k] = phase;
            phase += lfo_inc;
            if (phase >= 512.0) phase -= 512.0;
            const double next = env * decay;
            if (next < 1e-8) {
                env = 0.0;
                f.env[k + 1] = 0.0;
                ++k;
                break;
            }
            env = next;
            f.env[k + 1] = env;
        }
    }
    for (; k < n; ++k) {
        f.lfo[k] = phase;
        f.env[k + 1] = env;
        phase += lfo_inc;
        if (phase >= 512.0) phase -= 512.0;
    }
    lfo = phase;
    for (int k = n; k < lanes::padded(n); ++k) {
        f.lfo[k] = f.lfo[n - 1];
        f.env[k + 1] = f.env[n];
    }
}

// The coefficients of n samples from the angles in g, four samples at a time: the angle held
// to 1e-8..1.57, its tan, and the coefficient.
[[gnu::always_inline]] inline void svf_coefficients(FilterRun& f, double R, int n) {
    for (int k = n; k < lanes::padded(n); ++k) f.g[k] = 1.0;
    for (int k = 0; k < n; k += lanes::kWidth) {
        lanes::f64x4 w = lanes::load(f.g + k);
        w = w < 1e-8 ? 1e-8 : w;
        w = w > 1.57 ? 1.57 : w;
        lanes::store(f.g + k, w);
    }
    lanes::filter_tan_run(f.g, n);
    for (int k = 0; k < n; k += lanes::kWidth) {
        const lanes::f64x4 g = lanes::load(f.g + k);
        lanes::store(f.a + k, 1.0 / ((g + R) * g + 1.0));
    }
}

}  // namespace tavix
