// The one line a listener sees for every new song.
#pragma once
#include <string>

#include "arrange/song_record.h"

namespace tavix {

struct Engine;

// "song 3: 16 bars of 8 steps, scale dor, 6.667 steps/s, code 1A2B..." (the code that
// plays the song again, with the visual inputs its visuals started from; see song_code.h)
std::string song_line(const Engine& e, const SongVisualInputs& visuals);

}  // namespace tavix
