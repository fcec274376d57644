// What a song reads before it begins, for its song code, and the hooks on the composing path
// that record it.
//
// A song follows from the random state at the moment it begins, the panel values, and a few
// fields that earlier songs left behind and that composing reads before it writes them (the
// previous section length, the kick plan's kept parts, the reverb layout counter, stale clap
// bins, ...). When a song begins the engine copies those into a fixed record, without
// allocating; the front ends make the text from it (front/song_code.h).
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

// The two values the visuals' targets of a new song read besides the random state (key T's
// request and the orbit's direction). The visuals belong to the player, so the engine neither
// records nor applies these: the front end that keeps the visuals does, and the code carries
// them so that a song's visual targets come back with it.
struct SongVisualInputs {
    int32_t visual_rush = 0;
    int32_t orbit_reverse = 0;
};

inline constexpr int kCodeVersion = 1;
inline constexpr int kCodeAccentBars = 18;   // kick accent bars a section can use
inline constexpr int kCodeAccentFirst = 3;   // step accents an earlier meter can leave ...
inline constexpr int kCodeAccentCount = 12;  // ... at indices 3..14
inline constexpr int kCodeFillFirst = 6;     // perc fill entries past the shortest pattern ...
inline constexpr int kCodeFillCount = 9;     // ... at indices 6..14
inline constexpr int kCodeClapBins = 5;      // clap bins from the corner up that keep old values
inline constexpr int kCodeLeadList = 30;     // the lead's list row over the longest pattern
inline constexpr int kCodeClapChain = 4;     // clap designs a code can repeat

// What one song reads from before it began.
struct SongRecord {
    uint32_t start_state = 0;   // rng_state when the song's first advance_section begins
    int32_t controls[11] = {};  // the panel values, in panel order
    int32_t section_bars = 0;   // the previous song's section length (0 before the first song)
    int32_t chord_sequence_3 = 0;
    int32_t kick_odd_pattern = 0;
    int32_t kick_accent_bars[kCodeAccentBars] = {};
    int32_t reverb_layout = 0;
    int32_t layer_change_bar = 0;
    int32_t perc_curve_mode = 0;
    int32_t arp_filter_mode = 0;
    int32_t lead_enter_pending = 0;
    int32_t lead_exit_pending = 0;
    SongVisualInputs visuals;  // the player's, see above
    int32_t melody_comeback = 0;
    int32_t lead_row = -1;
    int32_t chord_mode = 0;  // the last chord bar's mode, which the sounding chord still uses
    int32_t step_accents[kCodeAccentCount] = {};
    int32_t perc_fill[kCodeFillCount] = {};
    int32_t fill_step = 0;  // the fill counter at the song's first step, modulo the fill length

    // Only for a clap whose corner bins keep what the previous clap left: the random states
    // at the start of the hat designs of the claps that made those tables, oldest first (the
    // oldest either kept nothing or was the engine's first); or, when that list would be longer
    // than four, the bins themselves.
    bool has_clap_chain = false;
    int32_t clap_chain_length = 0;
    uint32_t clap_chain[kCodeClapChain] = {};
    bool has_clap_bins = false;
    float clap_bins[2 * kCodeClapBins] = {};  // left bins, then right bins

    // Only when the lead's bar plan plays its list row, whose tail keeps earlier values.
    bool has_lead_list = false;
    int32_t lead_list_length = 0;  // the song's pattern_steps
    int32_t lead_list_steps[kCodeLeadList] = {};
    int32_t lead_list_degrees[kCodeLeadList] = {};
};

// The engine's bookkeeping: the current song's record and the parts still to be filled in.
struct SongCodeState {
    SongRecord record;
    bool valid = false;                // a song has begun since the engine was made
    bool clap_pending = false;         // the song's clap design is still to come
    bool step_pending = false;         // the song's first step is still to come
    int32_t lead_list_steps[40] = {};  // the list row as the song found it
    int32_t lead_list_degrees[40] = {};

    // The designs that made the clap tables as they are now (see SongRecord::clap_chain);
    // overflowed when they cannot be made again that way.
    uint32_t hat_state = 0;  // at the start of the latest hat design
    uint32_t clap_chain[kCodeClapChain] = {};
    int32_t clap_chain_length = 0;
    bool clap_chain_overflow = false;

    // Set when a record is applied to a fresh engine: the clap bins to put back.
    bool restore_clap = false;
    float restore_bins[2 * kCodeClapBins] = {};
};

// Hooks on the composing path; none allocates.
// At the entry of the advance_section that begins a song.
void song_code_song_begins(Engine& e);
// Right before the hat design of a drum redesign, and right before its clap design, with
// rng_state as each design will find it.
void song_code_before_hat(Engine& e);
void song_code_before_clap(Engine& e);
// At the start of every step (cheap when no song has just begun).
void song_code_first_step(Engine& e);

// Prepares a fresh, stopped engine so that `start_stop(e, 0)` begins the recorded song (all
// but its visual inputs, which go to the visuals).
void apply_song_record(Engine& e, const SongRecord& r);

}  // namespace tavix
