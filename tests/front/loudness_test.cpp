// The output's limiter, fade and level follower, and the meter they are checked with.
#include "front/loudness.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "front/loudness_meter.h"
#include "synth/render.h"

namespace tavix {
namespace {

std::vector<double> tone(double frequency, double amplitude, double phase, int frames) {
    std::vector<double> v(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double s =
            amplitude * std::sin(2 * std::numbers::pi * frequency * i / kSampleRate + phase);
        v[2 * i] = s;
        v[2 * i + 1] = -s;
    }
    return v;
}

double true_peak_db(const std::vector<double>& frames) {
    LoudnessMeter meter(EBUR128_MODE_TRUE_PEAK);
    meter.add(frames.data(), frames.size() / 2);
    return meter.true_peak_db();
}

TEST(RenderMix, ConvertedGivesTheRenderBytesAndMovesTheEngineAlike) {
    auto a = make_engine();
    auto b = make_engine();
    for (auto* e : {a.get(), b.get()}) {
        set_control(*e, ControlId::volume, 100);  // loud enough to clip somewhere
        set_control(*e, ControlId::drum_mix, 100);
        set_control(*e, ControlId::low_mix, 100);
        start_stop(*e, 0);
    }
    std::vector<uint8_t> bytes(kBufferBytes);
    std::vector<double> mix(2 * kBufferFrames);
    int clipped = 0;
    for (int buffer = 0; buffer < 400; ++buffer) {
        render_buffer(*a, bytes.data());
        render_buffer_mix(*b, mix.data());
        for (int i = 0; i < 2 * kBufferFrames; ++i) {
            const int16_t s = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            ASSERT_EQ(to_sample16(mix[i]), s) << "buffer " << buffer << " value " << i;
            clipped += std::fabs(mix[i]) > 32767.0;
        }
    }
    EXPECT_GT(clipped, 0);
    render_buffer(*a, bytes.data());
    std::vector<uint8_t> next(kBufferBytes);
    render_buffer(*b, next.data());
    EXPECT_EQ(bytes, next);
}

TEST(TruePeakLimiter, LeavesQuietSoundExactlyAsItWasOnlyLater) {
    const int frames = 20000;
    const std::vector<double> in = tone(997.0, 0.8, 0.3, frames);  // -1.9 dBFS peaks
    std::vector<double> out(in.size());
    TruePeakLimiter limiter;
    limiter.process(in.data(), out.data(), frames);
    const int d = TruePeakLimiter::kLatency;
    for (int i = 0; i < 2 * d; ++i) ASSERT_EQ(out[i], 0.0);
    for (int i = 2 * d; i < 2 * frames; ++i) ASSERT_EQ(out[i], in[i - 2 * d]) << i;
    EXPECT_EQ(limiter.least_gain(), 1.0);
}

TEST(TruePeakLimiter, HoldsTheTruePeakUnderTheCeiling) {
    // Tones whose samples miss their peaks (a quarter of the rate at 45 degrees: samples at 0.71
    // of the peak), a bright tone, and a burst after silence that the look-ahead must meet.
    struct Case {
        double frequency, amplitude, phase;
        int silence;
    } cases[] = {
        {kSampleRate / 4.0, 1.2, std::numbers::pi / 4, 0},
        {15000.0, 2.0, 0.1, 0},
        {60.0, 4.0, 0.0, 0},
        {440.0, 3.0, std::numbers::pi / 2, 3000},
    };
    for (const Case& c : cases) {
        const int frames = 30000;
        std::vector<double> in = tone(c.frequency, c.amplitude, c.phase, frames);
        std::fill(in.begin(), in.begin() + 2 * c.silence, 0.0);
        std::vector<double> out(in.size());
        TruePeakLimiter limiter;
        limiter.process(in.data(), out.data(), frames);
        EXPECT_LE(true_peak_db(out), kTruePeakCeilingDb) << c.frequency;
        EXPECT_LT(limiter.least_gain(), 1.0);
        // Not much more than needed: the steady part's true peak sits near the ceiling.
        const std::vector<double> steady(out.end() - 2 * 5000, out.end());
        EXPECT_GT(true_peak_db(steady), kTruePeakCeilingDb - kLimiterMarginDb - 0.5) << c.frequency;
    }
}

TEST(TruePeakLimiter, TheGainMovesSmoothly) {
    // A burst: the gain ramps down before it over the look-ahead and recovers after it, with no
    // step larger than the ramp's.
    const int frames = 12000 + 5 * kSampleRate;
    std::vector<double> in(2 * frames, 0.0);
    for (int i = 0; i < frames; ++i) in[2 * i] = in[2 * i + 1] = 0.5;  // DC shows the gain
    for (int i = 10000; i < 12000; ++i) in[2 * i] = in[2 * i + 1] = 2.0;
    std::vector<double> out(in.size());
    TruePeakLimiter limiter;
    limiter.process(in.data(), out.data(), frames);
    const int d = TruePeakLimiter::kLatency;
    double biggest_step = 0.0;
    for (int i = d + 1; i < frames; ++i) {
        const double g0 = out[2 * (i - 1)] / in[2 * (i - 1 - d)];
        const double g1 = out[2 * i] / in[2 * (i - d)];
        biggest_step = std::max(biggest_step, std::fabs(g1 - g0));
    }
    EXPECT_LE(biggest_step, 1.0 / TruePeakLimiter::kWindow + 1e-12);
    EXPECT_LT(out[2 * (10000 + d - 1)], 0.5 * 0.9);  // already down before the burst
    EXPECT_DOUBLE_EQ(out[2 * (frames - 1)], 0.5);    // and back to 1 well after it
}

TEST(FadeGain, FallsSmoothlyToExactlyZero) {
    const int64_t n = 44100;
    EXPECT_EQ(fade_gain(-1, n), 1.0);
    EXPECT_EQ(fade_gain(n - 1, n), 0.0);
    EXPECT_EQ(fade_gain(n + 5, n), 0.0);
    EXPECT_GT(fade_gain(0, n), 0.9999);
    EXPECT_NEAR(fade_gain(n / 2 - 1, n), 0.25, 1e-4);
    double last = 1.0, biggest_step = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double g = fade_gain(i, n);
        ASSERT_LE(g, last);
        biggest_step = std::max(biggest_step, last - g);
        last = g;
    }
    EXPECT_LT(biggest_step, 3.0 / n);
}

TEST(LevelFollower, SettlesOnTheTargetAndHoldsThroughSilence) {
    LevelFollower level(-14.0);
    const double dt = 4096.0 / kSampleRate;
    for (int i = 0; i < 20; ++i) level.update(-HUGE_VAL, -HUGE_VAL, dt);
    EXPECT_EQ(level.gain_db(), 0.0);
    for (int i = 0; i < 1200; ++i) level.update(-25.0, -25.0, dt);  // about 110 s
    EXPECT_NEAR(level.gain_db(), 11.0, 0.1);
    // A pause keeps the gain, a short loud moment hardly moves it.
    for (int i = 0; i < 100; ++i) level.update(-90.0, -90.0, dt);
    EXPECT_NEAR(level.gain_db(), 11.0, 0.1);
    for (int i = 0; i < 10; ++i) level.update(-10.0, -10.0, dt);
    EXPECT_GT(level.gain_db(), 9.0);
    // Far off readings are bounded.
    LevelFollower quiet(-14.0);
    for (int i = 0; i < 3000; ++i) quiet.update(-59.0, -59.0, dt);
    EXPECT_NEAR(quiet.gain_db(), LevelFollower::kMostDb, 0.01);
}

// The player's meter adds frames without allocating: measured by the heap in use, which a
// meter that kept a block per 100 ms (the integrated loudness without its histogram) grows.
TEST(LoudnessMeter, AddsFramesWithoutAllocating) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator leaves mallinfo2's counts at zero";
#endif
    const std::vector<double> music = tone(220.0, 0.3, 0.0, kBufferFrames);
    const auto heap_after = [&](int mode) {
        LoudnessMeter meter(mode);
        meter.add(music.data(), kBufferFrames);
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 500; ++i) meter.add(music.data(), kBufferFrames);
        return mallinfo2().uordblks - before;
    };
    EXPECT_EQ(heap_after(EBUR128_MODE_S), 0u);
    EXPECT_EQ(heap_after(EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM), 0u);
    EXPECT_GT(heap_after(EBUR128_MODE_I), 0u);  // the measure sees an allocation
}

}  // namespace
}  // namespace tavix
