#include "synth/bass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "design/bass_design.h"
#include "engine/engine.h"
#include "support/engines.h"

namespace tavix {
namespace {

// An engine with a designed bass, a plain key (octaves of A from 27.5 Hz) and root 0.
std::unique_ptr<Engine> bass_engine(uint32_t state = 12345) {
    auto e = make_engine();
    test::set_key(*e, test::kJustMajor, 27.5f);
    e->rng_state = state;
    design_bass(*e);
    e->clock.step_samples_long = 6000;
    e->clock.step_samples_short = 4000;
    return e;
}

// Renders the bass alone for n samples and returns the last sample it mixed.
float render(Engine& e, int n) {
    float m = 0.0f;
    for (int i = 0; i < n; ++i) {
        e.render.mix_left = e.render.mix_right = 0.0f;
        render_bass(e);
        m = e.render.mix_left;
    }
    return m;
}

// The note's frequency in the test key folds into the octave below the base; the increment (table
// positions a sample) and the level compensation of the notes above 55 Hz are recorded.
TEST(BassVoice, NotePitchFoldsIntoTheOctaveBelowTheBase) {
    struct Case {
        int32_t root, offset;
        double hz;  // the folded note in the test key
        float inc, amp_comp;
    };
    const Case cases[] = {
        {0, 0, 55.0, 0x1.46efdcp-1f, 1.0f},
        {2, 4, 103.125, 0x1.3280dep+0f, 0x1.111112p-1f},
        // degree 7 is the octave of the tonic, not folded
        {3, 4, 110.0, 0x1.46efdcp+0f, 0.5f},
        // above 7 folds down a scale octave and keeps the octave index, once or twice
        {4, 4, 61.875, 0x1.6fcdd8p-1f, 0x1.c71c72p-1f},
        {4, 12, 68.75, 0x1.98abd4p-1f, 0.8f},
        // below the root: one octave down
        {-2, 0, 45.833332, 0x1.10728cp-1f, 1.0f},
        {-2, -3, 34.375, 0x1.98abd4p-2f, 1.0f},
    };
    for (const Case& c : cases) {
        auto e = bass_engine();
        e->render.pattern_pos = 5;
        e->render.current_chord = 2;
        e->patterns.chord_rows[2][5] = c.root;
        e->patterns.bass_offsets[5] = c.offset;
        bass_note_on(*e);
        const BassVoice& b = e->bass;
        SCOPED_TRACE(testing::Message() << c.root << " + " << c.offset);
        EXPECT_NEAR(b.bass_inc * 44100.0 / 512.0, c.hz, c.hz * 1e-6);
        EXPECT_EQ(b.bass_inc, c.inc);
        EXPECT_EQ(b.bass_amp_comp, c.amp_comp);
        EXPECT_LE(b.bass_amp_comp, 1.0f);
        if (c.hz <= 55.0) {
            EXPECT_EQ(b.bass_amp_comp, 1.0f);
        }
        EXPECT_EQ(b.bass_active, 1);
        EXPECT_EQ(b.bass_filter_env, 1.0);
    }
}

// The oscillator restarts only when the previous note has nearly died away; the envelope
// continues from the current gain unless the note arrives during the attack.
TEST(BassVoice, LegatoKeepsThePhaseAndRetriggersFromTheCurrentGain) {
    struct Case {
        int32_t stage;
        double env;
        bool phase_kept;
        double env_after;
    };
    const Case cases[] = {
        {0, 0.0, false, 1.1},        {2, 0.039, false, 1.1 - 0.039},
        {2, 0.04, true, 1.1 - 0.04}, {3, 0.5, true, 0.6},
        {1, 0.7, true, 0.7},  // during the attack only pitch and filter change
    };
    for (const Case& c : cases) {
        auto e = bass_engine();
        BassVoice& b = e->bass;
        b.bass_env_stage = c.stage;
        b.bass_env = c.env;
        b.bass_phase = 123.25f;
        bass_note_on(*e);
        EXPECT_EQ(b.bass_phase, c.phase_kept ? 123.25f : 0.0f) << "env " << c.env;
        EXPECT_DOUBLE_EQ(b.bass_env, c.env_after) << "env " << c.env;
        EXPECT_EQ(b.bass_env_stage, 1);
    }
}

TEST(BassVoice, GateCutReleasesOnlyCodesFourAndFive) {
    struct Case {
        int32_t code;
        bool odd_step;
        int32_t samples_into_step;
        bool released;
    };
    // Gate fraction 0.5 of 6000 (long) or 4000 (short) samples.
    const Case cases[] = {
        {5, false, 3001, true},  {5, false, 3000, false}, {4, false, 3001, true},
        {4, true, 2001, true},   {4, true, 2000, false},  {3, false, 5999, false},
        {1, false, 5999, false},
    };
    for (const Case& c : cases) {
        auto e = bass_engine();
        e->bass.bass_gate_fraction = 0.5f;
        e->render.odd_step = c.odd_step;
        e->patterns.bass_steps[0] = c.code;
        bass_note_on(*e);  // a note started in this very step
        bass_set_gate(*e);
        EXPECT_EQ(e->bass.bass_gate_samples, c.odd_step ? 2000 : 3000);
        e->render.step_sample = c.samples_into_step;
        render(*e, 1);
        EXPECT_EQ(e->bass.bass_env_stage, c.released ? 3 : 1)
            << "code " << c.code << " at " << c.samples_into_step;
    }
}

TEST(BassVoice, FullKickEnvelopeDucksToThreeQuarters) {
    auto plain = bass_engine();
    auto ducked = bass_engine();
    bass_note_on(*plain);
    bass_note_on(*ducked);
    ducked->kick.kick_env = 1.0;
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        const float a = render(*plain, 1);
        const float b = render(*ducked, 1);
        if (std::fabs(a) < 1e-4f) continue;
        EXPECT_NEAR(b / a, 0.75, 1e-6);
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

// The phase can land on exactly 512.0, one period on: it reads as position 0.
TEST(BassVoice, PhaseOfExactly512ReadsAsPositionZero) {
    auto wrapped = bass_engine();
    auto start = bass_engine();
    bass_note_on(*wrapped);
    bass_note_on(*start);
    wrapped->bass.bass_phase = 512.0f;
    start->bass.bass_phase = 0.0f;
    EXPECT_EQ(render(*wrapped, 1), render(*start, 1));
    EXPECT_NEAR(wrapped->bass.bass_phase, start->bass.bass_phase, 1e-4);  // reduced past 512

    // Reached by the oscillator itself: an increment of 64 lands on 512 after eight samples.
    auto e = bass_engine();
    bass_note_on(*e);
    e->bass.bass_phase = 0.0f;
    e->bass.bass_inc = 64.0f;
    render(*e, 8);
    EXPECT_EQ(e->bass.bass_phase, 512.0f);
    const float at_512 = render(*e, 1);
    EXPECT_TRUE(std::isfinite(at_512));
    EXPECT_EQ(e->bass.bass_phase, 64.0f);
}

TEST(BassVoice, EnvelopeStagesEndInSilenceAndTheFilterStaysClosed) {
    auto e = bass_engine();
    BassVoice& b = e->bass;
    bass_note_on(*e);
    int n = 0;
    while (b.bass_env_stage == 1 && n < 100000) n += (render(*e, 1), 1);
    EXPECT_EQ(b.bass_env_stage, 2);
    EXPECT_EQ(b.bass_env, 1.0);  // the decay starts from full level
    EXPECT_LE(n, 869);

    while (b.bass_filter_env > 0.0) render(*e, 1);
    const double g = b.bass_ladder.g;
    const double c0 = b.bass_ladder.c[0];
    bass_release(*e);
    render(*e, 20000);
    EXPECT_EQ(b.bass_ladder.g, g) << "coefficients are kept while the filter envelope is 0";
    EXPECT_EQ(b.bass_ladder.c[0], c0);

    while (b.bass_active != 0) render(*e, 1);
    EXPECT_EQ(b.bass_env_stage, 0);
    EXPECT_EQ(b.bass_env, 0.0);
    const float phase = b.bass_phase;
    e->render.mix_left = 0.25f;
    render_bass(*e);
    EXPECT_EQ(e->render.mix_left, 0.25f) << "an ended bass adds nothing";
    EXPECT_EQ(b.bass_phase, phase);
}

}  // namespace
}  // namespace tavix
