/*
 * Settles the temperament and the tonic, by panel choice or random draw, and combines them with
 * the reference pitch into the tonic's frequency in nine octaves. build_octave_table reads the
 * scale number, temperament and tonic from the engine, so it must run after all three are chosen.
 */
#include "music/tuning.h"

#include "engine/engine.h"

namespace tavix {

// Whole-number labels for tuning_hz, entry by entry; the pitch used in the arithmetic can differ
// slightly, such as 426.66 for label 427.
const int32_t tuning_labels[16] = {415, 417, 420, 422, 427, 432, 434, 435,
                                   436, 440, 442, 443, 444, 448, 452, 466};

const float tuning_hz[16] = {415.0f, 417.0f, 420.0f,    422.4f, 426.66f, 432.0f,
                             434.16f, 435.0f, 435.5264f, 440.0f, 442.0f,  443.33f,
                             444.0f, 448.0f, 452.459f,  466.0f};

const float temperament_ratios[9][12] = {
    // et12
    {1.0f, 1.0594631f, 1.122462f, 1.1892071f, 1.2599211f, 1.3348398f, 1.4142135f, 1.4983071f,
     1.587401f, 1.6817929f, 1.7817974f, 1.8877486f},
    // well
    {1.0f, 1.066666f, 1.125f, 1.2f, 1.25f, 1.333333f, 1.4f, 1.5f, 1.6f, 1.666666f, 1.777777f,
     1.875f},
    // just
    {1.0f, 1.041666f, 1.125f, 1.2f, 1.25f, 1.333333f, 1.40625f, 1.5f, 1.6f, 1.666666f, 1.8f,
     1.875f},
    // pyth
    {1.0f, 1.0678711f, 1.125f, 1.1851852f, 1.265625f, 1.333333f, 1.4238281f, 1.5f, 1.5802469f,
     1.6875f, 1.777777f, 1.8984375f},
    // rami
    {1.0f, 1.066666f, 1.125f, 1.2f, 1.265625f, 1.333333f, 1.422222f, 1.5f, 1.6f, 1.6875f, 1.8f,
     1.8962961f},
    // kung
    {1.0f, 1.066666f, 1.125f, 1.2f, 1.265625f, 1.333333f, 1.4f, 1.5f, 1.6f, 1.6875f, 1.777777f,
     1.8984375f},
    // lu
    {1.0f, 1.0588235f, 1.125f, 1.2f, 1.255814f, 1.333333f, 1.4210526f, 1.5f, 1.5882353f, 1.6875f,
     1.8f, 1.8947369f},
    // fit
    {1.0f, 1.0625f, 1.1224489f, 1.1891892f, 1.2599277f, 1.3348416f, 1.4142011f, 1.4983051f,
     1.5874126f, 1.6818181f, 1.7826087f, 1.875f},
    // al12
    {1.0f, 1.0534979f, 1.125f, 1.1851852f, 1.2485901f, 1.333333f, 1.4046639f, 1.5f, 1.5802469f,
     1.6875f, 1.777777f, 1.8728852f},
};

// Tonic ratios for scales 21 and up, whatever the temperament. Each also occurs in tone17_ratios,
// so the tonic lands on a step of that octave.
const float tone17_root_ratios[12] = {1.0f,      1.0534979f, 1.125f,  1.1851852f,
                                      1.2485901f, 1.333333f, 1.4046639f, 1.5f,
                                      1.5802469f, 1.6875f,   1.777777f,  1.8728852f};

// The last label, index 9, lies one past the rows of temperament_ratios and must never index them;
// choose_temperament replaces it with a drawn row.
const char* const temperament_labels[10] = {"et12", "well", "just", "pyth", "rami",
                                            "kung", "lu",   "fit",  "al12", "rnd"};

const char* const tonic_labels[13] = {"A", "A+", "B", "C",  "C+", "D",  "D+",
                                      "E", "F",  "F+", "G", "G+", "rnd"};

void choose_tonic(Engine& e) {
    // Index 12, labelled rnd, draws a tonic from 0 to 11; a fixed choice takes no number from the
    // generator.
    if (e.controls.tonic_choice > 11) {
        rng_next(e);
        e.tuning.tonic = static_cast<int32_t>(e.rng_state % 12u);
    } else {
        e.tuning.tonic = e.controls.tonic_choice;
    }
    checkpoint(e, "choose_tonic");
}

void choose_temperament(Engine& e) {
    if (e.controls.temperament_choice > 8) {
        rng_next(e);
        e.tuning.temperament = static_cast<int32_t>(e.rng_state % 9u);
    } else {
        e.tuning.temperament = e.controls.temperament_choice;
    }
    checkpoint(e, "choose_temperament");
}

void build_octave_table(Engine& e) {
    Tuning& t = e.tuning;
    double f = tuning_hz[e.controls.tuning_index];
    if (e.scale.scale < 21) {
        f = f * temperament_ratios[t.temperament][t.tonic];
    } else {
        f = f * tone17_root_ratios[t.tonic];
    }
    while (f > 420.0) f = f * 0.5;
    while (f < 210.0) f = f * 2.0;
    static constexpr double kOctaveFactor[9] = {0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
    for (int k = 0; k < 9; ++k) t.octave_freqs[k] = static_cast<float>(f * kOctaveFactor[k]);
}

}  // namespace tavix
