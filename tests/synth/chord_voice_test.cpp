#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine.h"
#include "support/engines.h"
#include "synth/chord.h"
#include "synth/wavetable.h"

namespace tavix {
namespace {

TEST(Wavetable, PositionAt512ReadsAsPositionZero) {
    float table[513];
    for (int i = 0; i < 513; ++i) table[i] = static_cast<float>(i);
    table[512] = -7.0f;  // a guard that differs from entry 0 shows which entry is read
    EXPECT_EQ(wave_read(table, 512.0f), 0.0f);
    EXPECT_EQ(wave_read(table, 511.5f), static_cast<float>(511 + (-7.0 - 511) * 0.5));
    EXPECT_EQ(wave_read(table, 3.25f), 3.25f);
}

TEST(ChordVoice, NotesFoldIntoTheirOctaves) {
    struct Note {
        int32_t degree, octave;
    };
    struct Case {
        int32_t row;
        Note notes[3];
    };
    const Case cases[] = {
        {0, {{2, 4}, {4, 3}, {7, 3}}},   {5, {{7, 4}, {2, 4}, {5, 3}}},
        {4, {{6, 4}, {1, 4}, {4, 3}}},   {-3, {{6, 3}, {1, 3}, {4, 3}}},
        {-10, {{6, 2}, {1, 2}, {4, 2}}}, {8, {{3, 4}, {5, 3}, {1, 4}}},
    };
    auto e = make_engine();
    test::set_key(*e, test::kWholeRatios, 100.0f);
    e->render.pattern_pos = 3;
    e->render.current_chord = 2;
    e->chord.chord_phase[1] = 17.0f;
    for (const Case& c : cases) {
        e->patterns.chord_rows[2][3] = c.row;
        chord_note_on(*e);
        for (int n = 0; n < 3; ++n) {
            const double hz = (c.notes[n].degree + 1) * 100.0 * (1 << c.notes[n].octave);
            EXPECT_NEAR(e->chord.chord_inc[n] * 44100.0 / 512.0, hz, hz * 1e-6)
                << "row " << c.row << " note " << n;
        }
    }
    // The increments of row 0 (4800, 4000 and 6400 Hz) as the voice computes them.
    e->patterns.chord_rows[2][3] = 0;
    chord_note_on(*e);
    EXPECT_EQ(e->chord.chord_inc[0], 0x1.bdd2b8p+5f);
    EXPECT_EQ(e->chord.chord_inc[1], 0x1.7384eep+5f);
    EXPECT_EQ(e->chord.chord_inc[2], 0x1.293726p+6f);
    EXPECT_EQ(e->chord.chord_phase[1], 17.0f);  // read positions carry on
    EXPECT_EQ(e->chord.chord_env_stage, 1);
    EXPECT_EQ(e->chord.chord_filter_env, 1.0);
}

// Runs the gate over whole steps of 100 samples and lists, per step, the stages it went
// through (consecutive repeats removed).
std::vector<std::vector<int32_t>> gate_stages(Engine& e, int steps) {
    std::vector<std::vector<int32_t>> out;
    for (int s = 0; s < steps; ++s) {
        if (s > 0) chord_gate_step(e);
        std::vector<int32_t> seen{e.chord.chord_gate_mode};
        for (int32_t n = 0; n < 100; ++n) {
            e.render.step_sample = n;
            render_chord(e);
            if (e.chord.chord_gate_mode != seen.back()) seen.push_back(e.chord.chord_gate_mode);
        }
        out.push_back(seen);
    }
    return out;
}

TEST(ChordGate, StagesCycleOverTheSteps) {
    auto e = make_engine();
    ChordVoice& c = e->chord;
    e->clock.step_samples_long = e->clock.step_samples_short = 100;
    c.chord_active = 0;  // the gate runs whether or not the chord sounds
    const int32_t pattern[4] = {1, 1, 2, 0};
    for (int i = 0; i < 4; ++i) c.chord_gate_pattern[i] = pattern[i];
    c.chord_gate_length = 4;
    c.chord_gate_open = 0.9;
    c.chord_gate_close = 0.8;
    c.chord_gate_floor = 0.01;
    c.chord_gate_threshold = 0.5f;
    c.chord_gate_wander = 1.0;
    c.chord_gate_lfo_phase = 0.5;  // the smoothed triangle is at its centre: no wander
    c.chord_gate_lfo_inc = 0.0;
    c.chord_gate_mode = 2;

    const std::vector<std::vector<int32_t>> expected = {
        {2, 3, 4},     // closes half way through the step
        {1, 2, 3, 4},  // entry 1 reopens it
        {1, 5},        // entry 1 reopens it; the next entry is 2, so it stays open
        {2, 3, 4},     // and closes within the following step
        {4},           // entry 0 keeps it closed
        {1, 2, 3, 4},  // the pattern wraps to its first entry
    };
    EXPECT_EQ(gate_stages(*e, 6), expected);
    EXPECT_EQ(c.chord_gate_pos, 1);
    EXPECT_FLOAT_EQ(c.chord_gate_gain, 0.01f);

    // With the gate off the gain stays 1 through every step.
    c.chord_gate_mode = 0;
    EXPECT_EQ(gate_stages(*e, 4), (std::vector<std::vector<int32_t>>(4, {0})));
    EXPECT_EQ(c.chord_gate_gain, 1.0f);
}

TEST(ChordVoice, SoundsThroughDelayAndGateAtHalfLevel) {
    auto e = make_engine();
    ChordVoice& c = e->chord;
    test::set_key(*e, {1.0f, 1.125f, 1.25f, 1.375f, 1.5f, 1.625f, 1.75f, 1.875f}, 25.0f);
    for (int i = 0; i < 512; ++i) c.chord_wave[i] = static_cast<float>(std::sin(i * M_PI / 256));
    c.chord_wave[512] = c.chord_wave[0];
    c.chord_cutoff = 0.05;
    c.chord_damping = 0.5;
    c.chord_filter_decay = 0.9999;
    c.chord_attack = 0.99;
    c.chord_decay = 0.9999;
    c.chord_sustain = 0.5;
    c.chord_release = 0.999;
    c.chord_level = 0.125f;
    c.chord_low_mix = 0.2f;
    c.chord_pan_left = c.chord_pan_right = 0.7f;
    c.chord_send = 0.5f;
    c.chord_delay_input = 0.5f;
    c.chord_delay_base = 300;
    c.chord_delay_depth = 0.5f;
    c.chord_delay_feedback = 0.3f;
    c.chord_delay_lfo_inc = 0.01f;
    c.chord_delay_on = 1;
    c.chord_gate_mode = 0;
    chord_note_on(*e);

    double energy = 0.0;
    for (int n = 0; n < 4000; ++n) {
        RenderState& r = e->render;
        r.mix_left = r.mix_right = r.reverb_send = 0.0f;
        r.delay_write_pos = static_cast<uint16_t>(r.delay_write_pos + 1);
        render_chord(*e);
        ASSERT_TRUE(std::isfinite(r.mix_left) && std::isfinite(r.reverb_send));
        EXPECT_EQ(r.mix_left, static_cast<float>(0.5 * c.chord_out_left));
        energy += static_cast<double>(r.mix_left) * r.mix_left;
    }
    EXPECT_GT(energy, 1e-3);
    EXPECT_NE(e->delays.chord_delay_left[e->render.delay_write_pos], 0.0f);

    // A closed gate with a floor near zero mutes the chord, its delay and its reverb send.
    c.chord_gate_mode = 4;
    c.chord_gate_floor = 1e-6;
    e->render.mix_left = e->render.reverb_send = 0.0f;
    render_chord(*e);
    EXPECT_LT(std::fabs(e->render.mix_left), 1e-6);
    EXPECT_LT(std::fabs(e->render.reverb_send), 1e-6);

    // Each buffer end moves the gate level off denormal range.
    const double level = c.chord_gate_level;
    chord_end_buffer(*e);
    EXPECT_EQ(c.chord_gate_level, level + static_cast<double>(e->render.denormal_offset));
}

}  // namespace
}  // namespace tavix
