/*
 * Turns presses and drags into control changes and paints the panel. A press stores the row, the
 * pointer position and the control's value in PanelState; while the row stays set, each paint
 * recomputes the control from that stored start. Painting first collects fills and strings in a
 * list, then draws them in order, so later entries cover earlier ones. It also counts down the
 * timed info and note rows, which therefore last a number of paints rather than a length of time.
 */
#include "ui/panel.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "music/scales.h"
#include "music/tuning.h"
#include "ui/back_buffer.h"

namespace tavix {

namespace {

constexpr uint32_t kPlayFill = rgb(0, 127, 0);
constexpr uint32_t kPlayFrame = rgb(60, 192, 60);
constexpr uint32_t kHighlight = rgb(0, 109, 0);

struct Row {
    const char* label;
    int y;
    ControlId id;
};

// The eleven value rows; rows 6 and 11 of the layout stay empty as gaps.
constexpr Row kRows[kControlCount] = {
    {"volume:", 25, ControlId::volume},
    {"bpm:", 40, ControlId::bpm},
    {"vary:", 55, ControlId::vary},
    {"swing:", 70, ControlId::swing},
    {"count:", 85, ControlId::count},
    {"tuning:", 115, ControlId::tuning_index},
    {"temperament:", 130, ControlId::temperament_choice},
    {"tonic:", 145, ControlId::tonic_choice},
    {"scale:", 160, ControlId::scale_choice},
    {"drum mix:", 190, ControlId::drum_mix},
    {"low mix:", 205, ControlId::low_mix},
};

// Hit-test tops of the drag rows: a click with top < y < top + 15 hits the row.
constexpr int kRowTops[kControlCount] = {24, 39, 54, 69, 84, 114, 129, 144, 159, 189, 204};

constexpr int kTemperamentX[10] = {84, 86, 87, 85, 85, 83, 91, 90, 84, 87};

struct DragRule {
    int divisor;
    bool reversed;  // dragging right or up moves to a lower index
};

// Indexed by row - 1. The divisor is the pixels of travel for one step: 24 pixels to the right
// raise the volume by 8, but move the temperament two places down.
constexpr DragRule kDragRules[kControlCount] = {
    {3, false}, {3, false}, {2, false}, {2, false},  {2, false}, {10, false},
    {12, true}, {10, false}, {10, true}, {3, false}, {3, false},
};

// The panel's drawing, collected before anything is drawn: the same list from one frame to the
// next lets the image keep the panel's tiles (see begin_overlay). Its bytes are its description,
// so every field, padding included, is set.
struct PanelOp {
    int16_t is_text;
    int16_t x0, y0, x1, y1;  // a fill's rectangle; a text's position in x0, y0
    int16_t length;
    uint32_t colour;
    char text[64];  // a song code is 52 characters
};
// Six 16-bit fields, a 32-bit colour and 64 characters make 12 + 4 + 64 = 80 bytes, which leaves
// no padding.
static_assert(sizeof(PanelOp) == 80);

class PanelScene {
public:
    void fill(int x0, int y0, int x1, int y1, uint32_t colour) {
        PanelOp& op = next();
        op.x0 = static_cast<int16_t>(x0);
        op.y0 = static_cast<int16_t>(y0);
        op.x1 = static_cast<int16_t>(x1);
        op.y1 = static_cast<int16_t>(y1);
        op.colour = colour;
    }
    void text(int x, int y, std::string_view t, uint32_t colour) {
        PanelOp& op = next();
        op.is_text = 1;
        op.x0 = static_cast<int16_t>(x);
        op.y0 = static_cast<int16_t>(y);
        op.length = static_cast<int16_t>(std::min(t.size(), sizeof op.text));
        op.colour = colour;
        std::memcpy(op.text, t.data(), static_cast<size_t>(op.length));
    }
    // Draws the list over the image.
    void draw(BackBuffer& b, TextPainter& painter) const {
        // Passes just the entries in use; those past n_ are uninitialised and must not take part
        // in the comparison.
        begin_overlay(b, ops_, static_cast<size_t>(n_) * sizeof(PanelOp));
        for (int i = 0; i < n_; ++i) {
            const PanelOp& op = ops_[i];
            if (op.is_text) {
                painter.draw_text(b, op.x0, op.y0,
                                  std::string_view(op.text, static_cast<size_t>(op.length)),
                                  op.colour);
            } else {
                fill_rect(b, op.x0, op.y0, op.x1, op.y1, op.colour);
            }
        }
        end_overlay(b);
    }

private:
    // Zeroes the whole entry, so unused fields and the rest of a short text have the same bytes at
    // every frame. The count is not checked here: with everything showing, panel_paint adds six
    // fills and 34 strings, which takes all 40 entries, so another row needs a larger array.
    PanelOp& next() {
        PanelOp& op = ops_[n_++];
        std::memset(&op, 0, sizeof op);
        return op;
    }
    // At most six fills and frame lines and 32 strings (the longest is a song code).
    PanelOp ops_[40];
    int n_ = 0;
};

// Starts 3 pixels further left for each extra digit and allows one more character, so the number
// stays roughly centred. The cut leaves one trailing space: 120 becomes two spaces, the digits and
// one space.
void draw_number(PanelScene& scene, int y, int32_t value) {
    if (value > 99) {
        scene.text(80, y, format_cell(value, 6), kPanelWhite);
    } else if (value >= 10) {
        scene.text(83, y, format_cell(value, 5), kPanelWhite);
    } else {
        scene.text(86, y, format_cell(value, 4), kPanelWhite);
    }
}

// Value 12 has its own x position and 0..11 share the other. Anything else draws nothing, which
// keeps the label index within 0..12.
void draw_tonic(PanelScene& scene, int x_named, int x_random, int y, int32_t tonic,
                uint32_t colour) {
    if (tonic < 0 || tonic > 12) return;
    scene.text(tonic == 12 ? x_random : x_named, y, tonic_labels[tonic], colour);
}

void draw_value(const Engine& e, PanelScene& scene, const Row& row) {
    const int32_t v = control_value(e, row.id);
    switch (row.id) {
        case ControlId::tuning_index:
            scene.text(80, row.y, format_cell(tuning_labels[v], 6), kPanelWhite);
            break;
        case ControlId::temperament_choice:
            scene.text(kTemperamentX[v], row.y, temperament_labels[v], kPanelWhite);
            break;
        case ControlId::tonic_choice:
            draw_tonic(scene, 92, 87, row.y, v, kPanelWhite);
            break;
        case ControlId::scale_choice:
            scene.text(86, row.y, scale_code(v), kPanelWhite);
            break;
        default:
            draw_number(scene, row.y, v);
            break;
    }
}

}  // namespace

// Stores the text without a terminating zero, so code_length must go with it. It shows only while
// key_info_frames, set by handle_key, is above zero.
void show_code(PanelState& p, std::string_view code, bool copied) {
    const size_t n = std::min(code.size(), sizeof p.code_text);
    std::memcpy(p.code_text, code.data(), n);
    p.code_length = static_cast<int32_t>(n);
    p.code_copied = copied;
}

// Cuts the note to 40 bytes. While record_seconds is 0 or more the paint shows the running time
// instead and leaves the countdown alone, so a note set during a recording keeps its full
// duration.
void show_record_note(PanelState& p, std::string_view note, bool alarm) {
    const size_t n = std::min(note.size(), sizeof p.record_note);
    std::memcpy(p.record_note, note.data(), n);
    p.record_note_length = static_cast<int32_t>(n);
    p.record_note_alarm = alarm;
    p.record_note_frames = kInfoFrames;
}

std::string record_row_text(int32_t seconds) {
    char buf[32];
    if (seconds >= 3600) {
        // 3723 seconds give 1, then 62 % 60 = 2, then 3: "REC 1:02:03".
        std::snprintf(buf, sizeof buf, "REC %d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(buf, sizeof buf, "REC %d:%02d", seconds / 60, seconds % 60);
    }
    return buf;
}

std::string format_cell(int32_t value, int chars) {
    // "  %i  ", written out by hand: the panel formats a dozen of them at every frame.
    char buf[32] = {' ', ' '};
    // An int32_t needs at most 11 characters, so the 14 offered are enough. to_chars writes no
    // terminating zero; the returned end marks where the spaces go.
    char* end = std::to_chars(buf + 2, buf + 16, value).ptr;
    *end++ = ' ';
    *end++ = ' ';
    std::string s(buf, end);
    if (static_cast<int>(s.size()) > chars) s.resize(static_cast<size_t>(chars));
    return s;
}

// Works from the value at the press, not the last one, so truncated pixels do not add up over a
// drag. Row 1 from 100 gives 103 for d = 10 and 97 for d = -10; travel of two pixels or less
// changes nothing.
int32_t drag_value(int row, int32_t start_value, int32_t d) {
    const DragRule& rule = kDragRules[row - 1];
    const int32_t step = d / rule.divisor;  // truncates toward zero
    return rule.reversed ? start_value - step : start_value + step;
}

PanelPress panel_press(const Engine& e, PanelState& p) {
    PanelPress press;
    const int x = p.mouse_x;
    const int y = p.mouse_y;
    press.play = x > 2 && x < 37 && y > 3 && y < 21;
    if (!(x > 79 && x < 112)) return press;
    press.capture = true;
    for (int r = 1; r <= kControlCount; ++r) {
        const int top = kRowTops[r - 1];
        // Both ends are excluded and the next top is at least 15 lower, so at most one row
        // matches. y = 39, between the first two rows, hits neither: the mouse is captured but no
        // drag begins.
        if (top < y && y < top + kRowHeight) {
            p.drag_row = static_cast<int16_t>(r);
            p.drag_start_x = p.mouse_x;
            p.drag_start_y = p.mouse_y;
            // The row number doubles as the ControlId here and in panel_drag_update, so the enum's
            // values must follow the row order.
            p.drag_start_value = static_cast<int16_t>(control_value(e, static_cast<ControlId>(r)));
        }
    }
    return press;
}

bool panel_click(Engine& e, PanelState& p, uint32_t calendar_seconds) {
    // The play label and the value column do not overlap, so the start cannot change the value
    // a drag begins from.
    const PanelPress press = panel_press(e, p);
    if (press.play) start_stop(e, calendar_seconds);
    return press.capture;
}

// Row 0 stops both the updates and the highlight; the control keeps the last value the drag gave
// it.
void panel_release(PanelState& p) { p.drag_row = 0; }

void panel_drag_update(Engine& e, const PanelState& p) {
    if (p.drag_row < 1 || p.drag_row > kControlCount) return;
    // Window y grows downward, so the vertical term is start minus current. From (90, 30) to (96,
    // 24) is 6 + 6 = 12, which adds 4 to the volume.
    const int32_t d = (p.mouse_x - p.drag_start_x) + (p.drag_start_y - p.mouse_y);
    set_control(e, static_cast<ControlId>(p.drag_row), drag_value(p.drag_row, p.drag_start_value, d));
}

void panel_paint(Engine& e, PanelState& p, BackBuffer& b, TextPainter& text) {
    PanelScene scene;
    if (e.playing) scene.fill(5, 6, 34, 18, kPlayFill);
    scene.fill(4, 5, 35, 5, kPlayFrame);
    scene.fill(4, 19, 35, 19, kPlayFrame);
    scene.fill(4, 6, 4, 18, kPlayFrame);
    scene.fill(35, 6, 35, 18, kPlayFrame);
    if (p.drag_row != 0) {
        // Follows the two gaps in the layout: row 5 gives 85, row 6 gives 100 + 15 = 115 and row
        // 10 gives 160 + 30 = 190, the same as y in kRows.
        int y0 = kRowHeight * p.drag_row + 10;
        if (p.drag_row > 5) y0 += 15;
        if (p.drag_row > 9) y0 += 15;
        scene.fill(81, y0, 110, y0 + 12, kHighlight);
        // Applied before the rows are read below, so this frame already shows the new value.
        panel_drag_update(e, p);
    }

    scene.text(10, 5, "play", kPanelWhite);
    if (e.paused) {
        scene.text(43, 5, "paused", kPanelWhite);
    } else if (e.hold) {
        scene.text(43, 5, "hold", kPanelWhite);
    }
    for (const Row& row : kRows) {
        scene.text(10, row.y, row.label, kPanelWhite);
        draw_value(e, scene, row);
    }

    const uint32_t sps_bits = std::bit_cast<uint32_t>(e.clock.steps_per_second);
    // Comparing bits lets even a NaN match itself and stay cached. The negative length forces the
    // first formatting, since zero bits are also a valid value, 0.0.
    if (p.sps_text_length < 0 || sps_bits != p.sps_shown_bits) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %f  ", static_cast<double>(e.clock.steps_per_second));
        // Keeps nine characters: 8.0 is formatted as 8.000000 between spaces and shown as two
        // spaces and 8.00000.
        const std::string_view shown = std::string_view(buf).substr(0, sizeof p.sps_text);
        std::memcpy(p.sps_text, shown.data(), shown.size());
        p.sps_text_length = static_cast<int32_t>(shown.size());
        p.sps_shown_bits = sps_bits;
    }
    scene.text(110, 40, std::string_view(p.sps_text, static_cast<size_t>(p.sps_text_length)),
               kPanelGrey);
    if (p.meter_info_frames > 0) {
        scene.text(119, 85, format_cell(e.meter.bar_steps, 4), kPanelGrey);
        scene.text(152, 85, format_cell(e.section.section_bars, 4), kPanelGrey);
        p.meter_info_frames -= 1;
    }
    if (p.key_info_frames > 0) {
        draw_tonic(scene, 125, 125, 145, e.tuning.tonic, kPanelGrey);
        scene.text(125, 160, scale_code(e.scale.scale), kPanelGrey);
        if (p.code_length > 0) {
            scene.text(150, 145, std::string_view(p.code_text, static_cast<size_t>(p.code_length)),
                       kPanelGrey);
            scene.text(150, 160, p.code_copied ? "code copied" : "code not copied", kPanelGrey);
        }
        p.key_info_frames -= 1;
    }
    if (p.record_seconds >= 0) {
        scene.text(10, 220, record_row_text(p.record_seconds), kPanelRed);
    } else if (p.record_note_frames > 0) {
        scene.text(10, 220,
                   std::string_view(p.record_note, static_cast<size_t>(p.record_note_length)),
                   p.record_note_alarm ? kPanelRed : kPanelGrey);
        p.record_note_frames -= 1;
    }
    // The sleep timer's row, under the recording's.
    if (p.sleep_seconds >= 0) {
        char buf[24];
        const int32_t s = p.sleep_seconds;
        if (s >= 3600) {
            std::snprintf(buf, sizeof buf, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
        } else {
            std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
        }
        scene.text(10, 235, "sleep:", kPanelGrey);
        scene.text(84, 235, buf, kPanelGrey);
    }
    scene.draw(b, text);
}

}  // namespace tavix
