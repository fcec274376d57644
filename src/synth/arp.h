// The arp voice.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct ArpVoice {
    int32_t arp_env_stage = 0;  // 3 is the release stage
    float arp_echo_send = 0.0f;
};

void render_arp(Engine& e);
// At a held section end: the arp's cutoff sweep moves on to its successor.
void arp_hold_successor(Engine& e);

}  // namespace tavix
