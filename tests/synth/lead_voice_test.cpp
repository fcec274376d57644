/*
 * Checks the lead voice, the melody voice and the modulated delay by driving them sample by sample
 * on a prepared engine. voice_engine builds a repeatable voice from a seed; the tests then
 * overwrite the fields they care about, start a note and render. lead_sample clears the mix and
 * renders one lead sample, and lead_with_cutoff collects 3000 of them for comparing whole outputs.
 * The delay tests call modulated_delay directly on their own lines and use the engine only for its
 * sine table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "design/lead_design.h"
#include "engine/engine.h"
#include "support/engines.h"
#include "synth/lead.h"

namespace tavix {
namespace {

// An engine with a just-intonation major scale on A and a designed lead and melody.
std::unique_ptr<Engine> voice_engine(uint32_t state = 777u) {
    auto e = make_engine();
    test::set_key(*e, test::kJustMajor, 27.5f);
    // The seed goes in before the two designs, so the same state gives the same voice on every
    // run.
    e->rng_state = state;
    design_lead(*e);
    design_melody(*e);
    // Long and short steps are made equal, so a test that needs them to differ has to set one
    // itself.
    e->clock.step_samples_long = e->clock.step_samples_short = 6000;
    return e;
}

TEST(LeadVoice, DegreesFoldIntoTheLeadOctaves) {
    auto e = voice_engine();
    struct Case {
        int32_t degree;
        int32_t folded;
        int32_t octave;
    };
    // Degrees above 7 drop by sevens and go up an octave, negative ones rise by sevens and go
    // down. Degree 10 becomes 3 but stays in octave 3, and 16 becomes 2 in octave 4, not 5. At the
    // bottom, -22 + 28 = 6 would lie in octave -1 and is held at 0.
    const Case cases[] = {
        {0, 0, 3},  {7, 7, 3},  {8, 1, 4},  {9, 2, 4},   {10, 3, 3},
        {16, 2, 4}, {-1, 6, 2}, {-8, 6, 1}, {-22, 6, 0}, {-29, 6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lead_degree_freq(*e, c.degree),
                  static_cast<double>(e->scale.scale_ratios[c.folded]) *
                      e->tuning.octave_freqs[c.octave])
            << "degree " << c.degree;
    }
}

// Renders one lead sample with an empty mix and returns what the lead mixed to the left.
float lead_sample(Engine& e) {
    e.render.mix_left = e.render.mix_right = e.render.reverb_send = 0.0f;
    render_lead(e);
    return e.render.mix_left;
}

TEST(LeadVoice, RetriggerCarriesTheGainOn) {
    // A note arriving in decay, sustain, release or after the end continues from the current
    // gain: the level becomes 1.1 minus the level, and the attack's gain is 1.1 minus that.
    for (int32_t stage : {2, 3, 4, 0}) {
        auto e = voice_engine();
        // With row -1 the pattern cannot cut the note, as the gate test below shows, so the long
        // runs here reach the sustain stage undisturbed.
        e->conductor.lead_row = -1;
        lead_note_on(*e, 0);
        // The counter bounds both waiting loops. If a stage is never reached, the loop ends and
        // the stage check below fails instead of the test hanging.
        int guard = 0;
        while (e->lead.lead_env_stage != 3 && ++guard < 1000000) lead_sample(*e);
        if (stage == 2) {
            // The run above has already passed through the decay, so that stage is put back by
            // hand at a known level.
            e->lead.lead_env_stage = 2;
            e->lead.lead_env = 0.8;
        }
        if (stage == 4 || stage == 0) {
            lead_release(*e);
            // A known level in mid-release; the 20 samples after it let the release move on from
            // there before the new note arrives.
            e->lead.lead_env = 0.5;
            for (int i = 0; i < 20; ++i) lead_sample(*e);
        }
        if (stage == 0) {
            while (e->lead.lead_env_stage != 0 && ++guard < 10000000) lead_sample(*e);
            ASSERT_EQ(e->lead.lead_active, 0);
        }
        ASSERT_EQ(e->lead.lead_env_stage, stage);
        // In sustain the level in force is lead_sustain; in the other stages it is the running
        // lead_env.
        const double level = stage == 3 ? e->lead.lead_sustain : e->lead.lead_env;
        lead_note_on(*e, 0);
        lead_sample(*e);
        EXPECT_EQ(e->lead.lead_env_stage, 1);
        // For a level of 0.8, the note-on stores 1.1 - 0.8 = 0.3 and the attack's first gain is
        // 1.1 - 0.3 = 0.8 again, times 0.17, so there is no jump. The tolerance covers the
        // rounding of the two subtractions.
        EXPECT_NEAR(e->lead.lead_env_gain, level * 0.17f, 1e-12) << "stage " << stage;
    }
    // A note during the attack does not restart it.
    auto e = voice_engine();
    lead_note_on(*e, 0);
    for (int i = 0; i < 3; ++i) lead_sample(*e);
    const double level = e->lead.lead_env;
    lead_note_on(*e, 0);
    // A restart would have replaced the level by 1.1 minus itself.
    EXPECT_EQ(e->lead.lead_env, level);
}

TEST(LeadVoice, GateCutReleasesAfterTheCutPoint) {
    struct Case {
        int32_t row;
        int32_t code;
        int32_t step_sample;
        bool released;
    };
    // The release needs a cut or short code, a row that is not negative and a position strictly
    // past the gate: 101 releases with a gate of 100, and 100 does not.
    const Case cases[] = {
        {0, kEventCut, 101, true},    {0, kEventShort, 101, true},  {0, kEventCut, 100, false},
        {0, kEventNote, 5000, false}, {-1, kEventCut, 5000, false},
    };
    for (const Case& c : cases) {
        auto e = voice_engine();
        e->patterns.lead_steps[0][3] = c.code;
        e->render.pattern_pos = 3;
        e->conductor.lead_row = c.row;
        lead_note_on(*e, 3);
        // Set after the note-on, so that 100 is the gate in force whatever the note-on left there.
        e->lead.lead_gate_samples = 100;
        e->render.step_sample = c.step_sample;
        lead_sample(*e);
        EXPECT_EQ(e->lead.lead_env_stage == 4, c.released)
            << "row " << c.row << " code " << c.code << " at " << c.step_sample;
    }
    auto e = voice_engine();
    e->render.odd_step = true;
    // Only the short step is changed from 6000, so the expected gate shows that an odd step takes
    // the short length. The product is cut to a whole sample, not rounded.
    e->clock.step_samples_short = 5001;
    lead_set_gate(*e);
    EXPECT_EQ(e->lead.lead_gate_samples,
              static_cast<int32_t>(5001 * static_cast<double>(e->lead.lead_gate_fraction)));
}

// The lead's output for a fixed cutoff angle (no LFO, no filter envelope).
std::vector<float> lead_with_cutoff(double cutoff, float start_phase = 0.0f, bool hold = false) {
    auto e = voice_engine();
    LeadVoice& v = e->lead;
    v.lead_lfo_depth = v.lead_lfo_offset = 0.0;
    v.lead_filter_depth = 0.0;
    v.lead_cutoff = cutoff;
    lead_note_on(*e, 0);
    // Phase and increment are set after the note-on so that rendering starts from these values. An
    // increment of zero keeps the voice reading one wave position.
    v.lead_phase = start_phase;
    if (hold) v.lead_inc = 0.0f;
    std::vector<float> out;
    for (int i = 0; i < 3000; ++i) out.push_back(lead_sample(*e));
    return out;
}

TEST(LeadVoice, FilterAngleIsLimited) {
    // Above 1.57 rad the angle is held at 1.57, below 1e-8 at 1e-8: the same output.
    EXPECT_EQ(lead_with_cutoff(5.0), lead_with_cutoff(1.57));
    EXPECT_EQ(lead_with_cutoff(0.0), lead_with_cutoff(1e-8));
    // The tangent has its pole just above 1.57, at about 1.5708, so an angle let through unlimited
    // could give a huge or negative coefficient.
    for (float y : lead_with_cutoff(100.0)) ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < 10.0f);
}

TEST(LeadVoice, WavePositionOf512ReadsPositionZero) {
    // The phase is wrapped only once it exceeds 512, so 512 itself is read (held here).
    EXPECT_EQ(lead_with_cutoff(0.05, 512.0f, true), lead_with_cutoff(0.05, 0.0f, true));
}

TEST(LeadVoice, InactiveVoiceIsSilentButGlides) {
    auto e = voice_engine();
    e->lead.lead_active = 0;
    const float before = e->lead.lead_inc;
    lead_glide(*e, 0);
    // The glide changes the pitch increment even while the voice is off, so the next note starts
    // from the moved pitch.
    EXPECT_NE(e->lead.lead_inc, before);
    EXPECT_EQ(lead_sample(*e), 0.0f);
    EXPECT_EQ(e->lead.lead_env_stage, 0);
}

TEST(MelodyVoice, PansAndSendsItsNotes) {
    auto e = voice_engine(4321u);
    MelodyVoice& v = e->melody;
    // The loop divides by this gain to get back the voice's sample before panning, so it must not
    // be zero.
    ASSERT_GT(v.melody_pan_left, 0.0f);
    e->patterns.melody_tones[0] = 2;
    melody_note_on(*e);
    // Degree 2 is the just major third, 5/4 above the 220 Hz A. The increment below is in wave
    // positions per sample: 275 * 512 / 44100, about 3.1927.
    EXPECT_EQ(lead_degree_freq(*e, 2), 275.0);
    EXPECT_EQ(v.melody_inc, 0x1.98abd4p+1f);  // 275 Hz
    for (int i = 0; i < 200; ++i) {
        e->render.mix_left = e->render.mix_right = e->render.reverb_send = 0.0f;
        render_melody(*e);
        if (e->render.mix_left == 0.0f) continue;
        const float y = e->render.mix_left / v.melody_pan_left;
        EXPECT_NEAR(e->render.mix_right, y * v.melody_pan_right, 1e-6);
        EXPECT_NEAR(e->render.reverb_send, y * v.melody_send, 1e-6);
    }
}

// A delay line pair holding a ramp (each slot its own index), so a read shows its delay.
struct RampLines {
    std::vector<float> left = std::vector<float>(kDelaySlots);
    std::vector<float> right = std::vector<float>(kDelaySlots);
    // A float holds whole numbers up to 2^24 exactly, so the slots carry their index without
    // error. Write position minus the value read is then the delay in samples, including its
    // fraction.
    RampLines() {
        for (int i = 0; i < kDelaySlots; ++i) left[i] = right[i] = static_cast<float>(i);
    }
};

TEST(ModulatedDelay, ShortestReadIsOneSample) {
    auto e = voice_engine();
    std::vector<float> left(kDelaySlots, 0.0f);
    std::vector<float> right(kDelaySlots, 0.0f);
    float phase = 0.0f;
    // Base length and depth are both zero, which asks for no delay at all. The impulse written at
    // slot 65535 must still come out one sample later, across the wrap, not at once.
    const ModulatedDelay d{left.data(), right.data(), &phase, 0.0f, 0.0f, 0, 0.0f, 0};
    uint16_t w = 65535;
    const StereoSample first = modulated_delay(e->spectral.sine_table, w, d, 1.0f);
    EXPECT_EQ(first.left, 0.0f);
    w = static_cast<uint16_t>(w + 1);  // wraps to 0
    const StereoSample second = modulated_delay(e->spectral.sine_table, w, d, 0.0f);
    EXPECT_EQ(second.left, 1.0f);
    EXPECT_EQ(second.right, 1.0f);
}

TEST(ModulatedDelay, RightChannelSweepsOppositeWithoutSpread) {
    auto e = voice_engine();
    const float* sine = e->spectral.sine_table;
    const uint16_t w = 30000;
    const uint16_t base = 400;
    const float depth = 0.5f;
    for (float q : {0.0f, 64.0f, 128.5f, 300.25f}) {
        for (int32_t spread : {0, 100}) {
            // The call writes its new value into slot w of both lines, so the ramps are rebuilt
            // for every combination.
            RampLines lines;
            float phase = q;
            const ModulatedDelay d{
                lines.left.data(), lines.right.data(), &phase, 0.25f, depth, base, 0.5f, spread};
            const StereoSample out = modulated_delay(sine, w, d, 3.0f);
            const int32_t j = static_cast<int32_t>(q);
            auto at = [&](int32_t i) { return sine[i] + (sine[i + 1] - sine[i]) * (q - j); };
            const double left_delay = w - out.left;
            const double right_delay = w - out.right;
            // The sweep is in octaves: where the table reads 1, a depth of 0.5 gives 400 * 2^0.5,
            // about 565.7 samples, on the left. Without spread the right divides instead, about
            // 282.8; with spread it multiplies too, but reads the table that many positions ahead,
            // modulo 512.
            const double expected_left = base * std::pow(2.0, at(j) * depth);
            const double expected_right =
                spread == 0 ? base / std::pow(2.0, at(j) * depth)
                            : base * std::pow(2.0, at((j + spread) % 512) * depth);
            SCOPED_TRACE(::testing::Message() << "q " << q << " spread " << spread);
            // Floats near 30000 are about 0.002 apart, so the delay cannot be recovered much more
            // finely than this tolerance.
            EXPECT_NEAR(left_delay, expected_left, 0.01);
            EXPECT_NEAR(right_delay, expected_right, 0.01);
            EXPECT_FLOAT_EQ(phase, q + 0.25f);
            // The line gets the delayed sample times the feedback of 0.5 plus the input of 3.
            EXPECT_FLOAT_EQ(lines.left[w], out.left * 0.5f + 3.0f);
            EXPECT_FLOAT_EQ(lines.right[w], out.right * 0.5f + 3.0f);
        }
    }
}

}  // namespace
}  // namespace tavix
