/*
 * Runs the delay effect by itself on a single impulse, where each output value is known exactly,
 * and then the arp and chord voices inside the full render loop, where only finite state and
 * audible output are required. The second test changes modes and notes between buffers by writing
 * engine fields directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "arrange/conductor.h"
#include "arrange/play.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "synth/arp.h"
#include "synth/chord.h"
#include "synth/modulated_delay.h"

namespace tavix {
namespace {

TEST(ModulatedDelay, StaticDelayRepeatsTheInputAfterTheBaseDelay) {
    // 65536 entries cover every value of the 16-bit write position.
    std::vector<float> left(65536, 0.0f), right(65536, 0.0f), sine(513, 0.0f);
    float lfo = 0.0f;
    const ModulatedDelay d{left.data(), right.data(), &lfo, 0.5f, 0.0f, 40, 0.5f, 0};
    std::vector<float> out;
    for (uint16_t w = 1; w < 130; ++w)
        out.push_back(modulated_delay(sine.data(), w, d, w == 1 ? 1.0f : 0.0f).left);
    // The impulse written at position 1 returns 40 samples later, then again at half level.
    for (size_t i = 0; i < out.size(); ++i) {
        // Position w is stored at out[w - 1], so the echoes fall on 40, 80 and 120. Halving is
        // exact in floating point, which allows EXPECT_EQ.
        const float want = i == 40 ? 1.0f : (i == 80 ? 0.5f : (i == 120 ? 0.25f : 0.0f));
        EXPECT_EQ(out[i], want) << i;
    }
    // 129 calls, each moving the phase by 0.5.
    EXPECT_EQ(lfo, 64.5f);
}

// A composed song whose arp and chord are kept sounding while the render loop runs.
TEST(ArpChordRender, VoicesStayFiniteAndAudibleThroughTheRenderLoop) {
    for (uint32_t state : {1u, 4294965948u, 123456789u}) {
        auto e = make_engine();
        e->rng_state = state;
        start_stop(*e, 0);
        ChordVoice& c = e->chord;
        // Set after start_stop, so that nothing done at the start can replace these values.
        c.chord_delay_base = 600;
        c.chord_delay_depth = 0.3f;
        c.chord_delay_feedback = -0.5f;
        c.chord_delay_lfo_inc = 0.003f;
        c.chord_delay_spread = 128;
        c.chord_delay_on = 1;
        e->section.section_bars = 4;
        std::vector<uint8_t> out(kBufferBytes);
        int64_t nonzero = 0;
        for (int buffer = 0; buffer < 40; ++buffer) {
            // 40 buffers go through all 34 filter modes and all 16 chord modes, often changing
            // them while a note sounds.
            e->arp.arp_filter_mode = buffer % 34;
            e->chord.chord_mode = buffer % 16;
            e->patterns.arp_pos = buffer % 8;
            play_event_code(*e, PitchedVoice::arp, e->patterns.arp_steps[e->patterns.arp_pos]);
            if (buffer % 10 == 0) chord_note_on(*e);
            // Each chord is held for seven buffers and then has three to die away.
            if (buffer % 10 == 7) chord_release(*e);
            render_buffer(*e, out.data());
            // Two bytes form one 16-bit sample, counted when either is not zero.
            for (int i = 0; i < kBufferBytes; i += 2) nonzero += (out[i] | out[i + 1]) != 0;
            const ArpVoice& a = e->arp;
            // Filters feed their state back, so a NaN would persist; checking after each buffer
            // names the first bad one.
            ASSERT_TRUE(std::isfinite(a.arp_ladder.s1) && std::isfinite(a.arp_ladder.s4) &&
                        std::isfinite(a.arp_env) && std::isfinite(a.arp_phase))
                << "state " << state << " buffer " << buffer;
            ASSERT_TRUE(std::isfinite(c.chord_svf_band) && std::isfinite(c.chord_svf_low) &&
                        std::isfinite(c.chord_gate_level) && std::isfinite(c.chord_out_left))
                << "state " << state << " buffer " << buffer;
        }
        EXPECT_GT(nonzero, 40 * 4096) << "state " << state;
    }
}

}  // namespace
}  // namespace tavix
