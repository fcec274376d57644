// Linear interpolation in the 513-entry wavetables and the sine table.
#pragma once
#include <cstdint>

namespace tavix {

// A wavetable at a position 0..512. The position 512.0 (a phase is reduced only once it
// exceeds 512) is read as position 0, so no entry past the guard is ever needed.
inline float wave_read(const float* table, float pos) {
    int32_t i = static_cast<int32_t>(pos);
    const double t = static_cast<double>(pos) - i;
    if (i >= 512) i -= 512;
    const double a = table[i];
    return static_cast<float>(a + (table[i + 1] - a) * t);
}

// A 513-entry table (the sine table at an LFO position, a wavetable at a reading position) at
// a position 0..512, kept in double. The position 512.0 is read as position 0.
inline double table_read(const float* table, double pos) {
    int32_t j = static_cast<int32_t>(pos);
    const double t = pos - j;
    if (j >= 512) j -= 512;
    const double a = table[j];
    return a + (table[j + 1] - a) * t;
}

}  // namespace tavix
