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

    // Modulated stereo delay, designed with the song.
    uint16_t chord_delay_base = 0;      // centre delay in samples
    float chord_delay_lfo_inc = 0.0f;   // LFO speed in sine-table positions per sample
    float chord_delay_depth = 0.0f;     // modulation depth, octaves of delay-time change
    float chord_delay_feedback = 0.0f;  // -0.9 .. 0.9
    int32_t chord_delay_spread = 0;     // right-channel LFO offset; 0: inverse modulation
    int32_t chord_delay_on = 0;
};

// The chord with its delay, gate and output.
void render_chord(Engine& e);
// Advances the chord gate at every step event.
void chord_gate_step(Engine& e);
// End-of-buffer denormal offset on the gate level.
void chord_end_buffer(Engine& e);

}  // namespace tavix
