// The bass voice: wavetable oscillator through a ladder filter.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct BassVoice {
    int32_t bass_env_stage = 0;  // 3 is the release stage
};

void render_bass(Engine& e);

}  // namespace tavix
