// The spectral toolkit: polar spectra turned in place into time signals, and the fixed tables
// (transform twiddles, sine table, equal-power pan law) built once when the engine is made.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

// The largest transform: 2^12 points.
inline constexpr int32_t kMaxSpectralOrder = 12;

// The swaps of the bit-reversal permutations of orders 1..kMaxSpectralOrder: of the 2^m indices
// of order m, 2^ceil(m/2) are their own reversal and the others pair up.
constexpr int32_t bit_reversal_swaps() {
    int32_t swaps = 0;
    for (int32_t m = 1; m <= kMaxSpectralOrder; ++m) swaps += ((1 << m) - (1 << ((m + 1) / 2))) / 2;
    return swaps;
}

struct SpectralTables {
    // Index s holds the rotation of butterfly stage s (2^s points); slot 0 is unused.
    float twiddle_cos[20] = {};
    float twiddle_sin[20] = {};
    // The running twiddles of every stage, as the transform's recurrence forms them from the
    // stage's rotation: stage s (h = 2^(s-1) butterflies per group) at indices h..2h-1.
    double stage_twiddle_re[1 << kMaxSpectralOrder] = {};
    double stage_twiddle_im[1 << kMaxSpectralOrder] = {};
    // The swaps of the bit-reversal permutation of every order: entries i < j whose order-bit
    // indices are each other's reversal, those of order m at swap_first[m]..swap_first[m+1]-1.
    uint16_t swap_pairs[bit_reversal_swaps()][2] = {};
    int32_t swap_first[kMaxSpectralOrder + 2] = {};
    // One sine period in 512 steps plus a zero guard entry for linear interpolation.
    float sine_table[513] = {};
    // Pan position p (0..100): left gain pan_left_table[p], right gain pan_right_table[p].
    float pan_left_table[101] = {};
    float pan_right_table[101] = {};
};

// Twiddles (with the transforms' stage twiddles and swap lists), pan tables, then the sine
// table.
void build_spectral_tables(Engine& e);

// Both transforms take N = 2^order entries (order 1..kMaxSpectralOrder) in `real` (magnitudes)
// and `imag` (phases in radians) and leave, unscaled, real[n] = sum m[k] cos(2 pi k n / N + phi[k])
// and imag[n] = -sum m[k] sin(2 pi k n / N + phi[k]). The half-spectrum form uses bins 0..N/2 only
// and clears bins N/2+1..N-1 first.
void synthesize_half_spectrum(const Engine& e, int32_t order, float* real, float* imag);
// The full form uses all N bins as the caller filled them.
void synthesize_full_spectrum(const Engine& e, int32_t order, float* real, float* imag);

// Lengthens both 4096-sample snare tables to 8192 samples through two half-period splices.
void extend_snare_loop(Engine& e);

}  // namespace tavix
