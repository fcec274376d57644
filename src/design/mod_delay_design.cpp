#include "design/mod_delay_design.h"

#include "app/engine.h"

namespace tavix {

void design_lead_delay(Engine&) {}
void design_chord_delay(Engine&) {}

}  // namespace tavix
