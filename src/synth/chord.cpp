#include "synth/chord.h"

#include "app/engine.h"

namespace tavix {

void render_chord(Engine&) {}
void chord_gate_step(Engine&) {}
void chord_end_buffer(Engine&) {}

}  // namespace tavix
