/*
 * Checks the lead and melody designers and the spectral transform. Generator states are picked so
 * that the next draw selects a wanted recipe, or swept widely to test the ranges of the settings.
 * One table of function pointers lets the same test drive both voices through every recipe. The
 * wavetables are then measured by level and harmonics, and the transform is compared with a sum
 * worked out term by term. Engines are often reused on purpose, so a design must not lean on what
 * an earlier one left.
 */
#include "design/lead_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "design/spectral.h"
#include "engine/engine.h"

namespace tavix {
namespace {

// Number of generator steps from `from` to `to`.
int draws_between(uint32_t from, uint32_t to) {
    // Zero steps is a valid answer for equal states; -1 means that 999 steps did not reach the
    // target.
    for (int k = 0; k < 1000; ++k) {
        if (from == to) return k;
        from = rng_step(from);
    }
    return -1;
}

// The first state (from `start`) whose next draw satisfies `want`.
uint32_t state_drawing(uint32_t start, const std::function<bool(uint32_t)>& want) {
    // Candidate states are tried one after another by adding 1, not by stepping the generator. The
    // returned state is the one before the wanted draw, ready to be put in the engine. Some draw
    // must satisfy the condition, or the loop does not end.
    uint32_t s = start;
    while (!want(rng_step(s))) ++s;
    return s;
}

double rms(const float* wave) {
    double sum = 0.0;
    for (int i = 0; i < 512; ++i) sum += static_cast<double>(wave[i]) * wave[i];
    return std::sqrt(sum / 512.0);
}

// Amplitude of harmonic k of one 512-sample period.
double harmonic(const float* wave, int k) {
    double re = 0.0;
    double im = 0.0;
    for (int n = 0; n < 512; ++n) {
        const double a = 2.0 * M_PI * k * n / 512.0;
        re += wave[n] * std::cos(a);
        im -= wave[n] * std::sin(a);
    }
    // The sign chosen for the sine part drops out in hypot, so only the strength is measured.
    // Dividing by 256 in effect gives a sine of amplitude A the value A, for k from 1 to 255.
    return 2.0 * std::hypot(re, im) / 512.0;
}

// One row per designer. The recipe function must follow the designer's own choice from its first
// draw, or the states picked for a recipe would land on another.
struct Voice {
    const char* name;
    void (*design)(Engine&);
    int recipes;
    // The lead's rule halves r % 13, so remainders 0 and 1 give recipe 0, and 12 alone gives
    // recipe 6, which is half as likely as the others.
    uint32_t (*recipe_of)(uint32_t r1);
    const float* (*wave)(const Engine&);
    // Total draws by recipe, including the four that every recipe makes. The melody has six
    // recipes, so its seventh entry is never read.
    int draws[7];
};

const Voice kVoices[] = {
    {"lead",
     design_lead,
     7,
     [](uint32_t r) { return (r % 13u) / 2u; },
     [](const Engine& e) -> const float* { return e.lead.lead_wave; },
     {4, 4, 4 + 158, 4 + 150, 4 + 75, 4 + 75, 4 + 150}},
    {"melody",
     design_melody,
     6,
     [](uint32_t r) { return r % 6u; },
     [](const Engine& e) -> const float* { return e.melody.melody_wave; },
     {4, 4, 4 + 110, 4 + 102, 4 + 51, 4 + 51, 0}},
};

TEST(LeadDesign, DrawCountAndLevelOfEveryRecipe) {
    for (const Voice& v : kVoices) {
        for (int recipe = 0; recipe < v.recipes; ++recipe) {
            SCOPED_TRACE(::testing::Message() << v.name << " recipe " << recipe);
            // The start differs for each recipe, and the search moves on from there to a state
            // whose first draw gives it.
            const uint32_t start = state_drawing(1000u + 77u * recipe, [&](uint32_t r) {
                return v.recipe_of(r) == static_cast<uint32_t>(recipe);
            });
            auto e = make_engine();
            // Another song's design first: the result must not depend on what the tables held.
            e->rng_state = start + 1;
            v.design(*e);
            // Setting the state again makes the second design begin at the chosen draw; the first
            // one has moved the generator on.
            e->rng_state = start;
            v.design(*e);
            EXPECT_EQ(draws_between(start, e->rng_state), v.draws[recipe]);
            const float* wave = v.wave(*e);
            EXPECT_NEAR(rms(wave), 0.77, 1e-5);
            // The guard is entry 0 as the transform left it (zero up to rounding), copied before
            // the level is set.
            EXPECT_NEAR(wave[512], wave[0], 1e-5);

            auto fresh = make_engine();
            fresh->rng_state = start;
            v.design(*fresh);
            const float* clean = v.wave(*fresh);
            // Compares all 513 entries, guard included, for exact equality with a design on a new
            // engine. A tolerance could hide small remains of the earlier design.
            for (int i = 0; i < 513; ++i) ASSERT_EQ(wave[i], clean[i]) << "entry " << i;
        }
    }
}

TEST(LeadDesign, WavetablesCarryTheirRecipesPartials) {
    // Recipe 0: partials 1/k from the second on.
    auto e = make_engine();
    e->rng_state = state_drawing(5u, [](uint32_t r) { return (r % 13u) / 2u == 0; });
    design_lead(*e);
    // This points at the engine's own table, which the next lead design overwrites, so the checks
    // on this wave have to come before it.
    const float* saw = e->lead.lead_wave;
    // With partials of 1/k the ratio is (1/2) / (1/3) = 1.5, and for 3 and 7 it is 7/3. Ratios are
    // used because setting the level scales all partials alike.
    EXPECT_NEAR(harmonic(saw, 2) / harmonic(saw, 3), 1.5, 1e-3);
    EXPECT_NEAR(harmonic(saw, 3) / harmonic(saw, 7), 7.0 / 3.0, 1e-3);
    EXPECT_LT(harmonic(saw, 200), 1e-4);

    // Recipe 1 with a small even amount: odd partials only, a square-like wave.
    e->rng_state =
        state_drawing(5u, [](uint32_t r) { return (r % 13u) / 2u == 1 && r % 101u <= 8; });
    // The same first draw selects the recipe by r % 13 and the even amount by r % 101, which is
    // why one condition tests both.
    design_lead(*e);
    const float* square = e->lead.lead_wave;
    EXPECT_LT(harmonic(square, 2), 1e-4);
    EXPECT_LT(harmonic(square, 4), 1e-4);
    EXPECT_NEAR(harmonic(square, 3) / harmonic(square, 5), 5.0 / 3.0, 1e-3);

    // The melody's partials end at 111.
    e->rng_state = state_drawing(5u, [](uint32_t r) { return r % 6u == 0; });
    design_melody(*e);
    // The pair pins the edge from both sides: 111 must still sound and 112 must be gone but for
    // rounding.
    EXPECT_GT(harmonic(e->melody.melody_wave, 111), 1e-4);
    EXPECT_LT(harmonic(e->melody.melody_wave, 112), 1e-5);
}

TEST(LeadDesign, SettingsStayInTheirRanges) {
    auto e = make_engine();
    const double pi = kPi;
    // Undoes factor = target^(1/n) by n = ln(target) / ln(factor): a factor of 0.01^(1/441) with
    // target 0.01 gives 441 samples.
    auto samples_to = [](double factor, double target) {
        return std::log(target) / std::log(factor);
    };
    int lfo_off = 0;
    int silent_melody_sends = 0;
    for (uint32_t s = 0; s < 3000; ++s) {
        e->rng_state = s * 2654435761u;
        design_lead(*e);
        // The melody is designed from the state the lead leaves behind, so its draws vary with the
        // lead's recipe as well as with the sweep.
        design_melody(*e);
        const LeadVoice& l = e->lead;
        const MelodyVoice& m = e->melody;
        SCOPED_TRACE(::testing::Message() << "sweep " << s);
        ASSERT_GE(l.lead_cutoff * 44100.0 / pi, 110.999);
        ASSERT_LE(l.lead_cutoff * 44100.0 / pi, 555.001);
        ASSERT_GE(m.melody_cutoff * 44100.0 / pi, 176.999);
        ASSERT_LE(m.melody_cutoff * 44100.0 / pi, 954.001);
        ASSERT_GE(samples_to(l.lead_attack, 0.09), 4.0 - 1e-6);
        ASSERT_LE(samples_to(l.lead_attack, 0.09), 868.0 + 1e-6);
        ASSERT_LE(samples_to(m.melody_attack, 0.09), 2138.0 + 1e-6);
        // 1260 ms is 55566 samples; the extra one leaves room for rounding to a whole sample.
        ASSERT_LE(samples_to(l.lead_release, 0.01), 1260 * 44.1 + 1.0);
        ASSERT_LE(samples_to(m.melody_release, 0.01), 1853 * 44.1 + 1.0);
        ASSERT_GE(samples_to(l.lead_filter_decay, 0.01), 1501.0 - 1e-6);
        ASSERT_LE(samples_to(l.lead_filter_decay, 0.01), 105324.0 + 1e-3);
        ASSERT_LE(samples_to(m.melody_filter_decay, 0.01), 74989.0 + 1e-3);
        ASSERT_GE(l.lead_damping, 0.1485 - 1e-12);
        ASSERT_LE(l.lead_filter_depth, 0.8614);    // 1.005 (0.7 * 1.005^2 + 0.15)
        ASSERT_LE(m.melody_filter_depth, 7.4225);  // 1.005 (7.1 * 1.005 + 0.25)
        ASSERT_GE(l.lead_sustain, 1e-9);
        ASSERT_LE(l.lead_sustain, 1.0);
        ASSERT_LE(l.lead_lfo_depth, 3.036 + 1e-9);
        ASSERT_LE(m.melody_lfo_depth, 2.76 + 1e-9);
        ASSERT_GE(l.lead_gate_fraction, 0.25f);
        ASSERT_LE(l.lead_gate_fraction, 0.92f);
        ASSERT_LE(m.melody_gate_fraction, 0.92f);
        // The two pan gains keep constant power: their squares add up to 1 wherever the voice
        // sits.
        ASSERT_NEAR(m.melody_pan_left * m.melody_pan_left + m.melody_pan_right * m.melody_pan_right,
                    1.0, 1e-6);
        // With no depth the offset must be zero too, or a switched-off LFO would still leave a
        // constant shift.
        if (l.lead_lfo_depth == 0.0) {
            ++lfo_off;
            ASSERT_EQ(l.lead_lfo_offset, 0.0);
        }
        // A send is either exactly zero or at least 0.1; values between the two are not allowed.
        if (m.melody_send == 0.0f) {
            ++silent_melody_sends;
        } else {
            ASSERT_GE(m.melody_send, 0.1f);
            ASSERT_LE(m.melody_send, 0.7f);
        }
    }
    // 30 of 169 filter draws switch the LFO off; 400 of 1001 send draws give no send.
    EXPECT_NEAR(lfo_off / 3000.0, 30.0 / 169.0, 0.03);
    // 400 / 1001 of 3000 is about 1199 designs, and the tolerance of 0.03 allows 90 either way.
    // The sweep uses fixed states, so the count is the same on every run.
    EXPECT_NEAR(silent_melody_sends / 3000.0, 400.0 / 1001.0, 0.03);
}

TEST(SpectralTransform, FullSpectrumMatchesTheDirectSum) {
    auto e = make_engine();
    // The two arrays go in as magnitudes and phases and come back as the real and imaginary parts
    // of the signal, which is why the inputs are also kept in vectors.
    float re[512];
    float im[512];
    std::vector<double> mag(512);
    std::vector<double> phase(512);
    uint32_t r = 99u;
    for (int k = 0; k < 512; ++k) {
        r = rng_step(r);
        // Only the first 200 bins sound, yet a phase is drawn for every bin, so the silent ones
        // show that a phase without magnitude adds nothing.
        mag[k] = k < 200 ? rng_unit(r) / (k + 1) : 0.0;
        r = rng_step(r);
        phase[k] = rng_signed_unit(r) * 3.0;
        re[k] = static_cast<float>(mag[k]);
        im[k] = static_cast<float>(phase[k]);
    }
    synthesize_full_spectrum(*e, 9, re, im);
    // The direct sum costs 512 terms per sample, so only every 17th is compared, 31 samples in
    // all.
    for (int n = 0; n < 512; n += 17) {
        double x = 0.0;
        double y = 0.0;
        for (int k = 0; k < 512; ++k) {
            // The phase is rounded to float as in the transform's input, so the comparison
            // measures the transform and not the rounding of its arguments.
            const double a = 2.0 * M_PI * k * n / 512.0 + static_cast<float>(phase[k]);
            x += static_cast<float>(mag[k]) * std::cos(a);
            y -= static_cast<float>(mag[k]) * std::sin(a);
        }
        EXPECT_NEAR(re[n], x, 1e-4) << "sample " << n;
        EXPECT_NEAR(im[n], y, 1e-4) << "sample " << n;
    }
    EXPECT_EQ(e->spectral.sine_table[128], 1.0f);
    EXPECT_EQ(e->spectral.sine_table[384], -1.0f);
    // A full turn is 512 entries, so 128 is the peak and 384 the trough. Entry 512 closes the turn
    // and must be exactly zero, where sin(2 * M_PI) in double precision leaves a tiny remainder.
    EXPECT_EQ(e->spectral.sine_table[512], 0.0f);
}

}  // namespace
}  // namespace tavix
