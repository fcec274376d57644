// Design of the modulated stereo delays of the lead and the chord.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_lead_delay(Engine& e);
void design_chord_delay(Engine& e);

}  // namespace tavix
