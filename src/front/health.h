// Checks of the engine's health for long runs: every float of the signal path finite, and the
// music-level counters in their ranges.
#pragma once

namespace tavix {

struct Engine;

// The name of the first non-finite value found, or null. Delay lines are checked only over the
// `frames` slots written most recently, since the others have not changed since.
const char* find_nonfinite(const Engine& e, int frames);

// A description of the first music-level invariant that does not hold, or null.
const char* find_broken_invariant(const Engine& e);

}  // namespace tavix
