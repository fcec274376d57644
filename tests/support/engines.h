// Engines for the tests: a song's inputs applied to a fresh engine, and keys set by hand so that
// a voice's pitches can be read off directly.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/rng.h"

namespace tavix::test {

using ControlSets = std::vector<std::pair<ControlId, int32_t>>;

// A fresh engine with the random state set and the panel values applied in the order given, not
// yet started: what the commands prepare for a state and its settings.
inline std::unique_ptr<Engine> song_engine(uint32_t state = kRngLoadState,
                                           const ControlSets& sets = {}) {
    auto e = make_engine();
    e->rng_state = state;
    for (const auto& [id, value] : sets) set_control(*e, id, value);
    return e;
}

using DegreeRatios = std::array<float, 8>;

// A just-intonation major scale.
constexpr DegreeRatios kJustMajor = {1.0f, 1.125f,     1.25f,  1.3333334f,
                                     1.5f, 1.6666666f, 1.875f, 2.0f};
// Ratios 1 to 8: with round octaves every (degree, octave) pair gives its own frequency.
constexpr DegreeRatios kWholeRatios = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};

// A key set by hand: the scale's degree ratios, and octave o at lowest_hz * 2^o.
inline void set_key(Engine& e, const DegreeRatios& ratios, float lowest_hz) {
    for (int d = 0; d < 8; ++d) e.scale.scale_ratios[d] = ratios[static_cast<size_t>(d)];
    for (int o = 0; o < 9; ++o) e.tuning.octave_freqs[o] = lowest_hz * static_cast<float>(1 << o);
}

}  // namespace tavix::test
