#include "synth/reverb.h"

#include "app/engine.h"

namespace tavix {

void render_reverb(Engine&) {}
void reverb_end_buffer(Engine&) {}

}  // namespace tavix
