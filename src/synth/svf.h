// The coefficients of the two-pole state-variable filters of the lead, the melody and the
// chord, found for a whole run before the filter runs.
#pragma once
#include <cmath>

namespace tavix {

// The two-pole state-variable low-pass's coefficients for the cutoff angle, and the filter
// envelope after the sample that uses them. The angle is found first and kept in g until
// svf_coefficients turns it into the coefficients.
struct FilterStep {
    double g;
    double a;
    double env;
};

[[gnu::always_inline]] inline void svf_coefficients(FilterStep& f, double R) {
    double w = f.g;
    if (w < 1e-8) w = 1e-8;
    if (w > 1.57) w = 1.57;
    const double g = std::tan(w);
    f.g = g;
    f.a = 1.0 / ((g + R) * g + 1.0);
}

// A filter envelope one sample on.
[[gnu::always_inline]] inline double decayed(double env, double decay) {
    if (env > 0.0) {
        env *= decay;
        if (env < 1e-8) env = 0.0;
    }
    return env;
}

}  // namespace tavix
