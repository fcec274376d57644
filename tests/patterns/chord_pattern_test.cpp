#include "patterns/chord_pattern.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"

namespace tavix {
namespace {

void set_meter(Engine& e, int32_t bar_steps, std::vector<int32_t> starts) {
    e.meter.bar_steps = bar_steps;
    e.meter.pattern_steps = 2 * bar_steps;
    e.meter.group_count = static_cast<int32_t>(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) e.meter.group_starts[i] = starts[i];
}

TEST(ChordPattern, StrikesOnGroupStartsAndReleasesAtBarEnd) {
    auto e = make_engine();
    for (uint32_t seed = 0; seed < 500; ++seed) {
        // With one beat group both strikes fall on step 0.
        set_meter(*e, 5, {0});
        e->section.section_bars = 4;
        make_chord_pattern(*e, seed * 2654435761u);
        const std::vector<int32_t> one(e->patterns.chord_steps, e->patterns.chord_steps + 10);
        EXPECT_EQ(one, (std::vector<int32_t>{1, 0, 0, 0, 3, 0, 0, 0, 0, 0}));

        set_meter(*e, 8, {0, 3, 5});
        for (int i = 0; i < 40; ++i) e->patterns.chord_steps[i] = e->patterns.chord_degrees[i] = 9;
        make_chord_pattern(*e, seed * 2654435761u);
        const PatternStore& p = e->patterns;
        int strikes = 0;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(p.chord_degrees[i], 0);
            if (i == 7) {
                EXPECT_EQ(p.chord_steps[i], 3);
            } else if (p.chord_steps[i] != 0) {
                EXPECT_EQ(p.chord_steps[i], 1);
                EXPECT_TRUE(i == 0 || i == 3 || i == 5) << i;
                ++strikes;
            }
        }
        EXPECT_GE(strikes, 1);
        EXPECT_LE(strikes, 2);
        EXPECT_EQ(p.chord_steps[16], 9);  // past the two-bar pattern nothing is written
    }
}

TEST(ChordPattern, BarModePlans) {
    struct Case {
        int32_t bars;
        uint32_t seed;
        std::vector<int32_t> modes;
    };
    const Case cases[] = {
        {6, 4, {12, 13, 12, 13, 12, 13}},  // pairs
        {6, 15, {7, 0, 0, 0, 7, 0}},       // once every four bars
        {6, 87, {7, 0, 0, 0, 12, 13}},     // with the ending
        {14, 19, {0, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 15}},
        {5, 19, {0, 0, 0, 0, 0}},               // choice 19 silent in short sections
        {7, 73, {10, 10, 10, 10, 10, 10, 10}},  // a steady plan that keeps no ending
        {5, 27, {15, 15, 15, 12, 13}},
        // Below five bars the choice is taken modulo 19, so 19..23 never happen.
        {4, 19, {7, 7, 7, 7}},
        {4, 23, {12, 13, 12, 13}},
        {3, 7, {0, 7, 0}},
    };
    auto e = make_engine();
    set_meter(*e, 4, {0, 2});
    for (const Case& c : cases) {
        e->section.section_bars = c.bars;
        make_chord_pattern(*e, c.seed);
        const std::vector<int32_t> modes(e->patterns.chord_bar_modes,
                                         e->patterns.chord_bar_modes + c.bars);
        EXPECT_EQ(modes, c.modes) << c.bars << " bars, seed " << c.seed;
    }
}

TEST(ChordPattern, ShortSectionsNeverUseTheLateChoices) {
    auto e = make_engine();
    set_meter(*e, 4, {0, 2});
    for (int32_t bars : {3, 4}) {
        e->section.section_bars = bars;
        for (uint32_t seed = 0; seed < 3000; ++seed) {
            make_chord_pattern(*e, seed * 40503u);
            // Choices 19..23 would leave 15 in some bars and 0 in others; choice 3 is 15 in
            // every bar up to the ending.
            int loud = 0, silent = 0;
            for (int b = 0; b < bars; ++b) {
                loud += e->patterns.chord_bar_modes[b] == 15;
                silent += e->patterns.chord_bar_modes[b] == 0;
            }
            EXPECT_FALSE(loud > 0 && silent > 0) << "seed " << seed * 40503u;
        }
    }
}

}  // namespace
}  // namespace tavix
