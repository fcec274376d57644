/*
 * Runs the arp and chord designers from many generator states and checks the voices they leave in
 * the engine. Each case builds a fresh engine with a chosen meter and state, calls one designer,
 * then reads the wavetable, envelope factors and patterns. Wavetables are judged by level and by
 * the strength of single partials, and envelope factors by the sample counts they stand for. Where
 * a test claims coverage, it gathers the recipes, styles or lengths it met in a bit mask and fails
 * if one is absent.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "design/arp_design.h"
#include "design/chord_design.h"
#include "design/wave_recipes.h"
#include "engine/engine.h"

namespace tavix {
namespace {

// The meter is set before any design call because the chord's gate length depends on the bar. A
// pattern is two bars here.
std::unique_ptr<Engine> engine_with_meter(int32_t bar_steps, uint32_t state) {
    auto e = make_engine();
    e->meter.bar_steps = bar_steps;
    e->meter.pattern_steps = 2 * bar_steps;
    e->rng_state = state;
    return e;
}

double rms(const float* wave) {
    double sum = 0.0;
    for (int n = 0; n < 512; ++n) sum += static_cast<double>(wave[n]) * wave[n];
    return std::sqrt(sum / 512.0);
}

// Amplitude of partial k of one 512-sample period.
double partial_amplitude(const float* wave, int k) {
    // Correlating with both cosine and sine makes the result independent of phase. A sine of
    // amplitude A sums to 256 A, and 2 * 256 A / 512 gives A back; this scale holds for k from 1
    // to 255.
    double re = 0.0, im = 0.0;
    for (int n = 0; n < 512; ++n) {
        re += wave[n] * std::cos(2.0 * M_PI * k * n / 512.0);
        im += wave[n] * std::sin(2.0 * M_PI * k * n / 512.0);
    }
    return 2.0 * std::hypot(re, im) / 512.0;
}

// Counts by replaying the generator from the first state. Equal states give 0, and a target not
// met within 999 steps gives -1, which no expected count matches.
int draws_between(uint32_t from, uint32_t to) {
    for (int n = 0; n < 1000; ++n) {
        if (from == to) return n;
        from = rng_step(from);
    }
    return -1;
}

// The factor x^(1/n) lies between the factors for n = lo and n = hi samples.
void expect_factor_within(const char* name, double factor, double target, int32_t lo, int32_t hi) {
    // For a target below 1 the factor grows with n, so the fewest samples give the lower bound:
    // 0.01^(1/4) is about 0.316 and 0.01^(1/100) about 0.955.
    EXPECT_GE(factor, std::pow(target, 1.0 / lo)) << name;
    EXPECT_LE(factor, std::pow(target, 1.0 / hi)) << name;
}

TEST(DesignTimes, MillisecondsAndTenthsBecomeSamplesWithoutOverflow) {
    struct Case {
        int64_t ms;
        int32_t samples;
    };
    // The longest chord release is 149677 ms; 44100 times that overflows 32 bits.
    for (const Case& c :
         {Case{149677, 6600756}, Case{801, 35324}, Case{4, 176}, Case{1000, 44100}}) {
        // The expected values are rounded to the nearest sample: 149677 ms is 6600755.7 samples
        // and becomes 6600756, while 4 ms is 176.4 and becomes 176.
        EXPECT_EQ(samples_from_ms(c.ms), c.samples) << c.ms;
    }
    EXPECT_EQ(samples_from_tenths(100), 440);  // double evaluation; float would give 441
    EXPECT_EQ(samples_from_tenths(1), 4);
    // 48.5 ms is 2138.85 samples, so here the fraction is cut off, unlike the rounding of whole
    // milliseconds above.
    EXPECT_EQ(samples_from_tenths(485), 2138);
}

TEST(ArpDesign, WavetableIsNormalisedAndEndsAtPartial83) {
    int recipes_seen = 0;
    // Stops once all six recipe bits are set; the limit on states keeps a recipe that never turns
    // up from looping forever.
    for (uint32_t state = 1; recipes_seen != 0x3f && state < 400; ++state) {
        auto e = engine_with_meter(4, state * 2654435761u);
        // Foretells the recipe from the second draw without touching the engine. If the designer
        // drew in another order, the draw counts below would no longer fit the recipe.
        const uint32_t r1 = rng_step(rng_step(e->rng_state));
        const int recipe = static_cast<int>(r1 % 6u);
        if (recipes_seen & (1 << recipe)) continue;
        recipes_seen |= 1 << recipe;
        const uint32_t before = e->rng_state;
        design_arp(*e);

        static constexpr int kPartialDraws[6] = {0, 0, 82, 74, 37, 37};
        // Five draws are common to all recipes and the rest depend on the recipe, so recipe 2 must
        // use 5 + 82 = 87.
        EXPECT_EQ(draws_between(before, e->rng_state), 5 + kPartialDraws[recipe]) << recipe;
        EXPECT_NEAR(rms(e->arp.arp_wave), 0.77, 1e-4) << recipe;
        EXPECT_GT(partial_amplitude(e->arp.arp_wave, 1), 0.1) << recipe;
        for (int k : {84, 85, 120, 159, 200}) {
            EXPECT_LT(partial_amplitude(e->arp.arp_wave, k), 1e-5) << recipe << " partial " << k;
        }
    }
    EXPECT_EQ(recipes_seen, 0x3f);
}

TEST(ArpDesign, ValuesStayInTheirRanges) {
    int styles_seen = 0;
    for (uint32_t i = 0; i < 300; ++i) {
        auto e = engine_with_meter(5, i * 747796405u + 1u);
        // A leftover value, so that the zero expected below shows that the design resets it.
        e->patterns.arp_transpose = 5;
        design_arp(*e);
        const ArpVoice& a = e->arp;
        // The bounds 4 and 2138 are what samples_from_tenths gives for 1 and 485, an attack of 0.1
        // to 48.5 ms.
        expect_factor_within("attack", a.arp_attack, 0.09, 4, 2138);
        expect_factor_within("decay", a.arp_decay, 0.01, samples_from_ms(201),
                             samples_from_ms(2794));
        expect_factor_within("release", a.arp_release, 0.01, samples_from_ms(4),
                             samples_from_ms(2120));
        expect_factor_within("filter decay", a.arp_filter_decay, 0.01, 1000, 100000);
        // The cutoff is stored as pi * Hz / 44100, so this turns it back into Hz. The bounds are
        // 125 and 425 Hz with a little room for rounding.
        const double hz = a.arp_cutoff * 44100.0 / M_PI;
        EXPECT_GE(hz, 124.99);
        EXPECT_LE(hz, 425.01);
        EXPECT_GE(a.arp_resonance, 2.9);
        EXPECT_LE(a.arp_resonance, 3.5435);
        EXPECT_GE(a.arp_filter_depth, 1.5);
        EXPECT_LE(a.arp_filter_depth, 5.0301);
        EXPECT_DOUBLE_EQ(a.arp_lfo_offset, 0.5 * a.arp_lfo_depth);
        EXPECT_GE(a.arp_glide_fraction, 0.22f);
        EXPECT_LE(a.arp_glide_fraction, 1.0f);
        EXPECT_GE(a.arp_gate_fraction, 0.25f);
        EXPECT_LE(a.arp_gate_fraction, 0.92f);
        EXPECT_EQ(e->patterns.arp_transpose, 0);
        // These two stop the test at a bad style, since it is used as a shift count below.
        ASSERT_GE(e->patterns.arp_variation_style, 0);
        ASSERT_LE(e->patterns.arp_variation_style, 5);
        styles_seen |= 1 << e->patterns.arp_variation_style;
    }
    EXPECT_EQ(styles_seen, 0x3f);
}

TEST(ChordDesign, WavetableAndEnvelopeRanges) {
    bool longest_release = false;
    // The search ends at the first state with the longest release. The full set of checks covers
    // at most the first 200 states, the release check every state tried.
    for (uint32_t i = 0; i < 3000 && !longest_release; ++i) {
        auto e = engine_with_meter(7, i * 2891336453u + 7u);
        design_chord(*e);
        const ChordVoice& c = e->chord;
        if (i < 200) {
            EXPECT_NEAR(rms(c.chord_wave), 0.77, 1e-4);
            expect_factor_within("attack", c.chord_attack, 0.09, 180, 189255);
            expect_factor_within("decay", c.chord_decay, 0.01, samples_from_ms(1001),
                                 samples_from_ms(3967));
            EXPECT_GE(c.chord_sustain, 1e-9);
            EXPECT_LE(c.chord_sustain, 1.0);
            expect_factor_within("gate open", c.chord_gate_open, 0.01, 176, 723);
            expect_factor_within("gate close", c.chord_gate_close, 0.01, 1852, 76381);
            EXPECT_GE(c.chord_gate_floor, 1e-6);
            EXPECT_LE(c.chord_gate_floor, 0.5);
            EXPECT_GE(c.chord_send, 0.1f);
            EXPECT_LE(c.chord_send, 0.7f);
        }
        expect_factor_within("release", c.chord_release, 0.01, samples_from_ms(801), 6600756);
        // Exact equality works only while the design computes the factor with this same expression
        // in double precision.
        longest_release = c.chord_release == std::pow(0.01, 1.0 / 6600756);
    }
    EXPECT_TRUE(longest_release) << "no state reached the 149677 ms release";
}

TEST(ChordDesign, GatePatternPanAndLength) {
    struct Meter {
        int32_t bar_steps;
        int32_t lo, hi;
    };
    // The upper length is one step short of two bars: 2 * 8 - 1 = 15 for a bar of 8.
    for (const Meter& m : {Meter{3, 3, 5}, Meter{8, 3, 15}, Meter{15, 3, 29}}) {
        int lengths_seen = 0;
        for (uint32_t i = 0; i < 400; ++i) {
            auto e = engine_with_meter(m.bar_steps, i * 1103515245u + 12345u);
            design_chord(*e);
            const ChordVoice& c = e->chord;
            // All 40 entries are checked, beyond the longest gate length of 29, so the whole table
            // must be filled by the rules.
            for (int k = 0; k < 40; ++k) {
                ASSERT_GE(c.chord_gate_pattern[k], 0);
                ASSERT_LE(c.chord_gate_pattern[k], 2);
                if (k > 0) {
                    ASSERT_FALSE(c.chord_gate_pattern[k] == 2 && c.chord_gate_pattern[k - 1] == 2)
                        << "two whole-step openings in a row at " << k;
                }
            }
            EXPECT_NE(c.chord_gate_pattern[0], 2);
            ASSERT_GE(c.chord_gate_length, m.lo);
            ASSERT_LE(c.chord_gate_length, m.hi);
            // A bar of 3 allows only lengths 3, 4 and 5, few enough to demand that 400 states show
            // each one.
            if (m.bar_steps == 3) lengths_seen |= 1 << c.chord_gate_length;
            EXPECT_EQ(c.chord_gate_pos, 0);
            // Mode and level are chosen together: mode 2 goes with 0.125 and mode 0 with 0.1, and
            // no other pairing passes.
            EXPECT_TRUE((c.chord_gate_mode == 2 && c.chord_level == 0.125f) ||
                        (c.chord_gate_mode == 0 && c.chord_level == 0.1f));

            // The voice keeps only its two gains, so the pan position is found by looking for the
            // table entry equal to both. No match leaves -1, which fails the lower bound.
            int pan = -1;
            for (int p = 0; p <= 100; ++p) {
                if (e->spectral.pan_left_table[p] == c.chord_pan_left &&
                    e->spectral.pan_right_table[p] == c.chord_pan_right) {
                    pan = p;
                }
            }
            EXPECT_GE(pan, 20);
            EXPECT_LE(pan, 80);
        }
        if (m.bar_steps == 3) {
            EXPECT_EQ(lengths_seen, (1 << 3) | (1 << 4) | (1 << 5));
        }
    }
}

}  // namespace
}  // namespace tavix
