/*
 * Checks the snapshot that make_snapshot builds in this process from a song's state number. One
 * test pins the shape of the arp and chord data: table sizes, field names and checkpoint order.
 * The other takes a second engine through its start and compares its envelope stages with the
 * snapshot's.
 */
#include <gtest/gtest.h>

#include <utility>

#include "cli/snapshot.h"
#include "engine/transport.h"

namespace tavix::cli {
namespace {

TEST(SnapshotArpChord, FieldsTablesAndCheckpoints) {
    SongInput in;
    in.state = 77;
    SnapshotOptions options;
    options.tables = true;
    const Json snap = make_snapshot(in, options);
    const Json& f = snap["fields"];
    // The chord tables are measured against lengths from the same snapshot, so a pattern_steps of
    // 16 would require 16 chord_steps; the arp tables have a fixed 48 entries.
    const int pattern_steps = f["pattern_steps"].get<int>();
    const int section_bars = f["section_bars"].get<int>();
    EXPECT_EQ(f["arp_steps"].size(), 48u);
    EXPECT_EQ(f["arp_degrees"].size(), 48u);
    EXPECT_EQ(f["chord_gate_pattern"].size(), 40u);
    EXPECT_EQ(f["chord_steps"].size(), static_cast<size_t>(pattern_steps));
    EXPECT_EQ(f["chord_degrees"].size(), static_cast<size_t>(pattern_steps));
    EXPECT_EQ(f["chord_bar_modes"].size(), static_cast<size_t>(section_bars));
    // Only the presence of these is checked, so a changed value passes and a renamed field fails.
    for (const char* name :
         {"arp_attack", "arp_glide_fraction", "arp_variation_style", "arp_window_age",
          "arp_retiring", "arp_mode_refresh", "arp_filter_mode", "chord_release",
          "chord_gate_threshold", "chord_gate_length", "chord_gate_mode", "chord_low_mix"}) {
        EXPECT_TRUE(f.contains(name)) << name;
    }
    EXPECT_EQ(snap["tables"]["arp_wave"].size(), 513u);
    EXPECT_EQ(snap["tables"]["chord_wave"].size(), 513u);

    // The two designs follow each other directly in the checkpoint list.
    const Json& cps = snap["checkpoints"];
    // An index equal to the size means not found; a repeated name would leave its last position.
    size_t arp = cps.size(), chord = cps.size();
    for (size_t i = 0; i < cps.size(); ++i) {
        if (cps[i][0] == "design_arp") arp = i;
        if (cps[i][0] == "design_chord") chord = i;
    }
    ASSERT_LT(arp, cps.size());
    EXPECT_EQ(chord, arp + 1);
}

// The voices' envelope stages are in the snapshot as the engine holds them. In each of these
// songs one voice starts a note on the first step (stage 1) while the others are released.
TEST(SnapshotVoices, EnvelopeStagesOfEveryVoice) {
    for (uint32_t state : {12u, 8u, 11u, 1000u, 1u}) {
        SongInput in;
        in.state = state;
        // A copy, not a reference as in the test above, because the whole snapshot is a temporary
        // that ends with this statement.
        const Json f = make_snapshot(in, SnapshotOptions{})["fields"];
        // The stages can agree only while make_snapshot brings its own engine to the same point as
        // these two calls.
        auto e = prepare_engine(in);
        start_stop(*e, in.time);
        // The pairs copy the stages, so they must be filled after start_stop.
        const std::pair<const char*, int32_t> stages[] = {
            {"bass_env_stage", e->bass.bass_env_stage},
            {"lead_env_stage", e->lead.lead_env_stage},
            {"melody_env_stage", e->melody.melody_env_stage},
            {"arp_env_stage", e->arp.arp_env_stage},
            {"chord_env_stage", e->chord.chord_env_stage},
        };
        for (const auto& [name, stage] : stages) {
            ASSERT_TRUE(f.contains(name)) << name;
            EXPECT_EQ(f[name], stage) << name << ", state " << state;
        }
    }
}

}  // namespace
}  // namespace tavix::cli
