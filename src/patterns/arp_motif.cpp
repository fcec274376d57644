#include "patterns/arp_motif.h"

#include "app/engine.h"

namespace tavix {

void make_arp_motif(Engine&, uint32_t) {}
void vary_arp_section(Engine&) {}

}  // namespace tavix
