// The arp voice: a wavetable through a resonant four-pole ladder whose cutoff follows one of
// 34 filter-motion modes, with a slide into the next motif step and an LFO pan.
#pragma once
#include <cstdint>

#include "engine/constants.h"
#include "synth/envelope_stage.h"
#include "synth/ladder.h"
#include "synth/sample_clock.h"

namespace tavix {

struct Engine;

// Everything of the voice but its wavetables: the render runs work on a copy of this part
// and read the tables in place, so a run copies no table in or out.
struct ArpState {
    // Designed at every new song.
    double arp_attack = 0.0;
    double arp_decay = 0.0;
    double arp_release = 0.0;
    double arp_cutoff = 0.0;
    double arp_resonance = 0.0;
    double arp_filter_depth = 0.0;
    double arp_filter_decay = 0.0;
    double arp_lfo_inc = 0.0;
    double arp_lfo_depth = 0.0;
    double arp_lfo_offset = 0.0;
    double arp_pan_inc = 0.0;
    float arp_glide_fraction = 0.0f;
    float arp_send = 0.5f;
    float arp_echo_send = 0.7f;
    float arp_gate_fraction = 0.0f;

    int32_t arp_filter_mode = 0;  // 0..33

    // Running state.
    int32_t arp_active = 1;
    float arp_phase = 0.0f;
    float arp_inc = 0.0f;
    float arp_glide_inc = 0.0f;
    // The last note's and glide target's frequencies, for the event trace.
    double arp_note_freq = 0.0;
    double arp_glide_freq = 0.0;
    double arp_lfo_phase = 0.0;
    double arp_pan_phase = 0.0;
    double arp_filter_env = 0.0;
    float arp_last_octaves = 0.0f;  // cutoff power the ladder coefficients belong to
    LadderState arp_ladder;         // its coefficients kept while the cutoff does not change
    int32_t arp_env_stage = kAdrOff;  // an AdrStage
    double arp_env = 0.0;
    int32_t arp_gate_samples = 0;
    float arp_level = 0.15f;
    // Event code of the motif step acted on at the latest step event (0 when none was), which
    // decides the gate cut and the slide.
    int32_t arp_play_code = 0;

    // This sample's panned output, the input of the arp echo.
    float arp_out_left = 0.0f;
    float arp_out_right = 0.0f;
};

struct ArpVoice : ArpState {
    // The wavetables, designed with the song.
    float arp_wave[kWaveEntries] = {};
    float arp_work[kWaveEntries] = {};
};

// The frequency of motif step p, with the transposition folded into octaves 0..4.
double arp_step_freq(const Engine& e, int32_t p);

void arp_note_on(Engine& e);
// Sets the slide target to the motif step after arp_pos (the window start after its last step).
void arp_glide(Engine& e);
void arp_release(Engine& e);
void arp_set_gate(Engine& e);

void render_arp(Engine& e);
// The arp's outputs of a run's samples, before they join the mix: the output out[k] and, panned,
// left[k] and right[k] (the echo's input, 0 while silent). It sounds through the run's first
// `sounding` samples (a note starts only at a step event). The voices' pass
// (render_voices_run) leaves them here.
struct ArpDryRun {
    float out[kMaxRun];
    float left[kMaxRun];
    float right[kMaxRun];
    int sounding = 0;
};
// Adds the arp's outputs of n samples to mix and send.
void render_arp_mix_run(Engine& e, const ArpDryRun& arp, float* mix_left, float* mix_right,
                        float* send, int n);
// At a held section end: the arp's cutoff sweep moves on to its successor.
void arp_hold_successor(Engine& e);
// The successor of a filter-motion mode under hold.
int32_t arp_mode_successor(int32_t mode);

}  // namespace tavix
