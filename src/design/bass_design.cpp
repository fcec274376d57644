#include "design/bass_design.h"

#include "app/engine.h"

namespace tavix {

void design_bass(Engine&) {}

}  // namespace tavix
