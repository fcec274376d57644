// Chord rows and the chord sequence of the bar pairs.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void make_chord_row(Engine& e, int32_t row);
void plan_chord_sequence(Engine& e);

}  // namespace tavix
