// A long run of frames drawn two ways, for the tests of the back buffer's tile tracking.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "ui/back_buffer.h"
#include "ui/frame.h"
#include "ui/panel.h"
#include "ui/player_state.h"
#include "ui/visualiser.h"

namespace tavix::test {

class PathCursor : public CursorSource {
public:
    void sample_cursor(int& x, int& y) override {
        x = cx;
        y = cy;
    }
    int cx = 0, cy = 0;
};

// Plays `frames` frames twice over, with `text` for the panel: into an image that clears only what
// the last frame drew (and keeps the panel's tiles while the panel stays the same), and into one
// cleared all over before each frame; after each frame the two must be the same, and so must a
// screen refreshed only in the changed rectangles. On the way rings of every kind cross the window
// and the panel, the pointer leaves the window, the visualiser goes off and on, the panel's fills
// and text change, and the panel is now and then painted twice (a repaint of the window).
// Returns the number of frames in which tiles were kept.
inline int replay_frames(TextPainter& text, int frames) {
    auto setup = [](Visuals& v) {
        retarget_visuals_song(v, 987654321u);
        retarget_visuals_section(v, 987654321u);
        v.orbit_rate = 40 * v.orbit_target;  // fast motion, so that the rings sweep around
        v.sway_rate = v.sway_target;
        v.pulse_rate = 20 * v.pulse_target;
        v.hue_rate = 0.01f;
    };
    auto e = make_engine();
    auto ref_e = make_engine();
    PlayerState player, ref_player;
    setup(player.visuals);
    setup(ref_player.visuals);
    auto tiled = std::make_unique<BackBuffer>();
    auto whole = std::make_unique<BackBuffer>();
    std::vector<uint32_t> screen(kWindowWidth * kWindowHeight, 0x00abcdefu);  // garbage at first
    auto changed = std::make_unique<ChangedRects>();
    PathCursor cursor, ref_cursor;
    int kept_frames = 0;
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        for (auto [x, s] : {std::pair{e.get(), &player}, std::pair{ref_e.get(), &ref_player}}) {
            x->render.section_phase = static_cast<float>(std::fmod(i * 0.0043, 1.0));
            s->visuals.section_changed = i % 97 == 0;
            x->section.section_state = (i / 150) % 2 == 0 ? 0 : 1;
            x->kick.kick_env = (i % 40) / 40.0;
            s->visuals.visuals_on = !(i >= 300 && i < 360);
            x->playing = (i / 50) % 2 == 1;
            s->panel.drag_row = static_cast<int16_t>((i / 30) % 3 == 0 ? (i / 90) % 12 : 0);
            if (i % 200 == 0) s->panel.meter_info_frames = 60;
        }
        cursor.cx = ref_cursor.cx = static_cast<int>(256 + 420 * std::sin(i * 0.05));
        cursor.cy = ref_cursor.cy = static_cast<int>(256 + 360 * std::cos(i * 0.037));

        const bool repaint = i % 83 == 5;
        frame_tick(*e, player, *tiled, cursor);
        kept_frames += tiled->kept != TileSet{};
        panel_paint(*e, player.panel, *tiled, text);
        if (repaint) panel_paint(*e, player.panel, *tiled, text);
        clear_back_buffer(*whole);  // black all over, nothing kept
        frame_tick(*ref_e, ref_player, *whole, ref_cursor);
        panel_paint(*ref_e, ref_player.panel, *whole, text);
        if (repaint) panel_paint(*ref_e, ref_player.panel, *whole, text);
        EXPECT_EQ(std::memcmp(tiled->pixels, whole->pixels, sizeof tiled->pixels), 0);
        if (::testing::Test::HasFailure()) return kept_frames;

        take_changed_rects(*tiled, *changed);
        for (int k = 0; k < changed->copy_count; ++k) {
            const ScreenRect& r = changed->copy[k];
            for (int y = r.y; y < r.y + r.h; ++y) {
                std::memcpy(&screen[y * kWindowWidth + r.x], &tiled->at(r.x, y), r.w * 4u);
            }
        }
        EXPECT_EQ(std::memcmp(screen.data(), tiled->pixels, sizeof tiled->pixels), 0);
        if (::testing::Test::HasFailure()) return kept_frames;
        // Far less than the window changes once the first frame is out.
        if (i > 0) {
            int area = 0;
            for (int k = 0; k < changed->copy_count; ++k) {
                area += changed->copy[k].w * changed->copy[k].h;
            }
            EXPECT_LT(area, kWindowWidth * kWindowHeight / 2);
        }
    }
    return kept_frames;
}


}  // namespace tavix::test
