/*
 * Builds the text line that announces a song from the engine's section, meter, scale and clock,
 * and adds the song code only when there is one.
 */
#include "front/song_line.h"

#include <cstdio>

#include "engine/engine.h"
#include "front/song_code.h"
#include "music/scales.h"

namespace tavix {

std::string song_line(const Engine& e, const SongVisualInputs& visuals) {
    char text[160];
    const std::string_view code = scale_code(e.scale.scale);
    // The scale code is a view into a packed table, so its length must bound what is printed.
    std::snprintf(text, sizeof text, "song %u: %d bars of %d steps, scale %.*s, %.3f steps/s",
                  e.song_count, e.section.section_bars, e.meter.bar_steps,
                  static_cast<int>(code.size()), code.data(),
                  static_cast<double>(e.clock.steps_per_second));
    const std::string song = song_code(e, visuals);
    if (song.empty()) return text;
    return std::string(text) + ", code " + song;
}

}  // namespace tavix
