#include "synth/arp.h"

#include "app/engine.h"

namespace tavix {

void render_arp(Engine&) {}
void arp_hold_successor(Engine&) {}

}  // namespace tavix
