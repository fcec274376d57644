// Render speed with the lead (through its modulated delay) and the melody sounding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "synth/lead.h"

namespace {

void BM_RenderLeadAndMelody(benchmark::State& state) {
    auto e = tavix::make_engine();
    e->rng_state = static_cast<uint32_t>(state.range(0));
    tavix::start_stop(*e, 0);
    tavix::LeadVoice& l = e->lead;
    l.lead_delay_base = 600;
    l.lead_delay_lfo_inc = 0.005f;
    l.lead_delay_depth = 0.3f;
    l.lead_delay_feedback = 0.5f;
    l.lead_delay_on = 1;
    std::vector<uint8_t> out(tavix::kBufferBytes);
    for (auto _ : state) {
        // New notes every buffer keep both voices out of their release.
        tavix::lead_note_on(*e, 0);
        tavix::melody_note_on(*e);
        tavix::render_buffer(*e, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * tavix::kBufferFrames / tavix::kSampleRate,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderLeadAndMelody)->Arg(12345)->Unit(benchmark::kMicrosecond);

}  // namespace
