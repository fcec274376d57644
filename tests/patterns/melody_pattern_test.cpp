/*
 * Checks the melody generator on meters drawn from thousands of seeds and on two fixed songs. Each
 * test sets the engine state and calls draw_meter first, because notes are placed on the bar
 * length and groups it leaves in the meter. The sweep and the pinned songs then seed
 * make_melody_pattern with the state the meter left behind, while the onset test calls
 * melody_first_onsets directly with many seeds per meter.
 */
#include "patterns/melody_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "patterns/meter.h"

namespace tavix {
namespace {

TEST(MelodyPattern, ShortNotesInsideTheirGroupsOverManySongs) {
    int32_t single_group_songs = 0;
    auto e = make_engine();
    for (uint32_t s = 1; s <= 4000; ++s) {
        // A cleared store is needed for the check past pattern_steps: after a 24-step song, a
        // 16-step one could otherwise still show old codes in steps 16 to 23.
        e->patterns = PatternStore{};
        e->meter = Meter{};
        e->controls.count = s % 4 == 0 ? 0 : 100;
        e->rng_state = s * 2246822519u;
        draw_meter(*e);
        make_melody_pattern(*e, e->rng_state);
        const Meter& m = e->meter;
        const PatternStore& ps = e->patterns;
        const int32_t B = m.bar_steps;
        const int32_t c = m.group_count;
        SCOPED_TRACE(::testing::Message() << "state " << s * 2246822519u);

        for (int32_t j = 0; j < 40; ++j) {
            const int32_t code = ps.melody_steps[j];
            ASSERT_TRUE(code == 0 || code == kEventShort) << "step " << j;
            if (j >= m.pattern_steps) {
                ASSERT_EQ(code, 0);
            }
        }
        // A bar made of one group may hold at most one note. With B = 4 the two passes cover steps
        // 0 to 3 and 4 to 7.
        if (c == 1) {
            ++single_group_songs;
            for (int32_t bar = 0; bar < 2; ++bar) {
                int32_t notes = 0;
                for (int32_t j = bar * B; j < (bar + 1) * B; ++j) {
                    if (ps.melody_steps[j] == 0) continue;
                    ++notes;
                    const int32_t tone = ps.melody_tones[j];
                    ASSERT_TRUE(tone == 0 || tone == 2 || tone == 4) << "tone b is a chord tone";
                }
                ASSERT_LE(notes, 1) << "bar " << bar;
            }
        }
    }
    // Fails if the sweep hardly ever met a one-group bar, since the branch above would then have
    // proved little.
    EXPECT_GT(single_group_songs, 20);
}

TEST(MelodyPattern, OnsetsStayInsideTheirGroups) {
    auto e = make_engine();
    for (uint32_t s = 1; s <= 2000; ++s) {
        e->meter = Meter{};
        e->controls.count = 100;
        e->rng_state = s * 2246822519u;
        draw_meter(*e);
        const Meter& m = e->meter;
        // Tries 35 seeds on each meter. The stride 331 shares no factor with 1650, so the seeds do
        // not keep hitting the same remainders.
        for (uint32_t x = s; x < s + 1650u * 7u; x += 331u) {
            int32_t onsets[40] = {};
            const int32_t n = melody_first_onsets(m, x, onsets);
            ASSERT_GE(n, 1);
            for (int32_t i = 0; i < n; ++i) {
                // The last group has no successor, so the bar end limits it. With groups 4+4,
                // onset 0 must lie below 4 and onset 1 in 2 to 7.
                const int32_t next_start =
                    i == m.group_count - 1 ? m.bar_steps : m.group_starts[i + 1];
                ASSERT_LT(onsets[i], next_start) << "onset " << i << " x " << x;
                // An onset may come up to two steps ahead of its group, but not before step 0.
                ASSERT_GE(onsets[i], std::max(m.group_starts[i] - 2, 0));
                if (i > 0) {
                    ASSERT_GE(onsets[i], onsets[i - 1] + 1);
                }
            }
        }
    }
}

TEST(MelodyPattern, PinnedSongs) {
    // Checked against a separate, independently written model of the generator; must not move.
    struct Pinned {
        uint32_t state;
        int32_t count;
        std::vector<int32_t> steps;
        std::vector<int32_t> tones;
    };
    const Pinned pinned[] = {
        {12345u,
         0,
         {5, 5, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1013904226u,
         100,
         {5, 0, 0, 0, 5, 5, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 5, 5, 0, 0, 5, 0, 0, 0},
         {0, 0, 0, 0, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 1, 0, 0, 2, 0, 0, 0}},
    };
    for (const Pinned& p : pinned) {
        auto e = make_engine();
        e->controls.count = p.count;
        e->rng_state = p.state;
        draw_meter(*e);
        make_melody_pattern(*e, e->rng_state);
        const size_t P = static_cast<size_t>(e->meter.pattern_steps);
        // Comparing whole vectors also pins the pattern length. A tone of 0 is ambiguous by
        // itself: in the second song it belongs to a note at step 0 and to an empty step 1.
        EXPECT_EQ(std::vector<int32_t>(e->patterns.melody_steps, e->patterns.melody_steps + P),
                  p.steps);
        EXPECT_EQ(std::vector<int32_t>(e->patterns.melody_tones, e->patterns.melody_tones + P),
                  p.tones);
    }
}

TEST(MelodyPattern, LeavesTheEngineStateAlone) {
    auto e = make_engine();
    e->rng_state = 4242u;
    draw_meter(*e);
    // Saved after draw_meter, which moves the state itself, so that a difference can come from the
    // melody generator alone.
    const uint32_t state = e->rng_state;
    make_melody_pattern(*e, 7u);
    EXPECT_EQ(e->rng_state, state);
}

}  // namespace
}  // namespace tavix
