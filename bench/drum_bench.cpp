// Drum costs: the six drum designs of a new song together, and the render loop with every
// drum sounding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "arrange/play.h"
#include "design/drum_design.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "synth/drums.h"

namespace {

void design_drums(tavix::Engine& e) {
    tavix::design_snare(e);
    tavix::design_hat(e);
    tavix::design_kick(e);
    tavix::design_tom(e);
    tavix::design_perc(e);
    tavix::design_clap(e);
}

void BM_DrumDesigns(benchmark::State& state) {
    auto e = tavix::make_engine();
    e->rng_state = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        design_drums(*e);
        benchmark::DoNotOptimize(e->clap.clap_left[0]);
    }
}
BENCHMARK(BM_DrumDesigns)->Arg(1)->Arg(4294965948u)->Unit(benchmark::kMillisecond);

// Every drum restarted at the start of each buffer, so all of them sound throughout.
void BM_RenderAllDrums(benchmark::State& state) {
    auto e = tavix::make_engine();
    e->rng_state = 4294965948u;
    design_drums(*e);
    std::vector<uint8_t> out(tavix::kBufferBytes);
    for (auto _ : state) {
        tavix::kick_trigger(*e);
        tavix::snare_trigger(*e, 2);
        tavix::hat_trigger(*e, 2);
        tavix::clap_trigger(*e, 1);
        tavix::perc_trigger(*e, 3);
        tavix::tom_trigger(*e);
        tavix::render_buffer(*e, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * tavix::kBufferFrames / tavix::kSampleRate,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderAllDrums)->Unit(benchmark::kMicrosecond);

}  // namespace
