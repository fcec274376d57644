#include "synth/lead.h"

#include "app/engine.h"

namespace tavix {

void render_lead(Engine&) {}
void render_melody(Engine&) {}

}  // namespace tavix
