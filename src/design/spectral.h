// Fixed tables of the spectral toolkit, built once when the engine is made, and the inverse
// transform that turns a polar spectrum into a time signal.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct SpectralTables {
    float twiddle_cos[20] = {};  // cos(2 pi / 2^k), k = 1..19
    float twiddle_sin[20] = {};  // -sin(2 pi / 2^k)
    float pan_left_table[101] = {};
    float pan_right_table[101] = {};
    float sine_table[513] = {};  // one period in 512 steps plus a zero guard entry
};

void build_spectral_tables(Engine& e);

// In place, unscaled: on entry real[k] is the magnitude and imag[k] the phase of bin k for all
// N = 2^order bins; on return real[n] = sum m cos(2 pi k n / N + phi) and imag[n] is minus the
// matching sine sum.
void synthesize_full_spectrum(const Engine& e, int32_t order, float* real, float* imag);

}  // namespace tavix
