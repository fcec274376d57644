// The chord pattern generator with its per-bar mode plan.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void make_chord_pattern(Engine& e, uint32_t seed);

}  // namespace tavix
