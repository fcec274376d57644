#include "design/arp_design.h"

#include "app/engine.h"

namespace tavix {

void design_arp(Engine&) {}

}  // namespace tavix
