// The engine's functions for the browser: a WebAssembly module with no imports beyond the few
// WASI calls its C library may make, called from JavaScript with plain numbers and pointers into
// its memory. Strings cross as UTF-8 bytes in buffers the module hands out.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "arrange/play.h"
#include "arrange/song_record.h"
#include "engine/constants.h"
#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "front/song_code.h"
#include "ui/keys.h"
#include "ui/player_state.h"
#include "ui/visualiser.h"

#define TAVIX_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

using tavix::Engine;

// One text buffer for strings in both directions: JavaScript writes a song code into it before
// tavix_apply_code, and reads messages and codes out of it after a call that returns a length.
constexpr int kTextCapacity = 4096;

// The player's state lives beside the engine, kept up to date by its observer inside
// render_buffer, so that keys and song codes see what the desktop player sees.
struct WebEngine {
    std::unique_ptr<Engine> engine;
    tavix::PlayerState player;
    tavix::VisualsObserver observer{player.visuals};
    uint8_t out[tavix::kBufferBytes];
    char text[kTextCapacity];
};

int put_text(WebEngine* w, const std::string& s) {
    const int n = static_cast<int>(s.size() < kTextCapacity ? s.size() : kTextCapacity);
    std::memcpy(w->text, s.data(), static_cast<size_t>(n));
    return n;
}

}  // namespace

TAVIX_EXPORT(tavix_new) WebEngine* tavix_new() {
    auto* w = new WebEngine();
    w->engine = tavix::make_engine();
    w->engine->observer = &w->observer;
    return w;
}

TAVIX_EXPORT(tavix_delete) void tavix_delete(WebEngine* w) { delete w; }

TAVIX_EXPORT(tavix_buffer_frames) int tavix_buffer_frames() { return tavix::kBufferFrames; }
TAVIX_EXPORT(tavix_sample_rate) int tavix_sample_rate() { return tavix::kSampleRate; }
TAVIX_EXPORT(tavix_out) uint8_t* tavix_out(WebEngine* w) { return w->out; }
TAVIX_EXPORT(tavix_text) char* tavix_text(WebEngine* w) { return w->text; }
TAVIX_EXPORT(tavix_text_capacity) int tavix_text_capacity() { return kTextCapacity; }

TAVIX_EXPORT(tavix_set_state) void tavix_set_state(WebEngine* w, uint32_t state) {
    w->engine->rng_state = state;
}

// Returns 0, or -1 when `id` is not a control.
TAVIX_EXPORT(tavix_set_control) int tavix_set_control(WebEngine* w, int id, int32_t value) {
    if (id < 1 || id > tavix::kControlCount) return -1;
    tavix::set_control(*w->engine, static_cast<tavix::ControlId>(id), value);
    return 0;
}

TAVIX_EXPORT(tavix_control) int32_t tavix_control(WebEngine* w, int id) {
    if (id < 1 || id > tavix::kControlCount) return 0;
    return tavix::control_value(*w->engine, static_cast<tavix::ControlId>(id));
}

// The song code of `length` bytes in the text buffer: applied, returning 0; or refused, returning
// minus the length of the message left in the text buffer.
TAVIX_EXPORT(tavix_apply_code) int tavix_apply_code(WebEngine* w, int length) {
    if (length < 0 || length > kTextCapacity) length = 0;
    const std::string text(w->text, static_cast<size_t>(length));
    tavix::SongRecord record;
    std::string error;
    if (!tavix::parse_song_code(text, record, error)) return -put_text(w, error);
    tavix::apply_song_record(*w->engine, record);
    tavix::apply_song_visuals(w->player.visuals, record.visuals);
    return 0;
}

TAVIX_EXPORT(tavix_start_stop) void tavix_start_stop(WebEngine* w, uint32_t calendar_seconds) {
    tavix::start_stop(*w->engine, calendar_seconds);
}

// 4096 stereo frames of 16-bit samples into tavix_out.
TAVIX_EXPORT(tavix_render_buffer) void tavix_render_buffer(WebEngine* w) {
    tavix::render_buffer(*w->engine, w->out);
}

// The control named by the `length` bytes in the text buffer, or -1.
TAVIX_EXPORT(tavix_find_control) int tavix_find_control(WebEngine* w, int length) {
    if (length < 0 || length > kTextCapacity) return -1;
    const auto id = tavix::find_control(std::string_view(w->text, static_cast<size_t>(length)));
    return id ? static_cast<int>(*id) : -1;
}

// The engine itself, for the page's link in src/web/ui_api.cpp.
TAVIX_EXPORT(tavix_engine) Engine* tavix_engine(WebEngine* w) { return w->engine.get(); }

// A key as the desktop player's keys (0 Enter, 1 Space, 2 Escape, 3 H, 4 P, 5 C, 6 K, 7 G, 8 T,
// 9 S); returns what the page is to do (0 nothing, 1 close, 2 export the samples, 3 show the
// song code), or -1 when `key` is none of them.
TAVIX_EXPORT(tavix_key) int tavix_key(WebEngine* w, int key, uint32_t calendar_seconds) {
    if (key < 0 || key >= static_cast<int>(tavix::Key::other)) return -1;
    return static_cast<int>(tavix::handle_key(*w->engine, w->player, static_cast<tavix::Key>(key),
                                              calendar_seconds));
}

// The transport in bits: 1 playing, 2 paused, 4 holding the section.
TAVIX_EXPORT(tavix_transport) int tavix_transport(WebEngine* w) {
    const Engine& e = *w->engine;
    return (e.playing ? 1 : 0) | (e.paused ? 2 : 0) | (e.hold ? 4 : 0);
}

TAVIX_EXPORT(tavix_song_count) uint32_t tavix_song_count(WebEngine* w) {
    return w->engine->song_count;
}

TAVIX_EXPORT(tavix_rng_state) uint32_t tavix_rng_state(WebEngine* w) { return w->engine->rng_state; }

// The current song's code into the text buffer, returning its length (0 before the first song).
TAVIX_EXPORT(tavix_song_code) int tavix_song_code(WebEngine* w) {
    return put_text(w, tavix::song_code(*w->engine, w->player.visuals.song_start));
}

// One 10 ms tick of the start/stop lock-out (the desktop's frame tick runs it with the window's
// timer; the page's audio worklet runs it on the audio clock).
TAVIX_EXPORT(tavix_tick_cooldown) void tavix_tick_cooldown(WebEngine* w) {
    tavix::tick_cooldown(*w->engine);
}
