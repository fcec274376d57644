// Offline rendering of a song into a sound file.
#pragma once
#include <cstdint>
#include <string>

#include "cli/song_input.h"

namespace tavix::cli {

// Renders `seconds` of the song to `path` (16-bit stereo 44100 Hz, WAV or FLAC by extension).
// Returns 0, or 2 with a one-line message in `error`.
int render_to_file(const SongInput& in, double seconds, const std::string& path, bool progress,
                   std::string& error);

// The output format for a file name: a libsndfile format code, or 0 when unknown.
int sound_format_for(const std::string& path);

}  // namespace tavix::cli
