// Fixed constants shared by every subsystem.
#pragma once
#include <cstdint>

namespace tavix {

inline constexpr int kSampleRate = 44100;
inline constexpr int kBufferFrames = 4096;
inline constexpr int kBufferBytes = kBufferFrames * 4;  // stereo, signed 16-bit
inline constexpr int kDelaySlots = 65536;               // every delay line, 16-bit addressed

// The single-precision values of pi, 2 pi and pi / 2.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kHalfPi = 1.5707964f;

// Wavetables hold 512 positions per period plus a guard entry equal to entry 0.
inline constexpr int kWaveSize = 512;
inline constexpr int kWaveEntries = kWaveSize + 1;
// wave_inc_per_hz: the float nearest 512 / 44100.
inline constexpr float kWaveIncPerHz = static_cast<float>(512.0 / 44100.0);

// Frame timer period of the window, in milliseconds.
inline constexpr int kTimerIntervalMs = 10;

}  // namespace tavix
