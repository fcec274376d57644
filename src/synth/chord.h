// The chord voice: three notes from one wavetable through a state-variable filter, its
// modulated stereo delay, and the rhythmic gate that shapes both per step.
#pragma once
#include <cstdint>

#include "engine/constants.h"
#include "synth/envelope_stage.h"
#include "synth/sample_clock.h"

namespace tavix {

struct Engine;

// Everything of the voice but its wavetables: the render runs work on a copy of this part
// and read the tables in place, so a run copies no table in or out.
struct ChordState {
    // Designed at every new song.
    double chord_attack = 0.0;
    double chord_decay = 0.0;
    double chord_sustain = 0.0;
    double chord_release = 0.0;
    double chord_cutoff = 0.0;
    double chord_damping = 0.0;
    double chord_filter_depth = 0.0;
    double chord_filter_decay = 0.0;
    double chord_lfo_inc = 0.0;
    double chord_lfo_depth = 0.0;
    double chord_lfo_offset = 0.0;
    float chord_pan_left = 0.0f;
    float chord_pan_right = 0.0f;
    float chord_send = 0.75f;
    float chord_delay_input = 0.5f;
    float chord_echo_send = 0.5f;
    float chord_level = 0.0f;
    float chord_low_mix = 0.0f;
    float chord_gate_fraction = 0.0f;

    // Modulated delay settings.
    uint16_t chord_delay_base = 0;
    float chord_delay_lfo_inc = 0.0f;
    float chord_delay_depth = 0.0f;
    float chord_delay_feedback = 0.0f;
    int32_t chord_delay_spread = 0;
    int32_t chord_delay_on = 0;

    // Running state.
    int32_t chord_active = 1;
    float chord_phase[3] = {};
    float chord_inc[3] = {};
    double chord_note_freqs[3] = {};  // the last notes' frequencies, for the event trace
    double chord_svf_band = 0.0;
    double chord_svf_low = 0.0;
    double chord_lfo_phase = 0.0;
    double chord_filter_env = 0.0;
    int32_t chord_env_stage = kAdsrOff;  // an AdsrStage
    double chord_env = 0.0;
    double chord_env_gain = 0.0;
    int32_t chord_gate_samples = 0;
    int32_t chord_mode = 0;  // mode of the current bar, 0..15
    float chord_delay_lfo_phase = 0.0f;

    // The gate: designed pattern and speeds, and its running stage.
    int32_t chord_gate_pattern[40] = {};  // 0 stays closed, 1 opens, 2 opens for a whole step
    int32_t chord_gate_length = 3;
    double chord_gate_open = 0.0;
    double chord_gate_close = 0.0;
    double chord_gate_floor = 0.0;
    float chord_gate_threshold = 0.0f;
    double chord_gate_lfo_inc = 0.0;
    double chord_gate_wander = 0.0;
    // 0 off (gain 1), 1 opening, 2 open until the closing point, 3 closing, 4 closed,
    // 5 open for the rest of the step.
    int32_t chord_gate_mode = 2;
    float chord_gate_gain = 1.0f;
    double chord_gate_level = 0.0;
    int32_t chord_gate_pos = 0;
    double chord_gate_lfo_phase = 0.0;  // 0..2

    // This sample's gated output, the input of the chord echo.
    float chord_out_left = 0.0f;
    float chord_out_right = 0.0f;
};

struct ChordVoice : ChordState {
    // The wavetables, designed with the song.
    float chord_wave[kWaveEntries] = {};
    float chord_work[kWaveEntries] = {};
};

// Starts the three notes of the chord row in force at the current pattern step.
void chord_note_on(Engine& e);
// The three speeds of the chord at the current step, without restarting the envelope.
void chord_glide(Engine& e);
void chord_release(Engine& e);
void chord_set_gate(Engine& e);

// The chord with its delay, gate and output.
void render_chord(Engine& e);
// The chord over n samples at write_pos[k] with clock[k]: adds to mix and send, returns the
// outputs (the echo's input) and guards each delay slot it writes with the denormal offset.
void render_chord_run(Engine& e, const uint16_t* write_pos, const SampleClock* clock,
                      float* mix_left, float* mix_right, float* send, float* out_left,
                      float* out_right, int n);
// Advances the chord gate at every step event.
void chord_gate_step(Engine& e);
// End-of-buffer denormal offset on the gate level.
void chord_end_buffer(Engine& e);

}  // namespace tavix
