// Design of the three tempo-synced echoes.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_lead_echo(Engine& e);
void design_arp_echo(Engine& e);
void design_chord_echo(Engine& e);

}  // namespace tavix
