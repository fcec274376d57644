/*
 * Turns the message list into MIDI bytes in two passes over the bars. The first builds a map with
 * one segment per bar, tying a tick to the time a reader would compute there. The second places
 * messages through that map: channel messages go straight into their voice's track, while tempo,
 * signature and marker events are collected, sorted by tick and written as the first track. The
 * chunks are joined only at the end, since each one's length precedes its content. Messages must
 * come in time order, because a track cannot step back in time.
 */
#include "front/midi_file.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"

namespace tavix::midi {

namespace {

double micros(uint64_t sample) { return static_cast<double>(sample) * 1e6 / kSampleRate; }

// One bar of the tempo map: from `tick` and `time` (microseconds) on, `tempo` microseconds a
// quarter.
struct Segment {
    uint64_t sample;  // where the bar really starts
    int64_t tick;
    double time;
    int64_t tempo;
};

// Collects one track's events as delta-timed bytes. `last_` is the tick reached so far, so events
// are added in tick order and append_chunk comes last, once: it adds the end event to the same
// buffer.
class TrackBytes {
  public:
    void event(int64_t tick, std::initializer_list<uint8_t> bytes) {
        delta(tick);
        bytes_.insert(bytes_.end(), bytes);
    }
    void meta(int64_t tick, uint8_t type, const std::string& text) {
        delta(tick);
        bytes_.push_back(0xFF);
        bytes_.push_back(type);
        length(text.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    void append_chunk(std::vector<uint8_t>& file, int64_t end_tick) {
        meta(end_tick, 0x2F, std::string());
        // The array also holds a terminating zero, so just four bytes are copied.
        const char tag[] = "MTrk";
        file.insert(file.end(), tag, tag + 4);
        const uint32_t n = static_cast<uint32_t>(bytes_.size());
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(n >> shift));
        file.insert(file.end(), bytes_.begin(), bytes_.end());
    }

  private:
    void delta(int64_t tick) {
        // A tick behind `last_` is written with a delta of 0 and leaves `last_` alone: after tick
        // 100, an event at 90 lands on 100, and one at 110 still gets 10.
        const int64_t d = std::max<int64_t>(0, tick - last_);
        last_ = std::max(last_, tick);
        length(static_cast<uint64_t>(d));
    }
    // A variable-length quantity: seven bits a byte, the highest first.
    void length(uint64_t v) {
        // Ten groups of seven bits hold any 64-bit value. 7680 gives the groups 0 and 60, written
        // in reverse as 0xBC 0x00; the high bit marks that more bytes follow.
        uint8_t groups[10];
        int n = 0;
        do {
            groups[n++] = static_cast<uint8_t>(v & 0x7f);
            v >>= 7;
        } while (v != 0);
        while (n-- > 0) bytes_.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
    }
    std::vector<uint8_t> bytes_;
    int64_t last_ = 0;
};

// Walks the bars with two clocks: the real one from the samples, and `declared`, the time a reader
// reaches by adding up the written tempos. Each new tempo steers the second back to the first.
std::vector<Segment> tempo_map(const std::vector<Message>& messages) {
    std::vector<const Message*> bars;
    for (const Message& m : messages) {
        if (m.kind == Kind::bar) bars.push_back(&m);
    }
    std::vector<Segment> map;
    int64_t tick = 0;
    double declared = 0.0;
    int64_t tempo = 0;
    int32_t steps = 0;
    for (size_t k = 0; k < bars.size(); ++k) {
        const Message& b = *bars[k];
        // At least one step, so that `quarters` is never zero when it divides below.
        const int32_t n = std::max(1, b.value);
        const double quarters = n / 4.0;
        if (k == 0) declared = micros(b.sample);
        // Where the bar really ends: the next one's start, or its planned length for the last.
        const double real_end =
            k + 1 < bars.size()
                ? micros(bars[k + 1]->sample)
                : micros(b.sample) + n * static_cast<double>(b.step_samples) * 1e6 / kSampleRate;
        const bool keep = tempo > 0 && n == steps &&
                          std::abs(declared + quarters * tempo - real_end) <= kTempoSlackMicros;
        if (!keep) {
            // The mean over the bars ahead of the same length and step, so that bars a sample
            // longer and shorter by turns share one tempo.
            size_t last = k;
            // `last` ends at most kTempoBars past k. Only its start is used, as the end of the
            // span, so the mean covers bars k to last - 1.
            while (last + 1 < bars.size() && last < k + kTempoBars &&
                   bars[last + 1]->value == b.value &&
                   bars[last + 1]->step_samples == b.step_samples) {
                ++last;
            }
            const double span_end = last > k ? micros(bars[last]->sample) : real_end;
            const double span = last > k ? static_cast<double>(last - k) : 1.0;
            // Measured from `declared`, not from the bar's real start, so the drift so far is made
            // up. With `declared` at 1999400, a real end of 4000000 and a single bar of 4
            // quarters, the tempo is 2000600 / 4 = 500150.
            const double wanted = (span_end - declared) / (quarters * span);
            // The upper limit is what the tempo event's three bytes can hold; the lower one keeps
            // tick_of from dividing by zero.
            tempo = std::clamp<int64_t>(std::llround(wanted), 1, 0xFFFFFF);
        }
        steps = n;
        map.push_back({b.sample, tick, declared, tempo});
        tick += static_cast<int64_t>(n) * kStepTicks;
        // Advances by the rounded tempo, as a reader does, so rounding errors show up in the next
        // check instead of piling up unseen.
        declared += quarters * static_cast<double>(tempo);
    }
    // Without bars one default segment stands in, as tick_of needs a map that is not empty.
    if (map.empty()) map.push_back({0, 0, 0.0, 500000});
    return map;
}

// Takes the last segment starting at or before the time and counts on at its tempo: 250000
// microseconds into a segment of tempo 500000 is 3840 ticks. Times past the last bar go on at its
// tempo; times before the first are clamped to tick 0.
int64_t tick_of(const std::vector<Segment>& map, uint64_t sample) {
    const double t = micros(sample);
    auto after = std::upper_bound(map.begin(), map.end(), t,
                                  [](double v, const Segment& s) { return v < s.time; });
    const Segment& s = after == map.begin() ? map.front() : *(after - 1);
    const double ticks = (t - s.time) * kTicksPerQuarter / static_cast<double>(s.tempo);
    return std::max<int64_t>(0, s.tick + std::llround(ticks));
}

// A song's or section's start is a bar's: its marker goes on the bar's own tick.
int64_t bar_tick_of(const std::vector<Segment>& map, uint64_t sample) {
    // Looks up the exact sample, because a kept tempo may leave the bar's declared time up to 500
    // microseconds off, which is nearly 8 ticks at tempo 500000. A sample that starts no bar falls
    // back to tick_of.
    auto at = std::lower_bound(map.begin(), map.end(), sample,
                               [](const Segment& s, uint64_t v) { return s.sample < v; });
    return at != map.end() && at->sample == sample ? at->tick : tick_of(map, sample);
}

}  // namespace

// 16 steps give 4/4, 14 give 7/8 and 15 give 15/16.
void time_signature(int32_t steps, int32_t& numerator, int32_t& denominator_log2) {
    if (steps % 4 == 0) {
        numerator = steps / 4;
        denominator_log2 = 2;
    } else if (steps % 2 == 0) {
        numerator = steps / 2;
        denominator_log2 = 3;
    } else {
        numerator = steps;
        denominator_log2 = 4;
    }
}

std::vector<uint8_t> midi_file_bytes(const std::vector<Message>& messages,
                                     const std::vector<SongText>& songs, uint64_t end) {
    const std::vector<Segment> map = tempo_map(messages);
    TrackBytes voices[kTrackCount];
    for (int t = 0; t < kTrackCount; ++t) {
        const Track track = static_cast<Track>(t);
        voices[t].meta(0, 0x03, std::string(track_name(track)));
        if (t > static_cast<int>(Track::perc)) continue;
        // The drum tracks name the note of each variant.
        for (int32_t v = 1; v <= drum_variants(track); ++v) {
            const DrumNote d = drum_note(track, v);
            std::string text = std::string(track_name(track));
            if (drum_variants(track) > 1) text += " " + std::to_string(v);
            text += ": note " + std::to_string(d.note) + " (" + d.name + ")";
            voices[t].meta(0, 0x01, text);
        }
    }

    // The first track's events: tempo and time signature at the bars where they change, then
    // the markers and codes; sorted by tick, the order kept within a tick.
    struct Meta {
        int64_t tick;
        uint8_t type;
        std::string data;
    };
    std::vector<Meta> metas;
    int64_t tempo = 0;
    int32_t steps = 0;
    size_t k = 0;
    for (const Message& m : messages) {
        if (m.kind != Kind::bar) continue;
        // Relies on tempo_map making exactly one segment per bar message, in the same order.
        const Segment& s = map[k++];
        if (s.tempo != tempo) {
            tempo = s.tempo;
            // Highest byte first. The string below gets an explicit length because any of these
            // bytes may be zero.
            const char t[3] = {char(tempo >> 16), char(tempo >> 8), char(tempo)};
            metas.push_back({s.tick, 0x51, std::string(t, 3)});
        }
        if (m.value != steps) {
            steps = m.value;
            int32_t num = 0;
            int32_t den = 0;
            time_signature(steps, num, den);
            const char t[4] = {char(num), char(den), 24, 8};
            metas.push_back({s.tick, 0x58, std::string(t, 4)});
        }
    }
    // The same 500000 as the default segment, so that the file's tempo agrees with the ticks
    // computed from it.
    if (k == 0) metas.push_back({0, 0x51, std::string("\x07\xA1\x20", 3)});
    for (const Message& m : messages) {
        const int64_t tick = tick_of(map, m.sample);
        if (m.kind == Kind::song) {
            const int64_t bar = bar_tick_of(map, m.sample);
            metas.push_back({bar, 0x06, "song " + std::to_string(m.value)});
            for (const SongText& s : songs) {
                if (s.song == m.value && !s.code.empty()) {
                    metas.push_back({bar, 0x01, "song code " + s.code});
                }
            }
        } else if (m.kind == Kind::section) {
            metas.push_back(
                {bar_tick_of(map, m.sample), 0x06, "section " + std::to_string(m.value)});
        } else if (m.kind == Kind::channel && m.track < kTrackCount) {
            // Written at once, without sorting, so the order of `messages` is the order in the
            // track.
            TrackBytes& t = voices[m.track];
            if (m.size == 2) {
                t.event(tick, {m.data[0], m.data[1]});
            } else {
                t.event(tick, {m.data[0], m.data[1], m.data[2]});
            }
        }
    }
    // All the bars were collected before the markers, so the list is out of order here. Stability
    // puts a bar's tempo first, then its signature, then the markers and codes on that tick.
    std::stable_sort(metas.begin(), metas.end(),
                     [](const Meta& a, const Meta& b) { return a.tick < b.tick; });
    TrackBytes first;
    first.meta(0, 0x03, std::string("tavix"));
    for (const Meta& m : metas) first.meta(m.tick, m.type, m.data);

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    const int tracks = kTrackCount + 1;
    file.push_back(uint8_t(tracks >> 8));
    file.push_back(uint8_t(tracks));
    file.push_back(uint8_t(kTicksPerQuarter >> 8));
    file.push_back(uint8_t(kTicksPerQuarter));
    // Every track ends on this tick, unless its last event lies later: then the end event follows
    // that one with a delta of 0.
    const int64_t end_tick = tick_of(map, end);
    first.append_chunk(file, end_tick);
    for (TrackBytes& t : voices) t.append_chunk(file, end_tick);
    return file;
}

}  // namespace tavix::midi
