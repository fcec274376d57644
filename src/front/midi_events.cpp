/*
 * Turns the conductor's voice events into MIDI messages stamped with sample positions and pushes
 * them to a queue. A voice event is mapped to a slot and an operation, which starts a note, ends
 * it or schedules its end. The slots hold what is sounding, so a note-off repeats the channel and
 * note of its note-on, and a per-channel record of bends decides which channel a new note takes.
 * Scheduled ends are flushed before anything later is sent, which keeps the queue in time order.
 * The step callback closes notes whose envelopes have already let go and adds the song, section
 * and bar markers.
 */
#include "front/midi_events.h"

#include <cmath>

#include "engine/engine.h"
#include "synth/render.h"

namespace tavix::midi {

namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControl = 0xB0;
constexpr uint8_t kProgram = 0xC0;
constexpr uint8_t kBend = 0xE0;
constexpr uint8_t kVelocity = 100;

// The resonator drums have no end but their decay: their notes last a tenth of a second,
// unless the next hit comes first.
constexpr int64_t kResonatorNote = 4410;

// Slots 0 to 5 are the drums, numbered as in Track, 6 to 9 bass, lead, melody and arp, and 10 to
// 12 the chord's notes. The casts between slot and Track rely on this order.
constexpr int kDrumSlots = 6;
constexpr int kBassSlot = 6;
constexpr int kChordSlot = 10;

// General MIDI programs (numbered from 0) for the pitched tracks.
struct PitchedTrack {
    Track track;
    uint8_t program;
    uint8_t channels[2];
};
// The chord has one row per note, found by counting its rows in order. Its first pair is 8 and 10
// because 9 is the drum channel.
constexpr PitchedTrack kPitched[] = {
    {Track::bass, 38, {0, 1}},    {Track::lead, 81, {2, 3}},   {Track::melody, 80, {4, 5}},
    {Track::arp, 98, {6, 7}},     {Track::chord, 89, {8, 10}}, {Track::chord, 89, {11, 12}},
    {Track::chord, 89, {13, 14}},
};

// True once the voice's envelope is releasing or off. Release counts as ended because a note-off
// marks the start of the release, not the end of the sound.
bool ended(const Engine& e, Track t) {
    switch (t) {
        case Track::bass:
            return e.bass.bass_env_stage == kAdrOff || e.bass.bass_env_stage == kAdrRelease;
        case Track::lead:
            return e.lead.lead_env_stage == kAdsrOff || e.lead.lead_env_stage == kAdsrRelease;
        case Track::melody:
            return e.melody.melody_env_stage == kAdsrOff ||
                   e.melody.melody_env_stage == kAdsrRelease;
        case Track::arp:
            return e.arp.arp_env_stage == kAdrOff || e.arp.arp_env_stage == kAdrRelease;
        case Track::chord:
            return e.chord.chord_env_stage == kAdsrOff || e.chord.chord_env_stage == kAdsrRelease;
        default:
            return false;
    }
}

// The slot a voice event acts on, and how many slots from it (the chord's three).
int event_slot(VoiceEventKind k, int& count) {
    count = 1;
    switch (k) {
        case VoiceEventKind::kick:
            return 0;
        case VoiceEventKind::snare:
            return 1;
        case VoiceEventKind::hat:
            return 2;
        case VoiceEventKind::clap:
            return 3;
        case VoiceEventKind::perc:
            return 5;
        case VoiceEventKind::bass_on:
        case VoiceEventKind::bass_release:
        case VoiceEventKind::bass_gate:
            return kBassSlot;
        case VoiceEventKind::lead_on:
        case VoiceEventKind::lead_glide:
        case VoiceEventKind::lead_release:
        case VoiceEventKind::lead_gate:
            return 7;
        case VoiceEventKind::melody_on:
        case VoiceEventKind::melody_glide:
        case VoiceEventKind::melody_release:
        case VoiceEventKind::melody_gate:
            return 8;
        case VoiceEventKind::arp_on:
        case VoiceEventKind::arp_glide:
        case VoiceEventKind::arp_release:
        case VoiceEventKind::arp_gate:
            return 9;
        default:
            // What is left is the chord's events, which act on its three slots together.
            count = 3;
            return kChordSlot;
    }
}

enum class Op { hit, on, release, gate };

Op event_op(VoiceEventKind k) {
    switch (k) {
        case VoiceEventKind::kick:
        case VoiceEventKind::snare:
        case VoiceEventKind::hat:
        case VoiceEventKind::clap:
        case VoiceEventKind::perc:
            return Op::hit;
        case VoiceEventKind::bass_release:
        case VoiceEventKind::lead_release:
        case VoiceEventKind::melody_release:
        case VoiceEventKind::arp_release:
        case VoiceEventKind::chord_release:
            return Op::release;
        case VoiceEventKind::bass_gate:
        case VoiceEventKind::lead_gate:
        case VoiceEventKind::melody_gate:
        case VoiceEventKind::arp_gate:
        case VoiceEventKind::chord_gate:
            return Op::gate;
        default:
            return Op::on;  // a note or a glide: a glide is heard as the next note, legato
    }
}

}  // namespace

const char* track_name(Track t) {
    // Indexed by the enum's value, so the names must stay in the order of Track.
    static const char* const kNames[kTrackCount] = {
        "kick", "snare", "hat", "clap", "tom", "perc", "bass", "lead", "melody", "arp", "chord"};
    return kNames[static_cast<int>(t)];
}

// These counts bound the index into the tables of drum_note, so a count and its table's length
// must change together.
int32_t drum_variants(Track drum) {
    switch (drum) {
        case Track::snare:
        case Track::hat:
        case Track::perc:
            return 3;
        case Track::clap:
            return 4;
        default:
            return 1;
    }
}

DrumNote drum_note(Track drum, int32_t variant) {
    // Snare 1 and 2 are full hits (the second with the fixed send), 3 the ghost; hat 1 short,
    // 2 long, 3 short and soft; clap 1 and 2 full (channels straight, swapped), 3 and 4 soft;
    // perc 1 left, 2 right, 3 centred.
    static const DrumNote kSnare[3] = {
        {38, 110, "Acoustic Snare"}, {40, 110, "Electric Snare"}, {37, 60, "Side Stick"}};
    static const DrumNote kHat[3] = {
        {42, 100, "Closed Hi-Hat"}, {46, 100, "Open Hi-Hat"}, {44, 70, "Pedal Hi-Hat"}};
    static const DrumNote kClap[4] = {
        {39, 110, "Hand Clap"}, {75, 110, "Claves"}, {54, 70, "Tambourine"}, {70, 70, "Maracas"}};
    static const DrumNote kPerc[3] = {
        {64, 100, "Low Conga"}, {63, 100, "Open Hi Conga"}, {62, 100, "Mute Hi Conga"}};
    const int32_t n = drum_variants(drum);
    // A variant outside 1..n falls back to the first, so the index stays inside the table.
    const int32_t i = (variant >= 1 && variant <= n ? variant : 1) - 1;
    switch (drum) {
        case Track::snare:
            return kSnare[i];
        case Track::hat:
            return kHat[i];
        case Track::clap:
            return kClap[i];
        case Track::perc:
            return kPerc[i];
        case Track::tom:
            return {45, 100, "Low Tom"};
        default:
            return {36, 120, "Bass Drum 1"};
    }
}

// Writes the drum channel to both entries when the track has no row for the slot.
void slot_channels(Track t, int slot, uint8_t out[2]) {
    for (const PitchedTrack& p : kPitched) {
        if (p.track != t) continue;
        // Skips one row of the track per slot: chord slot 2 passes {8, 10} and {11, 12} and takes
        // {13, 14}.
        if (slot-- > 0) continue;
        out[0] = p.channels[0];
        out[1] = p.channels[1];
        return;
    }
    out[0] = out[1] = kDrumChannel;
}

bool pitch_of(double hz, Pitch& out) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // `out` is left untouched on failure.
    if (!(hz > 0.0) || !std::isfinite(hz)) return false;
    const double key = 69.0 + 12.0 * std::log2(hz / 440.0);
    const double note = std::round(key);
    if (note < 0.0 || note > 127.0) return false;
    // The rounded note is at most half a semitone away, so the bend stays within 6144..10240: it
    // fits 14 bits and is never 0, which the mapper uses for "none sent". 450 Hz gives key 69.389,
    // so note 69 and bend 9786.
    const double bend = 8192.0 + (key - note) / kBendRangeSemitones * 8192.0;
    out.note = static_cast<uint8_t>(note);
    out.bend = static_cast<uint16_t>(std::lround(bend));
    return true;
}

// The inverse of pitch_of, exact but for the rounding of the bend.
double pitch_hz(const Pitch& p) {
    const double key = p.note + (p.bend - 8192.0) / 8192.0 * kBendRangeSemitones;
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

namespace {

// One message of `size` bytes (status, a, b) for track `t` at `sample`.
void push_message(MessageQueue& out, uint64_t sample, Track t, uint8_t status, uint8_t a,
                  uint8_t b, uint8_t size) {
    Message m;
    m.sample = sample;
    m.track = static_cast<uint8_t>(t);
    m.size = size;
    m.data[0] = status;
    m.data[1] = a;
    m.data[2] = b;
    out.push(m);
}

}  // namespace

void setup_messages(MessageQueue& out, uint64_t sample) {
    auto send = [&](Track t, uint8_t a, uint8_t b, uint8_t c, uint8_t size) {
        push_message(out, sample, t, a, b, c, size);
    };
    for (const PitchedTrack& p : kPitched) {
        for (const uint8_t ch : p.channels) {
            // A program change has one data byte, hence size 2; the third byte is only filler.
            send(p.track, static_cast<uint8_t>(kProgram | ch), p.program, 0, 2);
            const uint8_t cc = static_cast<uint8_t>(kControl | ch);
            // Controllers 101 and 100 select the parameter and must come before the data entry, 6
            // for semitones and 38 for cents.
            send(p.track, cc, 101, 0, 3);
            send(p.track, cc, 100, 0, 3);
            send(p.track, cc, 6, kBendRangeSemitones, 3);
            send(p.track, cc, 38, 0, 3);
            // Deselects the parameter, so that a later data entry cannot change the bend range.
            send(p.track, cc, 101, 127, 3);
            send(p.track, cc, 100, 127, 3);
        }
    }
}

Track MidiMapper::slot_track(int slot) {
    if (slot < kDrumSlots) return static_cast<Track>(slot);
    if (slot >= kChordSlot) return Track::chord;
    return static_cast<Track>(static_cast<int>(Track::bass) + slot - kBassSlot);
}

void MidiMapper::send(uint64_t sample, Track t, uint8_t status, uint8_t a, uint8_t b,
                      uint8_t size) {
    push_message(out_, sample, t, status, a, b, size);
}

// Does nothing on a silent slot, so a release after a gate has already ended the note sends no
// second note-off.
void MidiMapper::end_note(int slot, uint64_t sample) {
    Slot& s = slots_[slot];
    if (!s.on) return;
    send(sample, slot_track(slot), static_cast<uint8_t>(kNoteOff | s.channel), s.note, 0);
    s.on = false;
    // Drops a scheduled end as well; otherwise the next note in this slot would inherit it and be
    // cut short.
    s.off_at = UINT64_MAX;
}

// The old note ends first, even when the new frequency turns out to be no MIDI note; the slot is
// then silent.
void MidiMapper::start_note(int slot, uint64_t sample, double hz) {
    end_note(slot, sample);
    Pitch p;
    if (!pitch_of(hz, p)) return;
    Slot& s = slots_[slot];
    const Track t = slot_track(slot);
    uint8_t pair[2];
    slot_channels(t, slot >= kChordSlot ? slot - kChordSlot : 0, pair);
    // Changes channel only if the current one already holds another bend. With bends 8192, 9786,
    // 9786 a lead plays on channel 2, then 3, then stays on 3 without a new bend message.
    if (bends_[pair[s.pair]] != p.bend && bends_[pair[s.pair]] != 0) s.pair ^= 1;
    const uint8_t ch = pair[s.pair];
    // The bend goes out before the note-on, so the note starts at its pitch. It is split into
    // 7-bit halves, low first: 9786 is sent as 58 and 76.
    if (bends_[ch] != p.bend) {
        send(sample, t, static_cast<uint8_t>(kBend | ch), static_cast<uint8_t>(p.bend & 0x7f),
             static_cast<uint8_t>(p.bend >> 7));
        bends_[ch] = p.bend;
    }
    send(sample, t, static_cast<uint8_t>(kNoteOn | ch), p.note, kVelocity);
    s.on = true;
    s.channel = ch;
    s.note = p.note;
}

void MidiMapper::start_drum(int slot, uint64_t sample, int32_t variant, int64_t length) {
    end_note(slot, sample);
    const DrumNote d = drum_note(static_cast<Track>(slot), variant);
    Slot& s = slots_[slot];
    send(sample, static_cast<Track>(slot), kNoteOn | kDrumChannel, d.note, d.velocity);
    s.on = true;
    s.channel = kDrumChannel;
    s.note = d.note;
    // At least one sample long, so the note-off always falls after its note-on.
    s.off_at = sample + static_cast<uint64_t>(length > 1 ? length : 1);
}

void MidiMapper::flush(uint64_t sample) {
    // The due note-offs, earliest first.
    for (;;) {
        // Takes the earliest due slot on each pass and stamps the note-off with its own time, not
        // with `sample`. Each pass silences one slot, so the loop ends.
        int first = -1;
        for (int i = 0; i < kSlots; ++i) {
            const Slot& s = slots_[i];
            if (s.on && s.off_at <= sample && (first < 0 || s.off_at < slots_[first].off_at)) {
                first = i;
            }
        }
        if (first < 0) return;
        end_note(first, slots_[first].off_at);
    }
}

void MidiMapper::all_off(uint64_t sample) {
    // Ends already due keep their own times; only what still sounds after that is cut at `sample`.
    flush(sample);
    for (int i = 0; i < kSlots; ++i) end_note(i, sample);
}

void MidiMapper::voice_event(const Engine& e, const VoiceEvent& v) {
    // Must come first: an end due before this event has to enter the queue ahead of the event's
    // own messages.
    flush(v.sample);
    int count = 1;
    const int slot = event_slot(v.kind, count);
    switch (event_op(v.kind)) {
        case Op::hit: {
            // Kick and perc keep this length; the others take theirs from the engine's own end
            // counts.
            int64_t length = kResonatorNote;
            if (v.kind == VoiceEventKind::snare) length = e.snare.snare_end + 1;
            if (v.kind == VoiceEventKind::hat) {
                length = (v.value == 2 ? e.hat.hat_long_end : e.hat.hat_short_end) + 1;
            }
            if (v.kind == VoiceEventKind::clap) length = e.clap.clap_end + 1;
            start_drum(slot, v.sample, v.value, length);
            break;
        }
        case Op::on:
            for (int i = 0; i < count; ++i) start_note(slot + i, v.sample, v.freq[i]);
            break;
        case Op::release:
            for (int i = 0; i < count; ++i) end_note(slot + i, v.sample);
            break;
        case Op::gate: {
            // The voice releases once the step's sample count has passed the gate: the second
            // sample after the event's starts the step's count at 0.
            if (v.value + 1 >= current_step_length(e.render, e.clock)) break;
            // Only schedules the end: a gate of 100 at sample 5000 gives a note-off at 5102. A new
            // note or a release before then replaces it.
            for (int i = 0; i < count; ++i) {
                Slot& s = slots_[slot + i];
                if (s.on) s.off_at = v.sample + static_cast<uint64_t>(v.value) + 2;
            }
            break;
        }
    }
}

void MidiMapper::step_played(const Engine& e) {
    const uint64_t sample = e.render.samples_rendered;
    flush(sample);
    // Releases the conductor makes without an event of their own (a muted layer, a new song,
    // a lead leaving its phrase) show in the envelopes at the end of the step.
    for (int i = kBassSlot; i < kSlots; ++i) {
        // A note with a scheduled end is left to flush, which knows its exact sample. The chord's
        // three slots share one envelope and so end together.
        if (slots_[i].on && slots_[i].off_at == UINT64_MAX && ended(e, slot_track(i))) {
            end_note(i, sample);
        }
    }
    // Comes before the section marker, so that the section count restarts and a new song's first
    // section is number 1. It is checked on every step, not just at a bar's start.
    if (e.song_count != song_count_) {
        song_count_ = e.song_count;
        section_ = 0;
        Message m;
        m.sample = sample;
        m.kind = Kind::song;
        m.value = static_cast<int32_t>(e.song_count);
        out_.push(m);
    }
    // Section and bar markers are sent only on a bar's first step, in that order.
    if (e.render.bar_step != 0) return;
    if (e.render.section_bar == 0) {
        Message m;
        m.sample = sample;
        m.kind = Kind::section;
        m.value = ++section_;
        out_.push(m);
    }
    Message m;
    m.sample = sample;
    m.kind = Kind::bar;
    m.value = e.meter.bar_steps;
    m.step_samples = e.clock.step_samples_exact;
    out_.push(m);
}

}  // namespace tavix::midi
