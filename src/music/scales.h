// The seven-degree scales and their degree ratios.
#pragma once
#include <cstdint>
#include <string_view>

namespace tavix {

struct Engine;

struct Scale {
    int32_t scale = 0;
    float scale_ratios[8] = {};
};

extern const char scale_names[100];  // 33 three-character codes back to back
extern const float tone17_ratios[17];

// The three-character code of scale n (0..32).
std::string_view scale_code(int32_t n);

void choose_scale(Engine& e);
// Entries 0 and 7 of scale_ratios, fixed for the whole run.
void init_scale_ratios(Engine& e);

}  // namespace tavix
