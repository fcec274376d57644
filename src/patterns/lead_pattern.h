// The lead pattern generator: rows, their development and the bar plan.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

// Writes lead rows 0..2 (row 3 keeps the last working note list), lead_phrased and the bar plan.
void make_lead_pattern(Engine& e, uint32_t seed);

// The bar plan: which row plays in each bar of a section (-1 silent). The choice comes from one
// draw; plans 18..36 span 16 bars and only long sections use them.
int32_t lead_bar_choice(uint32_t x, int32_t section_bars);
int32_t lead_bar_period(int32_t choice);
void lead_bar_plan(int32_t choice, int32_t section_bars, int32_t (&rows)[48]);

}  // namespace tavix
