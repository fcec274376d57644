#include "patterns/bass_pattern.h"

#include "app/engine.h"

namespace tavix {

void make_bass_pattern(Engine&, uint32_t) {}

}  // namespace tavix
