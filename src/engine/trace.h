// A fixed-capacity record of rng_state after named composing operations. The composing code
// appends to it only while tracing is on; it never allocates, so it may run on the render path.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavix {

struct Checkpoint {
    const char* name;  // a string literal
    uint32_t state;
};

struct Trace {
    static constexpr size_t kCapacity = 512;
    bool enabled = false;
    size_t count = 0;
    size_t dropped = 0;
    Checkpoint entries[kCapacity];
};

}  // namespace tavix
