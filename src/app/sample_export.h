// Writes the current song's drum sample tables (snare, short hat, long hat, clap) as one
// 32-bit float stereo WAV file into `dir`, named after the random state.
#pragma once
#include <string>

namespace tavix {

struct Engine;

// Returns true with the written file's path in `path_out`; false when the file could not be
// written (nothing else changes).
bool export_sample_tables(const Engine& e, const std::string& dir, std::string& path_out);

}  // namespace tavix
