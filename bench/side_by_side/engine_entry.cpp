// The engine of one build as a shared object for scripts/compare-builds.sh: one engine,
// started on a given state and rendered a buffer at a time.
#include <cstdint>
#include <memory>
#include "arrange/play.h"
#include "engine/engine.h"
#include "engine/transport.h"
using namespace tavix;
static std::unique_ptr<Engine> g;
static uint8_t buf[kBufferBytes];
extern "C" void ab_start(uint32_t state) {
    g = make_engine();
    g->rng_state = state;
    start_stop(*g, 0);
}
extern "C" uint32_t ab_buffer() {
    render_buffer(*g, buf);
    uint32_t h = 0;
    for (int i = 0; i < kBufferBytes; i += 64) h = h * 31 + buf[i];
    return h;
}
