/*
 * Checks how a song moves from section to section: each test puts the section into a known state,
 * calls advance_section or add_layer, and compares the layer flags, envelope stages and next
 * state. The outcome depends on the random state, so the tests either sweep many seeds until the
 * wanted branches have been seen, or step a copy of the state to know the next draw in advance.
 * That look ahead has to come before the call that takes the draw. The last test instead renders
 * audio with hold set and expects the section state and the random state to stay put.
 */
#include <gtest/gtest.h>

#include <vector>

#include "arrange/play.h"
#include "arrange/section.h"
#include "engine/engine.h"
#include "engine/rng.h"
#include "engine/transport.h"

namespace tavix {
namespace {

int32_t layer_count(const SectionState& s) {
    return s.kick_layer + s.snare_layer + s.hat_layer + s.clap_layer + s.bass_layer +
           s.lead_layer + s.melody_layer + s.arp_layer + s.chord_layer;
}

// An engine in the middle of a song: a meter, a section length and a known state.
std::unique_ptr<Engine> song_engine(uint32_t seed) {
    auto e = make_engine();
    // The seed has to be in place before the start, which draws the song from it. Time 0 adds
    // nothing to the seed, so each one always gives the same song.
    e->rng_state = seed;
    start_stop(*e, 0);
    return e;
}

TEST(Sections, FirstSectionHasOneToThreeLayersAndReleasesVoices) {
    for (uint32_t seed = 0; seed < 300; ++seed) {
        auto e = make_engine();
        // The product wraps at 32 bits, which spreads neighbouring seeds over the whole range of
        // states.
        e->rng_state = seed * 2654435761u;
        e->bass.bass_env_stage = 1;
        e->chord.chord_env_stage = 2;
        e->section.section_state = 0;
        advance_section(*e);  // what a start does before its first step
        const SectionState& s = e->section;
        ASSERT_EQ(s.section_state, 1);
        ASSERT_EQ(s.sections_in_state, 1);
        ASSERT_GE(layer_count(s), 1);
        ASSERT_LE(layer_count(s), 3);
        ASSERT_EQ(e->bass.bass_env_stage, 3);
        ASSERT_EQ(e->chord.chord_env_stage, 4);
        ASSERT_GE(s.section_bars, 3);
        ASSERT_LE(s.section_bars, 18);
    }
}

TEST(Sections, BuildSwitchesTheKickOnBeforeMovingOn) {
    int checked = 0;
    for (uint32_t seed = 1; seed < 400 && checked < 20; ++seed) {
        auto e = song_engine(seed);
        SectionState& s = e->section;
        s.section_state = 2;
        s.sections_in_state = 0;
        s.kick_layer = 0;
        s.snare_layer = s.hat_layer = 1;
        s.clap_layer = s.bass_layer = s.lead_layer = s.melody_layer = s.arp_layer = 0;
        s.chord_layer = 1;
        s.lead_sections = 0;
        // Skip states whose add_layer test would switch other layers on first.
        if (rng_step(e->rng_state) % 71u > 32u) continue;
        advance_section(*e);
        EXPECT_EQ(s.kick_layer, 1);
        EXPECT_EQ(s.section_state, 2);
        ++checked;
    }
    // Guards against a loop that skipped its seeds and so checked nothing.
    EXPECT_EQ(checked, 20);
}

TEST(Sections, FullDrumsWithoutBassDropIntoReentryAndComeBack) {
    bool dropped = false, bass_added = false;
    // Both outcomes are valid for one seed, so the sweep runs until each has been seen at least
    // once.
    for (uint32_t seed = 1; seed < 2000 && !(dropped && bass_added); ++seed) {
        auto e = song_engine(seed);
        SectionState& s = e->section;
        s.section_state = 2;
        s.kick_layer = s.snare_layer = s.hat_layer = 1;
        s.clap_layer = s.bass_layer = s.lead_layer = s.melody_layer = s.arp_layer = 0;
        s.chord_layer = 1;
        s.lead_sections = 0;
        s.melody_sections = 0;
        if (rng_step(e->rng_state) % 71u > 32u) continue;  // keep add_layer out of the way
        advance_section(*e);
        if (s.section_state == 20) {
            dropped = true;
            EXPECT_EQ(s.kick_layer, 0);
            EXPECT_EQ(s.snare_layer, 0);
            advance_section(*e);
            EXPECT_EQ(s.section_state, 3);
            // The flags are 0 or 1, so a sum of 4 means that bass, kick, snare and hat are all on.
            EXPECT_EQ(s.bass_layer + s.kick_layer + s.snare_layer + s.hat_layer, 4);
        } else {
            EXPECT_EQ(s.section_state, 3);
            if (s.bass_layer == 1) bass_added = true;
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(bass_added);
}

TEST(Sections, BreakStripsTheMelodyAndGoesToAReturnOrANewSong) {
    std::vector<int32_t> next_states;
    for (uint32_t seed = 1; seed < 300; ++seed) {
        auto e = song_engine(seed);
        SectionState& s = e->section;
        s.section_state = 4;
        s.melody_layer = 1;
        s.arp_heard = seed % 2;
        e->melody.melody_env_stage = 2;
        advance_section(*e);
        EXPECT_EQ(s.melody_layer, 0);
        EXPECT_EQ(e->melody.melody_env_stage, 4);
        EXPECT_EQ(s.sections_in_state, 1);
        next_states.push_back(s.section_state);
    }
    int counts[7] = {};
    for (int32_t st : next_states) {
        // Besides checking the state, this keeps the index below within the seven counters.
        ASSERT_TRUE(st == 0 || st == 5 || st == 6) << st;
        counts[st] += 1;
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[5], 0);
    EXPECT_GT(counts[6], 0);
}

TEST(Sections, AddLayerDrawsAtMostNineTimesAndClearsTheBar) {
    auto e = make_engine();
    SectionState& s = e->section;
    s.kick_layer = s.snare_layer = s.hat_layer = s.clap_layer = 1;
    s.melody_layer = s.chord_layer = s.arp_layer = s.lead_layer = 0;
    s.bass_layer = 0;
    // Every pitched choice is made impossible: melody and chord on, arp blocked by the lead.
    s.melody_layer = s.chord_layer = s.lead_layer = 1;
    s.layer_change_bar = 5;
    e->rng_state = 77u;
    uint32_t expect = 77u;
    add_layer(*e);
    // Drums (4) exceed pitched (3): only hat and clap could still be picked, both already on.
    for (int i = 0; i < 9; ++i) expect = rng_step(expect);
    EXPECT_EQ(e->rng_state, expect);
    // The bar is cleared even though no layer could be added.
    EXPECT_EQ(s.layer_change_bar, 0);
}

TEST(Sections, HoldReplaysTheSectionWithoutAdvancing) {
    auto e = song_engine(3);
    struct Turns : EngineObserver {
        void section_turned() override { ++count; }
        int count = 0;
    } turns;
    e->observer = &turns;
    e->hold = true;
    const SectionState before = e->section;
    const uint32_t state = e->rng_state;
    std::vector<uint8_t> out(kBufferBytes);
    // Long enough for several section ends at the song's tempo.
    for (int b = 0; b < 400; ++b) render_buffer(*e, out.data());
    EXPECT_EQ(e->section.section_state, before.section_state);
    EXPECT_EQ(e->section.sections_in_state, before.sections_in_state);
    EXPECT_EQ(e->rng_state, state);
    EXPECT_GE(turns.count, 2);
    // turns is declared after the engine and so destroyed before it; detaching it leaves no
    // dangling observer.
    e->observer = nullptr;
}

}  // namespace
}  // namespace tavix
