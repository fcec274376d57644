// The chord voice with its modulated delay and rhythmic gate.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct ChordVoice {
    int32_t chord_env_stage = 0;  // 4 is the release stage
    float chord_send = 0.0f;
    int32_t chord_gate_mode = 0;
    float chord_echo_send = 0.0f;
};

// The chord with its delay, gate and output.
void render_chord(Engine& e);
// Advances the chord gate at every step event.
void chord_gate_step(Engine& e);
// End-of-buffer denormal offset on the gate level.
void chord_end_buffer(Engine& e);

}  // namespace tavix
