// The render path must never allocate: a counting global operator new watches render_buffer
// over several songs, with composition, variations and section changes inside it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/transport.h"

// These replace the global allocation functions, so free() matches malloc() here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tavix {
namespace {

TEST(NoAllocation, RenderingSongsAllocatesNothing) {
    auto e = make_engine();
    set_control(*e, ControlId::bpm, 999);  // many sections and songs in a short time
    set_control(*e, ControlId::count, 100);
    set_control(*e, ControlId::vary, 100);
    e->rng_state = 31337u;
    std::vector<uint8_t> out(kBufferBytes);
    const uint32_t songs_before = e->song_count;
    counting = true;
    start_stop(*e, 5);
    for (int b = 0; b < 2000; ++b) render_buffer(*e, out.data());
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(e->song_count, songs_before + 1);
}

}  // namespace
}  // namespace tavix
