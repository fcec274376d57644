// What the voices read of the step clock in one sample, so runs of samples can carry it in an
// array.
#pragma once
#include <cstdint>

namespace tavix {

struct SampleClock {
    int32_t step_sample;
    float step_phase;
    float bar_phase;
    float section_phase;
};

// The longest run of samples the render loop hands a voice at once.
inline constexpr int kMaxRun = 256;

}  // namespace tavix
