#include "design/bass_design.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"

namespace tavix {
namespace {

uint32_t advance(uint32_t state, int draws) {
    for (int i = 0; i < draws; ++i) state = rng_step(state);
    return state;
}

// Amplitude of the sine and cosine components of harmonic k in one period of the table.
void harmonic(const float* wave, int k, double& sine, double& cosine) {
    sine = cosine = 0.0;
    for (int n = 0; n < 512; ++n) {
        const double a = 2.0 * M_PI * k * n / 512.0;
        sine += wave[n] * std::sin(a) / 256.0;
        cosine += wave[n] * std::cos(a) / 256.0;
    }
}

// Seven draws, 197 for the recipe that draws every partial; the table is a sine series with
// the fundamental at full strength and nothing above partial 191; the guard entry is entry 0;
// every parameter within its range.
TEST(BassDesign, DrawsRangesAndWavetableOverManyStates) {
    auto e = make_engine();
    int low_cutoffs = 0;
    for (uint32_t i = 0; i < 240; ++i) {
        const uint32_t state = i * 2654435761u;
        e->rng_state = state;
        design_bass(*e);
        const BassVoice& b = e->bass;
        const bool drawn_partials = rng_step(state) % 6u == 5u;
        ASSERT_EQ(e->rng_state, advance(state, drawn_partials ? 197 : 7)) << state;

        EXPECT_EQ(b.bass_wave[512], b.bass_wave[0]);
        double s = 0.0, c = 0.0;
        harmonic(b.bass_wave, 1, s, c);
        EXPECT_NEAR(s, 1.0, 1e-4) << state;
        EXPECT_NEAR(c, 0.0, 1e-4) << state;
        for (int k : {192, 200, 255}) {
            harmonic(b.bass_wave, k, s, c);
            EXPECT_NEAR(std::hypot(s, c), 0.0, 1e-4) << "partial " << k;
        }

        const double f = (b.bass_cutoff + b.bass_keytrack * 0.01) * 44100.0 / kPi;
        EXPECT_GE(f, 66.0);
        EXPECT_LT(f, 96.0);
        EXPECT_GE(b.bass_resonance, 0.0);
        EXPECT_LT(b.bass_resonance, 1.64);
        EXPECT_GE(b.bass_keytrack, 0.0);
        EXPECT_LT(b.bass_keytrack, 0.0859);
        EXPECT_GE(b.bass_gate_fraction, 0.25f);
        EXPECT_LE(b.bass_gate_fraction, 0.92f);
        // Samples until the filter envelope falls to 0.01.
        const double filter_n = std::log(0.01) / std::log(b.bass_filter_decay);
        const bool deep = b.bass_env_depth >= 0.02 && b.bass_env_depth <= 0.42 &&
                          filter_n > 149.0 && filter_n < 12151.0;
        const bool shallow = b.bass_env_depth >= 0.002 && b.bass_env_depth <= 0.072 &&
                             filter_n > 2500.0 && filter_n < 77502.0;
        EXPECT_TRUE(deep || shallow) << state;
        if (f < 72.0) {
            ++low_cutoffs;
            EXPECT_TRUE(deep) << "a low cutoff always gets the deep, fast filter envelope";
        }
        const double attack_n = std::log(0.09) / std::log(b.bass_attack);
        EXPECT_GT(attack_n, 3.99);
        EXPECT_LT(attack_n, 868.01);
    }
    EXPECT_GT(low_cutoffs, 0);
}

TEST(BassDesign, PinnedState) {
    // State 49: recipe 4, F = 73.06781 Hz, and an attack of 100 tenths of a millisecond,
    // which is 440 samples (not 441) with the single-precision 1e-4.
    auto e = make_engine();
    e->rng_state = 49;
    design_bass(*e);
    const BassVoice& b = e->bass;
    EXPECT_EQ(e->rng_state, 1623404182u);
    EXPECT_DOUBLE_EQ(b.bass_cutoff, 0.0046384103038204895);
    EXPECT_DOUBLE_EQ(b.bass_resonance, 0.59049053708);
    EXPECT_DOUBLE_EQ(b.bass_env_depth, 0.366877719544986);
    EXPECT_DOUBLE_EQ(b.bass_filter_decay, 0.9995874354699178);
    EXPECT_DOUBLE_EQ(b.bass_keytrack, 0.056678928079999996);
    EXPECT_EQ(b.bass_attack, std::pow(0.09, 1.0 / 440));
    EXPECT_DOUBLE_EQ(b.bass_decay, 0.9998084077134743);
    EXPECT_DOUBLE_EQ(b.bass_release, 0.991332356818683);
    EXPECT_EQ(b.bass_gate_fraction, 0.5019847750663757f);
}

}  // namespace
}  // namespace tavix
