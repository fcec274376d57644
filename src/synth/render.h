// The per-sample program of the voices, between two checks of the step clock. The loop around
// it, with the clock and the composing its steps set off, is arrange/play.h.
#pragma once
#include <cstdint>

#include "music/tempo.h"

namespace tavix {

struct Engine;
struct StemFrames;

struct RenderState {
    float mix_left = 0.0f;
    float mix_right = 0.0f;
    float reverb_send = 0.0f;
    uint16_t delay_write_pos = 0;
    float volume_gain_smoothed = 4095.875f;
    float drum_gain_smoothed = 0.75f;
    float low_gain_smoothed = 0.75f;
    float denormal_offset = 1e-18f;
    int32_t step_sample = 0;
    bool odd_step = false;
    float step_fraction_acc = 0.0f;
    int32_t bar_step = 0;
    int32_t section_bar = 0;
    int32_t pattern_pos = 0;
    float step_phase = 0.0f;
    float bar_phase = 0.0f;
    float section_phase = 0.0f;
    int32_t current_chord = 0;
    int32_t fill_step = 0;
    float smooth_coeff = 0.0f;
    float smooth_keep = 0.0f;
    uint64_t samples_rendered = 0;  // samples since the engine was made (for observers)
};

// The current step's length in samples: the swing's long and short steps take turns.
inline int32_t current_step_length(const RenderState& r, const StepClock& c) {
    return r.odd_step ? c.step_samples_short : c.step_samples_long;
}

// The cut point of the current step for a gate of `fraction` of it, in samples: a cut or a short
// note releases once the step has run past it.
inline int32_t gate_samples(const RenderState& r, const StepClock& c, float fraction) {
    return static_cast<int32_t>(static_cast<double>(current_step_length(r, c)) * fraction);
}

// The check at a step's end moves the fraction accumulator on; when it reaches 1 it loses the 1
// and the step is held for one more sample (returns true).
inline bool holds_step(float& acc, float fraction) {
    acc = acc + fraction;
    if (!(acc >= 1.0f)) return false;
    acc = acc - 1.0f;
    return true;
}

// The n samples (at most kMaxRun) of a segment: samples up to the next clock check that can
// fire, or a run of held samples (`held`: each one holds the step's end). Every sample's clock
// check but the last one's is done; the caller then runs the last check and counts the sample.
void render_segment(Engine& e, uint8_t* out, int n, bool held);
// The same segment with its output before the 16-bit conversion: two doubles a frame, each the
// volume gain times the mix (a NaN as 0), not limited. output_sample of the two factors is the
// 16-bit sample render_segment writes.
void render_segment_mix(Engine& e, double* out, int n, bool held);

// The plain program of one sample, in two parts around its clock check: the voices, mix and
// delay guards, and then the output frame (4 bytes) and the sample count.
void render_sample_voices(Engine& e);

// The same sample, with each part's share of the mix and the mix itself put into frame `frame`
// of `stems`. The sound is the same to the bit.
void render_sample_voices(Engine& e, StemFrames& stems, int frame);
void render_sample_output(Engine& e, uint8_t* frame);

// The end of a buffer of 4096 frames: the denormal offsets change sign.
void render_end_buffer(Engine& e);

// One output sample: scaled, clipped to +-32767, truncated toward zero; NaN becomes 0.
int16_t output_sample(float gain, float mix);

}  // namespace tavix
