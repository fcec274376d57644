// The four-pole ladder low-pass shared by the bass and the arp: its coefficients for a
// prewarped gain and one trapezoidal stage.
#pragma once

#include "engine/constants.h"
#include "synth/lanes.h"

namespace tavix {

struct LadderCoefficients {
    double g, inv, k;
    double c[5];  // the weights of the input (c[0]) and of the four stage states
};

// The coefficients of a run's samples, each field in an array of its own so that four samples
// are found at a time. The caller puts each sample's gain in g. One slot past the lanes,
// kBefore, can hold the coefficients in force before the run.
struct LadderRun {
    static constexpr int kBefore = lanes::kMaxPadded;
    double g[lanes::kMaxPadded + 1];
    double inv[lanes::kMaxPadded + 1];
    double k[lanes::kMaxPadded + 1];
    double c[5][lanes::kMaxPadded + 1];

    LadderCoefficients at(int i) const {
        return LadderCoefficients{
            g[i], inv[i], k[i], {c[0][i], c[1][i], c[2][i], c[3][i], c[4][i]}};
    }
};

// The coefficients of samples 0..n-1 for their gains g = tan(cutoff angle) in l.g and the
// resonance, four samples at a time. The gains past n must be set (to any finite value).
[[gnu::always_inline]] inline void ladder_coefficients_run(LadderRun& l, double resonance, int n) {
    for (int i = 0; i < n; i += lanes::kWidth) {
        const lanes::f64x4 g = lanes::load(l.g + i);
        const lanes::f64x4 k = (g * static_cast<double>(kPi) + 1.0) * resonance;
        const lanes::f64x4 p1 = 1.0 + g;
        const lanes::f64x4 p2 = p1 * p1;
        const lanes::f64x4 p3 = p2 * p1;
        const lanes::f64x4 g2 = g * g;
        const lanes::f64x4 g3 = g2 * g;
        const lanes::f64x4 g4 = g3 * g;
        const lanes::f64x4 d = p3 * p3 + g4 * k;
        lanes::store(l.inv + i, 1.0 / (1.0 + g));
        lanes::store(l.k + i, k);
        lanes::store(l.c[4] + i, p3 / d);
        lanes::store(l.c[3] + i, g * p2 / d);
        lanes::store(l.c[2] + i, g2 * p1 / d);
        lanes::store(l.c[1] + i, g3 / d);
        lanes::store(l.c[0] + i, g4 / d);
    }
}

// One trapezoidal one-pole stage; returns its output and updates its state.
inline double ladder_stage(double in, double& s, double g, double inv) {
    const double v = in - (g * in + s) * inv;
    const double y = g * v + s;
    s = 2.0 * y - s;
    return y;
}

}  // namespace tavix
