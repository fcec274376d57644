#include "design/reverb_design.h"

#include "app/engine.h"

namespace tavix {

void design_reverb(Engine&) {}

}  // namespace tavix
