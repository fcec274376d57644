#include "synth/echo.h"

#include "app/engine.h"

namespace tavix {

void render_lead_echo(Engine&) {}
void render_arp_echo(Engine&) {}
void render_chord_echo(Engine&) {}

void retime_lead_echo(Engine&) {}
void retime_arp_echo(Engine&) {}
void retime_chord_echo(Engine&) {}

}  // namespace tavix
