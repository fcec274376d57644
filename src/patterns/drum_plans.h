// The plans of the drums: kick, snare, hat, clap and the perc fill. Each generator runs its own
// copy of the random generator from its seed; the conductor turns the plans into hits.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct DrumPlans {
    // Kick: step patterns of even and odd bars, the end-of-bar fill, and per-bar switches.
    int32_t kick_even_pattern = 0;
    int32_t kick_odd_pattern = 0;
    int32_t kick_fill_kind = 0;
    int32_t kick_fill_bars[41] = {};
    int32_t kick_accent_bars[41] = {};

    // Snare: four ghost figures (kind and bars) and the bars that keep the accented variant.
    int32_t ghost_a_kind = 0;
    int32_t ghost_a_bars[34] = {};
    int32_t ghost_b_kind = 0;
    int32_t ghost_b_bars[34] = {};
    int32_t ghost_c_kind = 0;
    int32_t ghost_c_bars[34] = {};
    int32_t ghost_d_kind = 0;
    int32_t ghost_d_bars[34] = {};
    int32_t snare_alt_bars[34] = {};

    // Hat: 0 nothing, 1 short, 3 soft short per pattern step; extra figures per bar parity.
    int32_t hat_steps[34] = {};
    int32_t hat_even_figure = 0;
    int32_t hat_odd_figure = 0;

    // Clap: variant per pattern step, how the conductor plays it, and its effect sends.
    int32_t clap_steps[48] = {};
    int32_t clap_mode = 0;
    float clap_send = 0.0f;
    float clap_echo_send = 0.0f;

    // Perc fill: cyclic sequence of perc variants (0 no hit).
    int32_t perc_fill[48] = {};
    int32_t perc_fill_length = 0;
};

void make_kick_plan(Engine& e, uint32_t seed);
void make_snare_plan(Engine& e, uint32_t seed);
void make_hat_plan(Engine& e, uint32_t seed);
void make_clap_plan(Engine& e, uint32_t seed);
void make_perc_fill(Engine& e, uint32_t seed);

}  // namespace tavix
