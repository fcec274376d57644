#include "design/drum_design.h"

#include "app/engine.h"

namespace tavix {

void design_snare(Engine&) {}
void design_hat(Engine&) {}
void design_kick(Engine&) {}
void design_tom(Engine&) {}
void design_perc(Engine&) {}
void design_clap(Engine&) {}

}  // namespace tavix
