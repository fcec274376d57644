// Render speed: buffers per second of render_buffer, and the realtime factor (seconds of audio
// rendered per second of CPU time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "synth/bass.h"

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

// Ten minutes of the default song from its start (about six songs, every voice and section
// kind), through the segmented loop (arg 1) or the plain sample-by-sample program (arg 0), so
// one run shows what the segments gain on the same machine at the same time.
void BM_RenderTenMinutes(benchmark::State& state) {
    const bool segmented = state.range(0) != 0;
    std::vector<uint8_t> out(tavix::kBufferBytes);
    const int buffers = 600 * tavix::kSampleRate / tavix::kBufferFrames;
    for (auto _ : state) {
        state.PauseTiming();
        auto e = tavix::make_engine();
        tavix::start_stop(*e, 0);
        state.ResumeTiming();
        for (int b = 0; b < buffers; ++b) {
            if (segmented) {
                tavix::render_buffer(*e, out.data());
            } else {
                tavix::render_buffer_sample_by_sample(*e, out.data());
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * buffers * tavix::kBufferFrames /
            tavix::kSampleRate,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderTenMinutes)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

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

// The bass restarted before every buffer (a little more often than once a step at 99 bpm),
// every step cut at its gate, and the reverb's tap line full of noise. The conductor plays
// nothing yet, so the benchmark starts the notes itself.
void BM_RenderBassAndReverb(benchmark::State& state) {
    auto e = tavix::make_engine();
    e->rng_state = static_cast<uint32_t>(state.range(0));
    tavix::start_stop(*e, 0);
    for (auto& v : e->patterns.bass_steps) v = 5;
    uint32_t noise = 1;
    for (float& v : e->reverb.reverb_tap_line)
        v = static_cast<float>(tavix::rng_signed_unit(noise = tavix::rng_step(noise)) * 0.1);
    std::vector<uint8_t> out(tavix::kBufferBytes);
    for (auto _ : state) {
        tavix::bass_note_on(*e);
        tavix::bass_set_gate(*e);
        tavix::render_buffer(*e, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    report(state);
}
BENCHMARK(BM_RenderBassAndReverb)->Arg(1)->Arg(4294965948u)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
