// Sound design of the bass: wavetable and voice parameters.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_bass(Engine& e);

}  // namespace tavix
