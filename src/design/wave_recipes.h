// Shared pieces of the wavetable designs: the partial recipes of the melodic voices, the
// finishing of a wavetable, and the conversions of times into sample counts and factors.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

// Fills magnitudes (into `mag`) and phases (into `phase`) of one of the partial recipes 0..6
// drawn from r1. Partials run while k < `partial_end` (160 for the full recipes); everything
// from there to 511 is zero. Per-partial draws come from the engine's random source.
void make_recipe_partials(Engine& e, float* mag, float* phase, uint32_t r1, int32_t recipe,
                          int32_t partial_end);

// Transforms the partials into one period, copies the guard entry and scales entries 0..511
// to an RMS of 0.77.
void finish_wavetable(const Engine& e, float* wave, float* work);

// trunc(ms * 44100 * 0.001), with the single-precision 0.001, without integer overflow.
int32_t samples_from_ms(int64_t ms);
// trunc(tenths * 44100 * 0.0001), with the single-precision 0.0001.
int32_t samples_from_tenths(int64_t tenths);
// The per-sample factor that reaches `target` after n samples.
double factor_after(double target, int32_t n);

}  // namespace tavix
