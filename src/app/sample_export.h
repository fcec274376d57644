// Writes the current song's drum sample tables (snare, short hat, long hat, clap) into a
// 32-bit float stereo WAV file named after the random state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavix {

struct Engine;

inline constexpr int32_t kExportFrames = 45056;
inline constexpr size_t kExportBytes = 44 + static_cast<size_t>(kExportFrames) * 8;

// The file name for a random state: "  %i  " of the state read as signed, cut after eight
// characters, then ".wav" (so two leading blanks and at most six digits).
std::string export_file_name(uint32_t state);

// Writes the file into `directory` (empty means the current directory). Changes nothing in the
// engine; returns whether the file was created and completely written.
bool export_samples(const Engine& e, const std::string& directory);

}  // namespace tavix
