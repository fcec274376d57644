/*
 * Checks the octave table built from tuning, temperament, tonic and scale, and the choices that
 * feed it. The choose functions either take a fixed setting and leave rng_state alone or draw from
 * it for a random one, so their tests set rng_state first and then check the state, the result or
 * the range of results.
 */
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/engine.h"
#include "music/scales.h"
#include "music/tuning.h"

namespace tavix {
namespace {

struct BaseCase {
    int32_t tuning_index;
    int32_t temperament;
    int32_t tonic;
    int32_t scale;
    float base;  // octave_freqs[4]
};

// A base above 420 is halved: 440 * 1.1892071 = 523.25 becomes 261.63, while 420 itself stays.
// Entry 4 holds the base, and entries 0 and 8 lie four octaves to either side, hence the factor
// 16.
TEST(Tuning, BaseFrequencyIsFoldedIntoOneOctave) {
    const BaseCase cases[] = {
        {9, 0, 0, 5, 220.0f},                              // A at 440 folds to 220
        {9, 0, 3, 5, 261.62555f},                          // C: 440 * 1.1892071 / 2
        {0, 0, 0, 5, 415.0f},                              // 415 stays, not above 420
        {2, 0, 0, 5, 420.0f},                              // exactly 420 stays
        {9, 3, 3, 25, static_cast<float>(440.0 * 1.1851852f / 2)},  // 17-tone: temperament ignored
        {9, 5, 3, 25, static_cast<float>(440.0 * 1.1851852f / 2)},
    };
    for (const BaseCase& c : cases) {
        auto e = make_engine();
        // The fields are written directly, so no random choice can change the case before the
        // table is built.
        e->controls.tuning_index = c.tuning_index;
        e->tuning.temperament = c.temperament;
        e->tuning.tonic = c.tonic;
        e->scale.scale = c.scale;
        build_octave_table(*e);
        EXPECT_FLOAT_EQ(e->tuning.octave_freqs[4], c.base) << c.tuning_index << "/" << c.tonic;
        EXPECT_FLOAT_EQ(e->tuning.octave_freqs[0], c.base / 16);
        EXPECT_FLOAT_EQ(e->tuning.octave_freqs[8], c.base * 16);
    }
}

TEST(Tuning, RandomChoicesDrawOnceFixedOnesNever) {
    auto e = make_engine();
    e->rng_state = 5u;
    choose_temperament(*e);  // fixed "et12"
    EXPECT_EQ(e->rng_state, 5u);
    choose_tonic(*e);  // random by default
    EXPECT_EQ(e->rng_state, rng_step(5u));
    // rng_step(5) is 1889204340, a multiple of 12, so the tonic is 0.
    EXPECT_EQ(e->tuning.tonic, static_cast<int32_t>(rng_step(5u) % 12u));
    set_control(*e, ControlId::temperament_choice, 9);
    choose_temperament(*e);
    // This is the second draw, so the start state has been stepped twice; % 9 gives temperaments 0
    // to 8.
    EXPECT_EQ(e->tuning.temperament, static_cast<int32_t>(rng_step(rng_step(5u)) % 9u));
}

TEST(Scales, MajorInEqualTemperament) {
    auto e = make_engine();
    set_control(*e, ControlId::scale_choice, 5);
    e->rng_state = 77u;
    choose_scale(*e);
    EXPECT_EQ(e->rng_state, 77u);
    // Powers 2^(n/12) for n = 0, 2, 4, 5, 7, 9, 11 and 12, compared exactly; entry 7 is the
    // octave.
    const float expect[8] = {1.0f,       1.122462f,  1.2599211f, 1.3348398f,
                             1.4983071f, 1.6817929f, 1.8877486f, 2.0f};
    for (int d = 0; d < 8; ++d) EXPECT_EQ(e->scale.scale_ratios[d], expect[d]) << d;
    EXPECT_EQ(scale_code(5), "maj");
    EXPECT_EQ(scale_code(3), "12 ");
    EXPECT_EQ(scale_code(32), "buz");
}

TEST(Scales, RandomFamiliesStayInTheirRanges) {
    struct Family {
        int32_t choice, lo, hi;
    };
    const Family families[] = {{0, 5, 14}, {1, 15, 20}, {2, 5, 32}, {3, 5, 20}, {4, 21, 32}};
    for (const Family& f : families) {
        auto e = make_engine();
        set_control(*e, ControlId::scale_choice, f.choice);
        int seen_min = 99, seen_max = 0;
        for (uint32_t s = 0; s < 400; ++s) {
            // The product wraps modulo 2^32 and, as the multiplier is odd, gives 400 different
            // states that are the same on each run, enough for both ends of each range to turn up.
            e->rng_state = s * 2654435761u;
            choose_scale(*e);
            seen_min = std::min(seen_min, e->scale.scale);
            seen_max = std::max(seen_max, e->scale.scale);
            EXPECT_EQ(e->scale.scale_ratios[0], 1.0f);
            EXPECT_EQ(e->scale.scale_ratios[7], 2.0f);
        }
        EXPECT_EQ(seen_min, f.lo) << f.choice;
        EXPECT_EQ(seen_max, f.hi) << f.choice;
    }
}

}  // namespace
}  // namespace tavix
