// The 10 ms frame tick: start/stop lock-out, a fresh image, the animation and the pointer.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;
struct BackBuffer;
struct PlayerState;

// Where the pointer is, in window coordinates (also when it is outside the window).
class CursorSource {
public:
    virtual ~CursorSource() = default;
    virtual void sample_cursor(int& x, int& y) = 0;
};

// Runs the tick up to the repaint, which the caller then does (panel_paint and the copy to the
// screen). The cursor is sampled after the animation, so the pointer is drawn over it.
void frame_tick(Engine& e, PlayerState& player, BackBuffer& b, CursorSource& cursor);

}  // namespace tavix
