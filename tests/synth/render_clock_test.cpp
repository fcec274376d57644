/*
 * Checks the step clock, the conversion to 16-bit output and the upkeep of the render loop by
 * driving an engine and reading its render state afterwards. The clock tests set the meter, step
 * lengths and fraction by hand, so expected positions can be counted in samples, and mostly render
 * one frame per call to see each step as it happens. The others render whole buffers or call the
 * output conversion directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "synth/render.h"

namespace tavix {
namespace {

// An engine with a running clock and a hand-set meter, and a section long enough that no
// section end happens during a test.
std::unique_ptr<Engine> clock_engine(int32_t bar_steps, int32_t long_len, int32_t short_len,
                                     float fraction) {
    auto e = make_engine();
    e->playing = true;
    e->meter.bar_steps = bar_steps;
    e->meter.bar_steps_inverse = 1.0f / bar_steps;
    e->meter.pattern_steps = 2 * bar_steps;
    // Counts are stored beside their inverses, so the two must be changed together, as 1000 bars
    // with 0.001 here.
    e->section.section_bars = 1000;
    e->section.section_bars_inverse = 0.001f;
    e->clock.step_samples_long = long_len;
    e->clock.step_samples_short = short_len;
    e->clock.step_fraction = fraction;
    return e;
}

// Renders sample by sample and returns the length in samples of each completed step.
std::vector<int> step_lengths(Engine& e, int count) {
    std::vector<int> lengths;
    uint8_t frame[4];
    int32_t last_pos = e.render.pattern_pos;
    int32_t last_bar = e.render.section_bar;
    int n = 0;
    // The sample cap applies to each step, since n restarts at every change. If the clock stalls,
    // the loop ends with too few lengths and the caller's comparison fails instead of hanging.
    while (static_cast<int>(lengths.size()) < count && n < 10000000) {
        render_frames(e, frame, 1);
        ++n;
        if (e.render.pattern_pos != last_pos || e.render.section_bar != last_bar) {
            lengths.push_back(n);
            n = 0;
            last_pos = e.render.pattern_pos;
            last_bar = e.render.section_bar;
        }
    }
    return lengths;
}

TEST(StepClock, FractionHoldsStepsOneSampleLonger) {
    auto half = clock_engine(8, 100, 100, 0.5f);
    // The fraction is added at a step's end and carried on. The first sum is 0.5, so the step ends
    // at 100. Next, 0.5 + 0.5 reaches 1, which holds one sample and leaves 0; the following check
    // adds 0.5 again and ends the step at 101, with 0.5 left over.
    EXPECT_EQ(step_lengths(*half, 5), (std::vector<int>{100, 101, 101, 101, 101}));
    auto whole = clock_engine(8, 100, 100, 0.0f);
    EXPECT_EQ(step_lengths(*whole, 4), (std::vector<int>{100, 100, 100, 100}));
}

TEST(StepClock, SwingAlternatesAndEveryBarStartsLong) {
    auto e = clock_engine(3, 120, 80, 0.0f);
    // Bars of three steps: long, short, long, then the next bar starts long again.
    EXPECT_EQ(step_lengths(*e, 6), (std::vector<int>{120, 80, 120, 120, 80, 120}));
    EXPECT_EQ(e->render.section_bar, 2);
    EXPECT_EQ(e->render.bar_step, 0);
}

TEST(StepClock, PatternPositionRestartsEveryTwoBars) {
    auto e = clock_engine(3, 10, 10, 0.0f);
    std::vector<int32_t> positions;
    uint8_t frame[4];
    for (int i = 0; i < 10 * 7; ++i) {
        render_frames(*e, frame, 1);
        // With no fraction nothing is held, so the counter reads 0 only on the sample that
        // completes a step. Two bars of three give six positions, so the sixth step returns to 0.
        if (e->render.step_sample == 0) positions.push_back(e->render.pattern_pos);
    }
    EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 1}));
}

TEST(StepClock, StoppedOrPausedClockMovesNothing) {
    for (bool paused : {false, true}) {
        auto e = clock_engine(8, 100, 100, 0.5f);
        e->playing = paused;  // stopped, or playing and paused
        e->paused = paused;
        // Starting inside a step exposes a reset as well as an advance.
        e->render.step_sample = 40;
        std::vector<uint8_t> out(kBufferBytes);
        render_buffer(*e, out.data());
        EXPECT_EQ(e->render.step_sample, 40);
        EXPECT_EQ(e->render.bar_step, 0);
        EXPECT_EQ(e->render.section_bar, 0);
        EXPECT_EQ(e->render.step_fraction_acc, 0.0f);
    }
}

TEST(StepClock, ACounterLeftBeyondTheLengthStepsAtOnce) {
    auto e = clock_engine(8, 100, 100, 0.25f);
    e->playing = false;
    e->render.step_sample = 500;  // the tempo was raised while stopped
    uint8_t frame[4];
    // The check for a step's end runs even while stopped: 500 is past 100 and 0 + 0.25 stays below
    // 1, so one sample is enough to step.
    render_frames(*e, frame, 1);
    EXPECT_EQ(e->render.step_sample, 0);
    EXPECT_EQ(e->render.bar_step, 1);

    auto held = clock_engine(8, 100, 100, 0.75f);
    held->playing = false;
    held->render.step_sample = 500;
    held->render.step_fraction_acc = 0.5f;  // overflows: the counter drops by one instead
    render_frames(*held, frame, 1);
    EXPECT_EQ(held->render.step_sample, 499);
    EXPECT_EQ(held->render.bar_step, 0);
}

TEST(Output, ClipsSymmetricallyAndTruncatesTowardZero) {
    struct Case {
        float gain, mix;
        int16_t expect;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The negative limit is -32767, not the int16_t minimum, and -1.5 gives -1 where rounding down
    // would give -2.
    const Case cases[] = {
        {1.0f, 40000.0f, 32767},  {1.0f, -40000.0f, -32767}, {1.0f, -0.9f, 0},
        {1.0f, 0.9f, 0},          {1.0f, -1.5f, -1},          {4095.875f, 1.0f, 4095},
        {1.0f, inf, 32767},       {1.0f, -inf, -32767},
        {1.0f, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(output_sample(c.gain, c.mix), c.expect) << c.mix;
}

TEST(Render, GainsGlideTowardTheirTargetsAndAlternateTheOffset) {
    auto e = make_engine();
    e->controls.volume_gain = 0.0f;
    std::vector<uint8_t> out(kBufferBytes);
    render_buffer(*e, out.data());
    // One buffer must move the gain off 4095.875 yet leave it well short of its target of 0.
    EXPECT_LT(e->render.volume_gain_smoothed, 4095.875f);
    EXPECT_GT(e->render.volume_gain_smoothed, 1000.0f);
    EXPECT_EQ(e->render.denormal_offset, -1e-18f);
    EXPECT_EQ(e->render.delay_write_pos, 4096);
    render_buffer(*e, out.data());
    EXPECT_EQ(e->render.denormal_offset, 1e-18f);
}

TEST(Render, TwoEnginesGivenTheSameInputRenderTheSameBytes) {
    auto a = make_engine();
    auto b = make_engine();
    for (Engine* e : {a.get(), b.get()}) {
        e->rng_state = 424242u;
        start_stop(*e, 1234u);
    }
    std::vector<uint8_t> out_a(kBufferBytes), out_b(kBufferBytes);
    for (int i = 0; i < 64; ++i) {
        render_buffer(*a, out_a.data());
        render_buffer(*b, out_b.data());
        ASSERT_EQ(out_a, out_b) << "buffer " << i;
    }
    // Equal generator states also catch a divergence that has not reached the output yet.
    EXPECT_EQ(a->rng_state, b->rng_state);
    EXPECT_EQ(a->render.pattern_pos, b->render.pattern_pos);
}

}  // namespace
}  // namespace tavix
