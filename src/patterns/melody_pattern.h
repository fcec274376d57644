// The melody pattern generator.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;
struct Meter;

void make_melody_pattern(Engine& e, uint32_t seed);

// One onset near each group start of the first bar (shifted by -2..2 steps, kept inside its
// group and after the previous onset), from the generator value x; returns how many remain.
int32_t melody_first_onsets(const Meter& m, uint32_t x, int32_t (&onsets)[40]);

}  // namespace tavix
