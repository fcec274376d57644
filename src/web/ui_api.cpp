// The page's functions: the worklet's link to its engine (snapshots out, commands in), and the
// page's view (the panel, the visualiser, the keys and the pointer, drawn into an RGBA image and a
// list of strings for the canvas). See web/ui-link.js and web/page.js.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "front/sample_export.h"
#include "front/song_code.h"
#include "ui/keys.h"
#include "web/ui_link.h"

#define TAVIX_UI_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

using tavix::web::UiLink;
using tavix::web::UiSnapshot;
using tavix::web::UiView;

constexpr int kIoCapacity = 4096;

struct WebLink {
    // The file's room is taken now: a later allocation could grow the module's memory while the
    // worklet holds a view of the buffer it plays.
    explicit WebLink(tavix::Engine& e) : link(e) { samples.reserve(tavix::kExportBytes); }
    UiLink link;
    std::vector<uint8_t> samples;
    char name[64] = {};
};

struct WebView {
    UiView view;
    UiSnapshot incoming;  // the page copies a snapshot's bytes here before tavix_view_push
    char io[kIoCapacity] = {};
};

int put_io(WebView* w, const std::string& s) {
    const size_t n = s.size() < kIoCapacity ? s.size() : kIoCapacity;
    std::memcpy(w->io, s.data(), n);
    return static_cast<int>(n);
}

tavix::Key key_of(int k) {
    if (k < 0 || k > static_cast<int>(tavix::Key::other)) return tavix::Key::other;
    return static_cast<tavix::Key>(k);
}

}  // namespace

// ---- The worklet's end --------------------------------------------------------------------

TAVIX_UI_EXPORT(tavix_link_new) WebLink* tavix_link_new(tavix::Engine* e) {
    return new WebLink(*e);
}

TAVIX_UI_EXPORT(tavix_link_delete) void tavix_link_delete(WebLink* l) { delete l; }

TAVIX_UI_EXPORT(tavix_snapshot_size) int tavix_snapshot_size() {
    return static_cast<int>(sizeof(UiSnapshot));
}

// The snapshot after a buffer (tavix_snapshot_size bytes), valid until the next call.
TAVIX_UI_EXPORT(tavix_link_snapshot) const UiSnapshot* tavix_link_snapshot(WebLink* l) {
    return &l->link.take_snapshot();
}

TAVIX_UI_EXPORT(tavix_link_ticks) void tavix_link_ticks(WebLink* l, int n) { l->link.ticks(n); }

TAVIX_UI_EXPORT(tavix_link_key)
void tavix_link_key(WebLink* l, int key, uint32_t calendar_seconds, uint32_t seq) {
    l->link.key(key_of(key), calendar_seconds, seq);
}

TAVIX_UI_EXPORT(tavix_link_control)
void tavix_link_control(WebLink* l, int id, int32_t value, uint32_t seq) {
    l->link.control(id, value, seq);
}

TAVIX_UI_EXPORT(tavix_link_engine_control)
int32_t tavix_link_engine_control(tavix::Engine* e, int id) {
    if (id < 1 || id > tavix::kControlCount) return 0;
    return tavix::control_value(*e, static_cast<tavix::ControlId>(id));
}

// The drum tables' file of the engine as it stands: its bytes at the returned pointer, its
// length from tavix_link_samples_size and its name (without the blanks the desktop's file name
// has) at tavix_link_samples_name.
TAVIX_UI_EXPORT(tavix_link_samples)
const uint8_t* tavix_link_samples(WebLink* l, tavix::Engine* e) {
    tavix::sample_table_bytes(*e, l->samples);
    // The name takes a few bytes, which the allocator finds in what it already holds.
    const std::string full = tavix::export_file_name(e->rng_state);
    size_t n = 0;
    for (const char c : full) {
        if (c != ' ' && n + 1 < sizeof l->name) l->name[n++] = c;
    }
    l->name[n] = '\0';
    return l->samples.data();
}

TAVIX_UI_EXPORT(tavix_link_samples_size) int tavix_link_samples_size(WebLink* l) {
    return static_cast<int>(l->samples.size());
}

TAVIX_UI_EXPORT(tavix_link_samples_name) const char* tavix_link_samples_name(WebLink* l) {
    return l->name;
}

// ---- The page's end -----------------------------------------------------------------------

TAVIX_UI_EXPORT(tavix_view_new) WebView* tavix_view_new() { return new WebView(); }

TAVIX_UI_EXPORT(tavix_view_io) char* tavix_view_io(WebView* w) { return w->io; }
TAVIX_UI_EXPORT(tavix_view_io_capacity) int tavix_view_io_capacity() { return kIoCapacity; }
TAVIX_UI_EXPORT(tavix_view_incoming) UiSnapshot* tavix_view_incoming(WebView* w) {
    return &w->incoming;
}

TAVIX_UI_EXPORT(tavix_view_push) void tavix_view_push(WebView* w, double start_time) {
    w->view.push(w->incoming, start_time);
}

// Applies what has been heard by `heard_time`, then runs `ticks` frame ticks. Returns the
// controls the drag changed (bit id - 1), whose values the page sends to the worklet.
TAVIX_UI_EXPORT(tavix_view_frame)
uint32_t tavix_view_frame(WebView* w, double heard_time, int ticks) {
    w->view.advance(heard_time);
    return w->view.frame(ticks);
}

TAVIX_UI_EXPORT(tavix_view_rgba) const uint8_t* tavix_view_rgba(WebView* w) {
    return w->view.rgba.get();
}

TAVIX_UI_EXPORT(tavix_view_text_count) int tavix_view_text_count(WebView* w) {
    return w->view.text.count;
}

// The strings of the last paint, tavix_view_text_count records of 36 bytes: x, y (int16), the
// colour (0x00RRGGBB), the length (int32) and up to 24 characters.
TAVIX_UI_EXPORT(tavix_view_text) const tavix::web::TextOp* tavix_view_text(WebView* w) {
    return w->view.text.ops;
}

TAVIX_UI_EXPORT(tavix_view_pointer) void tavix_view_pointer(WebView* w, int x, int y) {
    w->view.pointer.x = x;
    w->view.pointer.y = y;
}

// A press at (x, y): 1 when it hit the play label (the page sends the start or stop), 2 when it
// hit the value column (the page captures the pointer); a row hit starts the drag.
TAVIX_UI_EXPORT(tavix_view_press) int tavix_view_press(WebView* w, int x, int y) {
    UiView& v = w->view;
    v.pointer.x = x;
    v.pointer.y = y;
    // The press is where the pointer is now, even with no frame tick since it arrived (a touch).
    v.player.panel.mouse_x = static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
    v.player.panel.mouse_y = static_cast<int16_t>(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
    const tavix::PanelPress press = tavix::panel_press(*v.engine, v.player.panel);
    return (press.play ? 1 : 0) | (press.capture ? 2 : 0);
}

TAVIX_UI_EXPORT(tavix_view_release) void tavix_view_release(WebView* w) {
    tavix::panel_release(w->view.player.panel);
}

TAVIX_UI_EXPORT(tavix_view_control) int32_t tavix_view_control(WebView* w, int id) {
    if (id < 1 || id > tavix::kControlCount) return 0;
    return tavix::control_value(*w->view.engine, static_cast<tavix::ControlId>(id));
}

// The page sent the drag's values under command number `seq`.
TAVIX_UI_EXPORT(tavix_view_controls_sent) void tavix_view_controls_sent(WebView* w, uint32_t seq) {
    w->view.sent_seq = seq;
}

// A key of the page's own (C, K, G, T): returns the KeyAction (print_code for K).
TAVIX_UI_EXPORT(tavix_view_key) int tavix_view_key(WebView* w, int key) {
    const tavix::Key k = key_of(key);
    if (k != tavix::Key::c && k != tavix::Key::k && k != tavix::Key::g && k != tavix::Key::t) {
        return static_cast<int>(tavix::KeyAction::none);
    }
    return static_cast<int>(tavix::handle_key(*w->view.engine, w->view.player, k, 0));
}

// The code of the song heard (with the visual inputs its visuals started from) in the io
// buffer; returns its length, 0 before the first song.
TAVIX_UI_EXPORT(tavix_view_code) int tavix_view_code(WebView* w) {
    return put_io(w, tavix::song_code(*w->view.engine, w->view.player.visuals.song_start));
}

TAVIX_UI_EXPORT(tavix_view_song_count) uint32_t tavix_view_song_count(WebView* w) {
    return w->view.engine->song_count;
}

// Checks the song code of `length` bytes in the io buffer as `tavix --code` does. Valid: its
// visual inputs become the visuals' (the song it brings back starts from them), its values the
// panel's, and 0 is returned; otherwise minus the length of the reason, left in the io buffer.
TAVIX_UI_EXPORT(tavix_view_check_code) int tavix_view_check_code(WebView* w, int length) {
    if (length < 0 || length > kIoCapacity) length = 0;
    const std::string text(w->io, static_cast<size_t>(length));
    tavix::SongRecord record;
    std::string error;
    if (!tavix::parse_song_code(text, record, error)) return -put_io(w, error);
    UiView& v = w->view;
    tavix::apply_song_visuals(v.player.visuals, record.visuals);
    // The panel shows the code's values before the song is heard; they are the worklet's too.
    for (int i = 0; i < tavix::kControlCount; ++i) {
        const auto id = static_cast<tavix::ControlId>(i + 1);
        tavix::set_control(*v.engine, id, record.controls[i]);
        v.sent_controls[i] = tavix::control_value(*v.engine, id);
    }
    return 0;
}
