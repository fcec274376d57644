// The player: the window, its event loop, the audio stream and the panel font, on SDL2.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "arrange/song_record.h"

namespace tavix {

struct Engine;
class MidiOut;

struct PlayerOptions {
    std::optional<uint32_t> fixed_time;  // calendar time of every start, instead of the clock
    std::string audio_driver;            // empty: SDL's choice
    std::string audio_device;            // empty: the default output
    bool start_at_once = false;          // begin a song as the window opens (a song code's)
    SongVisualInputs start_visuals;      // the visuals a song code's song starts from
    MidiOut* midi = nullptr;             // live MIDI out, already open (none when null)
    std::optional<double> loudness;      // hold the output at this loudness, LUFS
    std::optional<double> fade_after;    // minutes before the sleep timer's fade; then it quits
    std::string page;                    // the web page's address, for key K's links (or empty)
};

// Runs the player on `e` until the window closes (or the sleep timer's fade has played out). Returns the exit status: 0 after a normal end,
// 1 when there is no display or the window could not be made, 2 for an unknown audio driver or
// device (before any window).
int run_player(Engine& e, const PlayerOptions& options);

}  // namespace tavix
