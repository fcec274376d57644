/*
 * Checks how bpm, vary and swing become step lengths in samples. A step lasts 15 / bpm seconds
 * divided by the tempo factor. reroll_tempo sets the factor and draws the swing, while a swing
 * change through set_control works out the long and short steps again from the values held in the
 * clock.
 */
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/engine.h"
#include "music/tempo.h"

namespace tavix {
namespace {

TEST(Tempo, StartUpLengthsComeFromBpmAlone) {
    auto e = make_engine();
    // 44100 * 15 / 99 = 6681.818: the whole part is the length and the rest is kept in
    // step_fraction.
    EXPECT_EQ(e->clock.step_samples, 6681);
    EXPECT_EQ(e->clock.step_samples_long, 6681);
    EXPECT_EQ(e->clock.step_samples_short, 6681);
    EXPECT_NEAR(e->clock.step_fraction, 0.818f, 1e-3f);
}

TEST(Tempo, VaryZeroKeepsFactorOneAndStillDrawsSwing) {
    auto e = make_engine();
    e->rng_state = 99u;
    reroll_tempo(*e);
    EXPECT_EQ(e->clock.tempo_factor, 1.0f);
    EXPECT_EQ(e->rng_state, rng_step(99u));
    EXPECT_EQ(e->clock.swing_random, rng_unit(rng_step(99u)));
    EXPECT_EQ(e->clock.step_samples, 6681);
}

struct TempoCase {
    int32_t bpm;
    uint32_t state;  // drives the tempo factor at vary 100
    int32_t expect_samples;
};

// The factor must use the state before any step: 0 gives a signed unit of -1 and 66150 / 2^-1.1 =
// 141795 samples, while rng_step(0) would give about -0.58.
TEST(Tempo, ExtremeFactorsGiveTheExpectedStepLengths) {
    // The factor is 2^(signed_unit * 1.1): state 0 gives the smallest, the largest state the
    // largest factor.
    const TempoCase cases[] = {
        {10, 0u, 141795},
        {999, 0xffffffffu, 308},
    };
    for (const TempoCase& c : cases) {
        auto e = make_engine();
        set_control(*e, ControlId::vary, 100);
        set_control(*e, ControlId::bpm, c.bpm);
        e->rng_state = c.state;
        reroll_tempo(*e);
        EXPECT_NEAR(e->clock.step_samples, c.expect_samples, 2) << c.bpm;
        EXPECT_NEAR(e->clock.step_seconds * e->clock.steps_per_second, 1.0f, 1e-6f);
    }
}

TEST(Tempo, SwingSplitsTheStepAndHalfSwingHalvesTheOffset) {
    auto e = make_engine();
    // Set before the swing control, which computes the offset from it at once.
    e->clock.swing_random = 0.5f;
    set_control(*e, ControlId::swing, 100);  // swing_amount 0.5: offset = 6681 * 0.25
    EXPECT_EQ(e->clock.step_samples_long, 6681 + 1670);
    EXPECT_EQ(e->clock.step_samples_short, 6681 - 1670);
    apply_half_swing(*e);
    EXPECT_EQ(e->clock.step_samples_long, 6681 + 835);
    // A swing drag brings the full offset back.
    set_control(*e, ControlId::swing, 100);
    // The control already held 100, so set_control has to recompute even when the value does not
    // change.
    EXPECT_EQ(e->clock.step_samples_long, 6681 + 1670);
    set_control(*e, ControlId::swing, 0);
    EXPECT_EQ(e->clock.step_samples_long, e->clock.step_samples_short);
}

}  // namespace
}  // namespace tavix
