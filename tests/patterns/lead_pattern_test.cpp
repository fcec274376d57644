#include "patterns/lead_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "patterns/meter.h"

namespace tavix {
namespace {

// A meter drawn from `state` (irregular bars with count 100), then the lead pattern from the
// state the meter left, as the pattern renewal would seed it.
void compose_lead(Engine& e, uint32_t state, int32_t count, int32_t bars) {
    e.patterns = PatternStore{};
    e.meter = Meter{};
    e.controls.count = count;
    e.rng_state = state;
    draw_meter(e);
    e.section.section_bars = bars;
    make_lead_pattern(e, e.rng_state);
}

std::unique_ptr<Engine> lead_song(uint32_t state, int32_t count, int32_t bars) {
    auto e = make_engine();
    compose_lead(*e, state, count, bars);
    return e;
}

struct Song {
    uint32_t state;
    int32_t count;
    int32_t bars;
};

std::vector<Song> many_songs() {
    std::vector<Song> songs;
    for (uint32_t s = 1; s <= 3000; ++s) {
        songs.push_back({s * 2654435761u, s % 3 == 0 ? 0 : 100, static_cast<int32_t>(3 + s % 16)});
    }
    return songs;
}

bool is_note(int32_t code) { return code == kEventNote || code == kEventShort; }

TEST(LeadPattern, CodesPhraseEndsAndBarRowsOverManySongs) {
    auto e = make_engine();
    for (const Song& song : many_songs()) {
        compose_lead(*e, song.state, song.count, song.bars);
        const PatternStore& ps = e->patterns;
        const int32_t P = e->meter.pattern_steps;
        // The phrase-end choice reads the engine state, which equals the seed here.
        const uint32_t seed = e->rng_state;
        const int32_t ending = static_cast<int32_t>((seed % 43u) / 14u);
        SCOPED_TRACE(::testing::Message() << "state " << song.state << " ending " << ending);
        ASSERT_TRUE(ps.lead_phrased == 0 || ps.lead_phrased == 1);
        for (int r = 0; r < 3; ++r) {
            const int32_t* row = ps.lead_steps[r];
            for (int32_t s = 0; s < 40; ++s) {
                if (s >= P) {
                    ASSERT_EQ(row[s], 0) << "row " << r << " writes past the pattern at " << s;
                    continue;
                }
                ASSERT_GE(row[s], 0);
                ASSERT_LE(row[s], 5);
                ASSERT_NE(row[s], kEventGlide);
                if (row[s] == kEventRelease) {
                    // Only the first ending releases, three steps after a note and two gaps.
                    ASSERT_EQ(ending, 0) << "row " << r << " step " << s;
                    ASSERT_GE(s, 3);
                    ASSERT_EQ(row[s - 3], kEventNote);
                    ASSERT_EQ(row[s - 2], 0);
                    ASSERT_EQ(row[s - 1], 0);
                }
                if (row[s] == kEventCut || row[s] == kEventShort) {
                    ASSERT_EQ(s, P - 1) << "row " << r;
                    ASSERT_NE(ending, 3);
                }
                if (row[s] == kEventCut && ending == 0) {
                    ASSERT_TRUE(row[P - 2] == kEventNote || row[P - 3] == kEventNote);
                }
            }
            // A cut release at the end follows a note of the row (the second ending closes
            // rows 1 and 2 unconditionally, so those may be empty).
            if (row[P - 1] == kEventCut && !(ending == 1 && r > 0)) {
                ASSERT_TRUE(std::any_of(row, row + P - 1, is_note)) << "row " << r;
            }
        }
        for (int32_t t = 0; t < song.bars; ++t) {
            ASSERT_GE(ps.lead_bar_rows[t], -1);
            ASSERT_LE(ps.lead_bar_rows[t], 3);
            if (t % 2 == 1) {
                ASSERT_EQ(ps.lead_bar_rows[t], ps.lead_bar_rows[t - 1]) << "bar " << t;
            }
            if (song.bars <= 9) {
                ASSERT_NE(ps.lead_bar_rows[t], 3) << "row 3 needs a long plan";
            }
        }
    }
}

TEST(LeadPattern, BarPlanChoicesDependOnSectionLength) {
    // Over one full cycle of the remainders, short sections use choices 0..17 with 17 three
    // times as often; long ones 0..17 once and 18..36 twice.
    int32_t short_counts[37] = {};
    int32_t long_counts[37] = {};
    for (uint32_t x = 0; x < 20 * 56; ++x) {
        short_counts[lead_bar_choice(x, 9)] += 1;
        long_counts[lead_bar_choice(x, 10)] += 1;
    }
    for (int32_t v = 0; v < 37; ++v) {
        const int32_t short_expected = v < 17 ? 56 : v == 17 ? 3 * 56 : 0;
        EXPECT_EQ(short_counts[v], short_expected) << "choice " << v;
        EXPECT_EQ(long_counts[v], v < 18 ? 20 : 40) << "choice " << v;
    }
}

TEST(LeadPattern, BarPlanRepeatsItsPeriodAndPairsBars) {
    for (int32_t choice = 0; choice < 37; ++choice) {
        const int32_t period = lead_bar_period(choice);
        EXPECT_EQ(period, choice == 0 ? 2 : choice < 4 ? 4 : choice < 18 ? 8 : 16);
        for (int32_t bars = 3; bars <= 18; ++bars) {
            int32_t rows[48];
            std::fill(rows, rows + 48, 99);
            lead_bar_plan(choice, bars, rows);
            const bool tail_repeat = bars == 10 || bars == 14 || bars == 18;
            for (int32_t t = 0; t < bars; ++t) {
                SCOPED_TRACE(::testing::Message()
                             << "choice " << choice << " bars " << bars << " bar " << t);
                if (t % 2 == 1) {
                    EXPECT_EQ(rows[t], rows[t - 1]);
                }
                if (tail_repeat && t >= bars - 2) {
                    EXPECT_EQ(rows[t], rows[t - 2]);
                } else if (t >= period) {
                    EXPECT_EQ(rows[t], rows[t % period]);
                }
            }
            EXPECT_EQ(rows[bars], 99) << "no bar past the section is written";
        }
    }
    // Choice 35 is the only one that plays row 3 (bars 4 and 5 of its period).
    int32_t rows[48];
    lead_bar_plan(35, 16, rows);
    EXPECT_EQ(rows[4], 3);
    EXPECT_EQ(rows[5], 3);
}

TEST(LeadPattern, NoteBeforeThePatternStartIsDropped) {
    // This meter and seed place the first note of row 0 one step before step 0 (mode 2 shifting
    // the first group start back). The write must not reach the neighbouring arrays.
    auto e = make_engine();
    e->controls.count = 100;
    e->rng_state = 1013904226u;
    draw_meter(*e);
    e->section.section_bars = 5;
    e->patterns.bass_offsets[33] = 77;   // just before lead_steps[0]
    e->patterns.lead_steps[3][39] = 77;  // just before lead_degrees[0]
    make_lead_pattern(*e, e->rng_state);
    EXPECT_EQ(e->patterns.bass_offsets[33], 77);
    EXPECT_EQ(e->patterns.lead_steps[3][39], 77);
    EXPECT_EQ(e->meter.bar_steps, 12);
}

TEST(LeadPattern, EmptyNoteListLeavesTheRowAlone) {
    // These songs reach a development step that picks notes from an empty list (row 2's second
    // nudge, row 1's segment shift). That step must change nothing instead of dividing by zero.
    for (const Song& song : {Song{862916549u, 100, 8}, Song{2518400886u, 100, 9}}) {
        auto e = lead_song(song.state, song.count, song.bars);
        const int32_t P = e->meter.pattern_steps;
        for (int r = 0; r < 3; ++r) {
            for (int32_t s = 0; s < P; ++s) {
                EXPECT_GE(e->patterns.lead_steps[r][s], 0);
                EXPECT_LE(e->patterns.lead_steps[r][s], 5);
            }
        }
    }
}

TEST(LeadPattern, IndependentOfWhatALongerMeterLeftBehind) {
    // Steps past the pattern hold whatever an earlier, longer meter wrote; the generator must
    // not read them.
    for (const Song& song : many_songs()) {
        if (song.state % 29u != 0) continue;
        auto fresh = lead_song(song.state, song.count, song.bars);
        auto used = make_engine();
        for (int r = 0; r < 4; ++r) {
            std::fill(used->patterns.lead_steps[r], used->patterns.lead_steps[r] + 40, 1);
            std::fill(used->patterns.lead_degrees[r], used->patterns.lead_degrees[r] + 40, 6);
        }
        used->controls.count = song.count;
        used->rng_state = song.state;
        draw_meter(*used);
        used->section.section_bars = song.bars;
        make_lead_pattern(*used, used->rng_state);
        const int32_t P = fresh->meter.pattern_steps;
        for (int r = 0; r < 3; ++r) {
            for (int32_t s = 0; s < P; ++s) {
                ASSERT_EQ(used->patterns.lead_steps[r][s], fresh->patterns.lead_steps[r][s])
                    << "state " << song.state << " row " << r << " step " << s;
                ASSERT_EQ(used->patterns.lead_degrees[r][s], fresh->patterns.lead_degrees[r][s]);
            }
        }
    }
}

// Two songs checked against a separate, independently written model of the generator; the draw
// order of every development step shows in these rows, so they must not move.
TEST(LeadPattern, PinnedSongs) {
    struct Pinned {
        Song song;
        int32_t phrased;
        std::vector<std::vector<int32_t>> steps;
        std::vector<std::vector<int32_t>> degrees;
        std::vector<int32_t> bar_rows;
    };
    const Pinned pinned[] = {
        {{12345u, 0, 12},
         1,
         {{0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
          {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
         {{0, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0},
          {1, 4, 4, 0, 2, 4, 4, 0, 1, 0, 4, 4, 4, 4, 4, 4},
          {4, 1, 0, 2, 2, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0}},
         {0, 0, -1, -1, 1, 1, -1, -1, 0, 0, -1, -1}},
        {{1013904226u, 100, 5},
         0,
         {{1, 1, 0, 0, 3, 1, 0, 1, 0, 1, 0, 0, 3, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0},
          {1, 1, 0, 0, 3, 1, 0, 1, 0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 3, 0, 0, 0}},
         {{4, 4, 0, 0, 0, 2, 0, 3, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {-2, -2, 0, 0, 0, -4, 0, -3, 0, -4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, -3, 0, -4, 0, 0, -3, 0, 0, -4, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}},
         {0, 0, 1, 1, 0}},
    };
    for (const Pinned& p : pinned) {
        auto e = lead_song(p.song.state, p.song.count, p.song.bars);
        const PatternStore& ps = e->patterns;
        const size_t P = static_cast<size_t>(e->meter.pattern_steps);
        SCOPED_TRACE(::testing::Message() << "state " << p.song.state);
        EXPECT_EQ(ps.lead_phrased, p.phrased);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(std::vector<int32_t>(ps.lead_steps[r], ps.lead_steps[r] + P), p.steps[r])
                << "row " << r;
            EXPECT_EQ(std::vector<int32_t>(ps.lead_degrees[r], ps.lead_degrees[r] + P),
                      p.degrees[r])
                << "row " << r;
        }
        EXPECT_EQ(std::vector<int32_t>(ps.lead_bar_rows, ps.lead_bar_rows + p.song.bars),
                  p.bar_rows);
    }
}

TEST(LeadPattern, DrawsOnlyItsOwnGenerator) {
    auto e = lead_song(12345u, 100, 12);
    const uint32_t state = e->rng_state;
    make_lead_pattern(*e, 99u);
    EXPECT_EQ(e->rng_state, state);
}

}  // namespace
}  // namespace tavix
