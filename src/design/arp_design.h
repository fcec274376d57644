// Sound design of the arp.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

void design_arp(Engine& e);

}  // namespace tavix
