// The lead pattern generator: rows, their development and the bar plan.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void make_lead_pattern(Engine& e, uint32_t seed);

}  // namespace tavix
