#include "design/chord_design.h"

#include "app/engine.h"

namespace tavix {

void design_chord(Engine&) {}

}  // namespace tavix
