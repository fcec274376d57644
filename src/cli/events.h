// Recording what the conductor played, for `tavix inspect --events` and `tavix events`.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/snapshot.h"
#include "cli/song_input.h"
#include "engine/observer.h"

namespace tavix::cli {

struct RecordedEvent {
    VoiceEvent event;
    int32_t section_bar;
    int32_t bar_step;
    uint32_t song = 1;  // the song it belongs to, counted as the song lines count
};

// Collects voice events into room reserved beforehand; never allocates while recording. What
// does not fit is counted in `dropped`.
class EventRecorder : public EngineObserver {
  public:
    explicit EventRecorder(size_t capacity) { events.reserve(capacity); }
    void voice_event(const Engine& e, const VoiceEvent& v) override;
    std::vector<RecordedEvent> events;
    size_t dropped = 0;
};

// Room for the events of `seconds` of playback and of the start.
size_t event_capacity(double seconds);

// Room for the events of one buffer and of the start: what a recorder holds between two
// hand-overs of a trace taken in pieces.
size_t trace_chunk_capacity();

// Takes a piece of the trace; false stops the playing (the output failed).
using EventSink = std::function<bool(const std::vector<RecordedEvent>&)>;

// Hands what `recorder` holds to `sink`, then runs the render loop for `seconds` of samples
// without output, handing the recorder's events over and emptying it after every buffer, so
// that a trace of any length takes the room of one buffer. `recorder` must be the engine's
// observer. Returns false when `sink` stopped it.
bool play_and_trace(Engine& e, double seconds, EventRecorder& recorder, const EventSink& sink);

// `tavix events`: the song line of each song and then one line per event, printed as they are
// played; an event's bar reads SONG.BAR:STEP.
// False when the output failed.
bool print_events(const SongInput& in, double seconds, Output& out);

// An event as the snapshot lists it: [sample, name, value?, frequencies...].
Json event_json(const RecordedEvent& r);

// One readable line per event.
std::string describe_event(const RecordedEvent& r);

// The nearest equal-tempered note name of a frequency (A4 = 440 Hz), e.g. "C#3".
std::string note_name(double hz);

}  // namespace tavix::cli
