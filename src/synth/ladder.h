// The four-pole ladder low-pass shared by the bass and the arp: its coefficients for a
// prewarped gain and one trapezoidal stage.
#pragma once

#include "app/constants.h"

namespace tavix {

struct LadderCoefficients {
    double g, inv, k;
    double c[5];  // the weights of the input (c[0]) and of the four stage states
};

// The coefficients for gain g = tan(cutoff angle) and the resonance.
[[gnu::always_inline]] inline LadderCoefficients ladder_coefficients_for(double g,
                                                                         double resonance) {
    const double k = (g * static_cast<double>(kPi) + 1.0) * resonance;
    const double p1 = 1.0 + g;
    const double p2 = p1 * p1;
    const double p3 = p2 * p1;
    const double g2 = g * g;
    const double g3 = g2 * g;
    const double g4 = g3 * g;
    const double d = p3 * p3 + g4 * k;
    LadderCoefficients l;
    l.g = g;
    l.inv = 1.0 / (1.0 + g);
    l.k = k;
    l.c[4] = p3 / d;
    l.c[3] = g * p2 / d;
    l.c[2] = g2 * p1 / d;
    l.c[1] = g3 / d;
    l.c[0] = g4 / d;
    return l;
}

// One trapezoidal one-pole stage; returns its output and updates its state.
inline double ladder_stage(double in, double& s, double g, double inv) {
    const double v = in - (g * in + s) * inv;
    const double y = g * v + s;
    s = 2.0 * y - s;
    return y;
}

}  // namespace tavix
