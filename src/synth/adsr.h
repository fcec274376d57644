// The amplitude envelope of the lead, the melody and the chord.
#pragma once
#include <cstdint>

#include "synth/envelope_stage.h"

namespace tavix {

// One sample of the envelope: its gain for this sample, and the stage moved on; `active` is
// cleared when the release has died away.
struct AdsrEnvelope {
    int32_t& stage;
    double& level;
    double& gain;
    int32_t& active;
    double attack, decay, sustain, release, voice_level;

    [[gnu::always_inline]] void step() {
        gain = 0.0;
        switch (stage) {
            case kAdsrAttack:
                gain = (1.1 - level) * voice_level;
                level *= attack;
                if (level < 0.1) {
                    level = 1.0;
                    stage = kAdsrDecay;
                }
                break;
            case kAdsrDecay:
                gain = level * voice_level;
                level *= decay;
                if (level < sustain) {
                    level = sustain;
                    stage = kAdsrSustain;
                }
                break;
            case kAdsrSustain:
                gain = sustain * voice_level;
                break;
            case kAdsrRelease:
                gain = level * voice_level;
                level *= release;
                if (level < 1e-9) {
                    stage = kAdsrOff;
                    level = 0.0;
                    active = 0;
                }
                break;
            default:
                break;
        }
    }
};

// A note starts the attack from the current level, so the gain carries on without a jump.
inline void restart_adsr(int32_t& stage, double& level) {
    if (stage != kAdsrAttack) level = 1.1 - level;
    stage = kAdsrAttack;
}

}  // namespace tavix
