#include "patterns/lead_pattern.h"

#include "app/engine.h"

namespace tavix {

void make_lead_pattern(Engine&, uint32_t) {}

}  // namespace tavix
