#include "synth/bass.h"

#include "app/engine.h"

namespace tavix {

void render_bass(Engine&) {}

}  // namespace tavix
