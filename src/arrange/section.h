// Section state: the arc of a song through its sections and the layers of each.
#pragma once
#include <cstdint>

namespace tavix {

// Holds what advance_section reads and rewrites at each section change: the place in the song's
// arc, the coming transition, the wanted layers as 0 or 1, and the history that decides when a
// voice enters or leaves.
struct Engine;

struct SectionState {
    // 0 new song, 1 opening, 2 build, 20 re-entry after the drop, 3 main, 4 break, 5 return, 6
    // return with lead.
    int32_t section_state = 0;
    int32_t sections_in_state = 0;
    int32_t section_bars = 0;
    float section_bars_inverse = 0.0f;
    int32_t layer_change_bar = 0;
    int32_t transition_modulus = 0;
    int32_t transition_bars = 0;
    int32_t transition_kind = 0;
    int32_t perc_curve_mode = 0;

    // Wanted layers.
    int32_t kick_layer = 0;
    int32_t snare_layer = 0;
    int32_t hat_layer = 0;
    int32_t clap_layer = 0;
    int32_t bass_layer = 0;
    int32_t lead_layer = 0;
    int32_t melody_layer = 0;
    int32_t arp_layer = 0;
    int32_t chord_layer = 0;

    // Layer history.
    int32_t lead_sections = 0;
    int32_t melody_sections = 0;
    int32_t arp_sections = 0;
    int32_t chord_sections = 0;
    int32_t lead_heard = 0;
    int32_t arp_heard = 0;
    int32_t chord_heard = 0;
    int32_t melody_comeback = 0;
    int32_t lead_enter_pending = 0;
    int32_t lead_exit_pending = 0;
};

void advance_section(Engine& e);
void choose_section_bars(Engine& e);
void add_layer(Engine& e);

}  // namespace tavix
