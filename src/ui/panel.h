// The parameter panel: the labelled values in the top-left corner, changed by dragging them with
// the left mouse button (right or up increases), and the play label that starts and stops.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tavix {

struct Engine;
struct BackBuffer;

inline constexpr int kRowHeight = 15;
inline constexpr int kInfoFrames = 555;  // about 5.5 s of frames

struct PanelState {
    int16_t mouse_x = 0;  // cursor in window coordinates, sampled at every frame tick
    int16_t mouse_y = 0;
    int16_t drag_row = 0;  // 0, or the dragged row 1..11
    int16_t drag_start_x = 0;
    int16_t drag_start_y = 0;
    int16_t drag_start_value = 0;
    int32_t meter_info_frames = 0;  // key C
    int32_t key_info_frames = 0;    // key K
    int32_t sleep_seconds = -1;     // the sleep timer's time left, or -1 without one
    // The steps per second as last shown and the value they were made from: "%f" costs more
    // than the rest of the panel's text together, at every frame.
    uint32_t sps_shown_bits = 0;
    int32_t sps_text_length = -1;  // -1: nothing formatted yet
    char sps_text[9] = {};
    // Key K: the song's code shown beside the key while its info shows, and whether it was
    // copied to the clipboard.
    char code_text[64] = {};
    int32_t code_length = 0;
    bool code_copied = false;
    // The recording row: the length recorded so far in seconds while recording, else -1; and
    // a short note after a recording ends (red when it ended by an error).
    int32_t record_seconds = -1;
    int32_t record_note_frames = 0;
    bool record_note_alarm = false;
    int32_t record_note_length = 0;
    char record_note[40] = {};
};

// Draws text into the back buffer with the panel font, its cell's top-left corner at (x, y).
class TextPainter {
public:
    virtual ~TextPainter() = default;
    virtual void draw_text(BackBuffer& b, int x, int y, std::string_view text,
                           uint32_t colour) = 0;
};

inline constexpr uint32_t kPanelWhite = 0xffffff;
inline constexpr uint32_t kPanelGrey = 0x8c8c8c;
inline constexpr uint32_t kPanelRed = 0xe62828;

// Left button down at the last sampled cursor position. A click on the play label starts or stops
// the music (`calendar_seconds` as for start_stop); a click on the value column starts a drag
// when it hits a row. Returns true when the mouse is to be captured.
bool panel_click(Engine& e, PanelState& p, uint32_t calendar_seconds);

// What a press hit, for a front end whose music runs on another engine than the one the panel
// shows: `play` when it hit the play label (the caller starts or stops the music), `capture`
// when it hit the value column (a drag has begun if it hit a row, read from `e`).
struct PanelPress {
    bool play = false;
    bool capture = false;
};
PanelPress panel_press(const Engine& e, PanelState& p);

// Left button up: the drag ends. The caller releases the capture.
void panel_release(PanelState& p);

// Recomputes the dragged control from the pointer's travel since the drag began.
void panel_drag_update(Engine& e, const PanelState& p);

// The value the drag of `row` (1..11) gives for a pointer travel of `d`, before the control's
// clamp or wrap.
int32_t drag_value(int row, int32_t start_value, int32_t d);

// Draws the panel over the image (play frame, drag highlight, rows, info rows) and applies the
// running drag. The caller then copies the back buffer to the screen.
void panel_paint(Engine& e, PanelState& p, BackBuffer& b, TextPainter& text);

// Key K's code, shown beside the key (cut to the panel's room), with a word on whether it
// reached the clipboard.
void show_code(PanelState& p, std::string_view code, bool copied);

// A note on the recording row for kInfoFrames frames; `alarm` draws it in red.
void show_record_note(PanelState& p, std::string_view note, bool alarm);

// "REC 0:12", or "REC 1:02:03" from an hour on.
std::string record_row_text(int32_t seconds);

// "  %i  " cut to `chars` characters, as the numeric cells are drawn.
std::string format_cell(int32_t value, int chars);

}  // namespace tavix
