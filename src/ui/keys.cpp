/*
 * Turns a key press into a direct change of the engine, panel or animation state, or into an
 * action the caller must carry out.
 */
#include "ui/keys.h"

#include "engine/engine.h"
#include "engine/transport.h"
#include "ui/player_state.h"

namespace tavix {

KeyAction handle_key(Engine& e, PlayerState& player, Key key, uint32_t calendar_seconds) {
    switch (key) {
        case Key::enter:
        case Key::space:
            start_stop(e, calendar_seconds);
            break;
        case Key::escape:
            return KeyAction::close;
        case Key::h:
            if (e.playing) e.hold = !e.hold;
            break;
        case Key::p:
            if (e.playing) e.paused = !e.paused;
            // Tests the flag after the toggle, so voices are released when a pause begins and left
            // alone when it ends.
            if (e.paused) release_voices(e);
            break;
        case Key::c:
            player.panel.meter_info_frames = kInfoFrames;
            break;
        case Key::k:
            // Only the countdown starts here; the code itself arrives through show_code once the
            // caller has handled print_code.
            player.panel.key_info_frames = kInfoFrames;
            return KeyAction::print_code;
        case Key::g:
            player.visuals.visuals_on = !player.visuals.visuals_on;
            break;
        case Key::t:
            player.visuals.visual_rush = 1;
            break;
        case Key::s:
            return KeyAction::export_samples;
        case Key::r:
            return KeyAction::toggle_recording;
        case Key::other:
            break;
    }
    return KeyAction::none;
}

}  // namespace tavix
