/*
 * Drives the frame step and the key handler on a real engine, without a window. A fake cursor
 * source stands in for the pointer and, when sampled, counts the lit pixels, which turns the order
 * of clearing, drawing and sampling into something a test can check. The frame step and the
 * start/stop keys share the engine's toggle_cooldown: an accepted press sets it, ticks run it
 * down, and presses are ignored until it reaches 0. The key tests make no ticks, so there the
 * cooldown changes only through keys or by direct assignment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/transport.h"
#include "ui/back_buffer.h"
#include "ui/frame.h"
#include "ui/keys.h"
#include "ui/player_state.h"

namespace tavix {
namespace {

// Reports a fixed position and notes what the image held when the cursor was sampled.
class FakeCursor : public CursorSource {
public:
    // Keeps a reference, so the buffer must outlive the cursor.
    FakeCursor(BackBuffer& b, int x, int y) : b_(b), x_(x), y_(y) {}
    void sample_cursor(int& x, int& y) override {
        // Starts again at each sample, so after several ticks the count describes the last one
        // only.
        nonblack_at_sample = 0;
        for (uint32_t p : b_.pixels) nonblack_at_sample += p != 0;
        x = x_;
        y = y_;
        ++samples;
    }
    // Stays -1 until the first sample, which tells "never sampled" from "sampled an all-black
    // image", where it is 0.
    int nonblack_at_sample = -1;
    int samples = 0;

private:
    BackBuffer& b_;
    int x_, y_;
};

TEST(FrameTick, ClearsDrawsVisualsThenSamplesCursorThenPointer) {
    auto e = make_engine();
    PlayerState player;
    auto b = std::make_unique<BackBuffer>();
    // Every pixel starts lit, so a skipped clear would show up in the corner (0, 511) checked
    // below.
    for (uint32_t& p : b->pixels) p = 0x123456;
    e->toggle_cooldown = 2;
    player.visuals.pointer_phase[0] = 40.0f;  // a visible pointer ring
    FakeCursor cursor(*b, 300, 100);
    frame_tick(*e, player, *b, cursor);
    EXPECT_EQ(e->toggle_cooldown, 1);
    EXPECT_EQ(cursor.samples, 1);
    // The old image is gone and the main ring is there before the cursor is read.
    EXPECT_GT(cursor.nonblack_at_sample, 0);
    EXPECT_EQ(b->at(0, 511), 0u);
    EXPECT_EQ(player.panel.mouse_x, 300);
    EXPECT_EQ(player.panel.mouse_y, 100);
    EXPECT_NE(b->at(300 + 20, 100), 0u);  // pointer ring of radius 0.5 * 40 at the new position

    // With the visualiser off only the pointer is drawn, and the cooldown stops at 0.
    player.visuals.visuals_on = false;
    FakeCursor off(*b, -40, 9000);  // outside the window: kept as sampled
    // Two ticks take the cooldown from 1 to 0 and then show that it does not go below 0. The clear
    // must also remove the pointer ring left at (300, 100), or the count at sampling would not be
    // 0.
    frame_tick(*e, player, *b, off);
    frame_tick(*e, player, *b, off);
    EXPECT_EQ(off.nonblack_at_sample, 0);
    EXPECT_EQ(e->toggle_cooldown, 0);
    EXPECT_EQ(player.panel.mouse_x, -40);
    EXPECT_EQ(player.panel.mouse_y, 9000);
}

TEST(FrameTick, HeldEnterTogglesAtMostOncePer150ms) {
    auto e = make_engine();
    PlayerState player;
    auto b = std::make_unique<BackBuffer>();
    FakeCursor cursor(*b, 0, 0);
    // Auto-repeat every 30 ms (every third tick) for one second.
    int toggles = 0;
    // Read before the first key, so the start at tick 0 counts as a toggle too.
    bool last = e->playing;
    std::vector<int> at;
    for (int tick = 0; tick < 100; ++tick) {
        // The key comes before the tick of the same round, so a press at tick 15 has had the 15
        // ticks 0 to 14 to run the lock-out down.
        if (tick % 3 == 0) handle_key(*e, player, Key::enter, 777);
        if (e->playing != last) {
            ++toggles;
            at.push_back(tick);
            last = e->playing;
        }
        frame_tick(*e, player, *b, cursor);
    }
    // Accepted at ticks 0, 15 (repeat at 15 sees the cooldown run out), 30, ...
    ASSERT_GE(at.size(), 2u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 15);
    // Toggles at 0, 15, 30, 45, 60, 75 and 90 make 7, the most that fit in 100 ticks with gaps of
    // 15.
    EXPECT_LE(toggles, 7);
}

TEST(Keys, CommandsAndTheirConditions) {
    struct Case {
        const char* what;
        bool playing, paused, hold;
        Key key;
        KeyAction action;
        bool playing_after, paused_after, hold_after;
    };
    const Case cases[] = {
        {"H while stopped does nothing", false, false, false, Key::h, KeyAction::none, false, false, false},
        {"H while playing holds", true, false, false, Key::h, KeyAction::none, true, false, true},
        {"H again lets go", true, false, true, Key::h, KeyAction::none, true, false, false},
        {"P while stopped does nothing", false, false, false, Key::p, KeyAction::none, false, false, false},
        {"P while playing pauses", true, false, false, Key::p, KeyAction::none, true, true, false},
        {"P while paused resumes", true, true, false, Key::p, KeyAction::none, true, false, false},
        {"Esc closes", true, false, false, Key::escape, KeyAction::close, true, false, false},
        {"S exports", false, false, false, Key::s, KeyAction::export_samples, false, false, false},
        {"R records", true, false, false, Key::r, KeyAction::toggle_recording, true, false, false},
        {"K prints the song code", true, false, false, Key::k, KeyAction::print_code, true, false, false},
        {"other keys do nothing", true, true, true, Key::other, KeyAction::none, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new engine for each row keeps flags and cooldown from leaking into the next.
        auto e = make_engine();
        PlayerState player;
        e->playing = c.playing;
        e->paused = c.paused;
        e->hold = c.hold;
        EXPECT_EQ(handle_key(*e, player, c.key, 0), c.action);
        EXPECT_EQ(e->playing, c.playing_after);
        EXPECT_EQ(e->paused, c.paused_after);
        EXPECT_EQ(e->hold, c.hold_after);
    }
}

TEST(Keys, PauseReleasesVoicesAndStartStopClearsHoldAndPause) {
    auto e = make_engine();
    PlayerState player;
    handle_key(*e, player, Key::space, 42);
    ASSERT_TRUE(e->playing);
    // Set by hand to a stage other than 3, so the 3 expected below can only come from the pause.
    e->bass.bass_env_stage = 1;
    handle_key(*e, player, Key::p, 42);
    EXPECT_TRUE(e->paused);
    EXPECT_EQ(e->bass.bass_env_stage, 3);
    handle_key(*e, player, Key::h, 42);
    EXPECT_TRUE(e->hold);
    // Within the lock-out the press is ignored but still clears hold.
    handle_key(*e, player, Key::enter, 42);
    EXPECT_TRUE(e->playing);
    EXPECT_FALSE(e->hold);
    // Stands in for the ticks that would run the lock-out down. The next Enter is then accepted,
    // and it must clear the pause still set from P.
    e->toggle_cooldown = 0;
    handle_key(*e, player, Key::enter, 42);
    EXPECT_FALSE(e->playing);
    EXPECT_FALSE(e->paused);
}

TEST(Keys, InfoVisualsAndRushFlags) {
    auto e = make_engine();
    PlayerState player;
    handle_key(*e, player, Key::c, 0);
    handle_key(*e, player, Key::k, 0);
    handle_key(*e, player, Key::t, 0);
    handle_key(*e, player, Key::g, 0);
    // No paint has run since the keys, so both counters still hold their full starting value.
    EXPECT_EQ(player.panel.meter_info_frames, 555);
    EXPECT_EQ(player.panel.key_info_frames, 555);
    EXPECT_EQ(player.visuals.visual_rush, 1);
    EXPECT_FALSE(player.visuals.visuals_on);
    // G flips the flag, so a second press brings the visuals back.
    handle_key(*e, player, Key::g, 0);
    EXPECT_TRUE(player.visuals.visuals_on);
}

}  // namespace
}  // namespace tavix
