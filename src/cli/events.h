// Recording what the conductor played, for `tavix inspect --events` and `tavix events`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/observer.h"
#include "cli/snapshot.h"
#include "cli/song_input.h"

namespace tavix::cli {

struct RecordedEvent {
    VoiceEvent event;
    int32_t section_bar;
    int32_t bar_step;
};

// Collects voice events into room reserved beforehand; never allocates while recording.
class EventRecorder : public EngineObserver {
public:
    explicit EventRecorder(size_t capacity) { events.reserve(capacity); }
    void voice_event(const Engine& e, const VoiceEvent& v) override;
    std::vector<RecordedEvent> events;
    size_t dropped = 0;
};

// Room for the events of `seconds` of playback and of the start.
size_t event_capacity(double seconds);

// Runs the render loop for `seconds` of samples without output.
void play_silently(Engine& e, double seconds);

Json events_json(const EventRecorder& recorder);

// One readable line per event.
std::string describe_event(const RecordedEvent& r);

// The nearest equal-tempered note name of a frequency (A4 = 440 Hz), e.g. "C#3".
std::string note_name(double hz);

}  // namespace tavix::cli
