// The per-sample render loop with the step clock.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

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
    int32_t section_changed = 0;
    float smooth_coeff = 0.0f;
    float smooth_keep = 0.0f;
    uint64_t samples_rendered = 0;  // samples since the engine was made (for observers)
};

// Runs the per-sample program for `frames` samples into `out` (4 bytes a frame), without the
// end-of-buffer work. render_buffer is this for 4096 frames plus the end-of-buffer offsets.
void render_frames(Engine& e, uint8_t* out, int frames);

// Fills `out` (16384 bytes) with 4096 stereo frames of little-endian signed 16-bit samples.
void render_buffer(Engine& e, uint8_t* out);

// The same results computed one sample at a time through the single-sample voice operations,
// the plain form of the program that the segmented loop above must equal exactly. For tests
// and measurements; the render paths use render_frames and render_buffer.
void render_frames_sample_by_sample(Engine& e, uint8_t* out, int frames);
void render_buffer_sample_by_sample(Engine& e, uint8_t* out);

// One output sample: scaled, clipped to +-32767, truncated toward zero; NaN becomes 0.
int16_t output_sample(float gain, float mix);

}  // namespace tavix
