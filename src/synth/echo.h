// The three tempo-synced echoes of the lead, the arp and the chord.
#pragma once

namespace tavix {

struct Engine;

struct Echoes {};

void render_lead_echo(Engine& e);
void render_arp_echo(Engine& e);
void render_chord_echo(Engine& e);

void retime_lead_echo(Engine& e);
void retime_arp_echo(Engine& e);
void retime_chord_echo(Engine& e);

}  // namespace tavix
