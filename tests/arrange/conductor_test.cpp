// The step conductor on small hand-made songs: which layers a transition stage mutes, what each
// clap mode plays in each bar, and which lead step and row each bar uses.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/engine.h"
#include "arrange/conductor.h"
#include "cli/events.h"

namespace tavix {
namespace {

constexpr int32_t kBar = 5;

std::unique_ptr<Engine> small_song(int32_t section_bars) {
    auto e = make_engine();
    e->meter.bar_steps = kBar;
    e->meter.pattern_steps = 2 * kBar;
    e->meter.step_accents[0] = 1;
    e->section.section_bars = section_bars;
    e->plans.perc_fill_length = 3;
    return e;
}

// Places the song at a step as the step clock would: the patterns restart every second bar.
void place(Engine& e, int32_t bar, int32_t step) {
    e.render.section_bar = bar;
    e.render.bar_step = step;
    e.render.pattern_pos = (bar % 2) * kBar + step;
}

std::vector<VoiceEvent> conduct(Engine& e, int32_t accent) {
    cli::EventRecorder rec(64);
    e.observer = &rec;
    trigger_step(e, accent);
    e.observer = nullptr;
    std::vector<VoiceEvent> out;
    for (const auto& r : rec.events) out.push_back(r.event);
    return out;
}

TEST(Conductor, TransitionStagesCrossFourPitchedAndFiveDrumGroups) {
    enum : unsigned { K = 1, S = 2, H = 4, C = 8, B = 16, L = 32, M = 64, A = 128 };
    const unsigned pitched[4] = {0, B, B | M, B | L | M | A};
    const unsigned drums[5] = {0, K | S | H | C, K | S, K, H};
    for (int p = 0; p < 4; ++p) {
        for (int d = 0; d < 5; ++d) {
            const int32_t stage = 5 * p + d;
            const unsigned muted = pitched[p] | drums[d];
            for (int32_t bar : {0, 1, 2, 3}) {
                auto e = small_song(4);
                SectionState& w = e->section;
                w.kick_layer = w.snare_layer = w.hat_layer = w.clap_layer = 1;
                w.bass_layer = w.lead_layer = w.melody_layer = w.arp_layer = w.chord_layer = 1;
                w.transition_kind = stage;
                w.transition_bars = 2;
                e->bass.bass_env_stage = e->lead.lead_env_stage = 1;
                e->melody.melody_env_stage = e->arp.arp_env_stage = 2;
                place(*e, bar, 1);
                conduct(*e, 0);
                const bool in_window = bar >= 2;
                const unsigned m = in_window ? muted : 0;
                const ConductorState& h = e->conductor;
                SCOPED_TRACE(testing::Message() << "stage " << stage << " bar " << bar);
                EXPECT_EQ(h.transition_stage, in_window ? stage : 0);
                EXPECT_EQ(h.kick_on, (m & K) ? 0 : 1);
                EXPECT_EQ(h.snare_on, (m & S) ? 0 : 1);
                EXPECT_EQ(h.hat_on, (m & H) ? 0 : 1);
                EXPECT_EQ(h.clap_on, (m & C) ? 0 : 1);
                EXPECT_EQ(h.bass_on, (m & B) ? 0 : 1);
                EXPECT_EQ(h.lead_on, (m & L) ? 0 : 1);
                EXPECT_EQ(h.melody_on, (m & M) ? 0 : 1);
                EXPECT_EQ(h.arp_on, (m & A) ? 0 : 1);
                EXPECT_EQ(h.chord_on, 1);  // never muted
                EXPECT_EQ(e->bass.bass_env_stage, (m & B) ? 3 : 1);
                EXPECT_EQ(e->lead.lead_env_stage, (m & L) ? 4 : 1);
                EXPECT_EQ(e->melody.melody_env_stage, (m & M) ? 4 : 2);
                EXPECT_EQ(e->arp.arp_env_stage, (m & A) ? 3 : 2);
            }
        }
    }
}

TEST(Conductor, EachClapModePlaysItsBars) {
    for (int32_t bars : {4, 5, 8}) {
        for (int32_t mode = 0; mode <= 13; ++mode) {
            for (int32_t bar = 0; bar < bars; ++bar) {
                auto e = small_song(bars);
                e->section.clap_layer = 1;
                e->plans.clap_mode = mode;
                // The first bar of the cycle plays 1, the second 2; the louder variants are +2.
                for (int i = 0; i < 2 * kBar; ++i) e->plans.clap_steps[i] = i < kBar ? 1 : 2;
                const int32_t s = 3;
                place(*e, bar, s);
                const int32_t pos = e->render.pattern_pos;
                const int32_t q = bar % 4, h = (bar / 2) % 2;
                const bool last = bar == bars - 1;
                const int32_t* v = e->plans.clap_steps;
                int32_t want = 0;
                if (mode == 0) want = v[last && bars % 2 != 0 ? kBar + s : pos];
                if (mode >= 1 && mode <= 4 && (q == mode - 1 || (mode == 4 && last))) want = v[s];
                if ((mode == 5 || mode == 6) && h == mode - 5) want = v[pos];
                if (mode >= 7 && mode <= 10) want = q == mode - 7 ? v[s] : v[s] + 2;
                if (mode == 11 || mode == 12) want = h == mode - 11 ? v[pos] : v[pos] + 2;
                const auto events = conduct(*e, 0);
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << " bar " << bar << " of " << bars);
                if (want == 0) {
                    EXPECT_TRUE(events.empty());
                } else {
                    ASSERT_EQ(events.size(), 1u);
                    EXPECT_EQ(events[0].kind, VoiceEventKind::clap);
                    EXPECT_EQ(events[0].value, want);
                }
            }
        }
    }
}

TEST(Conductor, LeadStepAndRowInPhrasedAndPlainSections) {
    for (int32_t phrased : {0, 1}) {
        for (int32_t bars : {4, 5}) {
            for (int32_t bar = 0; bar < bars; ++bar) {
                for (int32_t s : {0, 2, 4}) {
                    auto e = small_song(bars);
                    e->section.lead_layer = 1;
                    e->patterns.lead_phrased = phrased;
                    for (int b = 0; b <= bars; ++b) e->patterns.lead_bar_rows[b] = (b + 1) % 3;
                    place(*e, bar, s);
                    const int32_t pos = e->render.pattern_pos;
                    const bool last = bar == bars - 1;
                    // What the bar should play: a plain lead follows the pattern (none in the
                    // last bar of an odd section); a phrased one runs a bar ahead.
                    int32_t j = -1, row = 0;
                    if (phrased == 0) {
                        if (!(last && bars % 2 != 0)) j = pos;
                        row = e->patterns.lead_bar_rows[bar];
                    } else {
                        if (last) {
                            j = s;
                        } else if (bar == bars - 2) {
                            j = bars % 2 == 0 ? kBar + s : -1;
                        } else {
                            j = (kBar + pos) % (2 * kBar);
                        }
                        row = last ? e->patterns.lead_bar_rows[0] : e->patterns.lead_bar_rows[bar + 1];
                    }
                    // Every other step of every row releases: only the right one starts a note.
                    for (auto& r : e->patterns.lead_steps) {
                        for (int32_t& code : r) code = 3;
                    }
                    if (j >= 0) e->patterns.lead_steps[row][j] = 1;
                    e->lead.lead_env_stage = 2;
                    const auto events = conduct(*e, 0);
                    SCOPED_TRACE(testing::Message() << "phrased " << phrased << " bars " << bars
                                                    << " bar " << bar << " step " << s);
                    EXPECT_EQ(e->conductor.lead_row, row);
                    if (j >= 0) {
                        ASSERT_EQ(events.size(), 1u);
                        EXPECT_EQ(events[0].kind, VoiceEventKind::lead_on);
                        EXPECT_EQ(e->lead.lead_env_stage, 1);
                    } else {
                        // No step: a sounding lead is released, outside the trace.
                        EXPECT_TRUE(events.empty());
                        EXPECT_EQ(e->lead.lead_env_stage, 4);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavix
