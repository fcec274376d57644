/*
 * Triggers drum voices on an engine, renders them sample by sample and compares the mix, the
 * reverb send and the voice fields with worked values. Most tests start from drums designed from a
 * seed, then overwrite single fields where a known number is needed. A trigger sets the voice's
 * state, rendering advances it, and state 0 means the hit has ended. Kick and perc run a
 * sine/cosine pair and can begin with a fade, while snare, hat and clap read tables from entry 0.
 * The tom and full-loop tests also go through render_buffer, which yields output bytes instead of
 * mix values.
 */
#include "synth/drums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arrange/play.h"
#include "design/drum_design.h"
#include "engine/engine.h"

namespace tavix {
namespace {

// An engine whose drums are designed from `state`, with the mix cleared.
std::unique_ptr<Engine> designed_engine(uint32_t state) {
    auto e = make_engine();
    e->rng_state = state;
    design_snare(*e);
    design_hat(*e);
    design_kick(*e);
    design_tom(*e);
    design_perc(*e);
    design_clap(*e);
    return e;
}

// The reverb send is cleared with both channels, so a value read afterwards comes only from what
// was rendered since.
void clear_mix(Engine& e) { e.render.mix_left = e.render.mix_right = e.render.reverb_send = 0.0f; }

// One kick sample as the render loop mixes it.
float kick_sample(Engine& e) {
    clear_mix(e);
    render_kick(e);
    return e.render.mix_left;
}

TEST(DrumVoices, KickFromSilenceStartsAfterTheFade) {
    for (uint32_t state : {1u, 77u, 4294965948u}) {
        auto e = designed_engine(state);
        kick_trigger(*e);
        const int32_t fade = e->kick.kick_fade_samples;
        // The start takes one sample more than the fade: the extra one moves the kick to state 2
        // and is itself still exactly 0. The sine then rises from 0, so the next sample must be
        // positive.
        for (int32_t n = 0; n < fade + 1; ++n) ASSERT_EQ(kick_sample(*e), 0.0f) << n;
        EXPECT_EQ(e->kick.kick_state, 2);
        EXPECT_GT(kick_sample(*e), 0.0f);
    }
}

TEST(DrumVoices, KickQuarterCycleSwitch) {
    auto e = designed_engine(424242u);
    KickVoice& k = e->kick;
    kick_trigger(*e);
    while (k.kick_state == 1) kick_sample(*e);
    // The first quarter cycle runs with half the sweep; the full value is due only once the cosine
    // turns negative.
    ASSERT_EQ(k.kick_sweep_now, k.kick_sweep * 0.5);
    int32_t samples = 0;
    double previous_cos = k.kick_cos;
    while (k.kick_state == 2) {
        // Saved before rendering, so after the loop it holds the cosine from just before the
        // switching sample, and the pair brackets the sign change.
        previous_cos = k.kick_cos;
        kick_sample(*e);
        ++samples;
        ASSERT_LT(samples, 100000);
    }
    // The switch happens on the first sample whose cosine is negative.
    EXPECT_GE(previous_cos, 0.0);
    EXPECT_LT(k.kick_cos, 0.0);
    EXPECT_EQ(k.kick_sweep_now, k.kick_sweep);
    EXPECT_EQ(k.kick_state, 3);
    // Then the sweep decays to the tail, and the tail to silence.
    int64_t guard = 0;
    while (k.kick_state != 0 && ++guard < 44100 * 60) kick_sample(*e);
    // The loop above gives up after 60 seconds of samples, so a kick that never ends fails here
    // instead of hanging the test.
    EXPECT_EQ(k.kick_state, 0);
    EXPECT_EQ(k.kick_sin, 0.0);
}

TEST(DrumVoices, KickRetriggerFadesTheSoundingValue) {
    auto e = designed_engine(99u);
    KickVoice& k = e->kick;
    kick_trigger(*e);
    for (int n = 0; n < 2000; ++n) kick_sample(*e);
    const double held = k.kick_sin;
    ASSERT_NE(held, 0.0);
    kick_trigger(*e);
    kick_sample(*e);
    EXPECT_EQ(k.kick_state, 1);
    // The fade multiplies the held value by kick_fade once per sample, so the old sound shrinks
    // without a jump.
    EXPECT_NEAR(k.kick_sin, held * k.kick_fade, 1e-15);
    // Counting from 1 allows for the fade sample already rendered, which again makes
    // kick_fade_samples + 1 in total.
    for (int32_t n = 1; n <= k.kick_fade_samples; ++n) kick_sample(*e);
    EXPECT_EQ(k.kick_state, 2);
    // Repeated multiplication only approaches 0, so an exact 0 shows that the new hit starts from
    // a reset sine.
    EXPECT_EQ(k.kick_sin, 0.0);
}

TEST(DrumVoices, PercPitchCurveModes) {
    struct Case {
        int32_t mode;
        int32_t bars_left;
        float bar_phase;
        // The curve's value before the call. Cases outside a mode's ramp expect it back unchanged,
        // as do modes 7 and 33.
        double before;
        double expected;
    };
    // Modes 1, 2 and 3 fall from 1 to 0 over the last one, two or four bars, and modes 4, 5 and 6
    // rise likewise; the one-bar ramps repeat in every bar tested. For mode 3 with 3 bars left at
    // phase 0.5, 1.5 of 4 bars have passed, giving 1 - 1.5 / 4 = 0.625; mode 6 gives 0.375 there.
    const Case cases[] = {
        {0, 5, 0.5f, 0.3, 1.0},   {1, 5, 0.25f, 0.3, 0.75}, {2, 3, 0.5f, 0.3, 0.3},
        {2, 2, 0.5f, 0.3, 0.75},  {2, 1, 0.5f, 0.3, 0.25},  {3, 5, 0.5f, 0.3, 0.3},
        {3, 4, 0.5f, 0.3, 0.875}, {3, 3, 0.5f, 0.3, 0.625}, {3, 2, 0.5f, 0.3, 0.375},
        {3, 1, 0.5f, 0.3, 0.125}, {4, 9, 0.25f, 0.3, 0.25}, {5, 3, 0.5f, 0.0, 0.0},
        {5, 2, 0.5f, 0.3, 0.25},  {5, 1, 0.5f, 0.3, 0.75},  {6, 4, 0.5f, 0.3, 0.125},
        {6, 3, 0.5f, 0.3, 0.375}, {6, 2, 0.5f, 0.3, 0.625}, {6, 1, 0.5f, 0.3, 0.875},
        {6, 5, 0.5f, 0.3, 0.3},   {7, 1, 0.5f, 0.3, 0.3},   {33, 1, 0.5f, 0.3, 0.3},
    };
    for (const Case& c : cases) {
        auto e = make_engine();
        e->section.perc_curve_mode = c.mode;
        e->section.section_bars = 8;
        // bars_left includes the current bar: 1 gives section_bar 7, the last of 8 counted from 0.
        e->render.section_bar = 8 - c.bars_left;
        e->render.bar_phase = c.bar_phase;
        e->perc.perc_pitch_curve = c.before;
        render_perc_curve(*e);
        EXPECT_DOUBLE_EQ(e->perc.perc_pitch_curve, c.expected)
            << "mode " << c.mode << " bars left " << c.bars_left;
    }
}

TEST(DrumVoices, PercVariantsPanAndSend) {
    auto e = designed_engine(31337u);
    PercVoice& p = e->perc;
    p.perc_send = 0.25f;
    p.perc_pan = 0.2f;
    for (int32_t variant = 4; variant <= 6; ++variant) {
        perc_trigger(*e, variant);  // 4..6 sound at once, without a fade
        // Set after the trigger, so all three variants start from the same oscillator position and
        // full envelope.
        p.perc_cos = 1.0;
        p.perc_sin = 0.0;
        p.perc_env = 1.0;
        for (int n = 0; n < 20; ++n) {
            clear_mix(*e);
            render_perc(*e);
        }
        const float l = e->render.mix_left;
        const float r = e->render.mix_right;
        // Without this, a silent voice would pass the ratio checks below, since 0 equals 0 * 0.2.
        ASSERT_NE(l, 0.0f);
        const float loud = variant == 5 ? r : l;
        if (variant == 4) {
            EXPECT_FLOAT_EQ(r, l * 0.2f);
        } else if (variant == 5) {
            EXPECT_FLOAT_EQ(l, r * 0.2f);
        } else {
            EXPECT_EQ(l, r);
        }
        // The send follows the louder channel, not the sum: a left of 1 with a right of 0.2 sends
        // 0.25, not 0.3.
        EXPECT_FLOAT_EQ(e->render.reverb_send, loud * 0.25f);
    }
    // A faded start keeps its variant's side and then sounds.
    perc_trigger(*e, 2);
    // Variant 2 fades first and reaches state 5 after perc_fade_samples + 1 samples. The envelope
    // is still exactly 1 because its decay has not begun.
    for (int32_t n = 0; n <= p.perc_fade_samples; ++n) render_perc(*e);
    EXPECT_EQ(p.perc_state, 5);
    EXPECT_EQ(p.perc_env, 1.0);
}

// A curve of 0 freezes the perc's oscillator while its envelope decays.
TEST(DrumVoices, PercZeroCurveFreezesPitch) {
    auto e = designed_engine(5u);
    PercVoice& p = e->perc;
    perc_trigger(*e, 6);
    // 0.6 and 0.8 form a point on the unit circle away from the axes, so even a small rotation
    // would change both values.
    p.perc_cos = 0.6;
    p.perc_sin = 0.8;
    p.perc_env = 1.0;
    p.perc_pitch_curve = 0.0;
    render_perc(*e);
    EXPECT_EQ(p.perc_sin, 0.8);
    EXPECT_EQ(p.perc_cos, 0.6);
    EXPECT_LT(p.perc_env, 1.0);
}

// Sample drums: a hit plays entries 0..end once; a retrigger restarts at entry 0 with the new
// variant, also when it switches tables.
TEST(DrumVoices, SampleDrumsPlayAndRestart) {
    auto e = designed_engine(2024u);
    SnareVoice& s = e->snare;
    HatVoice& h = e->hat;
    ClapVoice& c = e->clap;

    snare_trigger(*e, 1);
    for (int32_t n = 0; n < 100; ++n) render_snare(*e);
    snare_trigger(*e, 3);
    clear_mix(*e);
    render_snare(*e);
    // Variant 3 is scaled by snare_ghost_gain and sends nothing to the reverb. Reading entry 0
    // shows that the 100 samples of the first hit left no offset.
    EXPECT_FLOAT_EQ(e->render.mix_left, s.snare_left[0] * s.snare_level * s.snare_ghost_gain);
    EXPECT_EQ(e->render.reverb_send, 0.0f);
    EXPECT_EQ(s.snare_pos, 1);

    // A 4096-frame snare stops after 4096 samples although its tables are longer.
    s.snare_end = 4095;
    snare_trigger(*e, 1);
    // These calls read entries 0 to 4094, so the voice still plays; the next call reads entry
    // 4095, the inclusive end, and stops it.
    for (int32_t n = 0; n < 4095; ++n) render_snare(*e);
    EXPECT_EQ(s.snare_state, 1);
    render_snare(*e);
    EXPECT_EQ(s.snare_state, 0);

    hat_trigger(*e, 2);
    for (int32_t n = 0; n < 5000; ++n) render_hat(*e);
    // Position 5000 lies beyond the short table's last entry, 4095, so variant 2 must be using a
    // longer one.
    EXPECT_EQ(h.hat_pos, 5000);
    hat_trigger(*e, 1);
    clear_mix(*e);
    render_hat(*e);
    EXPECT_FLOAT_EQ(e->render.mix_left, h.hat_short[0] * 0.05f);
    EXPECT_EQ(e->render.mix_left, e->render.mix_right);
    // Entry 0 was read above, so counting from 1 makes 4096 samples in total.
    for (int32_t n = 1; n < 4096; ++n) render_hat(*e);
    EXPECT_EQ(h.hat_state, 0);  // the short table ends at 4095

    clap_trigger(*e, 1);
    for (int32_t n = 0; n < 300; ++n) render_clap(*e);
    clap_trigger(*e, 4);
    // The trigger itself resets the position, before anything is rendered.
    EXPECT_EQ(c.clap_pos, 0);
    EXPECT_EQ(c.clap_state, 4);
}

TEST(DrumVoices, SnareSendByVariant) {
    auto e = designed_engine(8u);
    SnareVoice& s = e->snare;
    s.snare_send = 0.0f;
    // A constant table makes the expected send independent of the designed snare sound.
    for (int32_t n = 0; n < 8192; ++n) s.snare_left[n] = s.snare_right[n] = 0.5f;
    snare_trigger(*e, 1);
    clear_mix(*e);
    render_snare(*e);
    EXPECT_EQ(e->render.reverb_send, 0.0f);
    snare_trigger(*e, 2);
    clear_mix(*e);
    render_snare(*e);
    // snare_send is still 0 here, so variant 2 gets its send from fixed factors and the smoothed
    // drum gain.
    EXPECT_FLOAT_EQ(e->render.reverb_send, 1.0f * 0.7f * 0.7079f * e->render.drum_gain_smoothed);
}

TEST(DrumVoices, ClapSwapsChannelsAndFeedsTheChordEchoCrossed) {
    auto e = designed_engine(123u);
    ClapVoice& c = e->clap;
    for (int32_t n = 0; n < 16384; ++n) {
        c.clap_left[n] = 1.0f;
        c.clap_right[n] = 0.5f;
    }
    c.clap_gain_left = c.clap_gain_right = 1.0f;
    c.clap_level = 0.4f;
    c.clap_soft_level = 0.1f;
    e->plans.clap_send = 0.5f;
    e->plans.clap_echo_send = 0.25f;
    e->render.drum_gain_smoothed = 0.5f;
    struct Case {
        int32_t variant;
        float left;
        float right;
    };
    // Variant 1 gives left 1.0 * 0.4 * 0.5 = 0.2 and right 0.5 * 0.4 * 0.5 = 0.1. Variants 3 and 4
    // use the soft level 0.1 instead of 0.4, and the even variants swap the channels.
    for (const Case k : {Case{1, 0.2f, 0.1f}, Case{2, 0.1f, 0.2f}, Case{3, 0.05f, 0.025f},
                         Case{4, 0.025f, 0.05f}}) {
        // Each variant gets its own delay position, so echo written by an earlier one cannot add
        // to the entry checked.
        e->render.delay_write_pos = static_cast<uint16_t>(1000 + k.variant);
        clap_trigger(*e, k.variant);
        clear_mix(*e);
        render_clap(*e);
        const uint16_t w = e->render.delay_write_pos;
        EXPECT_FLOAT_EQ(e->render.mix_left, k.left) << k.variant;
        EXPECT_FLOAT_EQ(e->render.mix_right, k.right) << k.variant;
        EXPECT_FLOAT_EQ(e->render.reverb_send, (k.left + k.right) * 0.5f);
        // The echo crosses the channels after the variant's swap: variant 1 puts 0.1 * 0.25 =
        // 0.025 on the left and 0.2 * 0.25 = 0.05 on the right.
        EXPECT_FLOAT_EQ(e->delays.chord_echo_left[w], k.right * 0.25f);
        EXPECT_FLOAT_EQ(e->delays.chord_echo_right[w], k.left * 0.25f);
    }
}

TEST(DrumVoices, TomStaysSilentUnlessStarted) {
    auto e = designed_engine(6u);
    std::vector<uint8_t> out(kBufferBytes);
    render_buffer(*e, out.data());
    EXPECT_EQ(e->tom.tom_state, 0);
    tom_trigger(*e);
    double energy = 0.0;
    int64_t guard = 0;
    // The 30-second limit keeps a tom that never decays from looping forever; the state check
    // after the loop then fails.
    while (e->tom.tom_state != 0 && ++guard < 44100 * 30) {
        clear_mix(*e);
        render_tom(*e);
        energy += static_cast<double>(e->render.mix_left) * e->render.mix_left;
        ASSERT_EQ(e->render.mix_left, e->render.mix_right);
    }
    EXPECT_EQ(e->tom.tom_state, 0);
    EXPECT_GT(energy, 0.0);
}

// All drums through the render loop: the kick alone is the same on both channels; everything
// together sounds, stays finite and decays back to silence.
TEST(DrumVoices, RenderLoopWithAllDrums) {
    auto e = designed_engine(4294965948u);
    std::vector<uint8_t> out(kBufferBytes);
    kick_trigger(*e);
    render_buffer(*e, out.data());
    int nonzero = 0;
    for (int f = 0; f < kBufferFrames; ++f) {
        // A frame is four bytes, two per channel: bytes 0 and 1 are left, 2 and 3 are right.
        ASSERT_EQ(out[4 * f], out[4 * f + 2]);
        ASSERT_EQ(out[4 * f + 1], out[4 * f + 3]);
        nonzero += out[4 * f] != 0 || out[4 * f + 1] != 0;
    }
    EXPECT_GT(nonzero, 1000);

    snare_trigger(*e, 2);
    hat_trigger(*e, 2);
    clap_trigger(*e, 2);
    perc_trigger(*e, 1);
    kick_trigger(*e);
    int differing = 0;
    for (int b = 0; b < 4; ++b) {
        render_buffer(*e, out.data());
        for (int f = 0; f < kBufferFrames; ++f) {
            differing += out[4 * f] != out[4 * f + 2] || out[4 * f + 1] != out[4 * f + 3];
        }
        ASSERT_TRUE(std::isfinite(e->render.mix_left) && std::isfinite(e->render.mix_right));
    }
    EXPECT_GT(differing, 1000);
    // The count above needs over 1000 frames in one buffer, so these 44 buffers since the triggers
    // outlast the 16384 clap entries.
    for (int b = 0; b < 40; ++b) render_buffer(*e, out.data());
    EXPECT_EQ(e->snare.snare_state, 0);
    EXPECT_EQ(e->hat.hat_state, 0);
    EXPECT_EQ(e->clap.clap_state, 0);
}

}  // namespace
}  // namespace tavix
