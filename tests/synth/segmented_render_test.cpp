// The render loop runs each voice through a segment of samples at a time. It must give exactly
// what the plain sample-by-sample program gives: the same output bytes and the same state left
// in every delay line and reading position, for songs with very short and very long steps,
// swing's held samples (also thousands in a row), pauses, holds, stops and panel changes
// between buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "support/engines.h"

namespace tavix {
namespace {

struct Case {
    const char* name;
    uint32_t state;
    std::vector<std::pair<ControlId, int32_t>> sets;
    int buffers;
    // Called before buffer b on both engines.
    std::function<void(Engine&, int b)> between = [](Engine&, int) {};
};

void expect_same_lines(const Engine& a, const Engine& b, const char* name) {
    EXPECT_EQ(std::memcmp(&a.delays, &b.delays, sizeof a.delays), 0) << name;
    EXPECT_EQ(std::memcmp(a.reverb.reverb_tap_line, b.reverb.reverb_tap_line,
                          sizeof a.reverb.reverb_tap_line),
              0)
        << name;
    EXPECT_EQ(std::memcmp(a.reverb.reverb_left_lines, b.reverb.reverb_left_lines,
                          sizeof a.reverb.reverb_left_lines),
              0)
        << name;
    EXPECT_EQ(std::memcmp(a.reverb.reverb_right_lines, b.reverb.reverb_right_lines,
                          sizeof a.reverb.reverb_right_lines),
              0)
        << name;
    EXPECT_EQ(a.rng_state, b.rng_state) << name;
    EXPECT_EQ(a.render.samples_rendered, b.render.samples_rendered) << name;
    EXPECT_EQ(a.render.step_sample, b.render.step_sample) << name;
    EXPECT_EQ(a.render.delay_write_pos, b.render.delay_write_pos) << name;
    // The reading positions, which a voice keeps through its silence (the chord's next note
    // starts where they are) however its runs read ahead.
    EXPECT_EQ(a.bass.bass_phase, b.bass.bass_phase) << name;
    EXPECT_EQ(a.lead.lead_phase, b.lead.lead_phase) << name;
    EXPECT_EQ(a.melody.melody_phase, b.melody.melody_phase) << name;
    EXPECT_EQ(a.arp.arp_phase, b.arp.arp_phase) << name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.chord.chord_phase[i], b.chord.chord_phase[i]) << name;
}

TEST(SegmentedRender, EqualsTheSampleBySampleProgram) {
    const Case cases[] = {
        {"default", 4294965948u, {}, 300},
        {"fastest_swung_odd_meter",
         77u,
         {{ControlId::bpm, 999},
          {ControlId::swing, 100},
          {ControlId::count, 100},
          {ControlId::vary, 100}},
         500},
        {"slowest", 5u, {{ControlId::bpm, 10}}, 120},
        {"keys_and_panel_between_buffers",
         31337u,
         {{ControlId::bpm, 187}, {ControlId::swing, 40}},
         400,
         [](Engine& e, int b) {
             if (b == 60 || b == 140) toggle_pause(e);
             if (b == 200) toggle_hold(e);
             if (b == 250) set_control(e, ControlId::bpm, 999);
             if (b == 300) set_control(e, ControlId::drum_mix, 0);
             if (b == 330) start_stop(e, 0);  // stop: the voices release and ring out
             if (b == 370) start_stop(e, 5);  // and a new start
         }},
        {"swept_delays_a_few_samples_long",
         77u,
         {{ControlId::bpm, 999}, {ControlId::count, 100}, {ControlId::vary, 100}},
         200,
         [](Engine& e, int b) {
             // Taps that sweep between one and a few samples back: some groups of four read
             // slots written in the same group and must run one sample at a time.
             if (b % 50 != 0) return;
             e.lead.lead_delay_on = e.chord.chord_delay_on = 1;
             e.lead.lead_delay_base = 5;
             e.lead.lead_delay_depth = 0.5f;
             e.lead.lead_delay_feedback = 0.7f;
             e.lead.lead_delay_lfo_inc = 0.9f;
             e.chord.chord_delay_base = 3;
             e.chord.chord_delay_depth = 1.0f;
             e.chord.chord_delay_feedback = 0.6f;
             e.chord.chord_delay_lfo_inc = 0.7f;
             e.chord.chord_delay_spread = b % 100 == 0 ? 0 : 128;
         }},
        {"long_holds_at_step_ends",
         1825900872u,
         {{ControlId::bpm, 935}, {ControlId::count, 93}, {ControlId::vary, 72}},
         160,
         [](Engine& e, int b) {
             // A step fraction just under 1 carries over at almost every check at a step's
             // end: thousands of held samples in a row, and at the second value held runs
             // longer than a segment and than a buffer.
             e.clock.step_fraction = b < 80 ? 0.9997f : 0.99999f;
         }},
        {"clipping_then_not_a_number",
         4294965948u,
         {{ControlId::volume, 100}},
         40,
         [](Engine& e, int b) {
             // A mix far past full scale, then a NaN that reaches the output: both are written
             // as the output conversion decides, whichever path wrote them.
             if (b == 10) e.reverb.reverb_out_gain = 1e6f;
             if (b == 25) e.reverb.reverb_tank_state[0] = std::nanf("");
         }},
    };
    for (const Case& c : cases) {
        auto segmented = test::song_engine(c.state, c.sets);
        auto plain = test::song_engine(c.state, c.sets);
        start_stop(*segmented, 0);
        start_stop(*plain, 0);
        std::vector<uint8_t> a(kBufferBytes), b(kBufferBytes);
        int first_difference = -1;
        for (int k = 0; k < c.buffers && first_difference < 0; ++k) {
            c.between(*segmented, k);
            c.between(*plain, k);
            segmented->toggle_cooldown = plain->toggle_cooldown = 0;
            render_buffer(*segmented, a.data());
            render_buffer_sample_by_sample(*plain, b.data());
            if (a != b) first_difference = k;
        }
        EXPECT_EQ(first_difference, -1) << c.name;
        expect_same_lines(*segmented, *plain, c.name);
    }
}

TEST(SegmentedRender, PartialRunsSplitAnywhere) {
    // Runs of any length, cut at arbitrary samples (inside steps and across step events),
    // continue exactly where the previous one stopped.
    const test::ControlSets sets = {{ControlId::bpm, 613}, {ControlId::swing, 77}};
    auto segmented = test::song_engine(2024u, sets);
    auto plain = test::song_engine(2024u, sets);
    start_stop(*segmented, 0);
    start_stop(*plain, 0);
    const int lengths[] = {1, 2, 3, 255, 256, 257, 1000, 4096, 17, 5000};
    std::vector<uint8_t> a(4 * 5000), b(4 * 5000);
    for (int round = 0; round < 40; ++round) {
        for (int n : lengths) {
            render_frames(*segmented, a.data(), n);
            render_frames_sample_by_sample(*plain, b.data(), n);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), static_cast<size_t>(4 * n)), 0)
                << "round " << round << " run of " << n;
        }
    }
    expect_same_lines(*segmented, *plain, "partial runs");
}

}  // namespace
}  // namespace tavix
