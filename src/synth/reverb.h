// The reverb, fed by the mono send of the voices: a high-passed input, a recirculating tap line
// for the early reflections, and two cross-coupled nested all-pass chains, one per channel.
#pragma once
#include <cstdint>

#include "engine/constants.h"

namespace tavix {

struct Engine;

struct Reverb {
    float reverb_hp_coeff = 0.0f;
    float reverb_hp_keep = 0.0f;
    float reverb_hp_state = 0.0f;
    uint16_t reverb_tap_delay[4] = {};
    float reverb_tap_gain[4] = {};
    float reverb_loop_coeff = 0.0f;
    float reverb_loop_keep = 0.0f;
    float reverb_loop_state = 0.0f;
    int16_t reverb_layout = 0;  // 0..3: which tap pair goes to which channel
    uint16_t reverb_pre_delay = 0;
    float reverb_tank_coeff = 0.0f;
    float reverb_tank_keep = 0.0f;
    float reverb_tank_in_left = 0.0f;
    float reverb_tank_in_right = 0.0f;
    uint16_t reverb_allpass_delay[6] = {};  // d1..d3 left, d4..d6 right
    float reverb_allpass_gain[6] = {};
    float reverb_tank_state[6] = {};  // yL, p1, p2, yR, p4, p5
    float reverb_cross_left = 0.0f;   // right output into the left input
    float reverb_cross_right = 0.0f;  // left output into the right input
    float reverb_out_gain = 1.0f;
    float reverb_out_left = 0.0f;
    float reverb_out_right = 0.0f;

    // The lines, never cleared: a new design lets the old tail pass through its settings.
    float reverb_tap_line[kDelaySlots] = {};
    float reverb_pre_line[kDelaySlots] = {};
    float reverb_left_lines[3][kDelaySlots] = {};
    float reverb_right_lines[3][kDelaySlots] = {};
};

// One sample: reads (and uses up) reverb_send, writes reverb_out_left and reverb_out_right.
void render_reverb(Engine& e);
// The same for n samples at write positions now[k] fed by send[k] (used up in place), with each
// sample's outputs in out_left[k] and out_right[k].
void render_reverb_run(Reverb& v, const uint16_t* now, float* send, float* out_left,
                       float* out_right, int n);
// End-of-buffer denormal offsets on the reverb's states.
void reverb_end_buffer(Engine& e);

}  // namespace tavix
