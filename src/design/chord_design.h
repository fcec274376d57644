// Sound design of the chord and its gate pattern.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_chord(Engine& e);

}  // namespace tavix
