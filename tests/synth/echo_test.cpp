#include <gtest/gtest.h>

#include "app/engine.h"
#include "design/echo_design.h"
#include "synth/echo.h"

namespace tavix {
namespace {

TEST(EchoRetime, SixteenBitLengthsAndTheirShortening) {
    struct Case {
        int32_t steps, step_samples;
        int32_t expect_steps;
        uint16_t expect_len;
    };
    const Case cases[] = {
        {9, 6681, 9, 60129},                          // plain product
        {0, 6681, 0, 4},                              // at least 4 samples
        {2, 32767, 1, 32767},                         // 65534: one step shorter
        {1, 65535, 1, 65533},                         // shortening would leave 0
        {1, 70000, 1, static_cast<uint16_t>(70000 - 65536)},  // low 16 bits only
        {-1, 6681, -1, static_cast<uint16_t>(65536 - 6681)},  // a negative count wraps
    };
    for (const Case& c : cases) {
        auto e = make_engine();
        e->clock.step_samples = c.step_samples;
        e->echoes.arp_echo_steps = c.steps;
        retime_arp_echo(*e);
        EXPECT_EQ(e->echoes.arp_echo_steps, c.expect_steps) << c.steps << "x" << c.step_samples;
        EXPECT_EQ(e->echoes.arp_echo_len, c.expect_len) << c.steps << "x" << c.step_samples;
    }
}

TEST(EchoDesign, DelaysStayInTheirRangesAt99Bpm) {
    auto e = make_engine();
    e->meter.bar_steps = 8;
    for (uint32_t i = 0; i < 3000; ++i) {
        e->rng_state = i * 2654435761u;
        const uint32_t before = e->rng_state;
        design_lead_echo(*e);
        design_arp_echo(*e);
        design_chord_echo(*e);
        ASSERT_EQ(e->rng_state, rng_step(rng_step(rng_step(before))));  // one draw each
        const Echoes& x = e->echoes;
        EXPECT_LE(x.lead_echo_steps_left, 9);
        EXPECT_GE(x.arp_echo_steps, 1);
        EXPECT_LE(x.arp_echo_steps, 8);
        EXPECT_GE(x.chord_echo_steps_left, 2);
        EXPECT_LE(x.chord_echo_steps_left, 8);
        EXPECT_GE(x.chord_echo_steps_right, 2);
        EXPECT_LE(x.chord_echo_steps_right, 8);
        EXPECT_LE(x.lead_echo_feedback, 0.9f);
        EXPECT_LE(x.arp_echo_feedback, 0.92f);
        EXPECT_LE(x.chord_echo_feedback, 0.9f);
        EXPECT_GT(x.chord_echo_feedback, 0.0f);
        EXPECT_FLOAT_EQ(x.lead_echo_same + x.lead_echo_cross, 1.0f);
        EXPECT_FLOAT_EQ(x.arp_echo_same + x.arp_echo_cross, 1.0f);
        EXPECT_LE(x.chord_echo_same, 0.2f + 1e-6f);
        EXPECT_EQ(x.arp_echo_in_same + x.arp_echo_in_cross, 1.0f);
    }
}

TEST(EchoDesign, StepsLongerThanTheLinesGiveTinyOrWrappedDelays) {
    auto e = make_engine();
    e->meter.bar_steps = 8;
    e->clock.step_samples = 100000;  // M = 0
    e->rng_state = 12345u;
    design_lead_echo(*e);
    design_arp_echo(*e);
    design_chord_echo(*e);
    EXPECT_EQ(e->echoes.lead_echo_len_left, 4);
    EXPECT_EQ(e->echoes.lead_echo_len_right, 4);
    EXPECT_EQ(e->echoes.chord_echo_len_left, 4);
    EXPECT_EQ(e->echoes.arp_echo_steps, 1);
    EXPECT_EQ(e->echoes.arp_echo_len, 100000 - 65536);
}

TEST(EchoRender, ARepeatArrivesAfterItsLength) {
    auto e = make_engine();
    Echoes& x = e->echoes;
    x.arp_echo_len = 10;
    x.arp_echo_in_same = 1.0f;
    x.arp_echo_in_cross = 0.0f;
    x.arp_echo_same = 1.0f;
    x.arp_echo_cross = 0.0f;
    x.arp_echo_feedback = 0.5f;
    e->arp.arp_echo_send = 1.0f;
    float heard[25] = {};
    for (int n = 0; n < 25; ++n) {
        e->render.delay_write_pos = static_cast<uint16_t>(e->render.delay_write_pos + 1);
        e->render.mix_left = 0.0f;
        e->arp.arp_out_left = n == 0 ? 1.0f : 0.0f;
        e->arp.arp_out_right = 0.0f;
        render_arp_echo(*e);
        heard[n] = e->render.mix_left;
    }
    EXPECT_EQ(heard[10], 1.0f);
    EXPECT_EQ(heard[20], 0.5f);
    EXPECT_EQ(heard[9] + heard[11] + heard[19] + heard[21], 0.0f);
}

}  // namespace
}  // namespace tavix
