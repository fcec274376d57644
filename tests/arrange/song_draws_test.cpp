// The draws of a whole start, operation by operation: every step of the random source between two
// checkpoints is counted by walking a copy of the generator, and compared with the number of draws
// each operation makes by its own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/transport.h"
#include "cli/song_input.h"
#include "rng_support.h"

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
            const uint32_t r1 = rng_step(before);
            int expected = -1;  // -1: counted only into the total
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
