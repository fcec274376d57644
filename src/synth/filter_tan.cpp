#include "synth/filter_tan.h"

#include <algorithm>

#include "engine/clones.h"

namespace tavix::lanes {

namespace {

// A run goes through its angles in chunks of 64, each in three stages, a loop over the chunk's
// groups of four: the start, the quotient and the result. One group's tan is a chain of about
// 110 cycles and some 90 instructions, and the processor's window holds only two or three groups
// of that program, so in a single loop the groups barely overlap. A stage is a part of the chain
// a few dozen instructions long, so the window holds many groups of it. The chunk keeps the
// stages' scratch small (4 KB), so that it does not push the render's own data out of the
// first-level cache (256 angles at a time, 16 KB, were slower). Each lane's operations and
// their order are those of tan_from.
constexpr int kChunk = 64;
constexpr int kGroups = kChunk / kWidth;

struct Stages {
    int groups = 0;
    bool inside = true;  // every lane of the chunk is within the range
    f64x4 r[kGroups], t_hi[kGroups], t_lo[kGroups];
    tan_detail::TanQuotient<f64x4> q[kGroups];
};

// The lanes' reduced angles and table entries.
[[gnu::always_inline]] inline void start_stage(const double* g, int n, Stages& s) {
    s.groups = (n + kWidth - 1) / kWidth;
    i64x4 inside = i64x4{} - 1;
    for (int j = 0; j < s.groups; ++j) {
        const tan_lanes::Start a = tan_lanes::start(load(g + j * kWidth));
        inside &= a.inside;
        s.r[j] = a.r;
        s.t_hi[j] = a.t_hi;
        s.t_lo[j] = a.t_lo;
    }
    s.inside = all_set(inside);
}

// The library's tan in the lanes of group j outside the range, if the chunk has any.
[[gnu::always_inline]] inline f64x4 finished(const double* g, const Stages& s, int j, f64x4 out) {
    if (s.inside) return out;
    const f64x4 x = load(g + j * kWidth);
    return tan_lanes::finish(x, tan_lanes::inside(x), out);
}

// The two stages after the start: the quotient, and then the result written over the angles.
[[gnu::always_inline]] inline void chunk(double* g, int n) {
    using namespace tan_detail;
    Stages s;
    start_stage(g, n, s);
    for (int j = 0; j < s.groups; ++j) {
        const f64x4 p = s.t_hi[j] * s.r[j];
        s.q[j] = tan_quotient(s.r[j], s.t_hi[j], s.t_lo[j], p, product_error(s.t_hi[j], s.r[j], p));
    }
    for (int j = 0; j < s.groups; ++j) {
        const TanQuotient<f64x4>& q = s.q[j];
        const f64x4 m = q.q1 * q.d_hi;
        store(g + j * kWidth, finished(g, s, j, tan_result(q, m, product_error(q.q1, q.d_hi, m))));
    }
}

}  // namespace

TAVIX_RENDER_RUN void filter_tan_run(double* g, int n) {
    for (int k = 0; k < n; k += kChunk) chunk(g + k, std::min(kChunk, n - k));
}

}  // namespace tavix::lanes
