// Design of the three tempo-synced echoes.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_lead_echo(Engine& e);
void design_arp_echo(Engine& e);
void design_chord_echo(Engine& e);

// Each echo's lengths in samples from its delays in steps at the current step length; the
// designs call them, and so does a change of tempo.
void retime_lead_echo(Engine& e);
void retime_arp_echo(Engine& e);
void retime_chord_echo(Engine& e);

}  // namespace tavix
