// Render speed with the arp and the chord (with its modulated delay and gate) sounding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "synth/arp.h"
#include "synth/chord.h"

namespace {

void BM_RenderArpAndChordSounding(benchmark::State& state) {
    auto e = tavix::make_engine();
    e->rng_state = static_cast<uint32_t>(state.range(0));
    tavix::start_stop(*e, 0);
    tavix::ChordVoice& c = e->chord;
    c.chord_delay_base = 600;
    c.chord_delay_depth = 0.3f;
    c.chord_delay_feedback = 0.5f;
    c.chord_delay_lfo_inc = 0.003f;
    c.chord_delay_on = 1;
    std::vector<uint8_t> out(tavix::kBufferBytes);
    int32_t buffer = 0;
    for (auto _ : state) {
        // Keep both voices in their attack and decay, and the arp filter in motion.
        e->arp.arp_filter_mode = buffer % 34;
        tavix::arp_note_on(*e);
        tavix::chord_note_on(*e);
        tavix::render_buffer(*e, out.data());
        benchmark::DoNotOptimize(out.data());
        ++buffer;
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * tavix::kBufferFrames / tavix::kSampleRate,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderArpAndChordSounding)->Arg(1)->Arg(4294965948u)->Unit(benchmark::kMicrosecond);

}  // namespace
