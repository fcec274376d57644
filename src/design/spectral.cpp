#include "design/spectral.h"

#include "app/engine.h"

namespace tavix {

void build_spectral_tables(Engine&) {}

}  // namespace tavix
