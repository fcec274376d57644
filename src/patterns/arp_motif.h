// The arp motif and its variation.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void make_arp_motif(Engine& e, uint32_t seed);
void vary_arp_section(Engine& e);

}  // namespace tavix
