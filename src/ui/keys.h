// The keyboard commands, decided without the window system: the platform maps its key codes to
// `Key` and carries out what the returned action asks of it.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;
struct PlayerState;

enum class Key { enter, space, escape, h, p, c, k, g, t, s, r, other };

enum class KeyAction {
    none,
    close,           // close the window: the program ends
    export_samples,  // write the sample-table file
    print_code,      // print the current song's code, show it and copy it to the clipboard
    toggle_recording,  // start or stop recording what plays
};

// Every key-down, auto-repeats included. `calendar_seconds` is the time a start adds to the
// random state.
KeyAction handle_key(Engine& e, PlayerState& player, Key key, uint32_t calendar_seconds);

}  // namespace tavix
