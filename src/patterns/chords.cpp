#include "patterns/chords.h"

#include "app/engine.h"

namespace tavix {

void make_chord_row(Engine&, int32_t) {}
void plan_chord_sequence(Engine&) {}

}  // namespace tavix
