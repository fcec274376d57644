#include "app/frame.h"

#include <algorithm>

#include "app/back_buffer.h"
#include "app/engine.h"
#include "app/transport.h"
#include "app/visualiser.h"

namespace tavix {

void frame_tick(Engine& e, BackBuffer& b, CursorSource& cursor) {
    tick_cooldown(e);
    clear_drawn(b);
    if (e.visuals.visuals_on) draw_visuals(e, b);
    int x = 0, y = 0;
    cursor.sample_cursor(x, y);
    // Positions are kept in 16 bits; a pointer far off a huge desktop is held at the limit.
    e.panel.mouse_x = static_cast<int16_t>(std::clamp(x, -32768, 32767));
    e.panel.mouse_y = static_cast<int16_t>(std::clamp(y, -32768, 32767));
    draw_pointer(e, b);
}

}  // namespace tavix
