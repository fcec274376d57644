#include "patterns/drum_plans.h"

#include "app/engine.h"

namespace tavix {

void make_kick_plan(Engine&, uint32_t) {}
void make_snare_plan(Engine&, uint32_t) {}
void make_hat_plan(Engine&, uint32_t) {}
void make_clap_plan(Engine&, uint32_t) {}
void make_perc_fill(Engine&, uint32_t) {}

}  // namespace tavix
