#include "ui/frame.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/transport.h"
#include "ui/back_buffer.h"
#include "ui/player_state.h"

namespace tavix {

void frame_tick(Engine& e, PlayerState& player, BackBuffer& b, CursorSource& cursor) {
    tick_cooldown(e);
    clear_drawn(b);
    if (player.visuals.visuals_on) draw_visuals(e, player.visuals, b);
    int x = 0, y = 0;
    cursor.sample_cursor(x, y);
    // Positions are kept in 16 bits; a pointer far off a huge desktop is held at the limit.
    player.panel.mouse_x = static_cast<int16_t>(std::clamp(x, -32768, 32767));
    player.panel.mouse_y = static_cast<int16_t>(std::clamp(y, -32768, 32767));
    draw_pointer(player.visuals, player.panel, b);
}

}  // namespace tavix
