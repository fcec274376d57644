// `tavix midi`: what the conductor plays, as a Standard MIDI File.
#pragma once
#include <string>

#include "cli/song_input.h"

namespace tavix::cli {

// Plays `seconds` of the song without sound and writes its MIDI file to `path` (.mid or
// .midi), printing each song's line as it begins. Returns 0, or 2 with a one-line message in
// `error` (nothing is left at `path` when writing fails).
int write_midi_file(const SongInput& in, double seconds, const std::string& path,
                    std::string& error);

}  // namespace tavix::cli
