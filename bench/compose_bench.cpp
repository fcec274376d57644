// Composition cost: a new song with its section length and patterns runs inside one buffer,
// so its worst case over many states matters more than its mean.
//
// On a shared machine a single timing can be hit by another process, so BM_ComposeWorstCase
// composes every song three times from the same engine contents, the repeats a hundred songs
// apart, and reports besides the raw worst the worst over states of the fastest of the three
// (the song's own cost).
//
// Instruction counts, free of timing noise, come from callgrind on BM_ComposeSongs with one
// dump per song: scripts/compose_instructions.sh prints the mean and the worst song.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "arrange/section.h"
#include "arrange/song.h"
#include "engine/engine.h"

namespace {

using tavix::Engine;

uint32_t bench_state(int64_t i) { return static_cast<uint32_t>(i) * 2654435761u + 12345u; }

// What the conductor does at a song change.
[[gnu::noinline]] void compose(Engine& e) {
    tavix::new_song(e);
    tavix::choose_section_bars(e);
    tavix::generate_patterns(e);
}

// The same, under its own name for callgrind's toggle.
[[gnu::noinline]] void compose_measured(Engine& e) { compose(e); }

// Copies every record composition reads or writes: the whole engine except the reverb's and
// the delays' lines (almost all of its 5 MB), which no design touches. A song composed after a
// restore is the song composed from the saved engine (the clap may keep bins of the clap
// before it, so the preconditions are more than the random state).
static_assert(std::is_trivially_copyable_v<Engine>);
void restore(Engine& to, const Engine& from) {
    auto copy = [&](const void* first, const void* last) {
        const auto* f = static_cast<const unsigned char*>(first);
        const auto* l = static_cast<const unsigned char*>(last);
        const auto* base = reinterpret_cast<const unsigned char*>(&from);
        std::memcpy(reinterpret_cast<unsigned char*>(&to) + (f - base), f,
                    static_cast<size_t>(l - f));
    };
    copy(&from, from.reverb.reverb_tap_line);
    copy(&from.echoes, &from.delays);
    copy(&from.song_code, &from + 1);
}

double time_compose_us(Engine& e) {
    const auto t0 = std::chrono::steady_clock::now();
    compose(e);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ComposeWorstCase(benchmark::State& state) {
    const int64_t states = state.range(0);
    constexpr int kRepeats = 3;
    constexpr int64_t kBlock = 100;
    auto e = tavix::make_engine();
    auto saved = tavix::make_engine();
    std::vector<double> fastest(static_cast<size_t>(kBlock));
    std::vector<uint32_t> end_state(static_cast<size_t>(kBlock));
    double worst = 0.0, total = 0.0, worst_min = 0.0, total_min = 0.0;
    int64_t worst_min_state = 0;
    for (auto _ : state) {
        worst = total = worst_min = total_min = 0.0;
        // Each block of states is composed in turn three times from the same start, so the
        // repeats of one song lie a block apart in time.
        for (int64_t first = 0; first < states; first += kBlock) {
            const int64_t count = std::min(kBlock, states - first);
            restore(*saved, *e);
            for (int rep = 0; rep < kRepeats; ++rep) {
                if (rep > 0) restore(*e, *saved);
                for (int64_t j = 0; j < count; ++j) {
                    e->rng_state = bench_state(first + j);
                    const double us = time_compose_us(*e);
                    const auto k = static_cast<size_t>(j);
                    if (rep == 0) {
                        worst = std::max(worst, us);
                        total += us;
                        fastest[k] = us;
                        end_state[k] = e->rng_state;
                    } else {
                        fastest[k] = std::min(fastest[k], us);
                        if (e->rng_state != end_state[k]) {
                            state.SkipWithError("a repeat composed a different song");
                            return;
                        }
                    }
                }
            }
            for (int64_t j = 0; j < count; ++j) {
                const double us = fastest[static_cast<size_t>(j)];
                if (us > worst_min) {
                    worst_min = us;
                    worst_min_state = first + j;
                }
                total_min += us;
            }
        }
    }
    state.counters["mean_us"] = total / states;
    state.counters["worst_us"] = worst;
    state.counters["mean_min3_us"] = total_min / states;
    state.counters["worst_min3_us"] = worst_min;
    state.counters["worst_min3_state"] = static_cast<double>(worst_min_state);
}
BENCHMARK(BM_ComposeWorstCase)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Songs of states first..first+count-1 composed in turn, the first after the song of the
// state before it; each goes through compose_measured.
void BM_ComposeSongs(benchmark::State& state) {
    const int64_t first = state.range(0);
    const int64_t count = state.range(1);
    auto e = tavix::make_engine();
    for (auto _ : state) {
        if (first > 0) {
            e->rng_state = bench_state(first - 1);
            compose(*e);
        }
        for (int64_t i = first; i < first + count; ++i) {
            e->rng_state = bench_state(i);
            compose_measured(*e);
        }
    }
    state.counters["songs"] = static_cast<double>(count);
}
BENCHMARK(BM_ComposeSongs)->Args({0, 1000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
