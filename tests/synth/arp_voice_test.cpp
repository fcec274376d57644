#include <gtest/gtest.h>

#include <cmath>

#include "arrange/conductor.h"
#include "engine/engine.h"
#include "support/engines.h"
#include "synth/arp.h"

namespace tavix {
namespace {

// Degree ratios 1..8 and octaves 100 * 2^o make every (degree, octave) pair recognisable.
void set_plain_pitches(Engine& e) { test::set_key(e, test::kWholeRatios, 100.0f); }

// A sounding arp voice with a flat wavetable and neutral filter settings.
std::unique_ptr<Engine> sounding_arp() {
    auto e = make_engine();
    ArpVoice& a = e->arp;
    // With a flat table the value read does not depend on the phase, so tests can set the speed
    // and phase freely.
    for (float& v : a.arp_wave) v = 0.5f;
    a.arp_cutoff = 0.05;
    a.arp_resonance = 1.0;
    a.arp_filter_decay = 0.5;
    a.arp_attack = 0.9;
    a.arp_decay = 0.9999;
    a.arp_release = 0.999;
    a.arp_active = 1;
    a.arp_env_stage = 2;
    a.arp_env = 1.0;
    // Long and short steps get the same length, so a step is 1000 samples whichever of the two
    // applies.
    e->clock.step_samples_long = e->clock.step_samples_short = 1000;
    return e;
}

TEST(ArpVoice, MotifStepPitchFoldsIntoOctaves) {
    struct Case {
        int32_t degree, transpose;
        double freq;
    };
    // Seven degrees make an octave, and degree 0 sits at 800. 6 + 6 = 12 is degree 5 one octave
    // up: ratio 6 at 1600. -3 - 7 = -10 is degree 4 two octaves down: ratio 5 at 200. 8 + 7 = 15
    // folds to degree 1, but the octave is expected to rise by one only, to 1600.
    const Case cases[] = {
        {0, 0, 1 * 800.0},  {5, 0, 6 * 800.0},  {-1, 0, 7 * 400.0},  {8, 0, 2 * 1600.0},
        {8, 7, 2 * 1600.0}, {6, 6, 6 * 1600.0}, {-3, -7, 5 * 200.0},
    };
    auto e = make_engine();
    set_plain_pitches(*e);
    for (const Case& c : cases) {
        e->patterns.arp_degrees[9] = c.degree;
        e->patterns.arp_transpose = c.transpose;
        EXPECT_DOUBLE_EQ(arp_step_freq(*e, 9), c.freq) << c.degree << " + " << c.transpose;
    }
}

TEST(ArpVoice, GlideTargetsTheNextStepOfTheWindow) {
    auto e = make_engine();
    set_plain_pitches(*e);
    PatternStore& p = e->patterns;
    for (int i = 0; i < 48; ++i) p.arp_degrees[i] = i % 8;
    p.arp_window_start = 4;
    p.arp_window_length = 3;
    struct Case {
        int32_t pos;
        double hz;        // the next step's note: degree 5, 6, then 4 again, in octave 3
        float glide_inc;  // as the voice computes it
    };
    for (const Case& c : {Case{4, 4800.0, 0x1.bdd2b8p+5f}, Case{5, 5600.0, 0x1.04104p+6f},
                          Case{6, 4000.0, 0x1.7384eep+5f}}) {
        p.arp_pos = c.pos;
        const float before = e->arp.arp_inc;
        arp_glide(*e);
        EXPECT_NEAR(e->arp.arp_glide_inc * 44100.0 / 512.0, c.hz, c.hz * 1e-6) << "from " << c.pos;
        EXPECT_EQ(e->arp.arp_glide_inc, c.glide_inc) << "from " << c.pos;
        EXPECT_EQ(e->arp.arp_inc, before);
    }
}

TEST(ArpVoice, SlideBendsTheSpeedOverTheLastPartOfAGlideStep) {
    struct Case {
        int32_t code;
        float glide_fraction, step_phase;
        float inc, glide_inc;
        double expected;
    };
    // The slide fills the last glide_fraction of the step. With fraction 0.5 at phase 0.75 it is
    // half done, so the speed is 1 + (3 - 1) * 0.5 = 2. With fraction 1 at phase 0.25 a quarter is
    // done, which gives 1.5.
    const Case cases[] = {
        {2, 0.5f, 1.0f, 1.0f, 3.0f, 3.0},  // reaches the target exactly at the step end
        {2, 0.5f, 0.75f, 1.0f, 3.0f, 2.0},
        {2, 0.5f, 0.5f, 1.0f, 3.0f, 1.0},   // the slide has not begun
        {2, 1.0f, 0.25f, 1.0f, 3.0f, 1.5},  // a full-step glide
        {2, 0.605f, 1.0f, 0.7431f, 1.1130f, 1.1130f},
        // A tempo change left the step running past its end: the speed stays at the target
        // (running on, a glide down would read backwards out of the table).
        {2, 0.5f, 40.0f, 3.0f, 1.0f, 1.0},
        {2, 0.5f, 40.0f, 1.0f, 3.0f, 3.0},
        {0, 0.5f, 1.0f, 1.0f, 3.0f, 1.0},  // a rest after the glide falls back
        {1, 0.5f, 1.0f, 1.0f, 3.0f, 1.0},
    };
    for (const Case& c : cases) {
        auto e = sounding_arp();
        ArpVoice& a = e->arp;
        a.arp_play_code = c.code;
        a.arp_glide_fraction = c.glide_fraction;
        a.arp_inc = c.inc;
        a.arp_glide_inc = c.glide_inc;
        // Starting from phase 0, the phase after one sample equals the speed that was used.
        a.arp_phase = 0.0f;
        e->render.step_phase = c.step_phase;
        render_arp(*e);
        EXPECT_EQ(a.arp_phase, static_cast<float>(c.expected))
            << "code " << c.code << " at phase " << c.step_phase;
    }
}

TEST(ArpVoice, CutoffPowerByFilterMode) {
    const double s = 0.375f;  // section phase
    const double env = 0.5;   // filter envelope before this sample's decay
    const double lfo = 0.5;   // m * depth + offset with the LFO at 0
    const double sweep = env * 2.0;
    // Rounds a constant to float and widens it again, so that the expected values carry float
    // constants in double arithmetic.
    auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    struct Case {
        int32_t mode;
        double octaves;
        bool fast_lfo;
    };
    // octaves is the exponent of the factor on the cutoff. Mode 6 at section phase 0.375 gives 7.6
    // * 0.375 - 1.5 = 1.35 octaves, a factor of about 2.55. Mode 16 is its mirror image, falling
    // from 6.1 to -1.5 over the section where mode 6 rises. Mode 31 crossfades from the sweep to
    // the LFO: 0.5 * 0.375 + 0.625 * 1 = 0.8125.
    const Case cases[] = {
        {0, lfo, false},
        {1, lfo, true},
        {2, lfo + sweep, false},
        {3, lfo + sweep, true},
        {4, f(2.5) * 0.5 * env, false},
        {5, f(2.5) * 0.5 * env, true},
        {6, f(7.6) * s - f(1.5), false},
        {8, f(3.6) * s + f(2.1), false},
        {11, f(2.4) * s + f(3.3), false},
        {15, f(1.8) * s + f(3.9), false},
        {16, f(6.1) - f(7.6) * s, false},
        {21, f(0.9) - f(2.4) * s, false},
        {25, f(0.3) - f(1.8) * s, false},
        {26, f(7.6) * s * s - f(1.5), true},
        {27, f(6.1) - f(7.6) * s * (2.0 - s), false},
        {28, lfo + s * sweep, false},
        {29, lfo + 0.5 * s * sweep, false},
        {30, lfo + (0.5 * s + 0.5) * sweep, false},
        {31, lfo * s + (1.0 - s) * sweep, false},
        {32, lfo * (0.5 * s) + (1.0 - 0.5 * s) * (1.0 - 0.5 * s) * sweep, false},
        {33, lfo * (0.5 * s + 0.5) + (0.5 - 0.5 * s) * (0.5 - 0.5 * s) * sweep, false},
    };
    for (const Case& c : cases) {
        // A fresh engine for each case, because rendering moves the LFO phase and the filter
        // envelope.
        auto e = sounding_arp();
        ArpVoice& a = e->arp;
        a.arp_filter_mode = c.mode;
        a.arp_lfo_depth = 1.0;
        a.arp_lfo_offset = 0.5;
        a.arp_filter_depth = 2.0;
        a.arp_filter_env = env;
        a.arp_lfo_inc = 0.25;
        e->render.section_phase = static_cast<float>(s);
        render_arp(*e);
        EXPECT_FLOAT_EQ(a.arp_last_octaves, static_cast<float>(std::pow(2.0, c.octaves)))
            << "mode " << c.mode;
        // One sample adds the increment of 0.25 once, or twice in the modes with the fast LFO.
        EXPECT_EQ(a.arp_lfo_phase, c.fast_lfo ? 0.5 : 0.25) << "mode " << c.mode;
    }
    // Once the filter envelope has died away, modes 4 and 5 sit at the plain cutoff.
    auto e = sounding_arp();
    e->arp.arp_filter_mode = 4;
    e->arp.arp_lfo_depth = 1.0;
    e->arp.arp_filter_env = 0.0;
    render_arp(*e);
    // An exponent of 0 gives a factor of exactly 1, so no tolerance is needed.
    EXPECT_EQ(e->arp.arp_last_octaves, 1.0f);
}

TEST(ArpVoice, LadderCoefficientsFollowOnlyPowerChanges) {
    auto e = sounding_arp();
    ArpVoice& a = e->arp;
    a.arp_filter_mode = 6;
    e->render.section_phase = 0.5f;
    render_arp(*e);
    const double g = a.arp_ladder.g;
    EXPECT_NEAR(g, std::tan(0.05 * std::pow(2.0, 7.6f * 0.5 - 1.5f)), 1e-6);
    a.arp_ladder.g = -1.0;  // marks coefficients that were not recomputed
    render_arp(*e);
    EXPECT_EQ(a.arp_ladder.g, -1.0);
    e->render.section_phase = 0.625f;
    render_arp(*e);
    EXPECT_GT(a.arp_ladder.g, g);
}

TEST(ArpVoice, NoteGateAndRelease) {
    auto e = sounding_arp();
    ArpVoice& a = e->arp;
    set_plain_pitches(*e);
    // One sine cycle over 512 entries; the extra entry repeats the first, so the table joins up
    // where it wraps.
    for (int i = 0; i < 512; ++i) a.arp_wave[i] = static_cast<float>(std::sin(i * M_PI / 256));
    a.arp_wave[512] = a.arp_wave[0];
    a.arp_gate_fraction = 0.25f;
    a.arp_send = 0.5f;
    e->arp.arp_env_stage = 0;
    e->arp.arp_env = 0.0;
    e->patterns.arp_steps[3] = kEventShort;
    e->patterns.arp_pos = 3;
    play_event_code(*e, PitchedVoice::arp, e->patterns.arp_steps[e->patterns.arp_pos]);
    EXPECT_EQ(a.arp_env_stage, 1);
    // A new note stores 1.1 minus the current level: 1.1 from silence here, and 0.8 from level 0.3
    // further down.
    EXPECT_DOUBLE_EQ(a.arp_env, 1.1);
    // A quarter of the 1000-sample step.
    EXPECT_EQ(a.arp_gate_samples, 250);
    EXPECT_EQ(a.arp_filter_env, 1.0);

    double peak = 0.0;
    for (int32_t n = 0; n < 1000; ++n) {
        // The render loop is not running here, so the test moves the sample counter itself.
        // Clearing the mix each time leaves just this voice in it, which is why mix_left can be
        // compared with the voice's own output.
        e->render.step_sample = n;
        e->render.mix_left = e->render.mix_right = e->render.reverb_send = 0.0f;
        render_arp(*e);
        ASSERT_TRUE(std::isfinite(e->render.mix_left));
        peak = std::max(peak, std::fabs(static_cast<double>(e->render.mix_left)));
        EXPECT_EQ(e->render.mix_left, a.arp_out_left);
        // Sample 250 itself must still be uncut; stage 3, the release, may begin only after it.
        if (n == 250) {
            EXPECT_NE(a.arp_env_stage, 3) << "cut before the gate point";
        }
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_EQ(a.arp_env_stage, 3);  // the cut point of the short note has passed

    // A new note during the release continues from the current level.
    a.arp_env = 0.3;
    e->patterns.arp_steps[3] = kEventNote;
    play_event_code(*e, PitchedVoice::arp, e->patterns.arp_steps[e->patterns.arp_pos]);
    EXPECT_DOUBLE_EQ(a.arp_env, 0.8);
    EXPECT_EQ(a.arp_env_stage, 1);

    arp_release(*e);
    // Gives the LFO a visible step for the check at the end.
    a.arp_lfo_inc = 0.01;
    // The bound turns a release that does not die away into a failed check instead of an endless
    // loop.
    for (int n = 0; n < 100000 && a.arp_active != 0; ++n) render_arp(*e);
    EXPECT_EQ(a.arp_active, 0);
    EXPECT_EQ(a.arp_env_stage, 0);
    const double lfo = a.arp_lfo_phase;
    render_arp(*e);  // the LFOs keep running while the voice is silent
    EXPECT_NE(a.arp_lfo_phase, lfo);
    // The last output must read as zero, not keep the value of the final sounding sample.
    EXPECT_EQ(a.arp_out_left, 0.0f);
}

}  // namespace
}  // namespace tavix
