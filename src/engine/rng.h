// The one random source: a 32-bit linear congruential generator. Every musical decision draws
// from it in program order, so the order and number of draws is part of the music.
#pragma once
#include <cstdint>

namespace tavix {

inline constexpr uint32_t kRngLoadState = 4294965948u;

// One step of the generator: state * 196314165 + 907633515 modulo 2^32.
constexpr uint32_t rng_step(uint32_t state) { return state * 196314165u + 907633515u; }

// state * 2.3283e-10 (the float nearest that decimal), range 0 .. 0.9999973. The product is
// formed in double from the exact unsigned value and rounded once.
inline float rng_unit(uint32_t state) {
    return static_cast<float>(static_cast<double>(state) * static_cast<double>(2.3283e-10f));
}

// state * 2^-31 - 1, range -1 .. just below 1 (exact in double).
inline double rng_signed_unit(uint32_t state) {
    return static_cast<double>(state) * (1.0 / 2147483648.0) - 1.0;
}

// A private copy of the generator, used by the pattern generators that run from a seed.
struct Rng {
    uint32_t state;
    uint32_t next() { return state = rng_step(state); }
    float unit() const { return rng_unit(state); }
    double signed_unit() const { return rng_signed_unit(state); }
};

}  // namespace tavix
