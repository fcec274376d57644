// What the conductor plays, as MIDI messages timed to the sample: shared by the MIDI file and
// the live MIDI output.
//
// Every voice has a track. The drums play on channel 10 (index 9), each drum and variant its
// own General MIDI note. The bass, lead, melody and arp have two channels each and the chord's
// three notes two each: a note sounds at the nearest equal-tempered note, bent to its exact
// frequency, and when its bend differs from the one its channel holds it goes to the other
// channel of its pair, so that the release of the note before keeps its own pitch.
#pragma once
#include <cstdint>

#include "engine/observer.h"

namespace tavix::midi {

inline constexpr int kDrumChannel = 9;
// The bend range the files and the live output set on every pitched channel, in semitones:
// General MIDI's default, so a receiver that ignores the setting still plays in tune.
inline constexpr int kBendRangeSemitones = 2;

enum class Track : uint8_t { kick, snare, hat, clap, tom, perc, bass, lead, melody, arp, chord };
inline constexpr int kTrackCount = 11;
const char* track_name(Track t);

enum class Kind : uint8_t {
    channel,  // a channel message of `size` bytes in `data`
    bar,      // a bar starts: `value` steps, the step `step_samples` long without swing
    section,  // a section starts: `value` its number in the song, from 1
    song,     // a song starts: `value` the engine's song count
};

struct Message {
    uint64_t sample = 0;
    Kind kind = Kind::channel;
    uint8_t track = 0;
    uint8_t size = 0;
    uint8_t data[3] = {};
    int32_t value = 0;
    float step_samples = 0.0f;
};

// Where the messages go, in time order. It is called inside render_buffer: it must neither
// allocate nor block.
class MessageQueue {
  public:
    virtual ~MessageQueue() = default;
    virtual void push(const Message& m) = 0;
};

struct DrumNote {
    uint8_t note;
    uint8_t velocity;
    const char* name;  // the General MIDI name of the note
};

// The note of a drum's hit of `variant` (a drum without variants takes 1).
DrumNote drum_note(Track drum, int32_t variant);

// The variants a drum plays (1..count).
int32_t drum_variants(Track drum);

// The two channels of a pitched track's note slot (slot 0..2 for the chord, 0 otherwise).
void slot_channels(Track t, int slot, uint8_t out[2]);

// A frequency as the nearest note and a 14-bit bend (8192 none) at the bend range above;
// false when it is no note MIDI can hold (0..127).
struct Pitch {
    uint8_t note = 0;
    uint16_t bend = 8192;
};
bool pitch_of(double hz, Pitch& out);
double pitch_hz(const Pitch& p);

// What the receivers need before the first note: for each pitched channel its program and the
// bend range (registered parameter 0, then the null parameter).
void setup_messages(MessageQueue& out, uint64_t sample);

// Turns the engine's voice events into messages as the engine's observer (at the end of a
// chain). Note-offs that fall later than their event (a gate's end, a drum's end) wait in the
// mapper until a later event or `flush` passes their sample, so the queue stays in time order.
class MidiMapper : public EngineObserver {
  public:
    explicit MidiMapper(MessageQueue& out) : out_(out) {}

    void voice_event(const Engine& e, const VoiceEvent& v) override;
    void step_played(const Engine& e) override;

    // Sends the note-offs due before `sample`.
    void flush(uint64_t sample);
    // Ends every sounding note at `sample` (the music stops or the file ends).
    void all_off(uint64_t sample);

  private:
    struct Slot {
        bool on = false;
        uint8_t channel = 0;
        uint8_t note = 0;
        uint8_t pair = 0;  // which channel of the slot's pair the last note took
        uint64_t off_at = UINT64_MAX;
    };
    static constexpr int kSlots = 6 + 4 + 3;  // drums, four voices, the chord's three notes

    static Track slot_track(int slot);
    void send(uint64_t sample, Track t, uint8_t status, uint8_t a, uint8_t b, uint8_t size = 3);
    void end_note(int slot, uint64_t sample);
    void start_note(int slot, uint64_t sample, double hz);
    void start_drum(int slot, uint64_t sample, int32_t variant, int64_t length);

    MessageQueue& out_;
    Slot slots_[kSlots];
    uint16_t bends_[16] = {};  // 0: none sent yet
    uint32_t song_count_ = 0;
    int32_t section_ = 0;
};

}  // namespace tavix::midi
