// The lead and melody voices: single-cycle wavetables through a state-variable low-pass filter
// with an LFO and an envelope on the cutoff, and a four-stage amplitude envelope. The lead also
// runs through a modulated stereo delay and feeds the reverb and the lead echo.
#pragma once
#include <cstdint>

#include "synth/arp.h"
#include "synth/envelope_stage.h"
#include "synth/modulated_delay.h"
#include "synth/sample_clock.h"

namespace tavix {

struct Engine;

// Everything of the voice but its wavetables: the render runs work on a copy of this part
// and read the tables in place, so a run copies no table in or out.
struct LeadState {
    // Design (sound design of each song).
    double lead_attack = 0.0;
    double lead_decay = 0.0;
    double lead_sustain = 0.0;
    double lead_release = 0.0;
    double lead_cutoff = 0.0;
    double lead_damping = 0.0;
    double lead_filter_depth = 0.0;
    double lead_filter_decay = 0.0;
    double lead_lfo_inc = 0.0;
    double lead_lfo_depth = 0.0;
    double lead_lfo_offset = 0.0;
    float lead_send = 0.75f;
    float lead_echo_send = 0.75f;
    float lead_delay_input = 0.5f;
    float lead_gate_fraction = 0.0f;

    // Modulated delay settings (designed with the delays).
    uint16_t lead_delay_base = 0;
    float lead_delay_lfo_inc = 0.0f;
    float lead_delay_depth = 0.0f;
    float lead_delay_feedback = 0.0f;
    int32_t lead_delay_spread = 0;
    int32_t lead_delay_on = 0;

    // Running state.
    int32_t lead_active = 1;
    float lead_phase = 0.0f;
    float lead_inc = 0.0f;
    double lead_note_freq = 0.0;  // the last note or glide frequency, for the event trace
    double lead_svf_band = 0.0;
    double lead_svf_low = 0.0;
    double lead_lfo_phase = 0.0;
    double lead_filter_env = 0.0;
    int32_t lead_env_stage = kAdsrOff;  // an AdsrStage
    double lead_env = 0.0;
    double lead_env_gain = 0.0;
    int32_t lead_gate_samples = 0;
    float lead_level = 0.17f;
    float lead_delay_lfo_phase = 0.0f;

    // What the lead hands to its echo this sample: the dry signal plus the delay's outputs.
    float lead_out_left = 0.0f;
    float lead_out_right = 0.0f;
};

struct LeadVoice : LeadState {
    // The wavetables, designed with the song.
    float lead_wave[513] = {};  // wavetable; during design the partial magnitudes
    float lead_work[513] = {};  // during design the partial phases
};

// Everything of the voice but its wavetables: the render runs work on a copy of this part
// and read the tables in place, so a run copies no table in or out.
struct MelodyState {
    // Design.
    double melody_attack = 0.0;
    double melody_decay = 0.0;
    double melody_sustain = 0.0;
    double melody_release = 0.0;
    double melody_cutoff = 0.0;
    double melody_damping = 0.0;
    double melody_filter_depth = 0.0;
    double melody_filter_decay = 0.0;
    double melody_lfo_inc = 0.0;
    double melody_lfo_depth = 0.0;
    double melody_lfo_offset = 0.0;
    float melody_pan_left = 0.0f;
    float melody_pan_right = 0.0f;
    float melody_send = 0.75f;
    float melody_gate_fraction = 0.0f;

    // Running state.
    int32_t melody_active = 1;
    float melody_phase = 0.0f;
    float melody_inc = 0.0f;
    double melody_note_freq = 0.0;  // the last note or glide frequency, for the event trace
    double melody_svf_band = 0.0;
    double melody_svf_low = 0.0;
    double melody_lfo_phase = 0.0;
    double melody_filter_env = 0.0;
    int32_t melody_env_stage = kAdsrOff;  // an AdsrStage
    double melody_env = 0.0;
    double melody_env_gain = 0.0;
    int32_t melody_gate_samples = 0;
    float melody_level = 0.22f;
};

struct MelodyVoice : MelodyState {
    // The wavetables, designed with the song.
    float melody_wave[513] = {};
    float melody_work[513] = {};
};

// Frequency of a degree counted from the tonic, folded into the lead's and melody's octaves.
double lead_degree_freq(const Engine& e, int32_t d);

// Note operations, called by the conductor. `step` is the lead step it chose.
void lead_note_on(Engine& e, int32_t step);
void lead_glide(Engine& e, int32_t step);
void lead_release(Engine& e);
void lead_set_gate(Engine& e);
void melody_note_on(Engine& e);
void melody_glide(Engine& e);
void melody_release(Engine& e);
void melody_set_gate(Engine& e);

// One sample each: the lead with its modulated delay and reverb send, then the melody.
void render_lead(Engine& e);
void render_melody(Engine& e);

// The melody's voice over a run, before it joins the mix: its output y[k] in the samples it
// sounds, which are the run's first `sounding` (a note starts only at a step event).
struct MelodyDryRun {
    float y[kMaxRun];
    int sounding = 0;
};
// Adds the melody's outputs of n samples to mix and send, panned.
void render_melody_mix_run(Engine& e, const MelodyDryRun& melody, float* mix_left, float* mix_right,
                           float* send, int n);

}  // namespace tavix
