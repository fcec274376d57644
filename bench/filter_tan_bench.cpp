// The filters' tan four angles at a time, in the code for every processor and in the AVX2 code
// the render runs use where they can, and the run over an array that the render calls (in
// chunks and stages, in the copy for the processor), against the C library's tan one call at a
// time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "synth/filter_tan.h"

namespace {

constexpr int kAngles = 256;  // one render run's worth

std::vector<double> angles() {
    std::vector<double> x(kAngles);
    for (int k = 0; k < kAngles; ++k) x[k] = 1e-3 + k * (1.56 / kAngles);
    return x;
}

[[gnu::noinline]] void own(const double* x, double* y) {
    for (int k = 0; k < kAngles; k += tavix::lanes::kWidth) {
        tavix::lanes::store(y + k, tavix::lanes::filter_tan(tavix::lanes::load(x + k)));
    }
}

// The same built for this processor's copy as the render runs are: where it has AVX2, the
// four lanes in one register (a function with copies is called through the loader's choice, so
// it is never inlined).
#if defined(__x86_64__)
__attribute__((target_clones("default", "avx2")))
#else
[[gnu::noinline]]
#endif
void own_avx2(const double* x, double* y) {
    for (int k = 0; k < kAngles; k += tavix::lanes::kWidth) {
        tavix::lanes::store(y + k, tavix::lanes::filter_tan(tavix::lanes::load(x + k)));
    }
}

[[gnu::noinline]] void run(const double* x, double* y) {
    for (int k = 0; k < kAngles; ++k) y[k] = x[k];
    tavix::lanes::filter_tan_run(y, kAngles);
}

[[gnu::noinline]] void library(const double* x, double* y) {
    for (int k = 0; k < kAngles; ++k) y[k] = std::tan(x[k]);
}

template <void (*F)(const double*, double*)>
void BM_Tan(benchmark::State& state) {
    const std::vector<double> x = angles();
    std::vector<double> y(kAngles);
    for (auto _ : state) {
        F(x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAngles);
}

void BM_FilterTanAvx2(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    BM_Tan<own_avx2>(state);
}

BENCHMARK(BM_Tan<own>)->Name("BM_FilterTan");
BENCHMARK(BM_FilterTanAvx2);
BENCHMARK(BM_Tan<run>)->Name("BM_FilterTanRun");
BENCHMARK(BM_Tan<library>)->Name("BM_LibraryTan");

}  // namespace
