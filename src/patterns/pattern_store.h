// The step patterns of the pitched voices and their event codes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavix {

// Event codes of the pitched voices' step arrays.
enum EventCode : int32_t {
    kEventNone = 0,
    kEventNote = 1,
    kEventGlide = 2,
    kEventRelease = 3,
    kEventCut = 4,    // release at the cut point of the step
    kEventShort = 5,  // note, then release at the cut point
};

// A note starts: a note or a short note.
inline bool starts_note(int32_t code) { return code == kEventNote || code == kEventShort; }

// The note is released at the step's cut point (its gate length): a cut or a short note.
inline bool cuts_at_gate(int32_t code) { return code > kEventRelease; }

struct PatternStore {
    int32_t chord_rows[4][34] = {};
    int32_t chord_sequence[34] = {};
    int32_t bass_steps[40] = {};
    int32_t bass_offsets[34] = {};
    int32_t lead_steps[4][40] = {};
    int32_t lead_degrees[4][40] = {};
    int32_t lead_bar_rows[48] = {};
    int32_t melody_steps[40] = {};
    int32_t melody_tones[40] = {};
    int32_t arp_steps[50] = {};
    int32_t arp_degrees[50] = {};
    int32_t chord_steps[40] = {};
    int32_t chord_degrees[40] = {};
    int32_t chord_bar_modes[48] = {};

    // Arp motif scalars.
    int32_t arp_window_start = 0;
    int32_t arp_window_length = 0;
    int32_t arp_pos = 0;
    int32_t arp_transpose = 0;
    int32_t arp_window_age = 0;       // sections since the window last changed
    int32_t arp_variation_style = 0;  // 1..4 how eagerly sections vary the window, 5 on wrap
    int32_t arp_mode_refresh = 0;     // forces the next filter-mode choice onto the fifth table
    int32_t arp_retiring = 0;         // 1 once the arp layer is due to stop

    int32_t lead_phrased = 0;  // 1: the lead plays its row plan one bar ahead
};

// Every write into a pattern array goes through this: a write outside the array is dropped,
// because a few generator rules can compute an index just outside the pattern.
template <size_t N>
inline void pattern_put(int32_t (&array)[N], int64_t index, int32_t value) {
    if (index >= 0 && index < static_cast<int64_t>(N)) array[index] = value;
}

// Reads that may fall outside an array (a generator reading a neighbour) read 0 there.
template <size_t N>
inline int32_t pattern_get(const int32_t (&array)[N], int64_t index) {
    return (index >= 0 && index < static_cast<int64_t>(N)) ? array[index] : 0;
}

}  // namespace tavix
