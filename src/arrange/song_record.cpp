/*
 * Records what a song needs to be composed again, and puts such a record back into an engine. The
 * capture is spread over the song's start: song_code_song_begins saves the random state, the
 * controls and values left from before, the two drum hooks follow the clap tables, and
 * song_code_first_step adds what is known only once the patterns exist. Pending flags let the
 * later captures happen once a song. apply_song_record restores all this ahead of composing,
 * except saved clap bins, which wait for the clap design.
 */
#include "arrange/song_record.h"

#include "design/drum_design.h"
#include "engine/controls.h"
#include "engine/engine.h"

namespace tavix {

namespace {

// Brings a negative value into range too: -3 with a length of 8 gives 5. A length of 0 or less
// gives 0 instead of a division by zero.
inline int32_t wrap_mod(int32_t v, int32_t m) { return m > 0 ? ((v % m) + m) % m : 0; }

// The clap design's first draw decides its variant and corner bin; variants 0 and 1 leave the
// five bins from the corner up as the previous clap left them.
struct ClapCorner {
    // True when the coming design keeps old bins, so that the tables before it matter.
    bool stale;
    int32_t top;
};
// Works on a copy of the state, so looking ahead costs the engine no draw. The formulas have to
// stay the same as those of the clap design.
ClapCorner clap_corner(uint32_t state_before) {
    const uint32_t r1 = rng_step(state_before);
    const uint32_t w = (r1 % 63u) / 8u;
    const int64_t hz = static_cast<int64_t>(r1 % 1941u + 750u);
    // The range of 750 to 2690 gives corner bins 69 to 249. A draw of 1000 gives 1750, and 1750 *
    // 2048 / 22050 cut to a whole number is 162.
    const int32_t top = static_cast<int32_t>(static_cast<double>(hz * 2048) / 22050.0);
    return {w <= 1u, top};
}

}  // namespace

void song_code_song_begins(Engine& e) {
    SongCodeState& sc = e.song_code;
    SongRecord& r = sc.record;
    // advance_section calls this before its draw, so the saved state is the one from which the
    // whole song follows.
    r.start_state = e.rng_state;
    for (int i = 0; i < kControlCount; ++i) r.controls[i] = control_value(e, all_controls()[i].id);
    r.section_bars = e.section.section_bars;
    r.chord_sequence_3 = e.patterns.chord_sequence[3];
    r.kick_odd_pattern = e.plans.kick_odd_pattern;
    for (int i = 0; i < kCodeAccentBars; ++i) r.kick_accent_bars[i] = e.plans.kick_accent_bars[i];
    r.reverb_layout = e.reverb.reverb_layout;
    r.layer_change_bar = e.section.layer_change_bar;
    r.perc_curve_mode = e.section.perc_curve_mode;
    r.arp_filter_mode = e.arp.arp_filter_mode;
    r.lead_enter_pending = e.section.lead_enter_pending;
    r.lead_exit_pending = e.section.lead_exit_pending;
    r.melody_comeback = e.section.melody_comeback;
    r.lead_row = e.conductor.lead_row;
    r.chord_mode = e.chord.chord_mode;
    for (int i = 0; i < kCodeAccentCount; ++i) {
        r.step_accents[i] = e.meter.step_accents[kCodeAccentFirst + i];
    }
    for (int i = 0; i < kCodeFillCount; ++i) r.perc_fill[i] = e.plans.perc_fill[kCodeFillFirst + i];
    for (int i = 0; i < 40; ++i) {
        // Row 3 is copied before the new song can write over it. Whether the record needs it is
        // decided in song_code_first_step.
        sc.lead_list_steps[i] = e.patterns.lead_steps[3][i];
        sc.lead_list_degrees[i] = e.patterns.lead_degrees[3][i];
    }
    r.has_clap_bins = false;
    r.has_clap_chain = false;
    r.has_lead_list = false;
    sc.clap_pending = true;
    sc.step_pending = true;
    sc.valid = true;
}

// The snare design has already drawn by now, so a replay from this state starts at the hat and
// leaves the snare out.
void song_code_before_hat(Engine& e) { e.song_code.hat_state = e.rng_state; }

void song_code_before_clap(Engine& e) {
    SongCodeState& sc = e.song_code;
    const ClapCorner corner = clap_corner(e.rng_state);
    // Puts saved bins back once, and ahead of the capture below, so that a song being replayed
    // records the restored values.
    if (sc.restore_clap) {
        sc.restore_clap = false;
        if (corner.stale) {
            for (int i = 0; i < kCodeClapBins; ++i) {
                e.clap.clap_left[corner.top + i] = sc.restore_bins[i];
                e.clap.clap_right[corner.top + i] = sc.restore_bins[kCodeClapBins + i];
            }
        }
    }
    // Only the first clap design of a song is captured; later ones in the same song just extend
    // the chain. The copy has to be made before this design's own state joins the chain, because
    // the record describes the tables as they were before it.
    if (sc.clap_pending) {
        sc.clap_pending = false;
        SongRecord& r = sc.record;
        // Tables never written since the engine was made need nothing: a fresh engine has them.
        r.has_clap_chain = corner.stale && !sc.clap_chain_overflow && sc.clap_chain_length > 0;
        r.has_clap_bins = corner.stale && sc.clap_chain_overflow;
        if (r.has_clap_chain) {
            r.clap_chain_length = sc.clap_chain_length;
            for (int32_t i = 0; i < sc.clap_chain_length; ++i) r.clap_chain[i] = sc.clap_chain[i];
        }
        if (r.has_clap_bins) {
            for (int i = 0; i < kCodeClapBins; ++i) {
                r.clap_bins[i] = e.clap.clap_left[corner.top + i];
                r.clap_bins[kCodeClapBins + i] = e.clap.clap_right[corner.top + i];
            }
        }
    }
    // The tables this design leaves follow from its hat design's state, and from the tables
    // before it when it keeps some of their bins.
    if (!corner.stale) {
        // A design that keeps no old bins makes the earlier ones irrelevant, so the chain starts
        // again at length 1 and an overflow ends.
        sc.clap_chain[0] = sc.hat_state;
        sc.clap_chain_length = 1;
        sc.clap_chain_overflow = false;
    } else if (!sc.clap_chain_overflow && sc.clap_chain_length < kCodeClapChain) {
        // Each design that keeps bins adds one state: two of them after a fresh start make a chain
        // of 3. Once the chain is full it can no longer describe the tables, and records carry the
        // bins themselves until a design starts it again.
        sc.clap_chain[sc.clap_chain_length++] = sc.hat_state;
    } else {
        sc.clap_chain_overflow = true;
    }
}

void song_code_first_step(Engine& e) {
    SongCodeState& sc = e.song_code;
    if (!sc.step_pending) return;
    sc.step_pending = false;
    SongRecord& r = sc.record;
    r.fill_step = wrap_mod(e.render.fill_step, e.plans.perc_fill_length);
    // The bar plan plays row 3, the list row, whose entries past the lists keep earlier values.
    r.has_lead_list = false;
    const int32_t bars = e.section.section_bars;
    // One bar in the section that plays row 3 is enough to need the list; at most 48 bars are
    // looked at.
    for (int32_t t = 0; t < bars && t < 48; ++t) {
        if (e.patterns.lead_bar_rows[t] == 3) r.has_lead_list = true;
    }
    if (r.has_lead_list) {
        const int32_t p = e.meter.pattern_steps;
        r.lead_list_length = p < kCodeLeadList ? p : kCodeLeadList;
        for (int32_t i = 0; i < r.lead_list_length; ++i) {
            r.lead_list_steps[i] = sc.lead_list_steps[i];
            r.lead_list_degrees[i] = sc.lead_list_degrees[i];
        }
    }
}

// Leaves section_state alone: advance_section composes a song from the restored state only when
// that is 0.
void apply_song_record(Engine& e, const SongRecord& r) {
    for (int i = 0; i < kControlCount; ++i) set_control(e, all_controls()[i].id, r.controls[i]);
    // The clap tables the song's clap keeps bins of: made again by the same designs. The song's
    // own designs then overwrite everything else these leave.
    SongCodeState& sc = e.song_code;
    if (r.has_clap_chain) {
        for (int32_t i = 0; i < r.clap_chain_length; ++i) {
            // Each saved state was taken just before a hat design, so the designs have to run in
            // the order redesign_drums uses from the hat on. Another order would draw differently
            // and leave other tables.
            e.rng_state = r.clap_chain[i];
            design_hat(e);
            design_kick(e);
            design_tom(e);
            design_perc(e);
            design_clap(e);
            sc.clap_chain[i] = r.clap_chain[i];
        }
        sc.clap_chain_length = r.clap_chain_length;
    }
    // With bins instead of a chain the tables have no list of states behind them, so tracking goes
    // on as overflowed.
    sc.clap_chain_overflow = r.has_clap_bins;
    // Set after the replay above, whose designs move the random state.
    e.rng_state = r.start_state;
    e.section.section_bars = r.section_bars;
    // Kept in step with the length by hand because choose_section_bars is not run here; a length
    // of 0 gives 0.
    e.section.section_bars_inverse =
        r.section_bars > 0 ? 1.0f / static_cast<float>(r.section_bars) : 0.0f;
    e.patterns.chord_sequence[3] = r.chord_sequence_3;
    e.plans.kick_odd_pattern = r.kick_odd_pattern;
    for (int i = 0; i < kCodeAccentBars; ++i) e.plans.kick_accent_bars[i] = r.kick_accent_bars[i];
    e.reverb.reverb_layout = static_cast<int16_t>(r.reverb_layout);
    e.section.layer_change_bar = r.layer_change_bar;
    e.section.perc_curve_mode = r.perc_curve_mode;
    e.arp.arp_filter_mode = r.arp_filter_mode;
    e.section.lead_enter_pending = r.lead_enter_pending;
    e.section.lead_exit_pending = r.lead_exit_pending;
    e.section.melody_comeback = r.melody_comeback;
    e.conductor.lead_row = r.lead_row;
    e.chord.chord_mode = r.chord_mode;
    for (int i = 0; i < kCodeAccentCount; ++i) {
        e.meter.step_accents[kCodeAccentFirst + i] = r.step_accents[i];
    }
    for (int i = 0; i < kCodeFillCount; ++i) e.plans.perc_fill[kCodeFillFirst + i] = r.perc_fill[i];
    e.render.fill_step = r.fill_step;
    if (r.has_lead_list) {
        for (int32_t i = 0; i < r.lead_list_length; ++i) {
            e.patterns.lead_steps[3][i] = r.lead_list_steps[i];
            e.patterns.lead_degrees[3][i] = r.lead_list_degrees[i];
        }
    }
    // The bins can be placed only once the corner is known, so they wait here until
    // song_code_before_clap runs.
    e.song_code.restore_clap = r.has_clap_bins;
    for (int i = 0; i < 2 * kCodeClapBins; ++i) e.song_code.restore_bins[i] = r.clap_bins[i];
}

}  // namespace tavix
