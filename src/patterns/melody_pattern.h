// The melody pattern generator.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void make_melody_pattern(Engine& e, uint32_t seed);

}  // namespace tavix
