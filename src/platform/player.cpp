#include "platform/player.h"

#include <SDL.h>
#ifdef TAVIX_PLATFORM_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "engine/engine.h"
#include "engine/transport.h"
#include "front/code_link.h"
#include "front/sample_export.h"
#include "front/song_code.h"
#include "front/song_line.h"
#include "platform/midi_out.h"
#include "platform/audio_devices.h"
#include "platform/audio_out.h"
#include "platform/live_effects.h"
#include "platform/panel_font.h"
#include "platform/recorder.h"
#include "platform/recording_place.h"
#include "ui/back_buffer.h"
#include "ui/frame.h"
#include "ui/keys.h"
#include "ui/player_state.h"

namespace tavix {

namespace {

#ifdef TAVIX_PLATFORM_X11
// SDL wakes its event wait by sending an event to the window over a second connection; one
// sent just as Esc destroys the window fails with BadWindow, and Xlib's default handler would
// end the program with status 1. Such an event has nothing left to wake, so that one error is
// ignored and every other goes to the handler that was there before. Installed before SDL's
// video starts, so SDL's own handler passes errors on to it and SDL restores it at the end.
XErrorHandler previous_x_error_handler = nullptr;

int x_error_handler(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previous_x_error_handler ? previous_x_error_handler(display, error) : 0;
}

void install_x_error_handler() {
    if (previous_x_error_handler == nullptr) {
        previous_x_error_handler = XSetErrorHandler(x_error_handler);
    }
}
#else
void install_x_error_handler() {}
#endif

// Without SDL_VIDEODRIVER, SDL tries every driver it has and, when no window system answers,
// ends on its offscreen one: the player would then play on with no window to see or to close.
// So only the window systems the environment names are tried, and with none there is no
// display to start on. SDL_VIDEODRIVER still chooses any driver, offscreen and dummy included.
bool choose_video_drivers(std::string& error) {
#ifdef __unix__
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) return true;
    std::string drivers;
    auto add_if_set = [&](const char* variable, const char* driver) {
        const char* value = SDL_getenv(variable);
        if (!value || !*value) return;
        if (!drivers.empty()) drivers += ',';
        drivers += driver;
    };
    add_if_set("DISPLAY", "x11");  // first, as SDL itself prefers it
    add_if_set("WAYLAND_DISPLAY", "wayland");
    if (drivers.empty()) {
        error =
            "no display for the window: DISPLAY and WAYLAND_DISPLAY are unset "
            "(SDL_VIDEODRIVER chooses a video driver instead)";
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
#else
    (void)error;
#endif
    return true;
}

constexpr int kWindowX = 64;
constexpr int kWindowY = 32;

// A start-up failure: a message box (when the window system can show one) and the same text on
// standard error, so that a script or a terminal sees it too.
void report(const char* text, const char* caption, SDL_Window* owner) {
    std::fprintf(stderr, "tavix: %s\n", text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, owner);
}

Key key_of(SDL_Keycode k) {
    switch (k) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::enter;
        case SDLK_SPACE: return Key::space;
        case SDLK_ESCAPE: return Key::escape;
        case SDLK_h: return Key::h;
        case SDLK_p: return Key::p;
        case SDLK_c: return Key::c;
        case SDLK_k: return Key::k;
        case SDLK_g: return Key::g;
        case SDLK_t: return Key::t;
        case SDLK_s: return Key::s;
        case SDLK_r: return Key::r;
        default: return Key::other;
    }
}

class GlobalCursor : public CursorSource {
public:
    explicit GlobalCursor(SDL_Window* w) : window_(w) {}
    void sample_cursor(int& x, int& y) override {
        // Over the window, or while a button is held, the window's own motion events are the
        // reliable source; the global position lags on some servers during a button grab.
        if (SDL_GetMouseFocus() == window_ || SDL_GetMouseState(nullptr, nullptr) != 0) {
            SDL_GetMouseState(&x, &y);
            return;
        }
        int gx = 0, gy = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(window_, &wx, &wy);
        x = gx - wx;
        y = gy - wy;
    }

private:
    SDL_Window* window_;
};

class Player {
public:
    Player(Engine& e, const PlayerOptions& o)
        : e_(e),
          options_(o),
          visuals_observer_(state_.visuals, o.midi ? &o.midi->mapper() : nullptr),
          audio_(e) {
        audio_.set_midi(o.midi);
        apply_song_visuals(state_.visuals, o.start_visuals);
        e_.observer = &visuals_observer_;
        audio_.set_recorder(&recorder_);
        if (o.loudness || o.fade_after) {
            std::optional<int64_t> fade_after;
            if (o.fade_after) fade_after = std::llround(*o.fade_after * 60.0 * kSampleRate);
            effects_ = std::make_unique<LiveEffects>(o.loudness, fade_after);
            audio_.set_effects(effects_.get());
        }
    }
    ~Player() {
        teardown();
        e_.observer = nullptr;
    }

    int run();

private:
    uint32_t calendar_seconds() const {
        if (options_.fixed_time) return *options_.fixed_time;
        return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
    }
    bool create_window();
    void handle(const SDL_Event& ev);
    void paint();
    void destroy_window();
    void system_close();
    void export_samples();
    void print_code();
    void report_new_song();
    void toggle_recording();
    void service_recording();
    void recording_ended(const RecordingEnd& end);
    void teardown();
    // Frames queued but not yet heard.
    int64_t queued_frames() const {
        return audio_.is_open() ? SDL_GetQueuedAudioSize(audio_.device_id()) / 4 : 0;
    }
    // The sleep timer's fade has been heard to its end.
    bool sleep_over() const { return effects_->finished() && queued_frames() == 0; }

    Engine& e_;
    const PlayerOptions& options_;
    PlayerState state_;
    VisualsObserver visuals_observer_;
    Recorder recorder_;  // before the audio, which hands it buffers
    std::unique_ptr<LiveEffects> effects_;
    AudioOut audio_;
    PanelFont font_;
    std::unique_ptr<BackBuffer> back_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window surface the screen was last painted from
    ChangedRects changed_;
    SDL_Rect show_rects_[ChangedRects::kMaxShow];
    bool audio_started_ = false;
    bool running_ = true;
    uint32_t songs_reported_ = 0;
};

bool Player::create_window() {
    window_ = SDL_CreateWindow("tavix", kWindowX, kWindowY, kWindowWidth, kWindowHeight,
                               SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!window_) {
        report("Window Creation Failed!", "Error!", nullptr);
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);

    back_.reset(new (std::nothrow) BackBuffer());
    if (!back_) {
        report("Error allocating memory!", "tavix", window_);
        return false;
    }
    std::string error;
    if (!font_.open(error)) std::fprintf(stderr, "tavix: %s; the panel has no text\n", error.c_str());

    if (!audio_started_ || !audio_.open(options_.audio_device, error)) {
        if (audio_started_) std::fprintf(stderr, "tavix: %s\n", error.c_str());
        // Without audio the window keeps running silently.
        report("Error opening waveform audio device!", "tavix", window_);
        SDL_RaiseWindow(window_);  // the keys belong to the window again once the box is gone
    }
    return true;
}

void Player::paint() {
    if (!window_ || !back_) return;
    panel_paint(e_, state_.panel, *back_, font_);
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    // A new surface starts without the picture.
    if (surface != surface_) mark_all_changed(*back_);
    surface_ = surface;
    // Only what was cleared or drawn since the last paint goes to the screen; the rest of the
    // surface still holds it.
    take_changed_rects(*back_, changed_);
    if (changed_.show_count == 0) return;
    const bool lock = SDL_MUSTLOCK(surface);
    if (lock && SDL_LockSurface(surface) != 0) {
        mark_all_changed(*back_);
        return;
    }
    const bool same_format = surface->format->format == SDL_PIXELFORMAT_RGB888;
    const int bytes_per_pixel = surface->format->BytesPerPixel;
    auto* screen = static_cast<uint8_t*>(surface->pixels);
    for (int i = 0; i < changed_.copy_count; ++i) {
        const ScreenRect& r = changed_.copy[i];
        uint8_t* to = screen + r.y * surface->pitch + r.x * bytes_per_pixel;
        if (same_format) {
            for (int y = r.y; y < r.y + r.h; ++y, to += surface->pitch) {
                std::memcpy(to, &back_->at(r.x, y), static_cast<size_t>(r.w) * 4);
            }
        } else {
            SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, &back_->at(r.x, r.y),
                              kWindowWidth * 4, surface->format->format, to, surface->pitch);
        }
    }
    if (lock) SDL_UnlockSurface(surface);
    for (int i = 0; i < changed_.show_count; ++i) {
        const ScreenRect& r = changed_.show[i];
        show_rects_[i] = SDL_Rect{r.x, r.y, r.w, r.h};
    }
    SDL_UpdateWindowSurfaceRects(window_, show_rects_, changed_.show_count);
}

void Player::destroy_window() {
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    back_.reset();
    // The device is reset; the loop ends.
    audio_.reset();
    running_ = false;
}

// The window manager's close (or an interrupt): the audio is shut down first, and only once the
// device is closed does the window go.
void Player::system_close() {
    if (audio_.is_open()) {
        audio_.reset();
        audio_.close();
    }
    destroy_window();
}

// Key S: the path of the file written, or why none was.
void Player::export_samples() {
    std::error_code ec;
    const std::string dir = std::filesystem::current_path(ec).string();
    if (ec) {
        std::fprintf(stderr, "tavix: the sample tables could not be written: %s\n",
                     ec.message().c_str());
        return;
    }
    const ExportResult written = tavix::export_samples(e_, dir);
    if (!written.written) {
        std::fprintf(stderr, "tavix: %s\n", written.error.c_str());
        return;
    }
    std::printf("%s\n", written.path.c_str());
    std::fflush(stdout);
}

// Key K: the code of the song playing (or of the last one, once stopped).
void Player::print_code() {
    const std::string code = song_code(e_, state_.visuals.song_start);
    if (code.empty()) {
        std::fprintf(stderr, "tavix: no song has begun yet, so there is no song code\n");
        return;
    }
    std::printf("song %u: code %s\n", e_.song_count, code.c_str());
    std::fflush(stdout);
    const bool copied = SDL_SetClipboardText(shared_code_text(code, options_.page).c_str()) == 0;
    if (!copied) std::fprintf(stderr, "tavix: the code could not be copied: %s\n", SDL_GetError());
    show_code(state_.panel, code, copied);
}

// Key R: a new recording in the music folder, or the end of the one running.
void Player::toggle_recording() {
    if (recorder_.recording()) {
        recording_ended(recorder_.stop());
        return;
    }
    const std::string folder = music_folder();
    std::string error, note;
    if (folder.empty()) {
        error = "cannot record: no home folder is known for the music folder";
        note = "REC failed: no folder";
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const std::string code =
            e_.playing && e_.song_count > 0 ? song_code(e_, state_.visuals.song_start)
                                            : std::string();
        if (recorder_.start(folder, local, code, error, note)) {
            state_.panel.record_seconds = 0;
            return;
        }
    }
    std::fprintf(stderr, "tavix: %s\n", error.c_str());
    show_record_note(state_.panel, note, true);
}

// From the event loop: the recording row's time, and the end of a recording the disk stopped.
void Player::service_recording() {
    if (!recorder_.recording()) return;
    const RecordingEnd end = recorder_.poll();
    if (end.ended) {
        recording_ended(end);
        return;
    }
    state_.panel.record_seconds = static_cast<int32_t>(recorder_.frames_taken() / kSampleRate);
}

// The file's path on standard output, as key S gives its file's; what went wrong on standard
// error and, briefly, on the panel.
void Player::recording_ended(const RecordingEnd& end) {
    state_.panel.record_seconds = -1;
    std::printf("%s\n", recorder_.path().c_str());
    std::fflush(stdout);
    if (!end.message.empty()) std::fprintf(stderr, "tavix: %s\n", end.message.c_str());
    show_record_note(state_.panel, end.note, end.failed || end.lost > 0);
}

// Every new song gets its line on standard output, as in an offline render.
void Player::report_new_song() {
    if (e_.song_count == songs_reported_) return;
    songs_reported_ = e_.song_count;
    std::printf("%s\n", song_line(e_, state_.visuals.song_start).c_str());
    std::fflush(stdout);
    if (recorder_.recording()) recorder_.add_code(song_code(e_, state_.visuals.song_start));
}

void Player::handle(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT:
            system_close();
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) system_close();
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // The window (or its surface) comes back without the picture.
                    if (back_) mark_all_changed(*back_);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    if (back_) mark_all_changed(*back_);
                    paint();
                    break;
                default: break;
            }
            break;
        case SDL_KEYDOWN:
            switch (handle_key(e_, state_, key_of(ev.key.keysym.sym), calendar_seconds())) {
                case KeyAction::close: destroy_window(); break;
                case KeyAction::export_samples: export_samples(); break;
                case KeyAction::print_code: print_code(); break;
                case KeyAction::toggle_recording: toggle_recording(); break;
                case KeyAction::none: break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == SDL_BUTTON_LEFT && panel_click(e_, state_.panel, calendar_seconds())) {
                SDL_CaptureMouse(SDL_TRUE);  // may be unsupported; SDL captures while held anyway
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button == SDL_BUTTON_LEFT) {
                panel_release(state_.panel);
                SDL_CaptureMouse(SDL_FALSE);
            }
            break;
        case SDL_AUDIODEVICEREMOVED:
            if (!ev.adevice.iscapture) audio_.device_removed(ev.adevice.which);
            break;
        default:
            break;
    }
}

int Player::run() {
    std::string error;
    // Before the audio starts, so that a machine without a display gets this line alone.
    if (!choose_video_drivers(error)) {
        std::fprintf(stderr, "tavix: %s\n", error.c_str());
        return 1;
    }
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window's own surface, copied by the window system: a 512 x 512 image per frame is
    // cheap, while a GL-backed surface costs far more on a software renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Unknown names end the program before any window opens.
    audio_started_ = start_audio_driver(options_.audio_driver, error);
    if (!audio_started_) {
        if (!options_.audio_driver.empty()) {
            std::fprintf(stderr, "tavix: %s\n", error.c_str());
            return 2;
        }
        std::fprintf(stderr, "tavix: %s\n", error.c_str());
    }
    if (!options_.audio_device.empty()) {
        if (!audio_started_) return 2;
        if (!check_output_device(options_.audio_device, error)) {
            std::fprintf(stderr, "tavix: %s\n", error.c_str());
            return 2;
        }
    }

    install_x_error_handler();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        report("Window Registration Failed!", "Error!", nullptr);
        return 1;
    }
    // A song code's song begins before the audio opens, so that the first buffers already
    // hold it, as an offline render of the code would.
    if (options_.start_at_once) start_stop(e_, 0);
    if (!create_window()) return 1;
    report_new_song();

    GlobalCursor cursor(window_);
    uint64_t next_tick = SDL_GetTicks64() + kTimerIntervalMs;
    while (running_) {
        uint64_t now = SDL_GetTicks64();
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, next_tick > now ? static_cast<int>(next_tick - now) : 0)) {
            handle(ev);
            while (running_ && SDL_PollEvent(&ev)) handle(ev);
        }
        if (!running_) break;
        audio_.service();
        report_new_song();
        service_recording();
        if (effects_ && sleep_over()) {
            system_close();
            break;
        }
        now = SDL_GetTicks64();
        if (now >= next_tick) {
            if (effects_ && effects_->frames_left() >= 0) {
                state_.panel.sleep_seconds = static_cast<int32_t>(
                    (effects_->frames_left() + queued_frames()) / kSampleRate);
            }
            frame_tick(e_, state_, *back_, cursor);
            paint();
            // Like a window timer, missed ticks are not made up.
            next_tick += kTimerIntervalMs;
            if (next_tick <= now) next_tick = now + kTimerIntervalMs;
        }
    }
    return 0;
}

void Player::teardown() {
    audio_.close();
    if (recorder_.recording()) recording_ended(recorder_.stop());
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_Quit();
}

}  // namespace

int run_player(Engine& e, const PlayerOptions& options) {
    Player player(e, options);
    return player.run();
}

}  // namespace tavix
