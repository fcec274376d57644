#include "front/midi_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/transport.h"
#include "support/engines.h"

namespace tavix {
namespace {

using midi::Message;

struct Collect : midi::MessageQueue {
    void push(const Message& m) override { messages.push_back(m); }
    std::vector<Message> messages;
};

TEST(MidiPitch, NearestNoteAndBendGiveTheFrequencyBack) {
    const struct {
        double hz;
        int note, bend;
    } cases[] = {
        {440.0, 69, 8192},    {432.0, 69, 6891},                     // 31.8 cents flat
        {261.6256, 60, 8192}, {27.5, 21, 8192},  {453.0, 70, 6161},  // nearer to A#4 than to A4
    };
    for (const auto& c : cases) {
        midi::Pitch p;
        ASSERT_TRUE(midi::pitch_of(c.hz, p)) << c.hz;
        EXPECT_EQ(p.note, c.note) << c.hz;
        EXPECT_NEAR(p.bend, c.bend, 1) << c.hz;
    }
    // Within half a bend step (0.0122 cents) everywhere MIDI reaches.
    for (double hz = 8.2; hz < 12500.0; hz *= 1.0137) {
        midi::Pitch p;
        ASSERT_TRUE(midi::pitch_of(hz, p)) << hz;
        EXPECT_LT(std::abs(1200.0 * std::log2(midi::pitch_hz(p) / hz)), 0.0123) << hz;
    }
    for (const double hz : {0.0, -5.0, 20000.0, std::numeric_limits<double>::quiet_NaN()}) {
        midi::Pitch p;
        EXPECT_FALSE(midi::pitch_of(hz, p)) << hz;
    }
}

TEST(MidiDrums, EveryVariantHasANoteOfItsOwn) {
    std::vector<int> notes;
    for (int t = 0; t <= static_cast<int>(midi::Track::perc); ++t) {
        const auto drum = static_cast<midi::Track>(t);
        for (int32_t v = 1; v <= midi::drum_variants(drum); ++v) {
            const int n = midi::drum_note(drum, v).note;
            EXPECT_GE(n, 35);  // the General MIDI drum map
            EXPECT_LE(n, 81);
            for (const int other : notes) EXPECT_NE(n, other) << midi::track_name(drum) << v;
            notes.push_back(n);
        }
    }
}

// A minute of songs with unequal temperaments and swing: the messages come in time order, no
// channel's bend moves while a note sounds on it, every note ends, and a channel holds one note
// at a time (but the drums').
TEST(MidiMapper, BendsNeverMoveASoundingNote) {
    for (const uint32_t state : {kRngLoadState, 5u, 90210u}) {
        auto e = test::song_engine(
            state,
            {{ControlId::temperament_choice, 9}, {ControlId::swing, 60}, {ControlId::vary, 80}});
        Collect out;
        midi::MidiMapper mapper(out);
        e->observer = &mapper;
        start_stop(*e, 0);
        std::vector<uint8_t> buffer(kBufferBytes);
        for (int i = 0; i < 650; ++i) render_buffer(*e, buffer.data());
        e->observer = nullptr;
        mapper.all_off(e->render.samples_rendered);

        int sounding[16] = {};
        int notes = 0;
        int bends_moved = 0;
        uint64_t last = 0;
        for (const Message& m : out.messages) {
            ASSERT_GE(m.sample, last);
            last = m.sample;
            if (m.kind != midi::Kind::channel) continue;
            const int ch = m.data[0] & 0x0f;
            switch (m.data[0] & 0xf0) {
                case 0x90:
                    ++notes;
                    // The drums' channel holds a note of each drum.
                    if (ch != midi::kDrumChannel) {
                        EXPECT_EQ(sounding[ch], 0) << "channel " << ch << " at " << m.sample;
                    }
                    ++sounding[ch];
                    break;
                case 0x80:
                    --sounding[ch];
                    break;
                case 0xE0:
                    EXPECT_EQ(sounding[ch], 0) << "bend on channel " << ch << " at " << m.sample;
                    ++bends_moved;
                    break;
                default:
                    break;
            }
        }
        for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(sounding[ch], 0) << ch;
        EXPECT_GT(notes, 500) << state;
        EXPECT_GT(bends_moved, 20) << state;
    }
}

}  // namespace
}  // namespace tavix
