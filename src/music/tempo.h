// Step lengths from the panel tempo, the per-song tempo factor and the swing.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct StepClock {
    float tempo_factor = 1.0f;
    float swing_random = 0.0f;
    float step_seconds = 0.0f;
    float steps_per_second = 0.0f;
    float step_samples_exact = 0.0f;
    int32_t step_samples = 0;
    float step_fraction = 0.0f;
    int32_t step_samples_long = 0;
    int32_t step_samples_short = 0;
};

void update_tempo(Engine& e);
void apply_swing(Engine& e);
void apply_half_swing(Engine& e);
void reroll_tempo(Engine& e);

// Step lengths from bpm alone, as at program start (no tempo factor, no swing).
void init_step_lengths(Engine& e);

}  // namespace tavix
