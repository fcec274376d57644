// A stereo delay whose delay time is swept by a sine LFO (flanger, chorus or doubling echo),
// with feedback. Used by the lead and the chord, each with its own lines and settings.
#pragma once
#include <cstdint>

namespace tavix {

struct ModulatedDelay {
    float* left;  // 65536-slot lines addressed by the shared write position
    float* right;
    float* lfo_phase;  // LFO position in the sine table, 0..512
    float lfo_inc;
    float depth;    // octaves of delay-time change
    uint16_t base;  // centre delay in samples
    float feedback;
    int32_t spread;  // LFO offset of the right channel, or 0 for the inverse sweep
};

struct StereoSample {
    float left;
    float right;
};

// Reads both lines at their swept delays, advances the LFO and writes input plus feedback at
// the write position `w`. The delay is read before the slot is written, so it is at least one
// sample.
StereoSample modulated_delay(const float* sine_table, uint16_t w, const ModulatedDelay& d,
                             float input);

}  // namespace tavix
