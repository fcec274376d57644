// Render speed: buffers per second of render_buffer, and the realtime factor (seconds of audio
// rendered per second of CPU time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/constants.h"
#include "app/engine.h"
#include "app/transport.h"
#include "synth/render.h"

namespace {

void report(benchmark::State& state) {
    state.counters["buffers_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * tavix::kBufferFrames / tavix::kSampleRate,
        benchmark::Counter::kIsRate);
}

void BM_RenderPlaying(benchmark::State& state) {
    auto e = tavix::make_engine();
    e->rng_state = static_cast<uint32_t>(state.range(0));
    tavix::start_stop(*e, 0);
    std::vector<uint8_t> out(tavix::kBufferBytes);
    for (auto _ : state) {
        tavix::render_buffer(*e, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}
BENCHMARK(BM_RenderPlaying)->Arg(1)->Arg(4294965948u)->Unit(benchmark::kMicrosecond);

void BM_RenderStopped(benchmark::State& state) {
    auto e = tavix::make_engine();
    std::vector<uint8_t> out(tavix::kBufferBytes);
    for (auto _ : state) {
        tavix::render_buffer(*e, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}
BENCHMARK(BM_RenderStopped)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
