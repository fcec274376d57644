// Meter: bar length, beat groups and the accent class of every step.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct Meter {
    int32_t bar_steps = 0;
    float bar_steps_inverse = 0.0f;
    int32_t pattern_steps = 0;
    int32_t step_accents[32] = {};
    int32_t group_lengths[32] = {};
    int32_t group_count = 0;
    int32_t group_starts[32] = {};
    int32_t bar_template = 0;
};

void draw_meter(Engine& e);

}  // namespace tavix
