// The bass pattern generator.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void make_bass_pattern(Engine& e, uint32_t seed);

}  // namespace tavix
