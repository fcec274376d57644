// What the voices read of the step clock in one sample, so runs of samples can carry it in an
// array.
#pragma once
#include <cstdint>

#include "engine/constants.h"

namespace tavix {

struct SampleClock {
    int32_t step_sample;
    float step_phase;
    float bar_phase;
    float section_phase;
};

// The longest run of samples the render loop hands a voice at once: a whole buffer, so that a
// run ends only at a clock check that can fire or at the buffer's end. Each run has a fixed cost
// (the voices' states copied in and out, each pass set up), which longer runs share out over
// more samples. Their scratch arrays live on the stack: the deepest run, with the loop around it,
// takes about 1.4 MB of it.
inline constexpr int kMaxRun = kBufferFrames;

}  // namespace tavix
