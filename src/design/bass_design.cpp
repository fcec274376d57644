/*
 * Draws the bass's wavetable and voice parameters from the engine's random sequence. The wave
 * buffer first holds partial magnitudes, which are filled by recipe and then reshaped; the
 * synthesis replaces them with samples in place, so changes to the partials must come before it.
 * The recipe also sets the cutoff range, and the cutoff in turn limits the choice of filter
 * envelope. Since recipe 5 takes extra draws, the values after the wavetable depend on the recipe
 * as well as on the order of the draws.
 */
#include "design/bass_design.h"

#include <cmath>

#include "design/spectral.h"
#include "engine/engine.h"
#include "engine/exact_math.h"

namespace tavix {

namespace {

// The unit scale of a random value (slightly below 2^-32), a single-precision constant.
constexpr double kUnit = static_cast<double>(2.3283e-10f);
// Milliseconds and tenths of milliseconds to samples, with single-precision factors.
inline int32_t ms_to_samples(double ms) {
    return static_cast<int32_t>(ms * 44100.0 * static_cast<double>(0.00100000005f));
}
inline int32_t tenth_ms_to_samples(double t) {
    // The float factor lies just below 0.0001 and the result is truncated, so 100 tenths give 440
    // samples, not 441. A double constant here would change the sound.
    return static_cast<int32_t>(t * 44100.0 * static_cast<double>(9.99999975e-05f));
}

constexpr int kTopPartial = 191;  // partials 192..511 stay silent

const double kRecipe0[16] = {1,    0.3,  0.3,    0.05, 0.05, 0.25, 0.15, 0.1,
                             0.06, 0.02, 0.0625, 0.05, 0.07, 0.02, 0,    0.008};
const double kRecipe1[16] = {1,     0.32, 0.3,  0.22, 0.18,  0.15, 0.07,  0.03,
                             0.042, 0.07, 0.06, 0.07, 0.015, 0.03, 0.006, 0.01};
const double kRecipe2[10] = {1, 0.14, 0.26, 0.07, 0.1, 0.03, 0.032, 0.04, 0.01, 0.004};

// Partial magnitudes of the recipe into m[1..191]; recipe 5 draws one value per partial.
void fill_partials(Engine& e, uint32_t recipe, uint32_t r1, float* m) {
    switch (recipe) {
        case 0:
            for (int k = 1; k <= 16; ++k) m[k] = static_cast<float>(kRecipe0[k - 1]);
            // The fundamental keeps its level; partial 2, for example, drops from 0.3 to 0.201.
            for (int k = 2; k <= 16; ++k) m[k] = static_cast<float>(m[k] * 0.67);
            for (int k = 17; k <= kTopPartial; ++k) m[k] = static_cast<float>(0.5 / k);
            break;
        case 1:
            for (int k = 1; k <= 16; ++k) m[k] = static_cast<float>(kRecipe1[k - 1]);
            for (int k = 17; k <= kTopPartial; ++k) m[k] = static_cast<float>(0.5 / k);
            break;
        case 2:
            for (int k = 1; k <= 10; ++k) m[k] = static_cast<float>(kRecipe2[k - 1]);
            for (int k = 11; k <= kTopPartial; ++k) m[k] = static_cast<float>(0.25 / k);
            break;
        case 3:
            m[1] = 1.0f;
            for (int k = 2; k <= kTopPartial; ++k) m[k] = static_cast<float>(0.25 / k);
            break;
        case 4: {
            // Odd partials fall as 1/k; the even ones get a drawn amount of the same slope.
            double even = (r1 % 101u) * 0.003 - 0.05;
            // The amount runs from -0.05 to 0.25, so remainders 0..16 are clipped here and leave
            // the odd partials alone.
            if (even < 0.0) even = 0.0;
            m[1] = 1.0f;
            for (int k = 3; k <= kTopPartial; k += 2) {
                m[k] = static_cast<float>(0.33 / k);
                // The even partial is divided by the odd number above it: partial 2 gets even / 3.
                // The top partial is odd, so the last pair is 190 and 191.
                m[k - 1] = static_cast<float>(even / k);
            }
            break;
        }
        default:  // 5
            m[1] = 1.0f;
            for (int k = 2; k <= kTopPartial; ++k) {
                // One draw for each of partials 2..191 makes 190 draws. The magnitude stays below
                // 0.25 / k, the level recipe 3 uses.
                const uint32_t r = rng_next(e);
                m[k] = static_cast<float>(r * kUnit * 0.75 / (3 * k));
            }
            break;
    }
}

// Lowest cutoff of the recipe in Hz, swept up by a power of the drawn unit value.
float cutoff_hz(uint32_t recipe, float x) {
    const double u = x;
    switch (recipe) {
        case 0:
            return static_cast<float>(14.0 * u * u + 67.0);
        case 1:
            return static_cast<float>(19.0 * u * u * u + 66.0);
        case 2:
            return static_cast<float>(18.0 * u * u * u + 66.0);
        case 3:
            return static_cast<float>(24.0 * u * u * u + 72.0);
        default:
            return static_cast<float>(23.0 * u * u * u + 73.0);
    }
}

// Multiplying by the result once per sample takes a value from 1 to x in `samples` steps.
// `samples` must be above zero, which the minimum durations in design_bass ensure.
inline double factor_reaching(double x, int32_t samples) { return cr_pow(x, 1.0 / samples); }

}  // namespace

void design_bass(Engine& e) {
    BassVoice& b = e.bass;
    float* m = b.bass_wave;
    float* phase = b.bass_work;

    const uint32_t r1 = rng_next(e);
    const uint32_t recipe = r1 % 6u;
    // The recipes write no further than partial 191, so whatever the buffers held above that would
    // otherwise enter the new wave.
    for (int k = 0; k < kWaveEntries; ++k) m[k] = phase[k] = 0.0f;
    fill_partials(e, recipe, r1, m);
    for (int k = 1; k <= kTopPartial; ++k) phase[k] = -kHalfPi;

    const uint32_t r2 = rng_next(e);
    const float F = cutoff_hz(recipe, rng_unit(r2));
    // Converts Hz to pi * f / 44100, half the angle the frequency advances per sample.
    b.bass_cutoff = static_cast<double>(F) * static_cast<double>(kPi) / 44100.0;

    // One partial emphasised or damped, two (possibly the same) halved.
    const uint32_t peak = r2 % 15u + 3u;
    // The peak falls on partials 3..17 and the halvings on 2..8 and 2..12, so the fundamental is
    // untouched. Recipes 1 and 5 meet neither condition and skip the peak.
    if (recipe == 0 || recipe == 3 || recipe == 4) m[peak] = static_cast<float>(m[peak] * 1.5);
    if (recipe == 2) m[peak] = static_cast<float>(m[peak] * 0.5);
    const uint32_t notch1 = r2 % 7u + 2u;
    m[notch1] = static_cast<float>(m[notch1] * 0.5);
    const uint32_t notch2 = r2 % 11u + 2u;
    m[notch2] = static_cast<float>(m[notch2] * 0.5);

    // With every phase at -pi/2 the real output is the sine series of the partials.
    synthesize_full_spectrum(e, 9, m, phase);
    // Repeats the first sample after the last, so the entry after any sample of the period exists.
    m[kWaveSize] = m[0];

    const uint32_t r3 = rng_next(e);
    b.bass_resonance = r3 * 3.8e-10;

    const uint32_t r4 = rng_next(e);
    uint32_t t = r4 % 19u;
    // Recipes 3 to 5 start at 72 Hz or more, so this affects just the low cutoffs of recipes 0 to
    // 2 and gives them the deep, short envelope.
    if (F < 72.0f) t = 0;
    const double x4 = r4 * kUnit;
    int32_t n = 0;
    // Classes 0..10 of 19 get a deep sweep over 150 to 12150 samples; the rest get a shallow one
    // over 2501 to 77501.
    if (t <= 10u) {
        b.bass_env_depth = 0.4 * x4 + 0.02;
        n = static_cast<int32_t>(r4 % 12001u) + 150;
    } else {
        b.bass_env_depth = 0.07 * x4 + 0.002;
        n = static_cast<int32_t>(r4 % 75001u) + 2501;
    }
    b.bass_filter_decay = factor_reaching(0.01, n);

    const uint32_t r5 = rng_next(e);
    b.bass_keytrack = r5 * 2e-11;
    // Needs the key tracking set just above. The amount taken off is at most 0.00086 while the
    // cutoff is at least 0.0047, so the result stays positive.
    b.bass_cutoff = b.bass_cutoff - b.bass_keytrack * 0.01;

    const uint32_t r6 = rng_next(e);
    b.bass_attack = factor_reaching(0.09, tenth_ms_to_samples(r6 % 197u + 1u));
    // The square spreads the decay from 321 ms (a = 1) to 6881 ms (a = 81).
    const uint32_t a = r6 % 81u + 1u;
    b.bass_decay = factor_reaching(0.01, ms_to_samples(a * a + 320u));
    b.bass_release = factor_reaching(0.01, ms_to_samples(r6 % 257u + 4u));

    const uint32_t r7 = rng_next(e);
    b.bass_gate_fraction = static_cast<float>(r7 * 1.5522e-10 + 0.25);
    checkpoint(e, "design_bass");
}

}  // namespace tavix
