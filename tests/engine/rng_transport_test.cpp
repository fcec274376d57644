/*
 * Pins the random generator's exact arithmetic and the start/stop switch that relies on it. The
 * generator's whole state is one 32-bit number in the engine, so a start can be repeated by
 * setting that number and passing the same time. The lock-out after a press is counted down by
 * hand with tick_cooldown, as no clock runs here.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/rng.h"
#include "engine/transport.h"

namespace tavix {
namespace {

TEST(Rng, StepIsTheCongruentialRecurrenceModulo2To32) {
    // Values worked by hand: s * 196314165 + 907633515 mod 2^32.
    EXPECT_EQ(rng_step(0u), 907633515u);
    EXPECT_EQ(rng_step(1u), 1103947680u);
    // 0xffffffff acts as -1 modulo 2^32, so the product is -196314165.
    EXPECT_EQ(rng_step(0xffffffffu), static_cast<uint32_t>(907633515u - 196314165u));
    auto e = make_engine();
    EXPECT_EQ(e->rng_state, 4294965948u);
    const uint32_t before = e->rng_state;
    EXPECT_EQ(rng_next(*e), rng_step(before));
    EXPECT_EQ(e->rng_state, rng_step(before));
}

TEST(Rng, DerivedFormsUseTheExactUnsignedValue) {
    EXPECT_EQ(rng_unit(0u), 0.0f);
    EXPECT_NEAR(rng_unit(0xffffffffu), 0.9999973f, 1e-7f);
    EXPECT_EQ(rng_signed_unit(0u), -1.0);
    EXPECT_EQ(rng_signed_unit(0x80000000u), 0.0);
    EXPECT_LT(rng_signed_unit(0xffffffffu), 1.0);
    // Rounding once from double differs from float(r) * c for many values; check one such r.
    const uint32_t r = 3000000017u;
    // A float holds 24 significant bits, so float(r) would already be 3000000000; multiplying in
    // double keeps the last 17 until the single final rounding.
    const float once = static_cast<float>(static_cast<double>(r) * static_cast<double>(2.3283e-10f));
    EXPECT_EQ(rng_unit(r), once);
}

TEST(Transport, StartComposesAndStopReleases) {
    auto e = make_engine();
    e->rng_state = 0xfffffff0u;
    start_stop(*e, 0x20u);  // the addition wraps modulo 2^32
    EXPECT_TRUE(e->playing);
    EXPECT_EQ(e->toggle_cooldown, 15);
    EXPECT_GE(e->section.section_bars, 3);
    EXPECT_EQ(e->section.section_state, 1);

    e->paused = true;
    // The start set a lock-out of 15 ticks; unless it is cleared, the next press is ignored and
    // playing stays true.
    e->toggle_cooldown = 0;
    start_stop(*e, 0);
    EXPECT_FALSE(e->playing);
    EXPECT_FALSE(e->paused);  // stopping while paused clears the pause
    EXPECT_EQ(e->bass.bass_env_stage, 3);
    EXPECT_EQ(e->lead.lead_env_stage, 4);
    EXPECT_EQ(e->melody.melody_env_stage, 4);
    EXPECT_EQ(e->arp.arp_env_stage, 3);
    EXPECT_EQ(e->chord.chord_env_stage, 4);
}

TEST(Transport, LockOutIgnoresASecondPressButClearsHold) {
    auto e = make_engine();
    start_stop(*e, 7);
    // Taken after the start, so a locked-out press that added its 7 or composed again would show
    // as a changed state.
    const uint32_t state = e->rng_state;
    e->hold = true;
    for (int tick = 0; tick < 14; ++tick) tick_cooldown(*e);
    start_stop(*e, 7);  // 140 ms later: still locked out
    EXPECT_TRUE(e->playing);
    EXPECT_FALSE(e->hold);
    EXPECT_EQ(e->rng_state, state);
    // 15 - 14 leaves one tick; the tick after it must stay at zero and not go negative.
    tick_cooldown(*e);
    EXPECT_EQ(e->toggle_cooldown, 0);
    tick_cooldown(*e);
    EXPECT_EQ(e->toggle_cooldown, 0);
    start_stop(*e, 7);
    EXPECT_FALSE(e->playing);
}

TEST(Transport, SameStateAndTimeGiveTheSameSong) {
    auto a = make_engine();
    auto b = make_engine();
    a->rng_state = b->rng_state = 12345u;
    start_stop(*a, 1700000000u);
    start_stop(*b, 1700000000u);
    EXPECT_EQ(a->rng_state, b->rng_state);
    EXPECT_EQ(a->meter.bar_steps, b->meter.bar_steps);
    EXPECT_EQ(a->clock.swing_random, b->clock.swing_random);
    EXPECT_EQ(a->scale.scale, b->scale.scale);
}

}  // namespace
}  // namespace tavix
