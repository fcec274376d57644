#include "patterns/bass_pattern.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/engine.h"
#include "patterns/meter.h"

namespace tavix {
namespace {

void set_meter(Engine& e, std::initializer_list<int32_t> lengths, int32_t bar_template) {
    Meter& m = e.meter;
    m.group_count = 0;
    int32_t start = 0;
    for (int32_t len : lengths) {
        m.group_starts[m.group_count] = start;
        m.group_lengths[m.group_count] = len;
        m.group_count += 1;
        start += len;
    }
    m.bar_steps = start;
    m.pattern_steps = 2 * start;
    m.bar_template = bar_template;
}

// Whole patterns for chosen seeds, each reaching a different branch of the generator.
TEST(BassPattern, PinnedPatterns) {
    struct Case {
        std::initializer_list<int32_t> groups;
        int32_t bar_template;
        uint32_t seed;
        std::vector<int32_t> steps;
        std::vector<int32_t> offsets;
        const char* shows;
    };
    const Case cases[] = {
        {{3, 3, 2},
         1,
         1,
         {0, 0, 1, 3, 0, 0, 1, 4, 0, 0, 1, 3, 0, 0, 1, 4},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0},
         "fixed onsets 2 and 6, repeated; tones cycling a, e, b"},
        {{3, 3, 2},
         1,
         9,
         {0, 0, 1, 3, 0, 0, 0, 1, 1, 0, 0, 1, 0, 5, 1, 3},
         {0, 0, 4, 0, 0, 0, 0, 4, 4, 0, 0, 4, 0, 4, 0, 0},
         "second bar drawn anew; a note and its release removed"},
        {{3, 3, 2},
         1,
         10,
         {0, 0, 5, 1, 3, 1, 0, 4, 0, 0, 0, 0, 1, 1, 0, 4},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0},
         "second bar repeated with one note removed; a note moved one step later"},
        {{3, 3, 2},
         1,
         11,
         {1, 3, 1, 0, 0, 0, 0, 1, 0, 3, 1, 0, 0, 1, 3, 0},
         {12, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},
         "second bar repeated; e = 2 (a + b)"},
        {{3, 3, 2},
         1,
         48,
         {1, 3, 0, 0, 1, 1, 3, 5, 1, 3, 0, 0, 0, 0, 0, 5},
         {2, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "a note on the last step of a bar with release style 0 becomes a short note"},
        {{4, 3, 2, 3},
         0,
         3,
         {1, 3, 0, 1, 0, 0, 1, 0, 5, 0, 1, 0, 4, 0, 0, 0, 1, 3, 0, 0, 1, 0, 0, 4},
         {4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "second bar drawn anew; a note and its release moved one step later"},
        {{4, 3, 2, 3},
         0,
         4,
         {0, 0, 0, 0, 0, 0, 1, 0, 5, 0, 1, 0, 4, 0, 0, 0, 1, 3, 1, 0, 5, 1, 0, 5},
         {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4},
         "tones in three runs; a short note added on the last step"},
        {{4, 3, 2, 3},
         0,
         6,
         {0, 0, 5, 1, 3, 0, 0, 0, 5, 1, 0, 4, 1, 0, 0, 1, 0, 0, 5, 1, 4, 0, 1, 3},
         {0, 0, 4, 4, 0, 0, 0, 0, 4, 4, 0, 0, 4, 0, 0, 4, 0, 0, 3, 4, 0, 0, 4, 0},
         "a pickup added before a note"},
        {{3},
         0,
         2,
         {1, 3, 0, 1, 3, 0},
         {2, 0, 0, 2, 0, 0},
         "one group per bar: one note a bar; a note moved one step earlier"},
        {{3},
         0,
         368,
         {0, 1, 5, 5, 1, 4},
         {0, 0, 0, 0, 0, 0},
         "tones chosen per note by fresh draws"},
    };
    for (const Case& c : cases) {
        auto e = make_engine();
        set_meter(*e, c.groups, c.bar_template);
        make_bass_pattern(*e, c.seed);
        const int32_t P = e->meter.pattern_steps;
        ASSERT_EQ(static_cast<int32_t>(c.steps.size()), P);
        for (int32_t s = 0; s < P; ++s) {
            EXPECT_EQ(e->patterns.bass_steps[s], c.steps[s]) << c.shows << ", step " << s;
            EXPECT_EQ(e->patterns.bass_offsets[s], c.offsets[s]) << c.shows << ", step " << s;
        }
    }
}

// Over many songs: codes 0..5 only (never a glide), tones only on notes and only from the
// possible chord tones, nothing outside the pattern touched, rng_state untouched, and the same
// seed giving the same pattern whatever the arrays held before.
TEST(BassPattern, InvariantsOverManySongs) {
    auto e = make_engine();
    auto fresh = make_engine();
    int notes = 0, offsets_nonzero = 0;
    for (uint32_t song = 0; song < 3000; ++song) {
        e->rng_state = song * 2654435761u;
        draw_meter(*e);
        const int32_t P = e->meter.pattern_steps;
        for (int32_t s = P; s < 40; ++s) e->patterns.bass_steps[s] = 99;
        for (int32_t s = P; s < 34; ++s) e->patterns.bass_offsets[s] = 99;
        const uint32_t seed = rng_step(e->rng_state);
        const uint32_t before = e->rng_state;
        make_bass_pattern(*e, seed);
        ASSERT_EQ(e->rng_state, before);

        fresh->meter = e->meter;
        make_bass_pattern(*fresh, seed);
        for (int32_t s = 0; s < P; ++s) {
            const int32_t code = e->patterns.bass_steps[s];
            const int32_t offset = e->patterns.bass_offsets[s];
            ASSERT_TRUE(code >= 0 && code <= 5 && code != 2) << "code " << code;
            if (code != 1 && code != 5) {
                ASSERT_EQ(offset, 0) << "offset off a note";
            }
            ASSERT_GE(offset, -3);
            ASSERT_LE(offset, 12);
            ASSERT_EQ(code, fresh->patterns.bass_steps[s]);
            ASSERT_EQ(offset, fresh->patterns.bass_offsets[s]);
            notes += code == 1 || code == 5;
            offsets_nonzero += offset != 0;
        }
        for (int32_t s = P; s < 40; ++s) ASSERT_EQ(e->patterns.bass_steps[s], 99);
        for (int32_t s = P; s < 34; ++s) ASSERT_EQ(e->patterns.bass_offsets[s], 99);
    }
    EXPECT_GT(offsets_nonzero, notes / 4);  // the tones are not all the root
}

// In eight-step template bars the fixed onsets 2 and 6 are taken for seeds with seed % 37 < 9
// and the first bar is copied to the second; the later edits draw from the generator after
// that. Without any edit the two bars are equal, and no note starts on step 0 or 4, which lie
// away from the fixed onsets.
TEST(BassPattern, FixedTemplateOnsetsRepeatInTheSecondBar) {
    auto e = make_engine();
    set_meter(*e, {3, 3, 2}, 1);
    int checked = 0;
    for (uint32_t seed = 0; seed < 20000 && checked < 50; ++seed) {
        if (seed % 37u >= 9u) continue;
        const uint32_t x = rng_step(seed);  // the draw of the edits
        if (x % 57u > 15u || x % 59u > 42u || x % 51u > 32u) continue;
        make_bass_pattern(*e, seed);
        const int32_t* S = e->patterns.bass_steps;
        for (int s = 0; s < 8; ++s) ASSERT_EQ(S[s], S[s + 8]) << "seed " << seed;
        EXPECT_EQ(S[0], 0);
        EXPECT_TRUE(S[4] != 1 && S[4] != 5);
        ++checked;
    }
    EXPECT_EQ(checked, 50);
}

}  // namespace
}  // namespace tavix
