// The arp motif, its looping window and how the window and the arp's filter motion change from
// section to section.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

// Writes the 48-step motif from its own generator copy, seeded with seed + 1.
void make_arp_motif(Engine& e, uint32_t seed);
// Moves or resizes the loop window and may transpose the arp; draws from the random source.
void vary_arp(Engine& e);
// At a section end while the arp plays: varies the window as eagerly as the song's style
// asks, may schedule a mid-section layer change, picks the next filter-motion mode and
// retires the arp once it has played long enough and its filter is at rest.
void vary_arp_section(Engine& e);

// Filter-motion modes in which a retiring arp may stop (no sweep spans the section end).
bool arp_mode_is_resting(int32_t mode);

}  // namespace tavix
