// The step conductor on small hand-made songs: which layers a transition stage mutes, what each
// clap mode plays in each bar, and which lead step and row each bar uses.
#include "arrange/conductor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cli/events.h"
#include "engine/engine.h"
#include "engine/rng.h"

namespace tavix {
namespace {

// With five steps to a bar, the two-bar pattern cycle has ten, and in odd bars the pattern
// position is never the same as the step of the bar. The accent rows and the figure tables below
// are written out for this length, so a change here means working them out again.
constexpr int32_t kBar = 5;

// Builds a new engine for one case, owned by the caller, so nothing a previous step changed can
// leak into the next. The tests switch on just the layers they look at and count on the others
// staying silent.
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
    // All three positions have to agree, because the conductor is called directly and no clock
    // corrects them. Bar 3, step 2 gives 1 * 5 + 2 = 7.
    e.render.pattern_pos = (bar % 2) * kBar + step;
}

// Runs exactly one step and returns the voice events it caused, in order. The accent is passed on
// its own and is not read from step_accents here, so a test that fills that table must pass the
// matching entry.
std::vector<VoiceEvent> conduct(Engine& e, int32_t accent) {
    cli::EventRecorder rec(64);
    e.observer = &rec;
    trigger_step(e, accent);
    // The recorder lives on this stack frame while the engine outlives the call, so it has to be
    // detached before returning or the engine would keep a dangling pointer.
    e.observer = nullptr;
    std::vector<VoiceEvent> out;
    for (const auto& r : rec.events) out.push_back(r.event);
    return out;
}

// A stage number packs two independent choices: stage / 5 picks the pitched group and stage % 5
// the drum group. Stage 7 is pitched group 1 and drum group 2, so it mutes bass, kick and snare.
// All twenty stages are tried in each bar of a four-bar section.
TEST(Conductor, TransitionStagesCrossFourPitchedAndFiveDrumGroups) {
    // One bit per layer, so the layers muted by a stage are simply the OR of its two groups. The
    // chord has no bit because no stage mutes it.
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
                // The voices start in sounding stages, two different ones across the four, so the
                // checks below can tell a released voice from one that was left alone.
                e->bass.bass_env_stage = e->lead.lead_env_stage = 1;
                e->melody.melody_env_stage = e->arp.arp_env_stage = 2;
                // This is the only step the new engine runs, and it is not the first of the bar,
                // so the layer flags must come out right without an earlier step having set them
                // up.
                place(*e, bar, 1);
                conduct(*e, 0);
                // The window is the last transition_bars bars of the section: with 4 bars and a
                // window of 2 it covers bars 2 and 3. Before it, the reported stage is 0 and
                // nothing is muted, whatever transition_kind holds.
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
                // Muting also releases the voice, and the release stage differs by voice: 3 for
                // bass and arp, 4 for lead and melody. An unmuted voice must keep the stage it was
                // given above.
                EXPECT_EQ(e->bass.bass_env_stage, (m & B) ? 3 : 1);
                EXPECT_EQ(e->lead.lead_env_stage, (m & L) ? 4 : 1);
                EXPECT_EQ(e->melody.melody_env_stage, (m & M) ? 4 : 2);
                EXPECT_EQ(e->arp.arp_env_stage, (m & A) ? 3 : 2);
            }
        }
    }
}

// Works out the wanted variant from the rules of each mode and compares it with the one event
// recorded. The section lengths include an odd one, where the last bar has no partner in the
// two-bar cycle. Mode 13 matches no rule, so want stays 0 and the step must be silent.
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
                // q is the bar's place in a group of four and h says which pair of that group it
                // is in. Bar 6 has q = 2 and h = 1.
                const int32_t q = bar % 4, h = (bar / 2) % 2;
                const bool last = bar == bars - 1;
                const int32_t* v = e->plans.clap_steps;
                int32_t want = 0;
                // Mode 0 follows the pattern, except that the last bar of an odd section takes the
                // second half of the cycle. In bar 4 of 5 the position is 3, which holds 1, but
                // the step wanted is 5 + 3 = 8, which holds 2.
                if (mode == 0) want = v[last && bars % 2 != 0 ? kBar + s : pos];
                // Modes 1 to 4 play in one bar out of four and read the first bar of the pattern
                // even when that bar is odd. Mode 4 also plays the last bar, so in a section of 5
                // it is heard in bars 3 and 4.
                if (mode >= 1 && mode <= 4 && (q == mode - 1 || (mode == 4 && last))) want = v[s];
                if ((mode == 5 || mode == 6) && h == mode - 5) want = v[pos];
                // Modes 7 to 10 play in every bar: the chosen bar of four gets the plain variant
                // and the other three the louder one. With mode 8, bar 1 plays 1 and bars 0, 2 and
                // 3 play 3. Modes 11 and 12 do the same by pairs of bars, but follow the pattern
                // position.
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

// Each figure places a soft hit at a fixed distance from a back beat, and the kind selects the
// distance. A step that is itself a back beat plays its own hit instead, so a step yields at most
// one snare event.
TEST(Conductor, GhostFiguresKeepOffTheBackBeats) {
    // Classes of the bar and of the three entries the look-ahead reads past it.
    const int32_t accents[kBar + 3] = {1, 0, 2, 3, 0, 0, 3, 0};
    for (int figure = 0; figure < 4; ++figure) {
        for (int32_t kind = 1; kind <= (figure == 1 ? 12 : 6); ++kind) {
            for (int32_t s = 0; s < kBar; ++s) {
                auto e = small_song(4);
                e->section.snare_layer = 1;
                for (int i = 0; i < kBar + 3; ++i) e->meter.step_accents[i] = accents[i];
                DrumPlans& p = e->plans;
                p.snare_alt_bars[1] = 1;
                int32_t* bars[4] = {p.ghost_a_bars, p.ghost_b_bars, p.ghost_c_bars, p.ghost_d_bars};
                int32_t* kinds[4] = {&p.ghost_a_kind, &p.ghost_b_kind, &p.ghost_c_kind,
                                     &p.ghost_d_kind};
                bars[figure][1] = 1;
                *kinds[figure] = kind;
                place(*e, 1, s);
                // The step's own class is what conduct receives, while the neighbours are looked
                // up by the conductor in step_accents; both come from the same row.
                const int32_t a = accents[s];
                // The position of the kind, relative to a neighbour of class 3 (2 or 3 for d).
                const int32_t k = kind > 6 ? kind - 6 : kind;
                // Indexed by k, which runs from 1 to 6, so entry 0 is a filler. Positive offsets
                // look ahead and negative ones look back: kind 1 at step 0 reads entry 3, which is
                // of class 3, so a ghost is due there.
                const int32_t offset[7] = {0, 3, 2, 1, -1, -2, -3};
                const int32_t n = s + offset[k];
                // A look back before the start of the bar finds nothing, whereas a look ahead may
                // run past its end: step 4 with kind 2 reads entry 6 and gets a ghost. The largest
                // index is 4 + 3 = 7, the last entry of the row.
                const bool near = n >= 0 && (accents[n] == 3 || (figure == 3 && accents[n] == 2));
                std::vector<int32_t> want;
                // Kinds 7 to 12, tried for figure 1 alone, repeat the distances of 1 to 6 but play
                // variant 2 instead of 3. Figure 2 plays variant 2 for all its kinds.
                if (a != 2 && a != 3 && near) want.push_back(figure == 2 || kind > 6 ? 2 : 3);
                if (a == 2) want.push_back(1);
                if (a == 3) want.push_back(2);
                std::vector<int32_t> got;
                for (const VoiceEvent& v : conduct(*e, a)) {
                    ASSERT_EQ(v.kind, VoiceEventKind::snare);
                    got.push_back(v.value);
                }
                EXPECT_EQ(got, want) << "figure " << figure << " kind " << kind << " step " << s;
            }
        }
    }
    // Without an alternative bar, a full hit goes on with the designed send (variant 1).
    auto e = small_song(4);
    e->section.snare_layer = 1;
    e->meter.step_accents[3] = 3;
    place(*e, 2, 3);
    conduct(*e, 3);
    EXPECT_EQ(e->snare.snare_state, 1);
}

int count_of(const std::vector<VoiceEvent>& events, VoiceEventKind kind) {
    int n = 0;
    for (const VoiceEvent& v : events) n += v.kind == kind ? 1 : 0;
    return n;
}

// Checks the three sources of kicks separately: the figure of the bar, the kicks at its end and
// the kicks on accents. Only kick events are counted, so other voices cannot disturb the result.
TEST(Conductor, KickFiguresFillsAndAccents) {
    // Groups start at steps 0 and 2; the entry past the bar, read by the look-ahead, is 1.
    const int32_t accents[kBar + 3] = {1, 0, 1, 0, 0, 1, 0, 0};
    // The bar figures by f: the steps of odd bars and of even bars, as bit sets.
    const unsigned odd[9] = {1, 0, 3, 5, 9, 2, 4, 8, 1};
    // Bit s stands for step s, and the parity of the section bar picks the table. Figure 3 has
    // odd[3] = 5, steps 0 and 2, and even[3] = 9, steps 0 and 3.
    const unsigned even[9] = {1, 3, 5, 9, 4, 1, 1, 1, 1};
    for (int32_t f = 0; f <= 8; ++f) {
        for (int32_t bar : {1, 2}) {
            for (int32_t s = 0; s < kBar; ++s) {
                auto e = small_song(4);
                e->section.kick_layer = 1;
                for (int i = 0; i < kBar + 3; ++i) e->meter.step_accents[i] = accents[i];
                e->plans.kick_odd_pattern = e->plans.kick_even_pattern = f;
                place(*e, bar, s);
                const unsigned set = bar % 2 ? odd[f] : even[f];
                EXPECT_EQ(count_of(conduct(*e, accents[s]), VoiceEventKind::kick), (set >> s) & 1u)
                    << "figure " << f << " bar " << bar << " step " << s;
            }
        }
    }
    // End-of-bar kicks by kind, and accent kicks by kind, in an odd bar whose figure (1) is empty.
    for (int32_t kind = 0; kind <= 4; ++kind) {
        for (int32_t s = 0; s < kBar; ++s) {
            const int32_t last = kBar - 1;
            for (bool accent_rule : {false, true}) {
                auto e = small_song(4);
                e->section.kick_layer = 1;
                for (int i = 0; i < kBar + 3; ++i) e->meter.step_accents[i] = accents[i];
                // Bar 1 is odd and odd[1] is 0, so a kick counted here can only come from the fill
                // or the accent rule under test.
                e->plans.kick_odd_pattern = 1;
                if (accent_rule) {
                    e->plans.kick_accent_bars[1] = kind;
                } else {
                    e->plans.kick_fill_bars[1] = 1;
                    e->plans.kick_fill_kind = kind;
                }
                place(*e, 1, s);
                const int32_t a = accents[s];
                bool want;
                if (accent_rule) {
                    want =
                        s != 0 &&
                        ((kind == 1 && a == 1) || (kind == 2 && (a == 1 || s == last)) ||
                         (kind == 3 && (a == 1 || (accents[s + 1] == 1 && accents[s - 1] != 1))));
                } else {
                    // With five steps, kind 1 plays step 4, kind 2 step 3 and kind 3 both. Kinds 0
                    // and 4 play nothing under either rule.
                    want = (kind == 1 && s == last) || (kind == 2 && s == last - 1) ||
                           (kind == 3 && s >= last - 1);
                }
                EXPECT_EQ(count_of(conduct(*e, a), VoiceEventKind::kick), want ? 1 : 0)
                    << (accent_rule ? "accent" : "fill") << " kind " << kind << " step " << s;
            }
        }
    }
}

// Bar 2 is even, so only hat_even_figure counts. A bar that uses the template ignores the figure
// and plays on steps of class 4 alone, here step 3.
TEST(Conductor, HatFiguresAndTheTemplateBar) {
    const int32_t accents[kBar + 3] = {1, 0, 3, 4, 0, 3, 0, 0};
    for (int32_t f = 0; f <= 14; ++f) {
        for (int32_t s = 0; s < kBar; ++s) {
            for (int32_t templ : {0, 1}) {
                auto e = small_song(4);
                e->section.hat_layer = 1;
                for (int i = 0; i < kBar + 3; ++i) e->meter.step_accents[i] = accents[i];
                e->meter.bar_template = templ;
                e->plans.hat_even_figure = f;
                e->plans.hat_odd_figure = 0;
                place(*e, 2, s);
                const int32_t a = accents[s];
                const int32_t* acc = accents;
                // All fifteen entries are evaluated whichever figure is tested, so each index must
                // stay in the row: s + 3 reaches 7 at most, and s - 2 is guarded. Figure 4, one
                // step before a class 3, plays at steps 1 and 4; figures 0 and 14 are silent.
                const bool figure[15] = {false,
                                         a == 4,
                                         s == 0,
                                         s == 2,
                                         acc[s + 1] == 3,
                                         s == kBar - 1,
                                         acc[s + 2] == 3,
                                         s == kBar - 2,
                                         s > 1 && acc[s - 2] == 3,
                                         s == 3,
                                         s == kBar - 3,
                                         acc[s + 3] == 3,
                                         a == 4 || s == 0,
                                         a == 4 || s == 2,
                                         false};
                const bool want = templ ? a == 4 : figure[f];
                const auto events = conduct(*e, a);
                ASSERT_EQ(events.size(), want ? 1u : 0u) << "figure " << f << " step " << s;
                if (want) {
                    EXPECT_EQ(events[0].value, 2);
                }
            }
        }
    }
    // The step pattern plays its own variants 1..3 before any figure.
    for (int32_t v = 0; v <= 4; ++v) {
        auto e = small_song(4);
        e->section.hat_layer = 1;
        place(*e, 1, 1);
        // The step table is indexed by the pattern position, 6 for bar 1, step 1, and not by the
        // step of the bar. Values 0 and 4 lie outside the playable range and give no event.
        e->plans.hat_steps[e->render.pattern_pos] = v;
        const auto events = conduct(*e, 0);
        ASSERT_EQ(events.size(), v >= 1 && v <= 3 ? 1u : 0u) << v;
        if (!events.empty()) {
            EXPECT_EQ(events[0].value, v);
        }
    }
}

// The two candidate steps hold different codes, so reading the wrong one would not start a chord.
// The bar's mode is stored in chord_mode even when it is too low to strike.
TEST(Conductor, ChordStrikesOnlyInBarsAboveModeSixByTheStepOfTheBar) {
    for (int32_t mode = 0; mode <= 15; ++mode) {
        auto e = small_song(4);
        e->section.chord_layer = 1;
        e->patterns.chord_bar_modes[1] = mode;
        place(*e, 1, 2);
        e->patterns.chord_steps[2] = 1;         // the step of the bar: a note
        e->patterns.chord_steps[kBar + 2] = 3;  // the pattern step: a release, never read
        const auto events = conduct(*e, 0);
        EXPECT_EQ(e->chord.chord_mode, mode);
        ASSERT_EQ(events.size(), mode > 6 ? 1u : 0u) << mode;
        if (mode > 6) {
            EXPECT_EQ(events[0].kind, VoiceEventKind::chord_on);
        }
    }
}

// The window covers positions 2, 3 and 4, so position 3 just moves on while 4 wraps. Only a wrap
// in style 5 may take a draw, and exactly one; in the other cases the random state must not move.
TEST(Conductor, ArpWindowChangesOnlyOnAWrapOfStyleFive) {
    for (int32_t style : {4, 5}) {
        for (uint32_t seed = 1; seed < 200; ++seed) {
            for (int32_t pos : {3, 4}) {
                auto e = small_song(4);
                e->section.arp_layer = 1;
                PatternStore& p = e->patterns;
                p.arp_variation_style = style;
                p.arp_window_start = 2;
                p.arp_window_length = 3;
                p.arp_pos = pos;
                e->rng_state = seed;
                place(*e, 0, 1);
                conduct(*e, 0);
                const bool wrap = pos == 4;
                const bool draws = wrap && style == 5;
                ASSERT_EQ(e->rng_state, draws ? rng_step(seed) : seed);
                // The wrap goes back to the old start, 2, even when the same draw has just moved
                // the window.
                EXPECT_EQ(p.arp_pos, wrap ? 2 : pos + 1);
                int32_t start = 2, length = 3;
                const uint32_t r = rng_step(seed);
                // Remainders 7 and 8 change the window, and the one draw gives both its length and
                // its start. The length is 3 to 10 and the start 0 to 48 - length, so the window
                // ends within 48 positions. A draw of 97 gives 97 % 9 = 7, length 97 % 8 + 3 = 4
                // and start (97 % 810) / 18 = 5.
                if (draws && r % 9u > 6u) {
                    length = static_cast<int32_t>(r % (2u * kBar - 2u)) + 3;
                    start = static_cast<int32_t>((r % (18u * static_cast<uint32_t>(49 - length))) /
                                                 18u);
                }
                EXPECT_EQ(p.arp_window_length, length) << seed;
                EXPECT_EQ(p.arp_window_start, start) << seed;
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
                    // Neighbouring bars get different rows, so a row taken from the wrong bar is
                    // noticed. The entry after the last bar is filled too: with 4 bars it is 2
                    // while entry 0 is 1, which shows whether the last phrased bar really returns
                    // to the first row.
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
                        // In a section of 4, step 2 reads steps 7, 2, 7 and 2 in bars 0 to 3. In a
                        // section of 5, bar 3 has no step at all and bar 4 reads step 2.
                        if (last) {
                            j = s;
                        } else if (bar == bars - 2) {
                            j = bars % 2 == 0 ? kBar + s : -1;
                        } else {
                            j = (kBar + pos) % (2 * kBar);
                        }
                        row = last ? e->patterns.lead_bar_rows[0]
                                   : e->patterns.lead_bar_rows[bar + 1];
                    }
                    // Every other step of every row releases: only the right one starts a note.
                    for (auto& r : e->patterns.lead_steps) {
                        for (int32_t& code : r) code = 3;
                    }
                    if (j >= 0) e->patterns.lead_steps[row][j] = 1;
                    // Stage 2 is neither of the two outcomes checked below, 1 for a new note and 4
                    // for a release, so a lead the conductor did not touch fails both.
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
