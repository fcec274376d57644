// Design of the reverb.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_reverb(Engine& e);

}  // namespace tavix
