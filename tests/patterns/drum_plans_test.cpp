#include "patterns/drum_plans.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine.h"
#include "patterns/meter.h"
#include "support/rng.h"

namespace tavix {
namespace {

// An engine with a meter drawn from `state`, the given section length and step length.
std::unique_ptr<Engine> metered_engine(uint32_t state, int32_t section_bars, float step_seconds) {
    auto e = make_engine();
    // Set before draw_meter, which draws from it. Several tests then pass the state left behind as
    // the plan seed.
    e->rng_state = state;
    draw_meter(*e);
    e->section.section_bars = section_bars;
    e->clock.step_seconds = step_seconds;
    return e;
}

void make_all_plans(Engine& e, uint32_t seed) {
    make_kick_plan(e, seed);
    make_snare_plan(e, seed);
    make_hat_plan(e, seed);
    make_clap_plan(e, seed);
    make_perc_fill(e, seed);
}

// Over many meters, section lengths and tempi: the plans never touch the random state and
// every value stays in its range.
TEST(DrumPlans, RangesOverManySongs) {
    for (uint32_t i = 0; i < 600; ++i) {
        const uint32_t state = rng_step(i * 2654435761u);
        // Bars run from 3 to 18 and the step length from 0.03 to 0.15 seconds.
        const int32_t bars = 3 + static_cast<int32_t>(i % 16u);
        const float step = 0.03f + 0.01f * static_cast<float>(i % 13u);
        auto e = metered_engine(state, bars, step);
        const uint32_t seed = e->rng_state;
        make_all_plans(*e, seed);
        ASSERT_EQ(e->rng_state, seed);
        const DrumPlans& p = e->plans;
        const int32_t ps = e->meter.pattern_steps;
        EXPECT_GE(p.kick_even_pattern, 0);
        EXPECT_LE(p.kick_even_pattern, 4);
        EXPECT_GE(p.kick_odd_pattern, 0);
        EXPECT_LE(p.kick_odd_pattern, 7);
        EXPECT_LE(p.ghost_b_kind, 12);
        EXPECT_GE(p.ghost_d_kind, 1);
        EXPECT_LE(p.ghost_d_kind, 6);
        EXPECT_LE(p.hat_even_figure, 13);
        EXPECT_LE(p.hat_odd_figure, 13);
        EXPECT_GE(p.clap_mode, 0);
        EXPECT_LE(p.clap_mode, 12);
        EXPECT_GE(p.perc_fill_length, 3);
        EXPECT_LE(p.perc_fill_length, ps);
        for (int32_t t = 0; t < bars; ++t) {
            EXPECT_LE(p.kick_fill_bars[t], 1);
            EXPECT_LE(p.kick_accent_bars[t], 3);
            EXPECT_GE(p.kick_accent_bars[t], 0);
        }
        for (int32_t s = 0; s < ps; ++s) {
            EXPECT_TRUE(p.hat_steps[s] == 0 || p.hat_steps[s] == 1 || p.hat_steps[s] == 3);
            EXPECT_GE(p.clap_steps[s], 0);
            EXPECT_LE(p.clap_steps[s], 2);
            EXPECT_GE(p.perc_fill[s], 0);
            EXPECT_LE(p.perc_fill[s], 3);
        }
    }
}

TEST(DrumPlans, FastTempoKick) {
    for (uint32_t seed = 0; seed < 200; ++seed) {
        auto e = metered_engine(seed, 8, 0.04f);
        // A planted nonzero value, so that reading 0 afterwards proves the call wrote the field.
        e->plans.kick_even_pattern = 3;
        make_kick_plan(*e, rng_step(seed));
        EXPECT_EQ(e->plans.kick_even_pattern, 0);
        const int32_t kind = e->plans.kick_fill_kind;
        EXPECT_TRUE(kind == 0 || (kind >= 4 && kind <= 6)) << kind;
    }
}

// Fields that a call does not write keep their earlier values.
TEST(DrumPlans, KickKeepsUnwrittenFields) {
    int kept_odd = 0;
    int kept_accents = 0;
    for (uint32_t seed = 0; seed < 3000 && (kept_odd < 3 || kept_accents < 3); ++seed) {
        const uint32_t x = rng_step(seed * 7919u);
        auto e = metered_engine(seed, 10, 0.06f);
        e->plans.kick_odd_pattern = 5;
        for (int32_t t = 0; t < 41; ++t) e->plans.kick_accent_bars[t] = 2;
        make_kick_plan(*e, x);
        // Mirrors the first draw of the kick plan, giving -4 to 9. A remainder of 7 or 8 becomes 3
        // or 4, the two cases that leave the odd pattern unwritten.
        const int32_t w = static_cast<int32_t>(x % 14u) - 4;
        if (w == 3 || w == 4) {
            EXPECT_EQ(e->plans.kick_odd_pattern, 5);
            ++kept_odd;
        }
        // Accent choice 0 with no stronger accents: only the last bar may change.
        const uint32_t x2 = rng_step(x);
        // In plain remainders this means x2 % 72 up to 44 and x2 % 53 up to 27. With ten bars the
        // loop below stops at bar 8, since bar 9 may change.
        if ((x2 % 72u) / 5u <= 8u && (x2 % 53u) / 7u <= 3u) {
            for (int32_t t = 0; t < 9; ++t) EXPECT_EQ(e->plans.kick_accent_bars[t], 2) << t;
            ++kept_accents;
        }
    }
    EXPECT_GE(kept_odd, 3);
    EXPECT_GE(kept_accents, 3);
}

// Run-limited sequences never hold one value (hit or no hit) more than three steps running.
TEST(DrumPlans, PercFillRunsAndRotatingTriple) {
    int triples = 0;
    int raised = 0;
    for (uint32_t i = 0; i < 2000; ++i) {
        auto e = metered_engine(i * 31u + 5u, 8, 0.1f);
        const uint32_t seed = e->rng_state;
        make_perc_fill(*e, seed);
        const DrumPlans& p = e->plans;
        const int32_t ps = e->meter.pattern_steps;
        if (seed % 7u == 1u) {
            ++triples;
            EXPECT_EQ(p.perc_fill_length, 3);
            for (int32_t s = 3; s < ps; ++s) EXPECT_EQ(p.perc_fill[s], p.perc_fill[s - 3]);
            // Given seed % 7 == 1, seed % 28 can only be 1, 8, 15 or 22, and the last two raise
            // every step above zero.
            if (seed % 28u > 13u) {
                ++raised;
                for (int32_t s = 0; s < ps; ++s) EXPECT_GT(p.perc_fill[s], 0);
            }
            // The run limit below does not apply to triples: a raised one is a hit on every step.
            continue;
        }
        int run = 1;
        for (int32_t s = 1; s < ps; ++s) {
            // Compares hit with no hit, not the values, so a 1 followed by a 3 still extends the
            // run.
            run = (p.perc_fill[s] > 0) == (p.perc_fill[s - 1] > 0) ? run + 1 : 1;
            ASSERT_LE(run, 3) << "seed " << seed << " step " << s;
        }
    }
    EXPECT_GT(triples, 0);
    EXPECT_GT(raised, 0);
}

TEST(DrumPlans, ClapModeZeroIsNeverRaised) {
    int zero = 0;
    int raised = 0;
    for (uint32_t i = 0; i < 1500; ++i) {
        auto e = metered_engine(i * 101u + 3u, 8, 0.1f);
        const uint32_t seed = e->rng_state;
        make_clap_plan(*e, seed);
        // Rows 0, 7, 8 and 9 give mode 0.
        uint32_t s = seed % 27u;
        // Folds 16 to 26 back onto the lower rows. For example 23 becomes 7, then 5, then 5 % 3 +
        // 7 = 9, a mode 0 row.
        if (s > 15u) {
            s -= 16u;
            if (s > 2u) {
                s -= 2u;
                if (s > 2u) s = s % 3u + 7u;
            }
        }
        if (s == 0u || (s >= 7u && s <= 9u)) {
            EXPECT_EQ(e->plans.clap_mode, 0);
            ++zero;
        }
        raised += e->plans.clap_mode > 6;
    }
    EXPECT_GT(zero, 0);
    // Without any raised mode in the sample, the check for mode 0 would prove nothing.
    EXPECT_GT(raised, 0);
}

// The first gap rule clears its steps p and p + 1 in both bars but p + 2 and p + 3 in the first
// bar only, so the second bar keeps its hats there. Each case's gap takes all the steps it can
// (the last only p + 2) and leaves hats in the second bar where a gap in both bars would not.
TEST(DrumPlans, HatGapClearsItsLastTwoStepsInTheFirstBarOnly) {
    struct Case {
        uint32_t meter_state;
        int32_t count;
        uint32_t seed;
        const char* hats;  // the whole pattern; the gap's kept steps noted
    };
    const Case cases[] = {
        {13, 0, 3040850090u, "0000001100130310"},   // p = 0; 10 and 11 keep their hats
        {16, 0, 2541984539u, "3111010001110001"},   // p = 4; 15, the pattern's last step
        {241, 100, 3781773878u, "10100100011310"},  // 7 steps a bar, p = 1; 10 and 11
        {212, 100, 14206279u, "3330000333003033300333330030"},  // 14 steps, p = 3; 19, 20
        {429, 100, 2584303754u, "000001"},  // 3 steps, p = 0, the gap ends at p + 2; 5
    };
    for (const Case& c : cases) {
        auto e = make_engine();
        e->rng_state = c.meter_state;
        e->controls.count = c.count;
        draw_meter(*e);
        e->section.section_bars = 8;
        e->clock.step_seconds = 0.1f;
        make_hat_plan(*e, c.seed);
        std::string hats;
        for (int32_t s = 0; s < e->meter.pattern_steps; ++s) {
            hats += static_cast<char>('0' + e->plans.hat_steps[s]);
        }
        EXPECT_EQ(hats, c.hats) << "meter state " << c.meter_state << " seed " << c.seed;
    }
}

// The kick's and the hat's tempo choices turn where u = x * 2.3283e-10 * T * k passes 0.7 (kick,
// k = 10) or 0.5 (hat figures, k = 18), with the unit the float value of 2.3283e-10. At T = 0.1
// each pair is the last x below the turn and an x above it that the double 2.3283e-10 (about
// 2.3e-8 smaller) would still leave below.
TEST(DrumPlans, TempoChoicesTurnAtTheFloatUnit) {
    struct KickCase {
        uint32_t x;
        int32_t even, odd, fill;
    };
    const KickCase kicks[] = {
        {3006485305u, 2, 0, 1},  // below: fill kind from x mod 9
        {3006485306u, 2, 0, 3},  // the first x above: the other table
    };
    for (const KickCase& c : kicks) {
        auto e = metered_engine(1, 8, 0.1f);
        make_kick_plan(*e, c.x);
        EXPECT_EQ(e->plans.kick_even_pattern, c.even) << c.x;
        EXPECT_EQ(e->plans.kick_odd_pattern, c.odd) << c.x;
        EXPECT_EQ(e->plans.kick_fill_kind, c.fill) << c.x;
    }

    struct HatCase {
        uint32_t x;  // at the figures, three draws after the seed
        int32_t even, odd;
    };
    const HatCase hats[] = {
        {1193049724u, 10, 8},  // below: the tables of x mod 42 and 46
        {1193049732u, 0, 1},   // above: x mod 51 and 55
    };
    for (const HatCase& c : hats) {
        const uint32_t seed = test::rng_back(c.x, 3);
        ASSERT_TRUE((seed % 17u) / 5u == 0u || (seed % 17u) / 5u == 3u) << "draws soft hats";
        auto e = metered_engine(1, 8, 0.1f);
        make_hat_plan(*e, seed);
        EXPECT_EQ(e->plans.hat_even_figure, c.even) << c.x;
        EXPECT_EQ(e->plans.hat_odd_figure, c.odd) << c.x;
    }
}

// Ghost figure choices 51..65 switch nothing on: the fourth figure then has marks only in the
// last three bars, which the section-end rule sets.
TEST(DrumPlans, EmptyGhostChoiceLeavesOnlyEndMarks) {
    int seen = 0;
    for (uint32_t i = 0; i < 3000 && seen < 10; ++i) {
        const uint32_t seed = rng_step(i * 977u);
        const uint32_t x = rng_step(seed);
        int32_t v = static_cast<int32_t>(x % 83u);
        if (v > 76) v = 7;
        if (v > 65) v -= 66;
        // Only raw remainders 51 to 65 get past this: 70 folds to 4 and 80 becomes 7.
        if (v <= 50) continue;
        ++seen;
        auto e = metered_engine(i, 16, 0.1f);
        // Filled with ones so that the zeros in bars 0 to 12 must come from the call; bars 13 to
        // 15 are the end marks.
        for (int32_t t = 0; t < 34; ++t) e->plans.ghost_d_bars[t] = 1;
        make_snare_plan(*e, seed);
        for (int32_t t = 0; t < 13; ++t) EXPECT_EQ(e->plans.ghost_d_bars[t], 0) << t;
    }
    EXPECT_EQ(seen, 10);
}

}  // namespace
}  // namespace tavix
