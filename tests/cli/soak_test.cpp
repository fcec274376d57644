/*
 * Runs generated soak songs through the fault checker, then tests the health checks on engines
 * spoiled on purpose. A run is built from a seed, an index and a length in seconds, and soak_one
 * gives back either nothing or a failure with its text and sample. The health check tests start an
 * engine first, write one bad value into its state, and compare the name or message that comes
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/soak.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "front/health.h"

namespace tavix::cli {
namespace {

TEST(Soak, ASmallSeriesPasses) {
    for (uint32_t i = 0; i < 6; ++i) {
        const SoakRun run = make_soak_run(7u, i, 40.0);
        const auto failure = soak_one(run, 40.0);
        EXPECT_FALSE(failure.has_value())
            << failure->what << " at " << failure->sample << "\n" << describe_run(run);
    }
}

// A song at 999 bpm whose kick restarts every step has a large offset while it plays; only an
// offset while the voices should decay is a fault (found by the series of seed 2).
TEST(Soak, AnOffsetWhilePlayingIsMusicNotAFault) {
    const SoakRun run = make_soak_run(2u, 485u, 300.0);
    const auto failure = soak_one(run, 300.0);
    EXPECT_FALSE(failure.has_value()) << failure->what << " at " << failure->sample;
}

TEST(Soak, RunsAreReproducibleAndCoverTheExtremes) {
    const SoakRun a = make_soak_run(3u, 5u, 300.0);
    const SoakRun b = make_soak_run(3u, 5u, 300.0);
    EXPECT_EQ(describe_run(a), describe_run(b));
    bool bpm_min = false, bpm_max = false;
    // Both ends of the tempo range, 10 and 999, must turn up among the sets of these 200 runs,
    // though not in the same run.
    for (uint32_t i = 0; i < 200; ++i) {
        for (const auto& [id, v] : make_soak_run(1u, i, 300.0).input.sets) {
            if (id == ControlId::bpm && v == 10) bpm_min = true;
            if (id == ControlId::bpm && v == 999) bpm_max = true;
        }
    }
    EXPECT_TRUE(bpm_min && bpm_max);
}

TEST(Soak, HealthChecksCatchBrokenStates) {
    auto e = make_engine();
    start_stop(*e, 0);
    EXPECT_EQ(find_nonfinite(*e, 4096), nullptr);
    EXPECT_EQ(find_broken_invariant(*e), nullptr);
    // A window of one frame covers just the slot at the write position, so the NaN has to go
    // exactly there.
    e->delays.arp_echo_left[e->render.delay_write_pos] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_STREQ(find_nonfinite(*e, 1), "arp_echo_left");
    // Steps count from 0, so a step equal to bar_steps is already one past the end of the bar. It
    // is put back below so that the next message can come from the phase alone.
    e->render.bar_step = e->meter.bar_steps;
    EXPECT_NE(find_broken_invariant(*e), nullptr);
    e->render.bar_step = 0;
    e->arp.arp_phase = -0.5f;  // would read before the wavetable
    EXPECT_STREQ(find_broken_invariant(*e), "a wavetable position outside 0..512");
}

TEST(Soak, HealthChecksReachEveryVoiceFilterAndTheReverb) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        void (*spoil)(Engine&, float, double);
    };
    // The name is the exact text find_nonfinite must return. Each function gets both bad values
    // and uses one.
    const Case cases[] = {
        {"kick_env", [](Engine& e, float, double i) { e.kick.kick_env = i; }},
        {"perc_sin", [](Engine& e, float, double i) { e.perc.perc_sin = -i; }},
        {"bass_ladder_s3", [](Engine& e, float, double i) { e.bass.bass_ladder.s3 = i; }},
        {"lead_svf_band", [](Engine& e, float n, double) { e.lead.lead_svf_band = n; }},
        {"melody_env", [](Engine& e, float n, double) { e.melody.melody_env = n; }},
        {"arp_ladder_c", [](Engine& e, float n, double) { e.arp.arp_ladder.c[4] = n; }},
        {"chord_phase", [](Engine& e, float n, double) { e.chord.chord_phase[2] = n; }},
        {"chord_gate_level", [](Engine& e, float, double i) { e.chord.chord_gate_level = i; }},
        {"reverb_tank_state",
         [](Engine& e, float n, double) { e.reverb.reverb_tank_state[5] = n; }},
        {"reverb_right_lines",
         [](Engine& e, float n, double) {
             // The cast wraps the index around the ring: write position 1 gives -2, which becomes
             // slot 65534.
             e.reverb.reverb_right_lines[2][static_cast<uint16_t>(e.render.delay_write_pos - 3)] = n;
         }},
    };
    for (const Case& c : cases) {
        // A new engine for each case, as one left spoiled could be reported in place of the next.
        auto e = make_engine();
        start_stop(*e, 0);
        c.spoil(*e, nan, inf);
        EXPECT_STREQ(find_nonfinite(*e, 4), c.name);
    }
    // A line slot older than the frames checked is not looked at again.
    auto e = make_engine();
    // Ten slots back lies outside a window of 4, which reaches offsets 0 to 3, and is the last
    // slot in a window of 11.
    e->reverb.reverb_pre_line[static_cast<uint16_t>(e->render.delay_write_pos - 10)] = nan;
    EXPECT_EQ(find_nonfinite(*e, 4), nullptr);
    EXPECT_STREQ(find_nonfinite(*e, 11), "reverb_pre_line");
}

}  // namespace
}  // namespace tavix::cli
