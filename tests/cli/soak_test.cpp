#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/engine.h"
#include "app/health.h"
#include "app/transport.h"
#include "cli/soak.h"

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

TEST(Soak, RunsAreReproducibleAndCoverTheExtremes) {
    const SoakRun a = make_soak_run(3u, 5u, 300.0);
    const SoakRun b = make_soak_run(3u, 5u, 300.0);
    EXPECT_EQ(describe_run(a), describe_run(b));
    bool bpm_min = false, bpm_max = false;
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
    e->delays.arp_echo_left[e->render.delay_write_pos] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_STREQ(find_nonfinite(*e, 1), "arp_echo_left");
    e->render.bar_step = e->meter.bar_steps;
    EXPECT_NE(find_broken_invariant(*e), nullptr);
}

}  // namespace
}  // namespace tavix::cli
