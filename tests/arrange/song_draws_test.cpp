// The draws of a whole start, operation by operation: every step of the random source between two
// checkpoints is counted by walking a copy of the generator, and compared with the number of draws
// each operation makes by its own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arrange/song.h"
#include "cli/song_input.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "support/rng.h"

namespace tavix {
namespace {

struct StartCase {
    uint32_t state;
    uint32_t time;
    std::vector<std::pair<ControlId, int32_t>> sets;
};

// Per-partial draws of the shared partial recipes when the partials end below `bound`.
int partial_draws(uint32_t recipe, int bound) {
    switch (recipe) {
        case 2:
            return bound - 2;
        case 3:
        case 6:
            return bound - 10;
        case 4:
        case 5:
            return (bound - 10) / 2;
        default:
            return 0;
    }
}

// Draws of the meter: read back from the grouping it produced and from the values it drew.
int meter_draws(uint32_t before, const Meter& m, int32_t count) {
    uint32_t s = rng_step(before);
    int n = 1;
    if (s % 108u < static_cast<uint32_t>(count)) {
        s = rng_step(s);
        ++n;
    }
    s = rng_step(s);  // the template test
    ++n;
    if (m.bar_template) return n;
    int p = 0;
    for (int g = 0; p < m.bar_steps; ++g) {
        const int remaining = m.bar_steps - p;
        if (remaining < 4) break;
        ++n;
        if (remaining <= 5) break;
        p += m.group_lengths[g];
    }
    s = test::rng_ahead(before, n + 1);  // the secondary-mark draw
    ++n;
    const int c = m.group_count < 7 ? m.group_count : 7;
    if (c == 5) n += static_cast<int>(s & 3u) + 1;
    if (c == 6 || c == 7) n += static_cast<int>(s % 5u) + 1;
    bool marked = false;
    for (int i = 0; i < m.bar_steps; ++i)
        marked = marked || m.step_accents[i] == 2 || m.step_accents[i] == 3;
    return n + (marked ? 1 : 0);
}

// The draws of a named operation by its own rules, from the state before it; -1 where they
// depend on sound design arithmetic that only the operation itself can follow.
int operation_draws(const std::string& name, uint32_t before, const Engine& e, const Controls& ctl) {
    const uint32_t r1 = rng_step(before);
    int expected = -1;
    if (name == "advance_section.draw" || name == "reroll_tempo" ||
        name == "choose_section_bars" || name == "design_kick" || name == "design_tom" ||
        name == "design_perc" || name == "design_reverb" || name == "design_lead_delay" ||
        name == "design_chord_delay" || name == "design_lead_echo" ||
        name == "design_arp_echo" || name == "design_chord_echo") {
        expected = 1;
    } else if (name == "new_song.skip3") {
        expected = 3;
    } else if (name == "draw_meter") {
        expected = meter_draws(before, e.meter, ctl.count);
    } else if (name == "choose_tonic") {
        expected = ctl.tonic_choice > 11 ? 1 : 0;
    } else if (name == "choose_temperament") {
        expected = ctl.temperament_choice > 8 ? 1 : 0;
    } else if (name == "choose_scale") {
        expected = ctl.scale_choice < 5 ? 1 : 0;
    } else if (name.rfind("make_chord_row", 0) == 0) {
        expected = 2;
    } else if (name == "design_bass") {
        expected = 7 + (r1 % 6u == 5u ? 190 : 0);
    } else if (name == "design_lead") {
        expected = 4 + partial_draws((r1 % 13u) / 2u, 160);
    } else if (name == "design_melody") {
        expected = 4 + partial_draws(r1 % 6u, 112);
    } else if (name == "design_arp") {
        expected = 5 + partial_draws(rng_step(r1) % 6u, 84);
    } else if (name == "design_chord") {
        const int head = 4 + partial_draws(r1 % 6u, 160);
        // The gate pattern's first loop, walked on a copy of the generator.
        uint32_t s = test::rng_ahead(before, head);
        int passes = 0;
        for (int k = 0; k < 40; ++passes) {
            s = rng_step(s);
            k += static_cast<int>((s % 17u) % 5u) + 1;
        }
        int open = 0;
        for (int k = 1; k < 40; ++k) open += e.chord.chord_gate_pattern[k] > 0 ? 1 : 0;
        expected = head + passes + open;
    } else if (name == "generate_patterns") {
        expected = 10;
    } else if (name == "advance_section") {
        // The first section draws nothing; only a wanted arp varies its window.
        if (e.section.arp_layer == 0) expected = 0;
    } else if (name == "start_stop") {
        expected = 0;  // the first step cannot wrap an arp window
    }
    return expected;
}

TEST(SongDraws, EveryOperationOfAStartDrawsWhatItsRulesSay) {
    using C = ControlId;
    const StartCase cases[] = {
        {kRngLoadState, 0, {}},
        {1u, 2u, {}},
        {123456789u, 1700000000u, {{C::count, 100}}},                   // irregular bars
        {2024u, 7u, {{C::tonic_choice, 3}, {C::scale_choice, 7}}},      // fixed key
        {99u, 0u, {{C::temperament_choice, 9}, {C::scale_choice, 4}}},  // random temperament
        {31337u, 5u, {{C::vary, 100}, {C::swing, 80}, {C::bpm, 999}}},
        {4000000000u, 1u, {{C::bpm, 10}, {C::count, 60}}},  // steps longer than the lines
        {77u, 3u, {{C::vary, 40}, {C::count, 30}, {C::tonic_choice, 11}}},
    };
    for (const StartCase& c : cases) {
        cli::SongInput in;
        in.state = c.state;
        in.time = c.time;
        in.sets = c.sets;
        auto engine = cli::prepare_engine(in);
        Engine& e = *engine;
        const Controls ctl = e.controls;
        e.trace.enabled = true;
        start_stop(e, in.time);
        const Trace& t = e.trace;
        ASSERT_EQ(t.dropped, 0u);
        ASSERT_GT(t.count, 30u);

        // The start checkpoint holds the state with the time added.
        ASSERT_STREQ(t.entries[0].name, "start");
        ASSERT_EQ(t.entries[0].state, c.state + c.time);
        // The song after its parity step, through its patterns: its whole length in draws is
        // walked once and compared with the sum of the operations' own counts.
        uint32_t song_from = 0, song_to = 0;
        int song_expected = 0;
        bool in_song = false;
        for (size_t i = 1; i < t.count; ++i) {
            const std::string name = t.entries[i].name;
            const uint32_t before = t.entries[i - 1].state;
            const uint32_t after = t.entries[i].state;
            SCOPED_TRACE(name + " of state " + std::to_string(c.state));
            if (name == "new_song.parity") {
                // One draw, and an odd result is replaced by its complement.
                const uint32_t drawn = rng_step(before);
                EXPECT_EQ(after, (drawn & 1u) ? ~drawn : drawn);
                EXPECT_EQ(after & 1u, 0u);
                song_from = after;
                in_song = true;
                continue;  // the complement cannot be reached by stepping
            }
            const int counted = test::draws_between(before, after, 20000);
            ASSERT_GE(counted, 0);
            const int expected = operation_draws(name, before, e, ctl);
            if (expected >= 0) {
                EXPECT_EQ(counted, expected);
            }
            if (in_song) song_expected += expected >= 0 ? expected : counted;
            if (name == "generate_patterns") {
                song_to = after;
                in_song = false;
            }
        }
        EXPECT_STREQ(t.entries[t.count - 1].name, "start_stop");
        EXPECT_EQ(test::draws_between(song_from, song_to, 40000), song_expected);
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
            scale_choice < 5 ? std::vector<std::string>{"reroll_tempo", "choose_tonic", "choose_scale"}
                             : std::vector<std::string>{"reroll_tempo", "choose_tonic"};
        const std::vector<std::vector<std::string>> aspects = {
            {"reroll_tempo"},
            join({"draw_meter"}, rows),
            {"choose_tonic"},
            {key},
            rows,
            {"design_snare", "design_hat", "design_kick", "design_tom", "design_perc", "design_clap"},
            {"design_bass", "design_lead", "design_melody", "design_arp", "design_chord",
             "design_lead_delay", "design_chord_delay"},
            {"design_reverb"},
            {"design_lead_echo", "design_arp_echo", "design_chord_echo"},
            {"reroll_tempo", "choose_tonic"},
            join(join({"reroll_tempo", "draw_meter", "choose_tonic"}, {}), rows),
            rekey,
            join(rekey, {"design_reverb"}),
        };
        cli::SongInput in;
        in.sets = {{ControlId::scale_choice, scale_choice}, {ControlId::count, 50}};
        auto engine = cli::prepare_engine(in);
        Engine& e = *engine;
        start_stop(e, 0);
        const Controls ctl = e.controls;
        uint32_t candidate = 12345u;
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
                    const int expected = operation_draws(names[i], before, e, ctl);
                    ASSERT_GE(counted, 0) << names[i];
                    if (expected >= 0) {
                        EXPECT_EQ(counted, expected) << names[i];
                    }
                    before = t.entries[i].state;
                }
                // Only the seven pattern generators draw after the last named operation.
                const bool chain = aspect == 1 || aspect == 10;
                EXPECT_EQ(test::draws_between(before, e.rng_state, 100), chain ? 7 : 0);
                const int32_t transpose = static_cast<int32_t>(chosen % 6u + (chosen & 3u) +
                                                               chosen % 7u) - 7;
                // The arp's redesign starts it untransposed.
                EXPECT_EQ(e.patterns.arp_transpose, aspect == 6 ? 0 : transposes ? transpose : 99);
                EXPECT_EQ(e.section.lead_sections, chain ? 0 : 5);
                EXPECT_EQ(e.section.lead_heard + e.section.arp_heard + e.section.chord_heard,
                          aspect == 6 ? 0 : 3);
                EXPECT_EQ(e.spectral.pan_left_table[0], 1.0f);
                EXPECT_EQ(e.spectral.pan_right_table[0], 0.0f);
            }
        }
    }
}

}  // namespace
}  // namespace tavix
