/*
 * Turns a recipe number and a random word into the harmonics of a wavetable, and brings a
 * synthesized period to a fixed level. The word r1 fixes the low partials, while recipes 2 and up
 * take further draws from the engine for the rest, so the recipe and the partial limit decide how
 * far the shared random state moves on. Magnitudes and phases go into the caller's arrays. The
 * small conversions at the end turn times into sample counts and decay targets into per-sample
 * factors.
 */
#include "design/wave_recipes.h"

#include <cmath>

#include "design/spectral.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/exact_math.h"

namespace tavix {

namespace {

// Just under 2^-32, so a 32-bit draw times this stays below 1.
constexpr double kRandUnit = static_cast<double>(2.3283e-10f);

// Gives one of mod evenly spaced steps from 0 to (mod - 1) * scale; mod 39 with scale 0.01 spans 0
// to 0.38. The product is formed in double and rounded to float once.
inline float ratio(uint32_t r, uint32_t mod, double scale) {
    return static_cast<float>(static_cast<double>(r % mod) * scale);
}

// Partials 2..9 of the formant-like recipes, all taken from r1.
void fixed_partials(float* m, uint32_t r1, int32_t recipe) {
    switch (recipe) {
        case 3:
            m[2] = ratio(r1, 39, 0.01);
            m[3] = ratio(r1, 41, 0.02);
            m[4] = ratio(r1, 43, 0.02);
            m[5] = ratio(r1, 37, 0.004);
            m[6] = ratio(r1, 33, 0.006);
            m[7] = ratio(r1, 27, 0.004);
            m[8] = ratio(r1, 23, 0.02);
            m[9] = ratio(r1, 19, 0.005);
            break;
        case 4:
            m[2] = ratio(r1, 39, 0.015);
            m[3] = ratio(r1, 41, 0.025);
            m[4] = ratio(r1, 43, 0.01);
            m[5] = ratio(r1, 37, 0.02);
            m[6] = ratio(r1, 33, 0.01);
            m[7] = ratio(r1, 27, 0.02);
            m[8] = ratio(r1, 23, 0.01);
            m[9] = ratio(r1, 19, 0.02);
            break;
        case 5:
            m[2] = ratio(r1, 41, 0.025);
            m[3] = ratio(r1, 39, 0.01);
            m[4] = ratio(r1, 37, 0.02);
            m[5] = ratio(r1, 43, 0.01);
            m[6] = ratio(r1, 27, 0.02);
            m[7] = ratio(r1, 33, 0.01);
            m[8] = ratio(r1, 19, 0.02);
            m[9] = ratio(r1, 23, 0.01);
            break;
        default:  // 6
            // 17 divides 51, so this residue follows from the one behind m[1]: r1 % 51 = 20 gives
            // m[1] = 0.70 and, through 20 % 17 = 3, m[2] = 0.38.
            m[2] = static_cast<float>((r1 % 17) * 0.01 + 0.35);
            m[3] = 0.25f;
            m[4] = static_cast<float>((r1 % 49) * 0.01 + 0.1);
            m[5] = 0.02f;
            m[6] = static_cast<float>((r1 % 21) * 0.01 + 0.05);
            m[7] = 0.015f;
            m[8] = static_cast<float>((r1 % 19) * 0.01 + 0.0125);
            m[9] = 0.008f;
            break;
    }
}

// Squaring favours small values: half of the draws land below 0.25.
inline double unit_squared(uint32_t r) {
    const double x = static_cast<double>(r) * kRandUnit;
    return x * x;
}

}  // namespace

void make_recipe_partials(Engine& e, float* m, float* phase, uint32_t r1, int32_t recipe,
                          int32_t end) {
    // Recipes write only some entries, so clearing first is what keeps m[0] and the partials above
    // their range silent.
    for (int k = 0; k < kWaveSize; ++k) m[k] = 0.0f;
    const double first = recipe == 2 ? 0.75 : 0.5;
    m[1] = static_cast<float>((r1 % 51) * 0.01 + first);
    switch (recipe) {
        case 0:
            for (int k = 2; k < end; ++k) m[k] = static_cast<float>(1.0 / k);
            break;
        case 1: {
            // Runs from -0.05 to 0.55 before the clamp, so residues 0 to 8 give no even partials
            // at all.
            double even = (r1 % 101) * 0.006 - 0.05;
            if (even < 0.0) even = 0.0;
            // Each pass fills an odd partial and the even one below it, both divided by the odd k:
            // m[3] = 1/3 and m[2] = even/3.
            for (int k = 3; k < end; k += 2) {
                m[k] = static_cast<float>(1.0 / k);
                m[k - 1] = static_cast<float>(even / k);
            }
            break;
        }
        case 2:
            for (int k = 2; k < end; ++k) {
                // The factor is about sqrt(2) / 2^32, so x * x stays below 2 and partial k below 2
                // / k.
                const double x = static_cast<double>(rng_next(e)) * 3.2927e-10;
                m[k] = static_cast<float>(x * x / k);
            }
            break;
        case 3:
            fixed_partials(m, r1, recipe);
            for (int k = 10; k < end; ++k) {
                m[k] = static_cast<float>(unit_squared(rng_next(e)) / (2.0 * k));
            }
            break;
        case 4:
            fixed_partials(m, r1, recipe);
            // One draw serves each pair, so with end = 160 this advances the random state 75 times
            // against 150 in recipe 3. The divisor uses the even k: m[11] is divided by 20.
            for (int k = 10; k + 1 < end; k += 2) {
                m[k + 1] = static_cast<float>(unit_squared(rng_next(e)) / (2.0 * k));
                m[k] = 0.0f;
            }
            break;
        case 5:
            fixed_partials(m, r1, recipe);
            for (int k = 10; k + 1 < end; k += 2) {
                m[k] = static_cast<float>(unit_squared(rng_next(e)) / (2.0 * k));
                m[k + 1] = 0.0f;
            }
            break;
        default:  // 6
            fixed_partials(m, r1, recipe);
            for (int k = 10; k < end; ++k) {
                // The added 0.1 keeps every upper partial at 0.05 / k or more, even on a draw near
                // zero.
                m[k] = static_cast<float>((unit_squared(rng_next(e)) + 0.1) / (2.0 * k));
            }
            break;
    }
    // Every partial the recipe set sounds as a sine; explicit zeros keep phase 0.
    phase[0] = 0.0f;
    for (int k = 1; k < kWaveSize; ++k) {
        bool set = k < end;
        if (recipe == 4 && k >= 10 && k % 2 == 0) set = false;  // only odd partials from 11
        if (recipe == 5 && k >= 11 && k % 2 == 1) set = false;  // only even partials from 10
        phase[k] = set ? -kHalfPi : 0.0f;
    }
}

void finish_wavetable(const Engine& e, float* wave, float* work) {
    synthesize_full_spectrum(e, 9, wave, work);
    wave[kWaveSize] = wave[0];
    float sum = 0.0f;
    for (int n = 0; n < kWaveSize; ++n) {
        // The running sum is rounded to float after each addition, so both the order and the
        // narrowing affect the last bits of the gain.
        sum = static_cast<float>(sum + static_cast<double>(wave[n]) * wave[n]);
    }
    const double energy = sum * (1.0 / 512.0);
    // An all-zero period takes 1.0 here, which avoids dividing by zero below.
    double g = energy > 0.0 ? std::sqrt(energy) : 1.0;
    g = g > 0.0 ? 0.77 / g : 1.0;
    for (int n = 0; n < kWaveSize; ++n) wave[n] = static_cast<float>(wave[n] * g);
}

int32_t samples_from_ms(int64_t ms) {
    // The float 0.001 lies slightly above the decimal value, so 10 ms gives 441.00002 and
    // truncates to 441. The result must fit 32 bits, which limits ms to about 48.6 million.
    return static_cast<int32_t>(static_cast<double>(ms) * 44100.0 * static_cast<double>(0.001f));
}

int32_t samples_from_tenths(int64_t tenths) {
    // The float 0.0001 lies slightly below the decimal value, so 100 tenths give 440.99999 and
    // truncate to 440, one less than samples_from_ms(10).
    return static_cast<int32_t>(static_cast<double>(tenths) * 44100.0 *
                                static_cast<double>(0.0001f));
}

// The n-th root of target: 0.25 over 2 samples gives 0.5. With n = 0 the exponent is infinite, and
// a target from 0 to below 1 gives 0.
double factor_after(double target, int32_t n) { return cr_pow(target, 1.0 / n); }

}  // namespace tavix
