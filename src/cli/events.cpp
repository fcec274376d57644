/*
 * Records an engine's voice events and turns them into JSON arrays or aligned text lines. The
 * recorder, attached as the engine's observer, collects into reserved room while buffers render;
 * play_and_trace passes that room to a sink after a buffer and empties it. print_events drives
 * this with a sink that prints, putting a song's line ahead of the events tagged with its number.
 * value_count and freq_count decide for both output forms which fields of an event are shown.
 */
#include "cli/events.h"

#include <cmath>
#include <cstdio>

#include "arrange/play.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "front/song_line.h"

namespace tavix::cli {

namespace {

// A hit's value is its variant and a gate's is its length. A kind not listed here falls to the
// default, and its value then shows in neither the JSON nor the text.
int value_count(VoiceEventKind k) {
    switch (k) {
        case VoiceEventKind::snare:
        case VoiceEventKind::hat:
        case VoiceEventKind::clap:
        case VoiceEventKind::perc:
        case VoiceEventKind::bass_gate:
        case VoiceEventKind::lead_gate:
        case VoiceEventKind::melody_gate:
        case VoiceEventKind::arp_gate:
        case VoiceEventKind::chord_gate:
            return 1;
        default:
            return 0;
    }
}

// Callers read this many entries of `freq` from index 0, so a count must not exceed the size of
// that array.
int freq_count(VoiceEventKind k) {
    switch (k) {
        case VoiceEventKind::bass_on:
        case VoiceEventKind::lead_on:
        case VoiceEventKind::lead_glide:
        case VoiceEventKind::melody_on:
        case VoiceEventKind::melody_glide:
        case VoiceEventKind::arp_on:
        case VoiceEventKind::arp_glide:
            return 1;
        case VoiceEventKind::chord_on:
        case VoiceEventKind::chord_glide:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

void EventRecorder::voice_event(const Engine& e, const VoiceEvent& v) {
    // A push_back at full capacity would reallocate in the middle of rendering, so the event is
    // counted and left out instead.
    if (events.size() == events.capacity()) {
        ++dropped;
        return;
    }
    events.push_back({v, e.render.section_bar, e.render.bar_step, e.song_count});
}

size_t event_capacity(double seconds) {
    // A step lasts at least about 300 samples and plays at most a few dozen operations.
    const int64_t samples = static_cast<int64_t>(std::llround(seconds * kSampleRate));
    // For 44100 samples the integer division gives 147, plus 1 for a step cut short is 148; 148 *
    // 24 + 64 = 3616 events. Zero seconds still leaves room for 88.
    return static_cast<size_t>(samples / 300 + 1) * 24 + 64;
}

size_t trace_chunk_capacity() {
    return event_capacity(static_cast<double>(kBufferFrames) / kSampleRate);
}

bool play_and_trace(Engine& e, double seconds, EventRecorder& recorder, const EventSink& sink) {
    auto hand_over = [&] {
        const bool more = sink(recorder.events);
        // clear() keeps the reserved capacity, which voice_event takes as its limit.
        recorder.events.clear();
        return more;
    };
    // Events recorded before this call, such as those of start_stop, leave first, so the first
    // buffer finds the whole room free.
    if (!hand_over()) return false;
    const int64_t samples = static_cast<int64_t>(std::llround(seconds * kSampleRate));
    std::vector<uint8_t> out(kBufferBytes);
    int64_t done = 0;
    // Whole buffers as the player renders them, then the remainder sample by sample.
    for (; done + kBufferFrames <= samples; done += kBufferFrames) {
        render_buffer(e, out.data());
        if (!hand_over()) return false;
    }
    render_frames(e, out.data(), static_cast<int>(samples - done));
    return hand_over();
}

bool print_events(const SongInput& in, double seconds, Output& out) {
    auto engine = prepare_engine(in);
    Visuals visuals = prepare_visuals(in);
    EventRecorder recorder(trace_chunk_capacity());
    VisualsObserver observer(visuals, &recorder);
    engine->observer = &observer;
    // start_stop's own step is part of the trace; its events follow the song line.
    start_stop(*engine, in.time);
    uint32_t song_shown = engine->song_count;
    out.line(song_line(*engine, visuals.song_start));
    // A buffer holds at most one song's start, so the line of the song playing after it is
    // that of the song its later events belong to.
    const auto show_song = [&](uint32_t song) {
        if (song == song_shown) return true;
        song_shown = song;
        return out.line(song_line(*engine, visuals.song_start));
    };
    const bool played = play_and_trace(*engine, seconds, recorder, [&](const auto& events) {
        for (const RecordedEvent& r : events) {
            if (!show_song(r.song) || !out.line(describe_event(r))) return false;
        }
        // A song that began in this buffer without an event yet still gets its line here.
        return show_song(engine->song_count) && out.ok();
    });
    // The engine was declared first and is destroyed last, so without this it would hold a pointer
    // to an observer already gone.
    engine->observer = nullptr;
    if (played && recorder.dropped) {
        out.line("(" + std::to_string(recorder.dropped) + " more events not recorded)");
    }
    return out.finish();
}

Json event_json(const RecordedEvent& r) {
    const VoiceEvent& v = r.event;
    Json item = Json::array({v.sample, voice_event_name(v.kind)});
    if (value_count(v.kind)) item.push_back(v.value);
    for (int i = 0; i < freq_count(v.kind); ++i) item.push_back(json_float(v.freq[i]));
    return item;
}

std::string note_name(double hz) {
    // Written as a negation so that NaN is caught along with zero and negative values before the
    // logarithm.
    if (!(hz > 0.0)) return "-";
    static const char* const kNames[12] = {"A",  "A#", "B", "C",  "C#", "D",
                                           "D#", "E",  "F", "F#", "G",  "G#"};
    // Semitones from A4, the base of both results: 246.94 Hz gives -10, so the index is 2 (B) and
    // the octave 4 + floor(-1 / 12) = 3, hence B3.
    const long semis = std::lround(12.0 * std::log2(hz / 440.0));
    // The remainder of a negative number is negative or zero in C++, so 12 is added before the
    // second remainder.
    const long index = ((semis % 12) + 12) % 12;
    // Octave numbers change at C: A4 is 440 Hz, C4 the C below it.
    const long octave = 4 + static_cast<long>(std::floor((semis + 9) / 12.0));
    return std::string(kNames[index]) + std::to_string(octave);
}

std::string describe_event(const RecordedEvent& r) {
    const VoiceEvent& v = r.event;
    const std::string name = voice_event_name(v.kind);
    const size_t cut = name.find('_');
    const std::string voice = name.substr(0, cut);
    const std::string op = cut == std::string::npos ? "hit" : name.substr(cut + 1);
    char head[128];
    char bar[40];
    // Bars and steps are recorded from 0 and shown from 1: song 2, bar 0, step 4 reads 2.1:05.
    std::snprintf(bar, sizeof bar, "%u.%d:%02d", r.song, r.section_bar + 1, r.bar_step + 1);
    std::snprintf(head, sizeof head, "%10.4f s  %7s  %-6s %-8s",
                  static_cast<double>(v.sample) / kSampleRate, bar, voice.c_str(), op.c_str());
    std::string line = head;
    if (value_count(v.kind)) {
        line += (op == "gate" ? "length " : "variant ") + std::to_string(v.value);
        if (op == "gate") line += " samples";
    }
    for (int i = 0; i < freq_count(v.kind); ++i) {
        char f[48];
        std::snprintf(f, sizeof f, "%s%s (%.2f Hz)", i ? ", " : "", note_name(v.freq[i]).c_str(),
                      static_cast<double>(v.freq[i]));
        line += f;
    }
    // A hit carries nothing after its operation: no padding at the end of the line.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace tavix::cli
