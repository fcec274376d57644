// Tuning reference, temperament and tonic: the tonic frequency in nine octaves.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct Tuning {
    int32_t temperament = 0;
    int32_t tonic = 0;
    float octave_freqs[9] = {};
};

extern const int32_t tuning_labels[16];
extern const float tuning_hz[16];
extern const float temperament_ratios[9][12];
extern const float tone17_root_ratios[12];
extern const char* const temperament_labels[10];
extern const char* const tonic_labels[13];

void choose_tonic(Engine& e);
void choose_temperament(Engine& e);
void build_octave_table(Engine& e);

}  // namespace tavix
