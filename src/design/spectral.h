// The spectral toolkit: transforms that turn a polar spectrum into a time signal in place, and
// the fixed tables built once when the engine is made (twiddles, sine table, pan law).
#pragma once

namespace tavix {

struct Engine;

struct SpectralTables {
    float twiddle_cos[20] = {};  // cos(2 pi / 2^k), index 1..19
    float twiddle_sin[20] = {};  // -sin(2 pi / 2^k), index 1..19
    float sine_table[513] = {};  // one period in 512 steps, entry 512 = 0 as a guard
    float pan_left_table[101] = {};
    float pan_right_table[101] = {};
};

void build_spectral_tables(Engine& e);

// On entry `re` holds magnitudes and `im` phases of N = 2^order bins; on return `re` holds
// x[n] = sum m[k] cos(2 pi k n / N + phi[k]) and `im` holds -sum m[k] sin(...). Unscaled.
// The half-spectrum form uses bins 0..N/2 and clears the rest first.
void synthesize_half_spectrum(const SpectralTables& t, int order, float* re, float* im);
void synthesize_full_spectrum(const SpectralTables& t, int order, float* re, float* im);

}  // namespace tavix
