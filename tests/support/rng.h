// Helpers for tests that follow the random source: stepping it backwards and counting draws.
#pragma once
#include <cstdint>

#include "engine/rng.h"

namespace tavix::test {

// The multiplicative inverse of the generator's factor modulo 2^32.
constexpr uint32_t rng_factor_inverse() {
    uint32_t a = 196314165u;
    uint32_t inv = a;
    for (int i = 0; i < 5; ++i) inv *= 2u - a * inv;
    return inv;
}

// The state before `state`.
constexpr uint32_t rng_back(uint32_t state, int steps = 1) {
    for (int i = 0; i < steps; ++i) state = (state - 907633515u) * rng_factor_inverse();
    return state;
}

constexpr uint32_t rng_ahead(uint32_t state, int steps) {
    for (int i = 0; i < steps; ++i) state = rng_step(state);
    return state;
}

// Number of generator steps from `from` to `to`, or -1 beyond `limit`.
inline int draws_between(uint32_t from, uint32_t to, int limit = 100000) {
    for (int n = 0; n <= limit; ++n) {
        if (from == to) return n;
        from = rng_step(from);
    }
    return -1;
}

}  // namespace tavix::test
