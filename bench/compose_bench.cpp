// Composition cost: a new song with its section length and patterns runs inside one buffer,
// so its worst case over many states matters more than its mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "app/engine.h"
#include "arrange/section.h"
#include "arrange/song.h"

namespace {

void BM_ComposeWorstCase(benchmark::State& state) {
    auto e = tavix::make_engine();
    const int states = static_cast<int>(state.range(0));
    double worst = 0.0, total = 0.0;
    for (auto _ : state) {
        worst = 0.0;
        total = 0.0;
        for (int i = 0; i < states; ++i) {
            e->rng_state = static_cast<uint32_t>(i) * 2654435761u + 12345u;
            const auto t0 = std::chrono::steady_clock::now();
            tavix::new_song(*e);
            tavix::choose_section_bars(*e);
            tavix::generate_patterns(*e);
            const double us = std::chrono::duration<double, std::micro>(
                                  std::chrono::steady_clock::now() - t0)
                                  .count();
            worst = std::max(worst, us);
            total += us;
        }
    }
    state.counters["worst_us"] = worst;
    state.counters["mean_us"] = total / states;
}
BENCHMARK(BM_ComposeWorstCase)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
