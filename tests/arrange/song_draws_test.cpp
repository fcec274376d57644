// The draws of a whole start, operation by operation: every step of the random source between two
// checkpoints is counted by walking a copy of the generator. Operations whose draws their rules
// fix are checked against them; the others' draws (meter, sound designs) are recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arrange/song.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "support/engines.h"
#include "support/rng.h"

namespace tavix {
namespace {

struct StartCase {
    uint32_t state;
    uint32_t time;
    test::ControlSets sets;
    // "name draws" of every operation whose draws follow from what it drew, in order.
    const char* recorded;
};

// The draws of an operation that its rules fix, from the panel values alone; -1 for one whose
// draws follow from its own draws (the meter's groups, the designs' partials and gate loops).
int fixed_draws(const std::string& name, const Engine& e, const Controls& ctl) {
    if (name == "advance_section.draw" || name == "reroll_tempo" || name == "choose_section_bars" ||
        name == "design_kick" || name == "design_tom" || name == "design_perc" ||
        name == "design_reverb" || name == "design_lead_delay" || name == "design_chord_delay" ||
        name == "design_lead_echo" || name == "design_arp_echo" || name == "design_chord_echo") {
        return 1;
    }
    if (name == "new_song.skip3") return 3;
    if (name == "choose_tonic") return ctl.tonic_choice > 11 ? 1 : 0;
    if (name == "choose_temperament") return ctl.temperament_choice > 8 ? 1 : 0;
    if (name == "choose_scale") return ctl.scale_choice < 5 ? 1 : 0;
    if (name.rfind("make_chord_row", 0) == 0) return 2;
    if (name == "generate_patterns") return 10;
    // The first section draws nothing; only a wanted arp varies its window.
    if (name == "advance_section" && e.section.arp_layer == 0) return 0;
    if (name == "start_stop") return 0;  // the first step cannot wrap an arp window
    return -1;
}

TEST(SongDraws, EveryOperationOfAStartDrawsWhatItsRulesSay) {
    using C = ControlId;
    const StartCase cases[] = {
        {kRngLoadState,
         0,
         {},
         "draw_meter 2, design_snare 4626, design_hat 4113, design_clap 4606, "
         "design_bass 197, design_lead 4, design_melody 55, design_arp 42, design_chord 48, "
         "advance_section 1"},
        {1u,
         2u,
         {},
         "draw_meter 6, design_snare 4595, design_hat 4105, design_clap 4612, "
         "design_bass 7, design_lead 154, design_melody 106, design_arp 42, design_chord 120"},
        // irregular bars
        {123456789u,
         1700000000u,
         {{C::count, 100}},
         "draw_meter 7, design_snare 4576, design_hat 4111, design_clap 4878, "
         "design_bass 7, design_lead 154, design_melody 55, design_arp 79, design_chord 194"},
        // fixed key
        {2024u,
         7u,
         {{C::tonic_choice, 3}, {C::scale_choice, 7}},
         "draw_meter 6, design_snare 4633, design_hat 4094, design_clap 4616, "
         "design_bass 197, design_lead 4, design_melody 55, design_arp 42, design_chord 199"},
        // random temperament
        {99u,
         0u,
         {{C::temperament_choice, 9}, {C::scale_choice, 4}},
         "draw_meter 6, design_snare 4648, design_hat 4102, design_clap 4605, "
         "design_bass 7, design_lead 154, design_melody 55, design_arp 79, design_chord 46"},
        {31337u,
         5u,
         {{C::vary, 100}, {C::swing, 80}, {C::bpm, 999}},
         "draw_meter 2, design_snare 4640, design_hat 4076, design_clap 4605, "
         "design_bass 7, design_lead 4, design_melody 4, design_arp 5, design_chord 124, "
         "advance_section 1"},
        // steps longer than the lines
        {4000000000u,
         1u,
         {{C::bpm, 10}, {C::count, 60}},
         "draw_meter 2, design_snare 3130, design_hat 4075, design_clap 4914, "
         "design_bass 197, design_lead 79, design_melody 106, design_arp 42, design_chord 199"},
        {77u,
         3u,
         {{C::vary, 40}, {C::count, 30}, {C::tonic_choice, 11}},
         "draw_meter 2, design_snare 4642, design_hat 4094, design_clap 4607, "
         "design_bass 7, design_lead 162, design_melody 106, design_arp 5, design_chord 206, "
         "advance_section 1"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state);
        auto engine = test::song_engine(c.state, c.sets);
        Engine& e = *engine;
        const Controls ctl = e.controls;
        e.trace.enabled = true;
        start_stop(e, c.time);
        const Trace& t = e.trace;
        ASSERT_EQ(t.dropped, 0u);
        ASSERT_GT(t.count, 30u);

        // The start checkpoint holds the state with the time added.
        ASSERT_STREQ(t.entries[0].name, "start");
        ASSERT_EQ(t.entries[0].state, c.state + c.time);
        std::string recorded;
        for (size_t i = 1; i < t.count; ++i) {
            const std::string name = t.entries[i].name;
            const uint32_t before = t.entries[i - 1].state;
            const uint32_t after = t.entries[i].state;
            SCOPED_TRACE(name);
            if (name == "new_song.parity") {
                // One draw, and an odd result is replaced by its complement.
                const uint32_t drawn = rng_step(before);
                EXPECT_EQ(after, (drawn & 1u) ? ~drawn : drawn);
                EXPECT_EQ(after & 1u, 0u);
                continue;  // the complement cannot be reached by stepping
            }
            const int counted = test::draws_between(before, after, 20000);
            ASSERT_GE(counted, 0);
            const int fixed = fixed_draws(name, e, ctl);
            if (fixed >= 0) {
                EXPECT_EQ(counted, fixed);
            } else {
                if (!recorded.empty()) recorded += ", ";
                recorded += name + " " + std::to_string(counted);
            }
        }
        EXPECT_STREQ(t.entries[t.count - 1].name, "start_stop");
        EXPECT_EQ(recorded, c.recorded);
    }
}

}  // namespace
}  // namespace tavix

namespace tavix {
namespace {

// Every aspect of a variation, with and without the transposition draw, for a random and for a
// fixed scale: the operations it runs (by their checkpoints, in order) and the draws of each.
TEST(SongDraws, EachVariationAspectRunsItsOperationsInOrder) {
    const std::vector<std::string> rows = {"make_chord_row.0", "make_chord_row.1",
                                           "make_chord_row.2", "make_chord_row.3"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    for (int32_t scale_choice : {2, 9}) {
        const std::string key = scale_choice < 5 ? "choose_scale" : "choose_tonic";
        const std::vector<std::string> rekey =
            scale_choice < 5
                ? std::vector<std::string>{"reroll_tempo", "choose_tonic", "choose_scale"}
                : std::vector<std::string>{"reroll_tempo", "choose_tonic"};
        const std::vector<std::vector<std::string>> aspects = {
            {"reroll_tempo"},
            join({"draw_meter"}, rows),
            {"choose_tonic"},
            {key},
            rows,
            {"design_snare", "design_hat", "design_kick", "design_tom", "design_perc",
             "design_clap"},
            {"design_bass", "design_lead", "design_melody", "design_arp", "design_chord",
             "design_lead_delay", "design_chord_delay"},
            {"design_reverb"},
            {"design_lead_echo", "design_arp_echo", "design_chord_echo"},
            {"reroll_tempo", "choose_tonic"},
            join(join({"reroll_tempo", "draw_meter", "choose_tonic"}, {}), rows),
            rekey,
            join(rekey, {"design_reverb"}),
        };
        auto engine = test::song_engine(
            kRngLoadState, {{ControlId::scale_choice, scale_choice}, {ControlId::count, 50}});
        Engine& e = *engine;
        start_stop(e, 0);
        const Controls ctl = e.controls;
        uint32_t candidate = 12345u;
        // The draws of the operations that follow from their own draws, over all variations.
        int64_t varying = 0;
        for (int32_t aspect = 0; aspect < 13; ++aspect) {
            for (bool transposes : {false, true}) {
                // A state whose variation takes this aspect and this branch.
                uint32_t start = 0, chosen = 0;
                for (;; candidate = rng_step(candidate) ^ 0x9e3779b9u) {
                    const uint32_t first = rng_step(candidate);
                    const bool t = (first & 127u) > 64u;
                    chosen = t ? rng_step(first) : first;
                    if (t == transposes && static_cast<int32_t>(chosen % 13u) == aspect) {
                        start = candidate;
                        break;
                    }
                }
                SCOPED_TRACE(testing::Message() << "aspect " << aspect << " transposes "
                                                << transposes << " scale " << scale_choice);
                e.patterns.arp_transpose = 99;
                e.section.lead_heard = e.section.arp_heard = e.section.chord_heard = 1;
                e.section.lead_sections = 5;
                e.spectral.pan_left_table[0] = e.spectral.pan_right_table[0] = 0.5f;
                e.rng_state = start;
                e.trace.count = 0;
                e.trace.enabled = true;
                vary_song(e);
                e.trace.enabled = false;
                const Trace& t = e.trace;
                std::vector<std::string> names;
                for (size_t i = 0; i < t.count; ++i) names.push_back(t.entries[i].name);
                ASSERT_FALSE(names.empty());
                EXPECT_EQ(names.back(), "vary_song");
                names.pop_back();
                EXPECT_EQ(names, aspects[static_cast<size_t>(aspect)]);
                uint32_t before = chosen;  // the variation's own draws come first
                for (size_t i = 0; i + 1 < t.count; ++i) {
                    const int counted = test::draws_between(before, t.entries[i].state, 20000);
                    const int fixed = fixed_draws(names[i], e, ctl);
                    ASSERT_GE(counted, 0) << names[i];
                    if (fixed >= 0) {
                        EXPECT_EQ(counted, fixed) << names[i];
                    } else {
                        varying += counted;
                    }
                    before = t.entries[i].state;
                }
                // Only the seven pattern generators draw after the last named operation.
                const bool chain = aspect == 1 || aspect == 10;
                EXPECT_EQ(test::draws_between(before, e.rng_state, 100), chain ? 7 : 0);
                const int32_t transpose =
                    static_cast<int32_t>(chosen % 6u + (chosen & 3u) + chosen % 7u) - 7;
                // The arp's redesign starts it untransposed.
                EXPECT_EQ(e.patterns.arp_transpose, aspect == 6 ? 0 : transposes ? transpose : 99);
                EXPECT_EQ(e.section.lead_sections, chain ? 0 : 5);
                EXPECT_EQ(e.section.lead_heard + e.section.arp_heard + e.section.chord_heard,
                          aspect == 6 ? 0 : 3);
                EXPECT_EQ(e.spectral.pan_left_table[0], 1.0f);
                EXPECT_EQ(e.spectral.pan_right_table[0], 0.0f);
            }
        }
        EXPECT_EQ(varying, 27384) << "scale " << scale_choice;
    }
}

}  // namespace
}  // namespace tavix
