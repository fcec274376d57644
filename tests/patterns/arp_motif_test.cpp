/*
 * Drives the arp motif generator, the window variation and the per-section arp update on real
 * engines, and checks the fields they leave in the pattern store, section and arp state. Tests
 * write those inputs and rng_state directly, make one call, then compare the results with ranges,
 * tables or a draw computed beforehand. That works because rng_step returns the next state without
 * changing its argument, so a test can know the draw before the engine takes it. Calls overwrite
 * their own inputs, so loops that reuse an engine must set the fields again before the next call.
 */
#include "patterns/arp_motif.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/engine.h"
#include "synth/arp.h"

namespace tavix {
namespace {

// Sets both step counts together because a pattern spans two bars; the meter's beat groups stay as
// make_engine left them.
std::unique_ptr<Engine> engine_with_bar(int32_t bar_steps) {
    auto e = make_engine();
    e->meter.bar_steps = bar_steps;
    e->meter.pattern_steps = 2 * bar_steps;
    return e;
}

// A state whose next draw satisfies `want`.
uint32_t state_before(const std::function<bool(uint32_t)>& want, uint32_t from = 1) {
    uint32_t s = from;
    // The stride is odd, so adding it modulo 2^32 repeats no candidate within the million tries.
    // The predicate sees the draw, while the caller gets the state that precedes it.
    for (int tries = 0; tries < 1000000 && !want(rng_step(s)); ++tries) s += 7919u;
    return s;
}

TEST(ArpMotif, CodesGlidesAndWindow) {
    bool moved_glide_seen = false;
    for (int32_t bar = 3; bar <= 15; ++bar) {
        auto e = engine_with_bar(bar);
        for (uint32_t seed = 0; seed < 300; ++seed) {
            // Starts raised so that the zero expected below proves that making a motif clears it.
            e->patterns.arp_retiring = 1;
            make_arp_motif(*e, seed * 2246822519u);
            const PatternStore& p = e->patterns;
            // The OR is zero only if the four values are zero, negative degrees included, so one
            // check shows that the two entries after the 48 motif steps stay empty.
            EXPECT_EQ(p.arp_steps[48] | p.arp_steps[49] | p.arp_degrees[48] | p.arp_degrees[49], 0);
            for (int i = 0; i < 48; ++i) {
                ASSERT_GE(p.arp_steps[i], 0);
                ASSERT_LE(p.arp_steps[i], 2);
                ASSERT_GE(p.arp_degrees[i], -3);
                ASSERT_LE(p.arp_degrees[i], 8);
                if (p.arp_steps[i] != kEventGlide) continue;
                // A glide runs over rests into a note; the rests carry the note's degree.
                int j = i + 1;
                while (j < 48 && p.arp_steps[j] == kEventNone) ++j;
                ASSERT_LT(j, 48) << "glide at " << i << " has no target";
                // The scan stops at the first step that is not a rest, so this also rules out a
                // glide leading into another glide.
                ASSERT_EQ(p.arp_steps[j], kEventNote) << "glide at " << i;
                for (int k = i + 1; k < j; ++k) {
                    EXPECT_EQ(p.arp_degrees[k], p.arp_degrees[j]) << "rest " << k;
                    moved_glide_seen = true;
                }
            }
            EXPECT_EQ(p.arp_window_start, 0);
            EXPECT_EQ(p.arp_pos, 0);
            EXPECT_EQ(p.arp_retiring, 0);
            const int32_t len = p.arp_window_length;
            // A new window is 3 steps to one bar long, or exactly two bars. With 15-step bars that
            // means 3 to 15, or 30, which still fits the 48 steps from start 0.
            EXPECT_TRUE((len >= 3 && len <= bar) || len == 2 * bar) << len;
        }
    }
    // Without a glide that has rests before its note, the degree check above would pass without
    // testing anything.
    EXPECT_TRUE(moved_glide_seen);
}

TEST(VaryArp, WindowStaysInsideTheMotif) {
    for (int32_t bar = 3; bar <= 15; ++bar) {
        auto e = engine_with_bar(bar);
        PatternStore& p = e->patterns;
        for (int32_t s = 0; s < 48; ++s) {
            for (int32_t l = 1; s + l <= 48; ++l) {
                for (uint32_t k = 0; k < 18; ++k) {
                    // Gives every start, length and k its own state: l stays below 64, so s * 64 +
                    // l is unique, and the shift leaves the low eight bits of the product zero for
                    // k to fill.
                    e->rng_state = (static_cast<uint32_t>(s * 64 + l) << 8) * 2654435761u + k;
                    p.arp_window_start = s;
                    p.arp_window_length = l;
                    vary_arp(*e);
                    ASSERT_GE(p.arp_window_start, 0);
                    ASSERT_GE(p.arp_window_length, 1);
                    ASSERT_LE(p.arp_window_start + p.arp_window_length, 48)
                        << "bar " << bar << " from " << s << "+" << l;
                }
            }
        }
    }
}

TEST(VaryArp, MovesAndResizes) {
    struct Case {
        int32_t start, length;
        uint32_t choice;  // draw mod 9
        int32_t new_start, new_length;
    };
    // Bars have 8 steps here, so a moved start can wrap: choice 2 takes 7 to 1. Choices 5 and 6
    // lengthen by 2 and 3 steps, as in 9 to 11 and 4 to 7.
    const Case cases[] = {
        {5, 10, 1, 6, 10},
        {8, 5, 1, 0, 5},
        {7, 5, 2, 1, 5},
        {0, 5, 3, 3, 5},
        {45, 3, 4, 45, 3},
        {6, 9, 5, 6, 11},
        {6, 4, 6, 6, 7},
        // A start moved under a full-length window, or a window widened after a late start,
        // is cut at the end of the motif.
        {0, 48, 3, 3, 45},
        {46, 2, 6, 46, 2},
    };
    for (const Case& c : cases) {
        auto e = engine_with_bar(8);
        PatternStore& p = e->patterns;
        e->rng_state = state_before([&](uint32_t r) { return r % 9u == c.choice; });
        p.arp_window_start = c.start;
        p.arp_window_length = c.length;
        p.arp_window_age = 4;
        vary_arp(*e);
        EXPECT_EQ(p.arp_window_start, c.new_start)
            << c.start << "+" << c.length << " / " << c.choice;
        EXPECT_EQ(p.arp_window_length, c.new_length)
            << c.start << "+" << c.length << " / " << c.choice;
        // The age restarts only if the window really differs. From 46+2, choice 6 asks for 5
        // steps, is cut back to 48 - 46 = 2, and so keeps age 4.
        const bool changed = c.new_start != c.start || c.new_length != c.length;
        EXPECT_EQ(p.arp_window_age, changed ? 0 : 4);
    }
}

TEST(VaryArpSection, StylesDecideWhenTheWindowVaries) {
    auto e = engine_with_bar(6);
    PatternStore& p = e->patterns;
    for (int32_t style = 0; style <= 5; ++style) {
        for (int32_t age = 0; age <= 5; ++age) {
            for (uint32_t k = 0; k < 200; ++k) {
                e->section.layer_change_bar = 0;
                e->section.section_bars = 4;
                e->section.arp_sections = 1;
                p.arp_variation_style = style;
                p.arp_window_age = age;
                p.arp_window_start = 2;
                p.arp_window_length = 5;
                e->rng_state = k * 3266489917u + 1u;
                // Computes the section's draw ahead without advancing the engine, so the call
                // below decides from this same value.
                const uint32_t r = rng_step(e->rng_state);
                bool due = false;
                // The chance grows with age. At age 0 style 1 never varies, while styles 2, 3 and
                // 4 do so for one residue in 5, 4 and 2; they become certain at ages 5, 4, 3 and
                // 1.
                if (style == 1) due = r % 5u < static_cast<uint32_t>(age);
                if (style == 2) due = r % 5u <= static_cast<uint32_t>(age);
                if (style == 3) due = (r & 3u) <= static_cast<uint32_t>(age);
                if (style == 4) due = (r & 1u) <= static_cast<uint32_t>(age);
                vary_arp_section(*e);
                const bool unchanged = p.arp_window_start == 2 && p.arp_window_length == 5;
                if (due) {
                    // A due variation may still leave the window as it was, and then the age is
                    // neither reset nor advanced.
                    EXPECT_TRUE(p.arp_window_age == 0 || (unchanged && p.arp_window_age == age));
                } else {
                    ASSERT_TRUE(unchanged) << "style " << style;
                    // Only styles 1 to 4 count sections; 0 and 5 leave both window and age alone.
                    EXPECT_EQ(p.arp_window_age, style >= 1 && style <= 4 ? age + 1 : age);
                }
            }
        }
    }
}

TEST(VaryArpSection, MidSectionChangeBarLiesInsideTheSection) {
    auto e = engine_with_bar(4);
    for (int32_t bars = 3; bars <= 18; ++bars) {
        int seen = 0;
        for (uint32_t k = 0; k < 400; ++k) {
            e->section.section_bars = bars;
            // For sections over three bars, 1 is outside the accepted results, so the call must
            // replace it with a drawn bar.
            e->section.layer_change_bar = 1;
            e->rng_state = k * 2654435761u + 3u;
            vary_arp_section(*e);
            const int32_t bar = e->section.layer_change_bar;
            ASSERT_GE(bar, 1);
            ASSERT_LT(bar, bars);
            if (bars > 3) {
                ASSERT_GE(bar, 2);
            }
            // Collects the bars as bits; the highest, 17, fits an int.
            seen |= 1 << bar;
        }
        // A three-bar section changes at bar 1 or 2.
        if (bars == 3) {
            EXPECT_EQ(seen, (1 << 1) | (1 << 2));
        }
    }
}

TEST(VaryArpSection, FilterModeFollowsTheActionAndModeTables) {
    struct Case {
        int32_t mode, sections, refresh;
        uint32_t modulus, residue;
        int parity;  // -1 any, 0 even, 1 odd
        int32_t expected;
    };
    // Modulus 1 with residue 0 accepts any residue, for moves that don't depend on it, such as 7
    // to 8. With refresh set, mode 7 leaves its sweep instead, for 0 or 32 in the last two rows.
    const Case cases[] = {
        {5, 0, 0, 18, 12, -1, 26},  // the first section takes the start table
        {0, 1, 0, 48, 20, -1, 27}, {0, 1, 0, 48, 40, -1, 0},  {1, 1, 0, 37, 14, -1, 16},
        {1, 1, 0, 37, 30, -1, 1},  {8, 1, 0, 21, 13, -1, 26}, {11, 1, 0, 26, 20, -1, 22},
        {7, 1, 0, 1, 0, -1, 8},    {24, 1, 0, 1, 0, -1, 25},  {18, 1, 0, 26, 19, 1, 19},
        {18, 1, 0, 21, 20, 0, 32}, {28, 1, 0, 37, 25, 1, 31}, {28, 1, 0, 48, 28, 0, 32},
        {28, 1, 0, 48, 30, 0, 28}, {29, 1, 0, 1, 0, -1, 30},  {30, 1, 0, 21, 3, 1, 1},
        {30, 1, 0, 1, 0, 0, 29},   {32, 1, 0, 1, 0, -1, 33},  {33, 1, 0, 1, 0, 0, 32},
        {33, 1, 0, 21, 12, 1, 16}, {7, 1, 1, 26, 0, -1, 0},   {7, 1, 1, 26, 25, -1, 32},
    };
    for (const Case& c : cases) {
        auto e = engine_with_bar(4);
        e->section.section_bars = 4;
        e->section.arp_sections = c.sections;
        e->arp.arp_filter_mode = c.mode;
        e->patterns.arp_mode_refresh = c.refresh;
        // The style draws nothing more, so the mode reads the state of the section's one draw.
        e->rng_state = state_before([&](uint32_t s) {
            // Here s is already the section's draw. The search keeps to draws whose low seven bits
            // are at most 100, so the table speaks only for those.
            return (s & 127u) <= 100u && s % c.modulus == c.residue &&
                   (c.parity < 0 || static_cast<int>(s & 1u) == c.parity);
        });
        vary_arp_section(*e);
        EXPECT_EQ(e->arp.arp_filter_mode, c.expected) << "from mode " << c.mode;
        EXPECT_EQ(e->patterns.arp_mode_refresh, 0);
    }
}

TEST(VaryArpSection, RetiresOnlyInRestingModes) {
    int retired = 0;
    auto e = engine_with_bar(4);
    for (int32_t mode = 0; mode < 34; ++mode) {
        for (uint32_t k = 0; k < 300; ++k) {
            e->patterns.arp_retiring = 0;
            e->section.section_bars = 4;
            // After 20 sections the retiring flag goes up on every draw tried, but the layer drops
            // out only once the mode rests.
            e->section.arp_sections = 20;
            e->section.arp_layer = 1;
            e->arp.arp_filter_mode = mode;
            e->rng_state = k * 747796405u + static_cast<uint32_t>(mode);
            vary_arp_section(*e);
            EXPECT_EQ(e->patterns.arp_retiring, 1);
            // The mode after the call decides, not the one set above: a sweep that has just ended
            // can retire in the same call.
            const int32_t now = e->arp.arp_filter_mode;
            if (arp_mode_is_resting(now)) {
                EXPECT_EQ(e->section.arp_layer, 0);
                EXPECT_EQ(e->section.arp_sections, 0);
                ++retired;
            } else {
                EXPECT_EQ(e->section.arp_layer, 1) << "retired in the middle of sweep " << now;
            }
        }
    }
    EXPECT_GT(retired, 0);
    // These are the modes after the first in each sweep listed in the next test, so a sweep can't
    // be cut off once it has begun.
    for (int32_t mode : {8, 10, 11, 13, 14, 15, 18, 20, 21, 23, 24, 25, 30, 33}) {
        EXPECT_FALSE(arp_mode_is_resting(mode)) << mode;
    }
}

TEST(ArpHold, SweepsCycleThroughTheirSections) {
    const std::vector<std::vector<int32_t>> sweeps = {{7, 8},   {9, 10, 11},  {12, 13, 14, 15},
                                                      {17, 18}, {19, 20, 21}, {22, 23, 24, 25},
                                                      {29, 30}, {32, 33}};
    std::vector<bool> in_sweep(34, false);
    for (const auto& sweep : sweeps) {
        for (size_t i = 0; i < sweep.size(); ++i) {
            in_sweep[sweep[i]] = true;
            // The modulo closes the cycle: for 12 to 15, index 3 gives (3 + 1) % 4 = 0, so 15
            // returns to 12.
            EXPECT_EQ(arp_mode_successor(sweep[i]), sweep[(i + 1) % sweep.size()]);
        }
    }
    for (int32_t mode = 0; mode < 34; ++mode) {
        if (!in_sweep[mode]) {
            // A mode outside the sweeps is its own successor, so holding it changes nothing.
            EXPECT_EQ(arp_mode_successor(mode), mode);
        }
    }
    auto e = make_engine();
    // Takes the wrapping step through the engine, to show that the hold stores the successor in
    // the arp state.
    e->arp.arp_filter_mode = 15;
    arp_hold_successor(*e);
    EXPECT_EQ(e->arp.arp_filter_mode, 12);
}

}  // namespace
}  // namespace tavix
