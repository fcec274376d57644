#include "synth/filter_tan.h"

#include <immintrin.h>

namespace tavix::lanes {

namespace {

void run_plain(double* g, int n) {
    for (int k = 0; k < n; k += kWidth) store(g + k, filter_tan(load(g + k)));
}

#if defined(TAVIX_RENDER_CLONES)
// a * b - p for the product p = a * b, rounded once by a fused multiply-subtract, which is
// exact: the error of a double product is itself a double.
__attribute__((target("avx2,fma"), always_inline)) inline f64x4 fused_error(f64x4 a, f64x4 b,
                                                                            f64x4 p) {
    return reinterpret_cast<f64x4>(_mm256_fmsub_pd(
        reinterpret_cast<__m256d>(a), reinterpret_cast<__m256d>(b), reinterpret_cast<__m256d>(p)));
}

// run_plain's operations, with the products' errors found by fused_error.
__attribute__((target("avx2,fma"))) void run_fused(double* g, int n) {
    for (int k = 0; k < n; k += kWidth) {
        const f64x4 x = load(g + k);
        const tan_lanes::Start a = tan_lanes::start(x);
        const f64x4 p = a.t_hi * a.r;
        const tan_detail::TanQuotient<f64x4> q =
            tan_detail::tan_quotient(a.r, a.t_hi, a.t_lo, p, fused_error(a.t_hi, a.r, p));
        const f64x4 m = q.q1 * q.d_hi;
        const f64x4 out = tan_detail::tan_result(q, m, fused_error(q.q1, q.d_hi, m));
        store(g + k, tan_lanes::finish(x, a, out));
    }
}
#endif

}  // namespace

void filter_tan_run(double* g, int n) {
#if defined(TAVIX_RENDER_CLONES)
    // The build with a second copy of the render runs has this one too.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        run_fused(g, n);
        return;
    }
#endif
    run_plain(g, n);
}

}  // namespace tavix::lanes
