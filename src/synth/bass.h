// The bass voice: wavetable oscillator through a four-pole ladder low-pass with resonance, a
// decaying filter envelope, a three-stage amplitude envelope and ducking under the kick.
#pragma once
#include <cstdint>

#include "engine/constants.h"
#include "synth/envelope_stage.h"
#include "synth/ladder.h"

namespace tavix {

struct Engine;

// Everything of the voice but its wavetables: the render runs work on a copy of this part
// and read the tables in place, so a run copies no table in or out.
struct BassState {
    // Designed with the song.
    double bass_cutoff = 0.0;
    double bass_resonance = 0.0;
    double bass_env_depth = 0.0;
    double bass_filter_decay = 0.0;
    double bass_keytrack = 0.0;
    double bass_attack = 0.0;
    double bass_decay = 0.0;
    double bass_release = 0.0;
    float bass_gate_fraction = 0.0f;

    // Running state.
    int32_t bass_active = 1;
    float bass_phase = 0.0f;
    float bass_inc = 0.0f;
    float bass_amp_comp = 0.0f;
    double bass_note_freq = 0.0;  // the last note's frequency in Hz, for the event trace
    double bass_filter_env = 0.0;
    int32_t bass_env_stage = kAdrOff;  // an AdrStage
    double bass_env = 0.0;
    int32_t bass_gate_samples = 0;
    LadderState bass_ladder;  // its coefficients kept while the filter envelope is closed
    float bass_level = 2.0f;
};

struct BassVoice : BassState {
    // The wavetables, designed with the song.
    float bass_wave[kWaveEntries] = {};  // one period plus a guard entry equal to entry 0
    float bass_work[kWaveEntries] = {};  // phases during design, then the unused imaginary part
};

// Note operations for the step conductor.
// Starts or retriggers a note on the current chord root plus the bass offset of the step.
void bass_note_on(Engine& e);
// Moves the envelope to its release stage.
void bass_release(Engine& e);
// Sets the cut point within the current step after which a held note is released.
void bass_set_gate(Engine& e);

// One sample of the bass into the mix.
void render_bass(Engine& e);
// A run of samples of the bass is rendered together with the other voices: render_voices_run.

}  // namespace tavix
