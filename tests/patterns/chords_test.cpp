#include "patterns/chords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>

#include "arrange/play.h"
#include "engine/engine.h"

namespace tavix {
namespace {

void set_meter(Engine& e, std::initializer_list<int32_t> lengths) {
    Meter& m = e.meter;
    m.group_count = 0;
    int32_t start = 0;
    for (int32_t len : lengths) {
        m.group_starts[m.group_count] = start;
        m.group_lengths[m.group_count] = len;
        m.group_count += 1;
        start += len;
    }
    m.bar_steps = start;
    m.pattern_steps = 2 * start;
}

// Every row is one chord, or two chords with one change; the change lies at one of the split
// points its meter allows, and each of them occurs.
TEST(ChordRow, SplitsLieAtTheMeterGroupBoundaries) {
    struct Case {
        std::initializer_list<int32_t> groups;
        std::set<int32_t> splits;  // P means no change
    };
    const Case cases[] = {
        // Shapes: 1 at B, 2 at P - last group, 3 at B + first group, 4 at B - last group.
        {{3, 3, 2}, {16, 8, 14, 11, 6}},
        // Four groups: shape 2 drops one to three groups, shapes 3 and 4 one or two.
        {{4, 2, 3, 3}, {24, 12, 21, 18, 16, 9, 6}},
        // One group per bar: shape 4 splits at 0 (all b), shape 3 at P (all a).
        {{3}, {6, 3, 0}},
    };
    for (const Case& c : cases) {
        auto e = make_engine();
        set_meter(*e, c.groups);
        const int32_t P = e->meter.pattern_steps;
        std::set<int32_t> seen;
        for (uint32_t state = 0; state < 3000; ++state) {
            e->rng_state = state;
            make_chord_row(*e, 2);
            EXPECT_EQ(e->rng_state, rng_step(rng_step(state))) << "two draws per row";
            const int32_t* row = e->patterns.chord_rows[2];
            int32_t split = P;
            for (int32_t s = 1; s < P; ++s) {
                if (row[s] != row[s - 1]) {
                    split = s;
                    break;
                }
            }
            for (int32_t s = 0; s < P; ++s) {
                ASSERT_GE(row[s], -2);
                ASSERT_LE(row[s], 4);
                ASSERT_EQ(row[s], row[s < split ? 0 : P - 1]) << "state " << state;
            }
            // A row with a == b hides its split; otherwise the split must be allowed.
            if (split != P) {
                EXPECT_TRUE(c.splits.count(split)) << "split " << split;
            }
            seen.insert(split);
        }
        for (int32_t s : c.splits) {
            if (s != 0) {
                EXPECT_TRUE(seen.count(s)) << "split " << s << " never drawn";
            }
        }
    }
}

TEST(ChordRow, PinnedDraws) {
    // State 7: r1 = 2281832670 gives a = (r1 % 49) / 7 = 4; r2 = 2351958369 gives
    // b = (r2 % 63) / 9 = 3 and shape r2 % 7 = 5, counted as 3: the split after the first
    // group of the second bar.
    auto e = make_engine();
    set_meter(*e, {3, 3, 2});
    e->rng_state = 7;
    make_chord_row(*e, 0);
    const int32_t expected[16] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3};
    for (int s = 0; s < 16; ++s) EXPECT_EQ(e->patterns.chord_rows[0][s], expected[s]) << s;
}

TEST(ChordSequence, TableOfPlans) {
    struct Case {
        int32_t section_bars;
        uint32_t k;  // rng_state mod 11
        int32_t heard[4];
    };
    const Case cases[] = {
        {8, 0, {0, 0, 0, 0}},
        {8, 1, {0, 0, 0, 0}},
        {8, 2, {0, 1, 0, 1}},
        {8, 3, {0, 0, 0, 1}},
        {6, 3, {0, 0, 0, 0}},
        {8, 4, {0, 0, 1, 0}},
        {8, 5, {0, 0, 1, 1}},
        {8, 6, {0, 0, 1, 1}},
        {8, 7, {0, 1, 0, 2}},
        {8, 8, {0, 0, 1, 2}},
        {8, 9, {0, 1, 2, 1}},
        {8, 10, {0, 1, 2, 1}},
        // Three bars: only k = 2, 7, 9 and 10 change the second bar pair (to row 1).
        {3, 2, {0, 1, 0, 0}},
        {3, 4, {0, 0, 0, 0}},
        {3, 5, {0, 0, 0, 0}},
        {3, 7, {0, 1, 0, 2}},
        {3, 8, {0, 0, 0, 0}},
        {3, 9, {0, 1, 2, 1}},
        // Before the first song there are no bars: nothing is written.
        {0, 9, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        auto e = make_engine();
        for (int32_t& v : e->patterns.chord_sequence) v = 7;  // stale content
        e->section.section_bars = c.section_bars;
        e->rng_state = 11u * 1000u + c.k;
        plan_chord_sequence(*e);
        EXPECT_EQ(e->rng_state, 11u * 1000u + c.k) << "draws nothing";
        // The entries the player reads within the section (all four when nothing is written).
        const int read = c.section_bars == 0 ? 4 : (std::min(c.section_bars, 8) + 1) / 2;
        for (int i = 0; i < read; ++i) {
            EXPECT_EQ(e->patterns.chord_sequence[i], c.heard[i])
                << "bars " << c.section_bars << " k " << c.k << " entry " << i;
        }
    }
}

TEST(ChordSequence, LongSectionRepeatsWithStrideAndNeverSelectsRowThree) {
    auto e = make_engine();
    e->section.section_bars = 18;  // h = 9
    for (uint32_t k = 0; k < 11; ++k) {
        for (int32_t& v : e->patterns.chord_sequence) v = 7;
        e->rng_state = k;
        plan_chord_sequence(*e);
        for (int i = 0; i < 18; ++i) {
            const int32_t v = e->patterns.chord_sequence[i];
            EXPECT_TRUE(v == 0 || v == 1 || v == 2) << "k " << k << " entry " << i;
        }
    }
    e->rng_state = 9;  // start 1, stride 4, while below h = 9: entries 1..3 and 5..7 set
    plan_chord_sequence(*e);
    const int32_t expected[12] = {0, 1, 2, 1, 0, 1, 2, 1, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(e->patterns.chord_sequence[i], expected[i]) << i;
}

// The render loop takes the chord row of the bar pair at every bar start.
TEST(ChordSequence, RenderLoopFollowsTheSequenceEveryTwoBars) {
    auto e = make_engine();
    set_meter(*e, {2, 2});
    e->meter.bar_steps_inverse = 0.25f;
    e->section.section_bars = 8;
    e->section.section_bars_inverse = 0.125f;
    e->section.layer_change_bar = 100;                                // never
    e->clock.step_samples_long = e->clock.step_samples_short = 1024;  // a bar per buffer
    e->clock.step_fraction = 0.0f;
    const int32_t seq[4] = {0, 2, 1, 2};
    for (int i = 0; i < 4; ++i) e->patterns.chord_sequence[i] = seq[i];
    e->playing = true;

    uint8_t out[kBufferBytes];
    int32_t heard[8];
    for (int bar = 1; bar < 8; ++bar) {  // stay inside the section
        render_buffer(*e, out);
        ASSERT_EQ(e->render.section_bar, bar);
        heard[bar] = e->render.current_chord;
    }
    const int32_t expected[8] = {0, 0, 2, 2, 1, 1, 2, 2};
    for (int bar = 1; bar < 8; ++bar) EXPECT_EQ(heard[bar], expected[bar]) << "bar " << bar;
}

}  // namespace
}  // namespace tavix
