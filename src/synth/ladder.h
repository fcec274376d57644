// The four-pole ladder low-pass shared by the bass and the arp: its state, its coefficients for a
// prewarped gain, one trapezoidal stage and one sample through the four.
#pragma once

#include "engine/constants.h"
#include "synth/lanes.h"

namespace tavix {

// A voice's ladder: the four stages' states and the coefficients in force (as a LadderRun's), which
// the voice keeps while its cutoff does not change.
struct LadderState {
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    double s4 = 0.0;
    double g = 0.0;
    double inv = 0.0;
    double k = 0.0;
    double c[5] = {};
};

// The coefficients of a run's samples, each field in an array of its own so that four samples
// are found at a time. The caller puts each sample's gain in g. One slot past the lanes,
// kBefore, can hold the coefficients in force before the run.
struct LadderRun {
    static constexpr int kBefore = lanes::kMaxPadded;
    double g[lanes::kMaxPadded + 1];
    double inv[lanes::kMaxPadded + 1];
    double k[lanes::kMaxPadded + 1];
    double c[5][lanes::kMaxPadded + 1];  // the weights of the input (c[0]) and the stages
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

// Puts the coefficients in force before a run into the run's spare slot.
inline void coefficients_before(const LadderState& s, LadderRun& l) {
    const int j = LadderRun::kBefore;
    l.g[j] = s.g;
    l.inv[j] = s.inv;
    l.k[j] = s.k;
    for (int i = 0; i < 5; ++i) l.c[i][j] = s.c[i];
}

// After a run, the state keeps the coefficients last in force, those of slot j; the spare slot
// holds what the state already has.
inline void keep_coefficients(LadderState& s, const LadderRun& l, int j) {
    if (j == LadderRun::kBefore) return;
    s.g = l.g[j];
    s.inv = l.inv[j];
    s.k = l.k[j];
    for (int i = 0; i < 5; ++i) s.c[i] = l.c[i][j];
}

// The ladder on input x with the coefficients in slot j of a run's, its resonance fed back from
// the predicted output; the first stage's state is held to +-3.
[[gnu::always_inline]] inline float ladder_sample(LadderState& s, float x, const LadderRun& l,
                                                  int j) {
    const double g = l.g[j];
    const double inv = l.inv[j];
    const double k = l.k[j];
    const float fb = static_cast<float>(s.s4 * l.c[4][j] + s.s3 * l.c[3][j] + s.s2 * l.c[2][j] +
                                        s.s1 * l.c[1][j] + static_cast<double>(x) * l.c[0][j]);
    const float u = static_cast<float>(static_cast<double>(x) - static_cast<double>(fb) * k);
    const double y1 = ladder_stage(u, s.s1, g, inv);
    if (s.s1 > 3.0) s.s1 = 3.0;
    if (s.s1 < -3.0) s.s1 = -3.0;
    const double y2 = ladder_stage(y1, s.s2, g, inv);
    const double y3 = ladder_stage(y2, s.s3, g, inv);
    ladder_stage(y3, s.s4, g, inv);
    return static_cast<float>(static_cast<double>(fb) * k + s.s4);
}

}  // namespace tavix
