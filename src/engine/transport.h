// Start/stop and the release of the pitched voices.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

// The start/stop command. `calendar_seconds` is the time since 1970 in whole seconds,
// truncated to 32 bits; it is added to the random state at a start.
void start_stop(Engine& e, uint32_t calendar_seconds);
// The same with the current calendar time.
void start_stop(Engine& e);

void release_voices(Engine& e);

// Key H: while playing, hold the current section (it repeats instead of moving on).
void toggle_hold(Engine& e);
// Key P: while playing, pause or resume; whenever paused afterwards, release the voices.
void toggle_pause(Engine& e);

// One frame tick's share of the start/stop lock-out.
void tick_cooldown(Engine& e);

}  // namespace tavix
