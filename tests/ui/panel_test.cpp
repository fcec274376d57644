#include "ui/panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/engine.h"
#include "ui/back_buffer.h"

namespace tavix {
namespace {

struct DrawnText {
    int x, y;
    std::string text;
    uint32_t colour;
};

class RecordingPainter : public TextPainter {
public:
    void draw_text(BackBuffer&, int x, int y, std::string_view text, uint32_t colour) override {
        drawn.push_back({x, y, std::string(text), colour});
    }
    const DrawnText* find(int y, int x_min) const {
        for (const DrawnText& d : drawn) {
            if (d.y == y && d.x >= x_min) return &d;
        }
        return nullptr;
    }
    std::vector<DrawnText> drawn;
};

// Presses on (x, y), moves the pointer to (x + dx, y - dy) and paints once, as the event loop
// does; returns the control's value in force after that paint.
int32_t drag(Engine& e, PanelState& panel, BackBuffer& b, int x, int y, int dx, int dy) {
    RecordingPainter p;
    panel.mouse_x = static_cast<int16_t>(x);
    panel.mouse_y = static_cast<int16_t>(y);
    EXPECT_TRUE(panel_click(e, panel, 0));
    panel.mouse_x = static_cast<int16_t>(x + dx);
    panel.mouse_y = static_cast<int16_t>(y - dy);
    const int row = panel.drag_row;
    panel_paint(e, panel, b, p);
    const int32_t v = control_value(e, static_cast<ControlId>(row));
    panel_release(panel);
    return v;
}

TEST(PanelDrag, EachRowDividesClampsOrWraps) {
    struct Case {
        ControlId id;
        int y;           // a point inside the row
        int32_t start;   // set before the drag
        int dx, dy;      // right and up
        int32_t expect;
    };
    const Case cases[] = {
        {ControlId::volume, 30, 50, 8, 0, 52},           // d / 3 truncates
        {ControlId::volume, 30, 50, -8, 0, 48},          // toward zero, also going down
        {ControlId::volume, 30, 50, 0, 300, 100},        // clamped at the top
        {ControlId::volume, 30, 50, 0, -300, 0},
        {ControlId::bpm, 45, 99, 3000, 0, 999},          // held at the limit
        {ControlId::bpm, 45, 99, -3000, 0, 10},
        {ControlId::vary, 60, 0, 5, 0, 2},               // d / 2
        {ControlId::swing, 75, 10, 0, 7, 13},            // up counts like right
        {ControlId::count, 90, 0, 3, -1, 1},             // d = 3 - 1
        {ControlId::tuning_index, 120, 9, 25, 0, 11},    // d / 10
        {ControlId::tuning_index, 120, 9, 500, 0, 15},
        {ControlId::temperament_choice, 135, 3, 12, 0, 2},   // runs the other way
        {ControlId::temperament_choice, 135, 3, 120, 0, 3},  // -10 wraps to the same value
        {ControlId::temperament_choice, 135, 0, 12, 0, 9},   // wraps below 0
        {ControlId::tonic_choice, 150, 12, 10, 0, 0},        // wraps by 13
        {ControlId::tonic_choice, 150, 0, -10, 0, 12},
        {ControlId::scale_choice, 165, 2, 30, 0, 32},        // 2 - 3 wraps by 33
        {ControlId::scale_choice, 165, 32, -10, 0, 0},
        {ControlId::drum_mix, 195, 75, -9, 0, 72},
        {ControlId::low_mix, 210, 75, 0, 90, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(control_info(c.id).name + (" from " + std::to_string(c.start)));
        auto e = make_engine();
        PanelState panel;
        auto b = std::make_unique<BackBuffer>();
        set_control(*e, c.id, c.start);
        EXPECT_EQ(drag(*e, panel, *b, 95, c.y, c.dx, c.dy), c.expect);
        EXPECT_EQ(panel.drag_row, 0);
    }
}

TEST(PanelDrag, ValueIsRecomputedFromTheStartNotAccumulated) {
    auto e = make_engine();
    PanelState panel;
    auto b = std::make_unique<BackBuffer>();
    RecordingPainter p;
    panel.mouse_x = 95;
    panel.mouse_y = 45;
    ASSERT_TRUE(panel_click(*e, panel, 0));
    ASSERT_EQ(panel.drag_row, static_cast<int>(ControlId::bpm));
    // Far past the top and back: the value holds at 999, then follows again only once the
    // travel gives a value inside the range.
    for (int dx : {3000, 2700, 2697, 0, 30}) {
        panel.mouse_x = static_cast<int16_t>(95 + dx);
        panel_paint(*e, panel, *b, p);
        const int32_t want = std::min(99 + dx / 3, 999);
        EXPECT_EQ(e->controls.bpm, want) << dx;
    }
    // A bpm drag recomputes the step lengths at once.
    EXPECT_FLOAT_EQ(e->clock.steps_per_second, 109.0f * 4.0f / 60.0f);
}

TEST(PanelClick, HitTestOfPlayLabelValueColumnAndGaps) {
    struct Case {
        int x, y;
        bool capture;
        int row;
        bool toggles;
    };
    const Case cases[] = {
        {20, 10, false, 0, true},   // the play frame
        {2, 4, false, 0, false},    // just left of it
        {3, 4, false, 0, true},     // its corner is inside
        {20, 21, false, 0, false},  // just below it
        {80, 25, true, 1, false},   // value column, first row
        {111, 218, true, 11, false},
        {79, 25, false, 0, false},  // left of the column
        {112, 25, false, 0, false}, // right of it
        {95, 24, true, 0, false},   // a row top itself is outside the row
        {95, 100, true, 0, false},  // the gap between count and tuning: capture, no drag
        {95, 180, true, 0, false},  // the gap before the mixes
        {95, 40, true, 2, false},   // 39 < y < 54
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        auto e = make_engine();
        PanelState panel;
        panel.mouse_x = static_cast<int16_t>(c.x);
        panel.mouse_y = static_cast<int16_t>(c.y);
        EXPECT_EQ(panel_click(*e, panel, 1000), c.capture);
        EXPECT_EQ(panel.drag_row, c.row);
        EXPECT_EQ(e->playing, c.toggles);
        // The same hit told apart without touching the music, for a page whose music is
        // elsewhere.
        auto shown = make_engine();
        PanelState pressed;
        pressed.mouse_x = panel.mouse_x;
        pressed.mouse_y = panel.mouse_y;
        const PanelPress press = panel_press(*shown, pressed);
        EXPECT_EQ(press.play, c.toggles);
        EXPECT_EQ(press.capture, c.capture);
        EXPECT_EQ(pressed.drag_row, c.row);
        EXPECT_FALSE(shown->playing);
    }
}

TEST(PanelPaint, NumbersAlignRightAndLabelsSitAtTheirColumns) {
    auto e = make_engine();
    PanelState panel;
    auto b = std::make_unique<BackBuffer>();
    set_control(*e, ControlId::volume, 100);
    set_control(*e, ControlId::vary, 7);
    set_control(*e, ControlId::temperament_choice, 6);  // "lu"
    set_control(*e, ControlId::tonic_choice, 3);        // "C"
    set_control(*e, ControlId::scale_choice, 0);
    RecordingPainter p;
    panel_paint(*e, panel, *b, p);
    struct Want {
        int x, y;
        const char* text;
    };
    const Want wants[] = {
        {10, 5, "play"},   {80, 25, "  100 "}, {83, 40, "  99 "}, {86, 55, "  7 "},
        {80, 115, "  440 "}, {91, 130, "lu"},  {92, 145, "C"},    {86, 160, "NIH"},
        {83, 190, "  75 "}, {10, 130, "temperament:"},
    };
    for (const Want& w : wants) {
        bool found = false;
        for (const DrawnText& d : p.drawn) found = found || (d.x == w.x && d.y == w.y && d.text == w.text);
        EXPECT_TRUE(found) << "'" << w.text << "' at " << w.x << "," << w.y;
    }
    // Cells are cut after their width: a number too long keeps only its first digits.
    EXPECT_EQ(format_cell(1234567, 6), "  1234");
    // Steps per second in grey, nine characters.
    const DrawnText* sps = p.find(40, 110);
    ASSERT_NE(sps, nullptr);
    EXPECT_EQ(sps->text.size(), 9u);
    EXPECT_EQ(sps->colour, kPanelGrey);
    // It follows the tempo from one paint to the next.
    for (float v : {e->clock.steps_per_second, 66.6f, 1234.5f, 0.0f}) {
        e->clock.steps_per_second = v;
        p.drawn.clear();
        panel_paint(*e, panel, *b, p);
        char buf[64];
        std::snprintf(buf, sizeof buf, "  %f  ", static_cast<double>(v));
        ASSERT_NE(p.find(40, 110), nullptr);
        EXPECT_EQ(p.find(40, 110)->text, std::string(buf).substr(0, 9)) << v;
    }
    // Nothing on the transport row beyond "play" while neither paused nor held.
    EXPECT_EQ(p.find(5, 43), nullptr);
}

TEST(PanelPaint, CellsAreThePrintfIntegerBetweenTwoSpacesCut) {
    const int32_t values[] = {0, 7, -1, 10, 99, 100, 999, -100, 1234567, 2147483647, -2147483647 - 1};
    for (int32_t v : values) {
        for (int chars : {4, 5, 6, 40}) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "  %i  ", v);
            EXPECT_EQ(format_cell(v, chars), std::string(buf).substr(0, static_cast<size_t>(chars)))
                << v << " in " << chars;
        }
    }
}

TEST(PanelPaint, PlayFillHighlightAndInfoRows) {
    auto e = make_engine();
    PanelState panel;
    auto b = std::make_unique<BackBuffer>();
    RecordingPainter p;
    panel_paint(*e, panel, *b, p);
    EXPECT_EQ(b->at(20, 12), 0u);             // stopped: no fill
    EXPECT_EQ(b->at(4, 5), rgb(60, 192, 60)); // the frame is always there
    EXPECT_EQ(b->at(35, 19), rgb(60, 192, 60));

    e->playing = true;
    e->hold = true;
    panel.drag_row = 10;  // drum mix: the highlight starts 30 pixels lower than 15 * 10 + 10
    panel.drag_start_value = 75;
    panel.meter_info_frames = 2;
    panel.key_info_frames = 1;
    p.drawn.clear();
    panel_paint(*e, panel, *b, p);
    EXPECT_EQ(b->at(20, 12), rgb(0, 127, 0));
    EXPECT_EQ(b->at(81, 190), rgb(0, 109, 0));
    EXPECT_EQ(b->at(110, 202), rgb(0, 109, 0));
    EXPECT_EQ(b->at(111, 190), 0u);
    EXPECT_EQ(b->at(81, 203), 0u);
    ASSERT_NE(p.find(5, 43), nullptr);
    EXPECT_EQ(p.find(5, 43)->text, "hold");
    EXPECT_NE(p.find(85, 119), nullptr);
    EXPECT_NE(p.find(145, 125), nullptr);
    EXPECT_EQ(panel.meter_info_frames, 1);
    EXPECT_EQ(panel.key_info_frames, 0);

    e->paused = true;
    p.drawn.clear();
    panel_paint(*e, panel, *b, p);
    EXPECT_EQ(p.find(5, 43)->text, "paused");  // paused wins over hold
    EXPECT_EQ(p.find(145, 125), nullptr);      // the key info has run out
    EXPECT_EQ(panel.meter_info_frames, 0);
}

TEST(Panel, RecordingRowText) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "REC 0:00"}, {72, "REC 1:12"}, {3599, "REC 59:59"}, {3723, "REC 1:02:03"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(record_row_text(seconds), text);
}

}  // namespace
}  // namespace tavix
