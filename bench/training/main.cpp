// The training run of the profile-guided build (scripts/setup.sh --profile): renders a fixed
// set of songs with the instrumented engine, so that the compiler learns which way the render's
// branches go and which loops are hot. What it renders only steers the optimisation; every
// build renders the same samples.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/rng.h"
#include "engine/transport.h"

namespace {

using tavix::ControlId;

struct TrainingSong {
    uint32_t state;
    uint32_t time;
    double seconds;
    std::initializer_list<std::pair<ControlId, int32_t>> sets;
};

// The first song a listener hears, as long as the render benchmarks play it, then a few songs
// of other states and panels: busier and sparser ones, fast and slow tempos, swing.
const TrainingSong kSongs[] = {
    {tavix::kRngLoadState, 0, 600.0, {}},
    {12345, 777, 240.0, {}},
    {7, 0, 120.0, {{ControlId::vary, 100}, {ControlId::count, 100}}},
    {2024, 0, 120.0, {{ControlId::bpm, 180}, {ControlId::swing, 60}}},
    {31, 0, 120.0, {{ControlId::vary, 0}, {ControlId::count, 20}, {ControlId::bpm, 70}}},
};

}  // namespace

int main() {
    static uint8_t buffer[tavix::kBufferBytes];
    for (const TrainingSong& song : kSongs) {
        auto e = tavix::make_engine();
        e->rng_state = song.state;
        for (const auto& [id, value] : song.sets) tavix::set_control(*e, id, value);
        tavix::start_stop(*e, song.time);
        const auto buffers =
            static_cast<int64_t>(song.seconds * tavix::kSampleRate / tavix::kBufferFrames);
        for (int64_t i = 0; i < buffers; ++i) tavix::render_buffer(*e, buffer);
    }
    std::printf("trained on %zu songs\n", std::size(kSongs));
    return 0;
}
