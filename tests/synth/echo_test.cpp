/*
 * Checks the lead, arp and chord echoes in two halves: the design and retime calls that choose
 * delay lengths and gains, and the render calls that run one sample through the 16-bit delay
 * lines. The tests set fields on a fresh engine, make the calls and read the results back from the
 * same engine. The design calls share rng_state, so their order (lead, arp, chord) decides which
 * draw goes to which echo. The render calls share delay_write_pos, which the caller moves on by
 * one before a sample is rendered. Where rounding is under test, the expected value is recomputed
 * in the same precision and compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "design/echo_design.h"
#include "engine/engine.h"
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
        // The retiming writes the step count back as well as the length (2 steps become 1 in the
        // third row), so a reused engine would carry one row's result into the next.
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
        // The product wraps modulo 2^32; as the multiplier is odd, the 3000 seeds are all
        // different. The first one is 0, so a zero state is covered too.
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
        // The slack of 1e-6 allows for float rounding at the upper end. The sum on the next line
        // is compared exactly, while the two sums above may be off by a few float units.
        EXPECT_LE(x.chord_echo_same, 0.2f + 1e-6f);
        EXPECT_EQ(x.arp_echo_in_same + x.arp_echo_in_cross, 1.0f);
    }
}

TEST(EchoDesign, StepsLongerThanTheLinesGiveTinyOrWrappedDelays) {
    auto e = make_engine();
    e->meter.bar_steps = 8;
    // One step is now longer than the 65536 samples that a 16-bit length can tell apart. The lead
    // and chord fall back to the minimum of 4 samples, whereas the arp keeps one step and stores
    // the low 16 bits, 100000 - 65536 = 34464.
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
    // With full same-side gain, no cross gain and a feedback of 0.5, the left line alone carries
    // the impulse, and every value expected below is exact in a float.
    x.arp_echo_len = 10;
    x.arp_echo_in_same = 1.0f;
    x.arp_echo_in_cross = 0.0f;
    x.arp_echo_same = 1.0f;
    x.arp_echo_cross = 0.0f;
    x.arp_echo_feedback = 0.5f;
    e->arp.arp_echo_send = 1.0f;
    float heard[25] = {};
    for (int n = 0; n < 25; ++n) {
        // Rendering uses the position as it finds it, so the caller advances it first; left
        // standing, it would make every sample use the same slot. The cast wraps 65535 to 0.
        e->render.delay_write_pos = static_cast<uint16_t>(e->render.delay_write_pos + 1);
        // Cleared per sample, so that heard[n] holds only what this one call mixed in.
        e->render.mix_left = 0.0f;
        e->arp.arp_out_left = n == 0 ? 1.0f : 0.0f;
        e->arp.arp_out_right = 0.0f;
        render_arp_echo(*e);
        heard[n] = e->render.mix_left;
    }
    // The impulse written at n = 0 is read back ten samples later at full level: feedback acts on
    // what is written again, not on what is heard. The second pass, at n = 20, has been through it
    // once, hence 0.5.
    EXPECT_EQ(heard[10], 1.0f);
    EXPECT_EQ(heard[20], 0.5f);
    EXPECT_EQ(heard[9] + heard[11] + heard[19] + heard[21], 0.0f);
}

}  // namespace
}  // namespace tavix

namespace tavix {
namespace {

// The decay times: the lead's in single precision after one rounding of the scaled draw, the
// arp's and the chord's in double; the feedback itself is a double power rounded once.
TEST(EchoDesign, FeedbackFollowsItsDecayTimeArithmetic) {
    auto e = make_engine();
    e->meter.bar_steps = 7;
    int lead_float_matters = 0;
    for (uint32_t i = 1; i < 400; ++i) {
        const uint32_t seed = i * 2246822519u;
        e->rng_state = seed;
        design_lead_echo(*e);
        design_arp_echo(*e);
        design_chord_echo(*e);
        const Echoes& x = e->echoes;
        // Replays the three draws in the order of the design calls above. If that order changes,
        // these lines must change with it, or the expected values come from another echo's draw.
        const uint32_t r_lead = rng_step(seed);
        const uint32_t r_arp = rng_step(r_lead);
        const uint32_t r_chord = rng_step(r_arp);

        const float scaled = static_cast<float>(static_cast<double>(r_lead) * 8e-10);
        // The volatile store forces the square to be rounded to float before 2 is added. Without
        // it the compiler could fuse the two operations and round only once, which is the very
        // form lead_x_once stands for.
        volatile float squared = scaled * scaled;
        const float lead_x = squared + 2.0f;
        const double lead_x_once = static_cast<double>(static_cast<float>(
            static_cast<double>(scaled) * scaled + 2.0));
        if (lead_x != lead_x_once) ++lead_float_matters;
        const int32_t lead_n = (x.lead_echo_len_left + x.lead_echo_len_right) / 2;
        // The feedback is the gain per pass that brings the echo down to 1% after lead_x seconds
        // at 44100 samples per second. With a length of 22050 and a time of 2 s there are four
        // passes, and 0.01^(1/4) is about 0.316.
        const double lead_g = std::pow(0.01, lead_n / (44100.0 * lead_x));
        // The limit is applied to the double, before the single rounding to float.
        EXPECT_EQ(x.lead_echo_feedback, static_cast<float>(lead_g > 0.9 ? 0.9 : lead_g)) << i;

        const double arp_s = static_cast<double>(r_arp) * 7.7e-10;
        const double arp_g = std::pow(0.01, x.arp_echo_len / (44100.0 * (arp_s * arp_s + 2.0)));
        EXPECT_EQ(x.arp_echo_feedback, static_cast<float>(arp_g > 0.92 ? 0.92 : arp_g)) << i;

        const double chord_s = static_cast<double>(r_chord) * 7.2e-10;
        // The two sides may differ in length, so the decay is worked out from their mean, cut to a
        // whole sample by the integer division.
        const int32_t chord_n = (x.chord_echo_len_left + x.chord_echo_len_right) / 2;
        const double chord_g = std::pow(0.01, chord_n / (44100.0 * (chord_s * chord_s + 3.0)));
        EXPECT_EQ(x.chord_echo_feedback, static_cast<float>(chord_g > 0.9 ? 0.9 : chord_g)) << i;
    }
    EXPECT_GT(lead_float_matters, 0);  // the table reaches draws where the two forms differ
}

// Every new slot is one expression, rounded once when it is stored into the line.
TEST(EchoRender, NewSlotsAreRoundedOnce) {
    auto e = make_engine();
    Echoes& x = e->echoes;
    // The three echoes get different lengths, and the chord's two sides differ as well, so a read
    // from the wrong line or with the wrong length shows up as a wrong value.
    x.lead_echo_len_left = x.lead_echo_len_right = 3;
    x.arp_echo_len = 5;
    x.chord_echo_len_left = 7;
    x.chord_echo_len_right = 9;
    uint32_t r = 99u;
    auto unit = [&r] {
        r = rng_step(r);
        // The factor is slightly under 1/2^32, so even the largest draw gives about 0.999997 and
        // the result stays below 1.
        return static_cast<float>(static_cast<double>(r) * 2.3283e-10);
    };
    DelayLines& d = e->delays;
    for (int n = 0; n < 2000; ++n) {
        e->render.delay_write_pos = static_cast<uint16_t>(e->render.delay_write_pos + 1);
        const uint16_t w = e->render.delay_write_pos;
        // One draw is shared by the three echoes, as are the cross gain and the feedback below.
        // That is why same, cross and fb can later be read from the lead's fields and used for the
        // arp and chord as well.
        x.lead_echo_same = x.arp_echo_same = x.chord_echo_same = unit();
        x.lead_echo_cross = x.arp_echo_cross = x.chord_echo_cross = 1.0f - unit();
        x.lead_echo_feedback = x.arp_echo_feedback = x.chord_echo_feedback = 0.9f * unit();
        x.lead_echo_in_left = unit();
        x.lead_echo_in_right = unit();
        x.arp_echo_in_same = unit();
        x.arp_echo_in_cross = unit();
        e->lead.lead_echo_send = unit();
        e->lead.lead_out_left = unit() - 0.5f;
        e->lead.lead_out_right = unit() - 0.5f;
        e->arp.arp_echo_send = unit();
        e->arp.arp_out_left = unit() - 0.5f;
        e->arp.arp_out_right = unit() - 0.5f;
        e->chord.chord_echo_send = unit();
        e->chord.chord_out_left = unit() - 0.5f;
        e->chord.chord_out_right = unit() - 0.5f;
        // The old slots are fetched before rendering, as inputs to the expected values. The index
        // wraps like the lines do: at w = 1, w - 3 is -2 and becomes slot 65534.
        const double ll = d.lead_echo_left[static_cast<uint16_t>(w - 3)];
        const double lr = d.lead_echo_right[static_cast<uint16_t>(w - 3)];
        const double al = d.arp_echo_left[static_cast<uint16_t>(w - 5)];
        const double ar = d.arp_echo_right[static_cast<uint16_t>(w - 5)];
        const double cl = d.chord_echo_left[static_cast<uint16_t>(w - 7)];
        const double cr = d.chord_echo_right[static_cast<uint16_t>(w - 9)];
        render_lead_echo(*e);
        render_arp_echo(*e);
        render_chord_echo(*e);
        const double same = x.lead_echo_same, cross = x.lead_echo_cross, fb = x.lead_echo_feedback;
        // The whole sum is formed in double and rounded at the cast. Rounding any part to float
        // earlier can change the last bit, and ASSERT_EQ would catch it.
        ASSERT_EQ(d.lead_echo_left[w],
                  static_cast<float>((ll * same + lr * cross) * fb +
                                     static_cast<double>(e->lead.lead_out_left) *
                                         x.lead_echo_in_left * e->lead.lead_echo_send))
            << n;
        // The right side swaps the two gains: the left line now comes in through cross and the
        // right line through same.
        ASSERT_EQ(d.lead_echo_right[w],
                  static_cast<float>((ll * cross + lr * same) * fb +
                                     static_cast<double>(e->lead.lead_out_right) *
                                         x.lead_echo_in_right * e->lead.lead_echo_send))
            << n;
        // The arp feeds a blend of both channels into its line, unlike the lead, whose sides take
        // their own channel. The name or is not available for a variable, being a C++ operator
        // token.
        const double ol = e->arp.arp_out_left, orr = e->arp.arp_out_right;
        ASSERT_EQ(d.arp_echo_left[w],
                  static_cast<float>((ol * x.arp_echo_in_same + orr * x.arp_echo_in_cross) *
                                         e->arp.arp_echo_send +
                                     (al * same + ar * cross) * fb))
            << n;
        // The chord's right line takes its new input from the left output, so the sound changes
        // sides on its way in.
        ASSERT_EQ(d.chord_echo_right[w],
                  static_cast<float>((cl * cross + cr * same) * fb +
                                     static_cast<double>(e->chord.chord_out_left) *
                                         e->chord.chord_echo_send))
            << n;
    }
}

}  // namespace
}  // namespace tavix
