// Sound design of the drums: sample tables and resonator parameters.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_snare(Engine& e);
void design_hat(Engine& e);
void design_kick(Engine& e);
void design_tom(Engine& e);
void design_perc(Engine& e);
void design_clap(Engine& e);

}  // namespace tavix
