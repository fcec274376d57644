#include "design/lead_design.h"

#include "app/engine.h"

namespace tavix {

void design_lead(Engine&) {}
void design_melody(Engine&) {}

}  // namespace tavix
