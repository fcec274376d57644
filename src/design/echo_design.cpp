#include "design/echo_design.h"

#include "app/engine.h"

namespace tavix {

void design_lead_echo(Engine&) {}
void design_arp_echo(Engine&) {}
void design_chord_echo(Engine&) {}

}  // namespace tavix
