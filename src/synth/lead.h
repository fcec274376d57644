// The lead and melody voices: wavetables through state-variable filters.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct LeadVoice {
    int32_t lead_env_stage = 0;  // 4 is the release stage
    float lead_echo_send = 0.0f;

    // Modulated stereo delay, designed with the song.
    uint16_t lead_delay_base = 0;      // centre delay in samples
    float lead_delay_lfo_inc = 0.0f;   // LFO speed in sine-table positions per sample
    float lead_delay_depth = 0.0f;     // modulation depth, octaves of delay-time change
    float lead_delay_feedback = 0.0f;  // -0.9 .. 0.9
    int32_t lead_delay_spread = 0;     // right-channel LFO offset; 0: inverse modulation
    int32_t lead_delay_on = 0;
};
struct MelodyVoice {
    int32_t melody_env_stage = 0;  // 4 is the release stage
};

// The lead with its modulated delay and reverb send, then the melody.
void render_lead(Engine& e);
void render_melody(Engine& e);

}  // namespace tavix
