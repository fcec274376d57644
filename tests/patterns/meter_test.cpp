/*
 * Checks how draw_meter turns the engine's random state into a bar: its length, its groups, its
 * accents and the swing offset. Each test seeds rng_state, draws, and reads the results from the
 * meter and clock. Some also replay the generator with steps() to pin how many draws were used,
 * since the pattern generators are seeded from the state left here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/rng.h"
#include "patterns/meter.h"

namespace tavix {
namespace {

// Gives the state after n draws from s without touching an engine, so a test can work out the
// expected end state by itself.
uint32_t steps(uint32_t s, int n) {
    for (int i = 0; i < n; ++i) s = rng_step(s);
    return s;
}

// Copies just the steps of the current bar, so comparing with a literal list checks the bar length
// as well.
std::vector<int32_t> accents(const Meter& m) {
    return {m.step_accents, m.step_accents + m.bar_steps};
}

// With the default controls the bar stays at 8 steps. The second draw decides on the template,
// which is taken when that value falls in the lower half of the 32-bit range.
TEST(Meter, TemplateBarTakesTwoDraws) {
    auto e = make_engine();
    int templates = 0;
    for (uint32_t s = 1; s < 200; ++s) {
        e->rng_state = s;
        draw_meter(*e);
        ASSERT_EQ(e->meter.bar_steps, 8);
        ASSERT_EQ(e->meter.pattern_steps, 16);
        if (steps(s, 2) < (1u << 31)) {
            ++templates;
            EXPECT_EQ(e->meter.bar_template, 1);
            EXPECT_EQ(e->rng_state, steps(s, 2));
            EXPECT_EQ(accents(e->meter), (std::vector<int32_t>{1, 0, 4, 0, 3, 0, 4, 0}));
        } else {
            EXPECT_EQ(e->meter.bar_template, 0);
        }
    }
    // About half of the 199 states should pick the template; 60 is a loose floor that shows the
    // branch was really tested.
    EXPECT_GT(templates, 60);
}

TEST(Meter, InvariantsHoldOverManyStates) {
    auto e = make_engine();
    set_control(*e, ControlId::count, 100);
    int lengths_seen[16] = {};
    for (uint32_t i = 0; i < 5000; ++i) {
        e->rng_state = i * 2654435761u + 17u;
        draw_meter(*e);
        const Meter& m = e->meter;
        ASSERT_GE(m.bar_steps, 3);
        ASSERT_LE(m.bar_steps, 15);
        lengths_seen[m.bar_steps] += 1;
        ASSERT_EQ(m.pattern_steps, 2 * m.bar_steps);
        ASSERT_FLOAT_EQ(m.bar_steps_inverse, 1.0f / m.bar_steps);
        ASSERT_EQ(m.step_accents[0], 1);
        ASSERT_GE(m.group_count, 1);
        // Groups of at least 2 steps fit no more than 7 times into the longest bar, 15 steps.
        ASSERT_LE(m.group_count, 7);
        int32_t sum = 0;
        for (int k = 0; k < m.group_count; ++k) {
            // The running sum doubles as the expected start, so groups cannot overlap or leave
            // gaps: lengths 3, 2, 3 must start at 0, 3, 5 and end at 8.
            ASSERT_EQ(m.group_starts[k], sum);
            const int32_t len = m.group_lengths[k];
            if (m.bar_steps == 3) {
                ASSERT_EQ(len, 3);
            } else {
                ASSERT_GE(len, 2);
                ASSERT_LE(len, 4);
            }
            sum += len;
        }
        ASSERT_EQ(sum, m.bar_steps);
        for (int s = 0; s < m.bar_steps; ++s) {
            ASSERT_GE(m.step_accents[s], 0);
            ASSERT_LE(m.step_accents[s], 4);
        }
        // The last step of the bar never becomes a filler.
        ASSERT_NE(m.step_accents[m.bar_steps - 1], 4);
        if (m.bar_template) {
            ASSERT_EQ(m.bar_steps, 8);
        }
    }
    // Each length must turn up at least once. The ratio test below asks for 3/2 rather than the
    // full 2 to leave room for chance: 260 bars of 13 steps require more than 390 of 7.
    for (int len = 3; len <= 15; ++len) EXPECT_GT(lengths_seen[len], 0) << len;
    // Lengths 5..10 are twice as likely as the others.
    EXPECT_GT(lengths_seen[7], lengths_seen[13] * 3 / 2);
}

TEST(Meter, ShortBarsFollowTheirFixedShapes) {
    auto e = make_engine();
    set_control(*e, ControlId::count, 100);
    bool saw3 = false, saw4_one = false, saw4_two = false;
    // Stops as soon as all three shapes have been met; the cap keeps the search finite, and the
    // final check fails if one never appeared.
    for (uint32_t i = 0; i < 20000 && !(saw3 && saw4_one && saw4_two); ++i) {
        const uint32_t s = i * 747796405u + 1u;
        e->rng_state = s;
        draw_meter(*e);
        const Meter& m = e->meter;
        if (m.bar_steps == 3) {
            saw3 = true;
            // irregular test, length, template test, secondary marks: no main-accent draw
            EXPECT_EQ(e->rng_state, steps(s, 4));
            EXPECT_EQ(accents(m), (std::vector<int32_t>{1, 0, 0}));
        } else if (m.bar_steps == 4) {
            const auto a = accents(m);
            if (m.group_count == 1) {
                saw4_one = true;
                EXPECT_EQ(a, (std::vector<int32_t>{1, 0, 4, 0}));
            } else {
                // Here the bar splits 2+2, so step 2 opens the second group and carries a 3 or a 1
                // instead of the filler 4 of the one-group bar.
                saw4_two = true;
                EXPECT_TRUE(a == (std::vector<int32_t>{1, 0, 3, 0}) ||
                            a == (std::vector<int32_t>{1, 0, 1, 0}));
            }
        }
    }
    EXPECT_TRUE(saw3 && saw4_one && saw4_two);
}

TEST(Meter, OddBarHalvesTheSwing) {
    auto e = make_engine();
    set_control(*e, ControlId::count, 100);
    e->clock.swing_random = 0.5f;
    set_control(*e, ControlId::swing, 100);
    for (uint32_t s = 0; s < 1000; ++s) {
        e->rng_state = s;
        // Setting swing again before each draw gives every pass the same starting point, whatever
        // bar the previous pass drew.
        set_control(*e, ControlId::swing, 100);
        draw_meter(*e);
        const int32_t offset = e->clock.step_samples_long - e->clock.step_samples;
        // The offset is how much longer the long step is than the plain one: 1670 samples for an
        // even bar and half of that, 835, for an odd one.
        if (e->meter.bar_steps % 2) {
            EXPECT_EQ(offset, 835);
        } else {
            EXPECT_EQ(offset, 1670);
        }
    }
}

}  // namespace
}  // namespace tavix
