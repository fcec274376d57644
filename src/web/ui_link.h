// The page's panel and visualiser run on the page's own thread, while the music's engine runs in
// the audio worklet. After every buffer the worklet's link takes a snapshot of what the panel and
// the visuals read (the values, the transport, the song's record) and of the visual events the
// buffer's composing raised, each with its sample. The page queues the snapshots and plays them
// into its view engine when their sound is heard, so that the pictures follow the ears; the
// commands (keys, drags) go the other way as messages, numbered so that a snapshot shows which
// of them it already holds.
//
// Both ends run the same module, so a snapshot crosses as its raw bytes.
#pragma once
#include <cstdint>
#include <memory>

#include "arrange/song_record.h"
#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/observer.h"
#include "ui/back_buffer.h"
#include "ui/frame.h"
#include "ui/keys.h"
#include "ui/panel.h"
#include "ui/player_state.h"

namespace tavix::web {

enum class UiEventKind : uint32_t { song_visuals, section_visuals, section_turned };

struct UiEvent {
    uint64_t sample;  // samples_rendered when it happened
    UiEventKind kind;
    uint32_t rng_state;
};

inline constexpr int kMaxUiEvents = 64;

struct UiSnapshot {
    uint64_t sample_start = 0;  // samples_rendered at the last snapshot
    uint64_t sample_end = 0;    // and at this one
    uint32_t ack = 0;           // the number of the last command applied before it
    uint32_t song_count = 0;
    uint32_t rng_state = 0;
    int32_t event_count = 0;
    int32_t events_dropped = 0;
    uint8_t playing = 0;
    uint8_t paused = 0;
    uint8_t hold = 0;
    uint8_t song_code_valid = 0;
    Controls controls;
    float steps_per_second = 0.0f;
    int32_t bar_steps = 0;
    int32_t section_bars = 0;
    int32_t section_state = 0;
    int32_t tonic = 0;
    int32_t scale = 0;
    float section_phase = 0.0f;
    double kick_env = 0.0;
    SongRecord record;
    UiEvent events[kMaxUiEvents];
};

// The worklet's end: records the visual events of its engine (as its observer) and answers the
// page's commands.
class UiLink : public EngineObserver {
  public:
    explicit UiLink(Engine& e);
    ~UiLink() override;

    // After a buffer: the snapshot of the engine as it stands, with the events since the last.
    const UiSnapshot& take_snapshot();

    // `n` 10 ms frame ticks of the start/stop lock-out have passed.
    void ticks(int n);
    // A key of the music's own (Enter, Space, H, P) or the play label (as Enter).
    void key(Key k, uint32_t calendar_seconds, uint32_t seq);
    void control(int id, int32_t value, uint32_t seq);

    // Each event is recorded and passed on to the observer that was attached before the link
    // (the worklet's own, which keeps the song codes' visual inputs).
    void song_visuals(uint32_t rng_state) override {
        add(UiEventKind::song_visuals, rng_state);
        if (next_) next_->song_visuals(rng_state);
    }
    void section_visuals(uint32_t rng_state) override {
        add(UiEventKind::section_visuals, rng_state);
        if (next_) next_->section_visuals(rng_state);
    }
    void section_turned() override {
        add(UiEventKind::section_turned, 0);
        if (next_) next_->section_turned();
    }
    void section_advanced(const Engine& e) override {
        if (next_) next_->section_advanced(e);
    }
    void voice_event(const Engine& e, const VoiceEvent& ev) override {
        if (next_) next_->voice_event(e, ev);
    }
    void step_played(const Engine& e) override {
        if (next_) next_->step_played(e);
    }

  private:
    void add(UiEventKind kind, uint32_t rng_state);

    Engine& e_;
    EngineObserver* next_ = nullptr;
    PlayerState scratch_;  // handle_key's player state: the engine's keys do not touch it
    UiSnapshot snapshot_;  // the events so far, then the state
    UiSnapshot taken_;
    uint64_t last_sample_ = 0;
    uint32_t ack_ = 0;
};

// What the panel asked to draw as text: the page draws it with the browser's font.
struct TextOp {
    int16_t x = 0;
    int16_t y = 0;
    uint32_t colour = 0;
    int32_t length = 0;
    char text[24] = {};
};
static_assert(sizeof(TextOp) == 36);

class TextRecorder : public TextPainter {
  public:
    static constexpr int kMaxOps = 40;
    void draw_text(BackBuffer&, int x, int y, std::string_view text, uint32_t colour) override;
    void clear() { count = 0; }
    int count = 0;
    TextOp ops[kMaxOps];
};

class PointerAt : public CursorSource {
  public:
    void sample_cursor(int& x, int& y) override {
        x = this->x;
        y = this->y;
    }
    int x = -1000;  // off the window until the pointer is seen
    int y = -1000;
};

// The page's end: the engine as last heard (what the panel and the visuals read), the player's
// state, the image and its RGBA copy for the canvas.
struct UiView {
    static constexpr int kQueue = 48;  // about 4.5 s of buffers
    struct Pending {
        double start_time = 0.0;  // the context time its buffer begins to sound
        int events_applied = 0;
        UiSnapshot snapshot;
    };

    UiView();
    // A snapshot whose buffer begins to sound at `start_time`. When the queue is full the
    // oldest is applied at once: its visual events must never be lost.
    void push(const UiSnapshot& s, double start_time);
    // Applies what has been heard by `heard_time`: each snapshot's events at their samples, its
    // state at its end.
    void advance(double heard_time);
    // `ticks` frame ticks, each with its panel paint, then the RGBA copy of what changed.
    // Returns the controls the panel's drag changed, bit id - 1 for each.
    uint32_t frame(int ticks);
    void apply_state(const UiSnapshot& s);
    void apply_event(const UiEvent& ev);

    std::unique_ptr<Engine> engine;
    PlayerState player;
    VisualsObserver visuals_observer;
    std::unique_ptr<BackBuffer> back;
    TextRecorder text;
    PointerAt pointer;
    ChangedRects changed;
    Pending queue[kQueue];
    int queue_first = 0;
    int queue_count = 0;
    uint32_t sent_seq = 0;  // the last control command the page sent
    int32_t sent_controls[kControlCount] = {};
    std::unique_ptr<uint8_t[]> rgba;
};

}  // namespace tavix::web
