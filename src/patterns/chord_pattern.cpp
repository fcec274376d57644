#include "patterns/chord_pattern.h"

#include "app/engine.h"

namespace tavix {

void make_chord_pattern(Engine&, uint32_t) {}

}  // namespace tavix
