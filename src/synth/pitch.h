// The frequency of a scale degree counted from the tonic, folded into a voice's octaves: below
// 0 the degree rises by octaves and the octave index falls (not below 0); above 9 it falls by
// octaves; 8 and 9 are the degrees 1 and 2 of the octave `high_octave`.
#pragma once
#include <cstdint>

#include "engine/engine.h"

namespace tavix {

inline double folded_degree_freq(const Engine& e, int32_t d, int32_t octave, int32_t high_octave) {
    int32_t o = octave;
    while (d < 0) {
        d += 7;
        if (o > 0) o -= 1;
    }
    while (d > 9) d -= 7;
    if (d > 7) {
        d -= 7;
        o = high_octave;
    }
    return static_cast<double>(e.scale.scale_ratios[d]) * e.tuning.octave_freqs[o];
}

}  // namespace tavix
