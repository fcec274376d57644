// Sound design of the lead and the melody.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_lead(Engine& e);
void design_melody(Engine& e);

}  // namespace tavix
