// The piece as it plays: the step clock with the composing its steps and bars set off, and the
// voices' program between its checks.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;
struct StemFrames;

// Runs the per-sample program for `frames` samples into `out` (4 bytes a frame), without the
// end-of-buffer work. render_buffer is this for 4096 frames plus the end-of-buffer offsets.
void render_frames(Engine& e, uint8_t* out, int frames);

// Fills `out` (16384 bytes) with 4096 stereo frames of little-endian signed 16-bit samples.
void render_buffer(Engine& e, uint8_t* out);

// render_buffer with the output before its 16-bit conversion, for a front end that processes
// it further (a loudness gain, a fade): 8192 doubles, left and right, each the volume gain times
// the mix in 16-bit units, a NaN as 0, not limited. The engine moves on exactly as
// render_buffer moves it, and output_sample's limits and truncation of each value give
// render_buffer's bytes.
void render_buffer_mix(Engine& e, double* out);

// The same results computed one sample at a time through the single-sample voice operations,
// the plain form of the program that the segmented loop must equal exactly. For tests and
// measurements, and under the stems; the render paths use render_frames and render_buffer.
void render_frames_sample_by_sample(Engine& e, uint8_t* out, int frames);
void render_buffer_sample_by_sample(Engine& e, uint8_t* out);

// render_buffer's bytes, by the plain program, with the buffer's stems and float mix in
// `stems`. Only a render that asks for stems pays for them: render_buffer takes no part of this.
void render_buffer_stems(Engine& e, uint8_t* out, StemFrames& stems);

}  // namespace tavix
