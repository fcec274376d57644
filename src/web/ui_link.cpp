/*
 * Copies a running engine's state and visual events into a second engine that feeds the panel and
 * visuals, and takes commands back. UiLink, attached as the engine's observer, gathers events
 * until take_snapshot hands them over with the state. UiView queues snapshots in push, replays
 * them in advance as their sound is heard, then paints in frame. Call advance before frame, so the
 * paint shows what is due. Command numbers must rise, since ack and sent_seq are compared to
 * decide whose control values stand.
 */
#include "web/ui_link.h"

#include <algorithm>
#include <cstring>

#include "engine/transport.h"
#include "ui/keys.h"
#include "ui/visualiser.h"

namespace tavix::web {

// The earlier observer is saved before the body replaces it, so calls can be passed on. The engine
// must outlive the link.
UiLink::UiLink(Engine& e) : e_(e), next_(e.observer) {
    last_sample_ = e.render.samples_rendered;
    e_.observer = this;
}

UiLink::~UiLink() {
    // An observer attached after this link stays in place.
    if (e_.observer == this) e_.observer = next_;
}

void UiLink::add(UiEventKind kind, uint32_t rng_state) {
    UiSnapshot& s = snapshot_;
    if (s.event_count == kMaxUiEvents) {
        // When full, the events already held are kept and the new one is only counted.
        s.events_dropped += 1;
        return;
    }
    s.events[s.event_count++] = {e_.render.samples_rendered, kind, rng_state};
}

const UiSnapshot& UiLink::take_snapshot() {
    UiSnapshot& s = snapshot_;
    const Engine& e = e_;
    // Each span starts where the previous one ended: 0 to 4096, then 4096 to 8192.
    s.sample_start = last_sample_;
    s.sample_end = e.render.samples_rendered;
    last_sample_ = s.sample_end;
    s.ack = ack_;
    s.song_count = e.song_count;
    s.rng_state = e.rng_state;
    s.playing = e.playing;
    s.paused = e.paused;
    s.hold = e.hold;
    s.song_code_valid = e.song_code.valid;
    s.controls = e.controls;
    s.steps_per_second = e.clock.steps_per_second;
    s.bar_steps = e.meter.bar_steps;
    s.section_bars = e.section.section_bars;
    s.section_state = e.section.section_state;
    s.tonic = e.tuning.tonic;
    s.scale = e.scale.scale;
    s.section_phase = e.render.section_phase;
    s.kick_env = e.kick.kick_env;
    s.record = e.song_code.record;
    // The events belong to this snapshot alone: the next one starts empty.
    taken_ = s;
    // Only the count is reset, so entries at or past event_count are stale and must not be read.
    s.event_count = 0;
    s.events_dropped = 0;
    return taken_;
}

void UiLink::ticks(int n) {
    for (int i = 0; i < n && e_.toggle_cooldown != 0; ++i) tick_cooldown(e_);
}

void UiLink::key(Key k, uint32_t calendar_seconds, uint32_t seq) {
    if (k == Key::enter || k == Key::space || k == Key::h || k == Key::p) {
        handle_key(e_, scratch_, k, calendar_seconds);
    }
    // Ignored keys are acknowledged too.
    ack_ = seq;
}

void UiLink::control(int id, int32_t value, uint32_t seq) {
    if (id >= 1 && id <= kControlCount) set_control(e_, static_cast<ControlId>(id), value);
    // A refused id still counts as handled; otherwise the view would go on rejecting the
    // snapshots' control values until a later command.
    ack_ = seq;
}

void TextRecorder::draw_text(BackBuffer&, int x, int y, std::string_view t, uint32_t colour) {
    if (count == kMaxOps) return;
    TextOp& op = ops[count++];
    op.x = static_cast<int16_t>(x);
    op.y = static_cast<int16_t>(y);
    op.colour = colour;
    // Text is cut by bytes and has no terminator: 30 bytes become 24, with length 24.
    op.length = static_cast<int32_t>(std::min(t.size(), sizeof op.text));
    std::memcpy(op.text, t.data(), static_cast<size_t>(op.length));
}

// The observer keeps a reference to player.visuals, so player must be constructed first and the
// view must stay where it was built.
UiView::UiView()
    : engine(make_engine()),
      visuals_observer(player.visuals),
      back(std::make_unique<BackBuffer>()),
      rgba(std::make_unique<uint8_t[]>(static_cast<size_t>(kWindowWidth) * kWindowHeight * 4)) {
    // The view's engine never composes or renders: nothing may call back into the visuals
    // but the replayed events.
    engine->observer = nullptr;
    for (int i = 0; i < kControlCount; ++i) {
        sent_controls[i] = control_value(*engine, static_cast<ControlId>(i + 1));
    }
}

void UiView::apply_event(const UiEvent& ev) {
    switch (ev.kind) {
        case UiEventKind::song_visuals:
            visuals_observer.song_visuals(ev.rng_state);
            break;
        case UiEventKind::section_visuals:
            visuals_observer.section_visuals(ev.rng_state);
            break;
        case UiEventKind::section_turned:
            visuals_observer.section_turned();
            break;
    }
}

void UiView::apply_state(const UiSnapshot& s) {
    Engine& e = *engine;
    // Until the worklet has taken the page's last drag, the page's own values stand: an older
    // snapshot would pull the dragged value back for a moment.
    if (s.ack >= sent_seq) {
        // With sent_seq 7, a snapshot with ack 6 skips this block and one with ack 7 enters it.
        e.controls = s.controls;
        e.clock.steps_per_second = s.steps_per_second;
        // Values that came from the worklet are not sent back to it.
        for (int i = 0; i < kControlCount; ++i) {
            sent_controls[i] = control_value(e, static_cast<ControlId>(i + 1));
        }
    }
    e.rng_state = s.rng_state;
    e.song_count = s.song_count;
    e.playing = s.playing != 0;
    e.paused = s.paused != 0;
    e.hold = s.hold != 0;
    e.meter.bar_steps = s.bar_steps;
    e.section.section_bars = s.section_bars;
    e.section.section_state = s.section_state;
    e.tuning.tonic = s.tonic;
    e.scale.scale = s.scale;
    e.render.section_phase = s.section_phase;
    e.kick.kick_env = s.kick_env;
    e.song_code.valid = s.song_code_valid != 0;
    e.song_code.record = s.record;
}

void UiView::push(const UiSnapshot& s, double start_time) {
    if (queue_count == kQueue) {
        Pending& old = queue[queue_first];
        // Starts at events_applied, so events that advance has already replayed are not repeated.
        for (int i = old.events_applied; i < old.snapshot.event_count; ++i) {
            apply_event(old.snapshot.events[i]);
        }
        apply_state(old.snapshot);
        queue_first = (queue_first + 1) % kQueue;
        queue_count -= 1;
    }
    // The slot wraps round: with first 46 and count 3, the new entry goes to 49 % 48 = 1.
    Pending& p = queue[(queue_first + queue_count) % kQueue];
    p.start_time = start_time;
    p.events_applied = 0;
    p.snapshot = s;
    queue_count += 1;
}

void UiView::advance(double heard_time) {
    while (queue_count > 0) {
        Pending& p = queue[queue_first];
        const UiSnapshot& s = p.snapshot;
        // Negative before the buffer sounds, which holds back both events and state. In a span
        // from 8192, an event at 9000 is due after 808 samples.
        const double heard_samples = (heard_time - p.start_time) * kSampleRate;
        while (p.events_applied < s.event_count) {
            const UiEvent& ev = s.events[p.events_applied];
            if (static_cast<double>(ev.sample - s.sample_start) > heard_samples) break;
            apply_event(ev);
            p.events_applied += 1;
        }
        if (static_cast<double>(s.sample_end - s.sample_start) > heard_samples) return;
        // Events past the end (none should be) go with the state.
        for (int i = p.events_applied; i < s.event_count; ++i) apply_event(s.events[i]);
        apply_state(s);
        // The loop then tries the next snapshot, so one late call can catch up on several.
        queue_first = (queue_first + 1) % kQueue;
        queue_count -= 1;
    }
}

uint32_t UiView::frame(int ticks) {
    Engine& e = *engine;
    for (int i = 0; i < ticks; ++i) {
        frame_tick(e, player, *back, pointer);
        // Cleared before each paint, so only the last tick's strings remain; with zero ticks the
        // previous ones stay.
        text.clear();
        panel_paint(e, player.panel, *back, text);
    }
    uint32_t changed_controls = 0;
    for (int i = 0; i < kControlCount; ++i) {
        const int32_t v = control_value(e, static_cast<ControlId>(i + 1));
        if (v != sent_controls[i]) {
            // Storing the value makes each change reported once. Control id 3 has i = 2 and sets
            // bit value 4.
            sent_controls[i] = v;
            changed_controls |= 1u << i;
        }
    }
    take_changed_rects(*back, changed);
    for (int i = 0; i < changed.copy_count; ++i) {
        const ScreenRect& r = changed.copy[i];
        for (int y = r.y; y < r.y + r.h; ++y) {
            uint8_t* to = &rgba[(static_cast<size_t>(y) * kWindowWidth + r.x) * 4];
            for (int x = r.x; x < r.x + r.w; ++x, to += 4) {
                const uint32_t px = back->at(x, y);
                // The pixel 0x00336699 becomes the bytes 33, 66, 99 in hex, then an opaque alpha.
                to[0] = static_cast<uint8_t>(px >> 16);
                to[1] = static_cast<uint8_t>(px >> 8);
                to[2] = static_cast<uint8_t>(px);
                to[3] = 255;
            }
        }
    }
    return changed_controls;
}

}  // namespace tavix::web
