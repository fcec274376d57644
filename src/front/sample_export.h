// Writes the current song's drum sample tables (snare, short hat, long hat, clap) into a
// 32-bit float stereo WAV file named after the random state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavix {

struct Engine;

inline constexpr int32_t kExportFrames = 45056;
inline constexpr size_t kExportBytes = 44 + static_cast<size_t>(kExportFrames) * 8;

// How many names one state's exports may take: the plain name, then "-2" up to this.
inline constexpr int kExportCopies = 9999;

// The file name for a random state: "  %i  " of the state read as signed, cut after eight
// characters, then ".wav" (so two leading blanks and at most six digits). Different states can
// share a name; `copy` 2 and up puts "-2", "-3", ... before the extension for the later ones.
std::string export_file_name(uint32_t state, int copy = 1);

// The file's bytes (kExportBytes of them), for a front end that hands them on itself. The second
// form fills `out` in place: with kExportBytes reserved it allocates nothing.
std::vector<uint8_t> sample_table_bytes(const Engine& e);
void sample_table_bytes(const Engine& e, std::vector<uint8_t>& out);

struct ExportResult {
    bool written = false;
    std::string name;   // the file's name, when written
    std::string path;   // the directory and the name, when written
    std::string error;  // why nothing was written
};

// Writes the file into `directory` (empty means the current directory) under the first of the
// state's names that is free: an existing file is never replaced, even by a concurrent export.
// A write that fails leaves no file behind. Changes nothing in the engine.
ExportResult export_samples(const Engine& e, const std::string& directory);

}  // namespace tavix
