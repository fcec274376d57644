/*
 * Checks the drum part of a snapshot made from a fixed state with tables on. Per-bar and per-step
 * arrays must match the section and pattern lengths in the same snapshot, and the sample tables
 * must match their reported or fixed lengths. Last, the drum designs must appear among the
 * checkpoints in order.
 */
#include <gtest/gtest.h>

#include "cli/snapshot.h"

namespace tavix::cli {
namespace {

TEST(DrumSnapshot, FieldsCheckpointsAndTables) {
    SongInput in;
    in.state = 12345u;
    SnapshotOptions options;
    options.tables = true;
    const Json snap = make_snapshot(in, options);
    const Json& f = snap["fields"];
    for (const char* name :
         {"snare_length", "snare_ghost_gain", "snare_send", "hat_soft_gain", "kick_step",
          "kick_sweep_decay", "tom_decay", "perc_send", "clap_level", "clap_gain_left",
          "kick_fill_kind", "ghost_b_kind", "hat_even_figure", "clap_mode", "clap_echo_send",
          "perc_fill_length"}) {
        EXPECT_TRUE(f.contains(name)) << name;
    }
    const size_t bars = f["section_bars"].get<size_t>();
    const size_t steps = f["pattern_steps"].get<size_t>();
    EXPECT_EQ(f["kick_fill_bars"].size(), bars);
    EXPECT_EQ(f["snare_alt_bars"].size(), bars);
    EXPECT_EQ(f["hat_steps"].size(), steps);
    EXPECT_EQ(f["perc_fill"].size(), steps);

    const Json& t = snap["tables"];
    EXPECT_EQ(t["snare_left"].size(), f["snare_length"].get<size_t>());
    EXPECT_EQ(t["clap_right"].size(), f["clap_length"].get<size_t>());
    EXPECT_EQ(t["hat_short"].size(), 4096u);
    EXPECT_EQ(t["hat_long"].size(), 16384u);

    // The designs report in their order, each after the one before.
    std::vector<std::string> names;
    for (const Json& c : snap["checkpoints"]) names.push_back(c[0].get<std::string>());
    const std::vector<std::string> designs = {"design_snare", "design_hat",  "design_kick",
                                              "design_tom",   "design_perc", "design_clap"};
    auto it = names.begin();
    for (const std::string& d : designs) {
        // Each search starts at the previous match, so a design reported too early is not found
        // again. If design_kick came only before design_hat, the search for it would reach the end
        // and stop the test there.
        it = std::find(it, names.end(), d);
        ASSERT_NE(it, names.end()) << d;
    }
}

}  // namespace
}  // namespace tavix::cli
