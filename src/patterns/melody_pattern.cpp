#include "patterns/melody_pattern.h"

#include "app/engine.h"

namespace tavix {

void make_melody_pattern(Engine&, uint32_t) {}

}  // namespace tavix
