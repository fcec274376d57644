// The spectral toolkit: polar spectra turned in place into time signals, and the fixed tables
// (transform twiddles, sine table, equal-power pan law) built once when the engine is made.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct SpectralTables {
    // Index s holds the rotation of butterfly stage s (2^s points); slot 0 is unused.
    float twiddle_cos[20] = {};
    float twiddle_sin[20] = {};
    // One sine period in 512 steps plus a zero guard entry for linear interpolation.
    float sine_table[513] = {};
    // Pan position p (0..100): left gain pan_left_table[p], right gain pan_right_table[p].
    float pan_left_table[101] = {};
    float pan_right_table[101] = {};
};

// Twiddles, pan tables, then the sine table.
void build_spectral_tables(Engine& e);

// Both transforms take N = 2^order entries in `real` (magnitudes) and `imag` (phases in radians)
// and leave, unscaled, real[n] = sum m[k] cos(2 pi k n / N + phi[k]) and
// imag[n] = -sum m[k] sin(2 pi k n / N + phi[k]).
// The half-spectrum form uses bins 0..N/2 only and clears bins N/2+1..N-1 first.
void synthesize_half_spectrum(const Engine& e, int32_t order, float* real, float* imag);
// The full form uses all N bins as the caller filled them.
void synthesize_full_spectrum(const Engine& e, int32_t order, float* real, float* imag);

// Lengthens both 4096-sample snare tables to 8192 samples through two half-period splices.
void extend_snare_loop(Engine& e);

}  // namespace tavix
