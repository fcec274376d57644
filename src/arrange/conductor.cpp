#include "arrange/conductor.h"

#include "app/engine.h"

namespace tavix {

// STAND-IN: the conductor plays nothing until the voices and the arrangement exist.
void trigger_step(Engine&, int32_t) {}

}  // namespace tavix
