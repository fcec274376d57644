// The three tempo-synced echoes of the lead, the arp and the chord. Each has two lines with
// cross-feedback; delays are whole numbers of steps converted to samples by the re-timing
// (design/echo_design.h).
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

// An echo over n samples: write_pos[k] and the echoed voice's outputs in_left[k]/in_right[k]
// of sample k; the echo is added to mix (and, for the chord, to send). With `guard`, each slot
// written gets the denormal offset right away, as the render loop does at the end of a sample.
struct EchoRun {
    const uint16_t* write_pos;
    const float* in_left;
    const float* in_right;
    float* mix_left;
    float* mix_right;
    float* send;
    bool guard;
    float offset;
    int n;
};

void render_lead_echo_run(Engine& e, const EchoRun& run);
void render_arp_echo_run(Engine& e, const EchoRun& run);
void render_chord_echo_run(Engine& e, const EchoRun& run);

void render_lead_echo(Engine& e);
void render_arp_echo(Engine& e);
void render_chord_echo(Engine& e);

}  // namespace tavix
