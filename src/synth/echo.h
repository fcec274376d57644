// The three tempo-synced echoes of the lead, the arp and the chord. Each has two lines with
// cross-feedback; delays are whole numbers of steps converted to samples by the re-timing.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct Echoes {
    int32_t lead_echo_steps_left = 0;
    int32_t lead_echo_steps_right = 0;
    uint16_t lead_echo_len_left = 0;
    uint16_t lead_echo_len_right = 0;
    float lead_echo_same = 0.0f;
    float lead_echo_cross = 1.0f;
    float lead_echo_feedback = 0.0f;
    float lead_echo_in_left = 0.0f;
    float lead_echo_in_right = 0.0f;

    int32_t arp_echo_steps = 0;
    uint16_t arp_echo_len = 0;
    float arp_echo_same = 0.0f;
    float arp_echo_cross = 0.0f;
    float arp_echo_feedback = 0.0f;
    float arp_echo_in_same = 0.0f;
    float arp_echo_in_cross = 0.0f;

    int32_t chord_echo_steps_left = 0;
    int32_t chord_echo_steps_right = 0;
    uint16_t chord_echo_len_left = 0;
    uint16_t chord_echo_len_right = 0;
    float chord_echo_same = 0.0f;
    float chord_echo_cross = 1.0f;
    float chord_echo_feedback = 0.0f;
};

void render_lead_echo(Engine& e);
void render_arp_echo(Engine& e);
void render_chord_echo(Engine& e);

void retime_lead_echo(Engine& e);
void retime_arp_echo(Engine& e);
void retime_chord_echo(Engine& e);

}  // namespace tavix
