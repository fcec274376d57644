// The lead and melody voices: wavetables through state-variable filters.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct LeadVoice {
    int32_t lead_env_stage = 0;  // 4 is the release stage
    float lead_echo_send = 0.0f;
};
struct MelodyVoice {
    int32_t melody_env_stage = 0;  // 4 is the release stage
};

// The lead with its modulated delay and reverb send, then the melody.
void render_lead(Engine& e);
void render_melody(Engine& e);

}  // namespace tavix
