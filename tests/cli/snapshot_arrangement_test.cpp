/*
 * Checks that a snapshot asked for four sections lists four entries, and that each entry has
 * exactly the expected keys. It then looks for the arrangement values among the snapshot's main
 * fields. One fixed state drives it all, so the entries and the fields can be compared with each
 * other.
 */
#include <gtest/gtest.h>

#include "cli/snapshot.h"

namespace tavix::cli {
namespace {

TEST(SnapshotArrangement, SectionEntriesAndArrangementFieldsAreComplete) {
    SongInput in;
    in.state = 31337u;
    SnapshotOptions options;
    options.sections = 4;
    const Json snap = make_snapshot(in, options);
    // These names must match the entry's keys in full: the test checks that each is present and
    // then that the sizes are equal. A key added to the section entries must be added here too.
    const char* const entry_keys[] = {
        "rng_state",         "section_state",      "sections_in_state",   "section_bars",
        "kick_layer",        "snare_layer",        "hat_layer",           "clap_layer",
        "bass_layer",        "lead_layer",         "melody_layer",        "arp_layer",
        "chord_layer",       "layer_change_bar",   "transition_bars",     "transition_kind",
        "perc_curve_mode",   "transition_modulus", "lead_heard",          "arp_heard",
        "chord_heard",       "lead_sections",      "melody_sections",     "arp_sections",
        "chord_sections",    "arp_filter_mode",    "arp_variation_style", "arp_window_start",
        "arp_window_length", "arp_transpose",      "chord_gate_mode"};
    ASSERT_EQ(snap["sections"].size(), 4u);
    for (const Json& entry : snap["sections"]) {
        for (const char* key : entry_keys) EXPECT_TRUE(entry.contains(key)) << key;
        // With all 31 names found, an equal size proves that the entry holds no further key. The
        // presence checks alone would let a new one pass unnoticed.
        EXPECT_EQ(entry.size(), std::size(entry_keys));
    }
    // The style is a song setting: every entry of the song carries the snapshot's value.
    EXPECT_EQ(snap["sections"][0]["arp_variation_style"], snap["fields"]["arp_variation_style"]);
    const char* const field_keys[] = {
        "section_state",        "sections_in_state", "section_bars",
        "section_bars_inverse", "layer_change_bar",  "transition_modulus",
        "transition_bars",      "transition_kind",   "perc_curve_mode",
        "melody_comeback",      "lead_phrased",      "lead_enter_pending",
        "lead_exit_pending",    "transition_stage",  "lead_row",
        "chord_mode",           "fill_step",         "arp_pos",
        "arp_window_start",     "arp_window_length", "arp_transpose",
        "arp_retiring",         "arp_window_age",    "arp_mode_refresh",
        "chord_gate_mode",      "orbit_target",      "orbit_reverse",
        "sway_target",          "pulse_target",      "hue_target",
        "visual_rush"};
    // Only presence is checked here, so fields beyond this list are allowed, unlike in the section
    // entries.
    for (const char* key : field_keys) EXPECT_TRUE(snap["fields"].contains(key)) << key;
    // The first song has set its visual targets, even with no window.
    EXPECT_NE(snap["fields"]["sway_target"], 0.0);
    EXPECT_NE(snap["fields"]["orbit_target"], 0.0);
}

}  // namespace
}  // namespace tavix::cli
