// The plans of the drums: kick, snare, hat, clap and the perc fill.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct DrumPlans {};

void make_kick_plan(Engine& e, uint32_t seed);
void make_snare_plan(Engine& e, uint32_t seed);
void make_hat_plan(Engine& e, uint32_t seed);
void make_clap_plan(Engine& e, uint32_t seed);
void make_perc_fill(Engine& e, uint32_t seed);

}  // namespace tavix
