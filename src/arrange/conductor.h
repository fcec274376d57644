// The step conductor: which layers are heard at a step, and the notes they play.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct ConductorState {
    int32_t transition_stage = 0;
    int32_t kick_on = 0;
    int32_t snare_on = 0;
    int32_t hat_on = 0;
    int32_t clap_on = 0;
    int32_t bass_on = 0;
    int32_t lead_on = 0;
    int32_t melody_on = 0;
    int32_t arp_on = 0;
    int32_t chord_on = 0;
    int32_t lead_row = -1;
};

void trigger_step(Engine& e, int32_t accent);

enum class PitchedVoice { bass, melody, arp, chord };

// Acts on an event code of a voice's step array: 1 note, 2 glide (the bass ignores it),
// 3 release, 4 the gate cut within this step, 5 a short note (note, then the gate).
void play_event_code(Engine& e, PitchedVoice voice, int32_t code);

}  // namespace tavix
