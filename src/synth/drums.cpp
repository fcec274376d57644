#include "synth/drums.h"

#include "app/engine.h"

namespace tavix {

void init_drums(Engine&) {}

// The drum stages are silent until the drum voices exist.
void render_kick(Engine&) {}
void render_snare(Engine&) {}
void render_hat(Engine&) {}
void render_perc_curve(Engine&) {}
void render_perc(Engine&) {}
void render_clap(Engine&) {}

}  // namespace tavix
