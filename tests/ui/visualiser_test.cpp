#include "ui/visualiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/constants.h"
#include "arrange/play.h"
#include "engine/engine.h"
#include "engine/transport.h"
#include "ui/back_buffer.h"
#include "ui/panel.h"

namespace tavix {
namespace {

// The ring drawn the slow way: every pixel of the column and row ranges, no skipping.
void reference_ring(BackBuffer& b, float x, float y, float radius, int32_t red, int32_t green,
                    int32_t blue) {
    if (!(radius > 0.0f)) return;
    const double h = static_cast<float>(1.0 / 0.75);
    const double big_r = radius + h;
    const double fx0 = x - std::floor(x), fy0 = y - std::floor(y);
    const long cx = static_cast<long>(std::floor(x)), cy = static_cast<long>(std::floor(y));
    for (long i = static_cast<long>(std::floor(-big_r)); i <= static_cast<long>(big_r); ++i) {
        const long px = cx + i;
        if (px < 0 || px > 511) continue;
        const double fx = i - fx0;
        if (big_r * big_r - fx * fx <= 0) continue;
        const double u = std::sqrt(big_r * big_r - fx * fx);
        for (long j = static_cast<long>(std::floor(-u)); j <= static_cast<long>(u) + 1; ++j) {
            const long py = cy + j;
            if (py < 0 || py > 511) continue;
            const double fy = j - fy0;
            const double c = 1.0 - 0.75 * std::fabs(std::sqrt(fx * fx + fy * fy) - radius);
            if (c <= 0) continue;
            const double w = static_cast<double>(kHalfPi) * c;
            const double a = w - 0.1472725 * w * w * w;
            uint32_t& p = b.at(static_cast<int>(px), static_cast<int>(py));
            auto ch = [&](int32_t col, uint32_t old) {
                return std::min<int32_t>(255, static_cast<int32_t>(col * a + old * (1.0 - a)));
            };
            p = rgb(ch(red, p >> 16 & 0xff), ch(green, p >> 8 & 0xff), ch(blue, p & 0xff));
        }
    }
}

// A back buffer with guard words either side, to see writes outside the window.
struct Guarded {
    uint32_t before[1024];
    BackBuffer b;
    uint32_t after[1024];
};

void fill_guards(Guarded& g) {
    for (uint32_t& w : g.before) w = 0xdeadbeef;
    for (uint32_t& w : g.after) w = 0xdeadbeef;
}

bool guards_intact(const Guarded& g) {
    for (uint32_t w : g.before) {
        if (w != 0xdeadbeef) return false;
    }
    for (uint32_t w : g.after) {
        if (w != 0xdeadbeef) return false;
    }
    return true;
}

TEST(DrawRing, MatchesTheFullScanAndStaysInItsBand) {
    struct Case {
        float x, y, radius;
    };
    const Case cases[] = {
        {256.0f, 256.0f, 25.0f},  {100.3f, 200.7f, 3.2f},   {0.5f, 0.5f, 40.0f},
        {511.9f, 3.1f, 62.5f},    {256.4f, 256.6f, 0.4f},   {-50.0f, 256.0f, 70.25f},
        {300.0f, 1900.0f, 1725.0f}, {256.2f, 800.8f, 600.0f}, {10.0f, 10.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " r " + std::to_string(c.radius));
        auto fast = std::make_unique<BackBuffer>();
        auto slow = std::make_unique<BackBuffer>();
        for (int i = 0; i < kWindowWidth * kWindowHeight; ++i) {
            fast->pixels[i] = slow->pixels[i] = (i * 2654435761u) & 0x00ffffffu;
        }
        auto before = std::make_unique<BackBuffer>(*fast);
        draw_ring(*fast, c.x, c.y, c.radius, 200, 90, 255);
        reference_ring(*slow, c.x, c.y, c.radius, 200, 90, 255);
        int changed = 0;
        for (int py = 0; py < kWindowHeight; ++py) {
            for (int px = 0; px < kWindowWidth; ++px) {
                ASSERT_EQ(fast->at(px, py), slow->at(px, py)) << px << "," << py;
                if (fast->at(px, py) == before->at(px, py)) continue;
                ++changed;
                const double d = std::hypot(px - c.x, py - c.y);
                EXPECT_LT(std::fabs(d - c.radius), 1.3334) << px << "," << py;
                EXPECT_EQ(fast->at(px, py) >> 24, 0u);
            }
        }
        EXPECT_GT(changed, 0);
    }
}

TEST(DrawRing, NothingForRadiusZeroAndNoChannelAbove255) {
    auto b = std::make_unique<BackBuffer>();
    for (float r : {0.0f, -3.0f, -0.0f}) draw_ring(*b, 256.0f, 256.0f, r, 255, 255, 255);
    for (uint32_t p : b->pixels) ASSERT_EQ(p, 0u);

    // The weight rises slightly above 1 just off the circle (at |d - radius| = 0.0563), where a
    // channel must neither pass 255 nor wrap below 0.
    const float r = 30.0f - 0.0563f;
    for (uint32_t& p : b->pixels) p = 0x00ffffff;
    draw_ring(*b, 256.0f, 256.0f, r, 0, 0, 0);
    EXPECT_EQ(b->at(286, 256), 0u);
    clear_back_buffer(*b);
    draw_ring(*b, 256.0f, 256.0f, r, 255, 255, 255);
    EXPECT_EQ(b->at(286, 256), 0x00ffffffu);
    // Repeated white over white stays white, up to the truncation of each blend.
    for (uint32_t& p : b->pixels) p = 0x00ffffff;
    for (int k = 0; k < 8; ++k) draw_ring(*b, 256.3f, 255.6f, 30.0f + 0.37f * k, 255, 255, 255);
    for (uint32_t p : b->pixels) {
        ASSERT_EQ(p >> 24, 0u);
        for (int shift : {0, 8, 16}) ASSERT_GE((p >> shift) & 0xff, 254u);
    }
}

TEST(DrawRing, HugeAndFarRingsTouchOnlyTheWindow) {
    auto g = std::make_unique<Guarded>();
    fill_guards(*g);
    const float far = 30000.0f;
    const float cases[][3] = {
        {256.0f, 256.0f, 1725.0f}, {-1000.0f, -1000.0f, 1725.0f}, {far, far, 1725.0f},
        {-far, 256.0f, 40000.0f},  {256.0f, -32768.0f, 32900.0f}, {1e9f, 1e9f, 3.0f},
    };
    for (const auto& c : cases) draw_ring(g->b, c[0], c[1], c[2], 255, 255, 255);
    EXPECT_TRUE(guards_intact(*g));
    // The ring centred in the window with radius 1725 lies wholly outside it.
    auto b = std::make_unique<BackBuffer>();
    draw_ring(*b, 256.0f, 256.0f, 1725.0f, 255, 255, 255);
    for (uint32_t p : b->pixels) ASSERT_EQ(p, 0u);
}

TEST(Visuals, RetargetingFollowsTheState) {
    struct Case {
        uint32_t s;
        float hue, sway, orbit, pulse;
    };
    const Case cases[] = {
        // mod 77 > 64 takes the fast sway: n = 973 mod 13 + 10 = 21, not doubled (mod 31 = 2).
        {123456789u, static_cast<float>(0.5 / 190), static_cast<float>(15.707 / 21),
         static_cast<float>(0.62831855 / 68), static_cast<float>(0.6291 / 425)},
        // Negative hue speed, the sway n = 330 doubled to 1060, the orbit n = 38 raised to 189.
        {183137u, static_cast<float>(-0.5 / 453), static_cast<float>(15.707 / 1060),
         static_cast<float>(0.62831855 / 189), static_cast<float>(0.6291 / 475)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        Visuals v;
        retarget_visuals_song(v, c.s);
        retarget_visuals_section(v, c.s);
        EXPECT_TRUE(v.orbit_reverse);
        EXPECT_EQ(v.hue_target, c.hue);
        EXPECT_EQ(v.sway_target, c.sway);
        EXPECT_EQ(v.orbit_target, c.orbit);
        EXPECT_EQ(v.pulse_target, c.pulse);
        retarget_visuals_song(v, c.s);
        EXPECT_FALSE(v.orbit_reverse);  // every new song turns the orbit round
    }
}

TEST(Visuals, RushPicksAFastSwayOnceThenClears) {
    // Over many states, key T leads to n in 10..22, except where the doubling rule applies to
    // 19..22 (n = 2n + 400).
    for (uint32_t s = 1; s < 200000u; s += 997u) {
        Visuals v;
        v.visual_rush = 1;
        retarget_visuals_song(v, s);
        EXPECT_EQ(v.visual_rush, 0);
        const long n = std::lround(15.707 / v.sway_target);
        const bool fast = n >= 10 && n <= 22;
        const bool doubled = n >= 438 && n <= 444 && s % 31 > 2;
        EXPECT_TRUE(fast || doubled) << s << " n " << n;
    }
}

TEST(Visuals, PointerRingsGrowAndWrap) {
    Visuals v;
    PanelState panel;
    auto b = std::make_unique<BackBuffer>();
    panel.mouse_x = 100;
    panel.mouse_y = 100;
    draw_pointer(v, panel, *b);  // all phases 0: radius 0, nothing drawn
    for (uint32_t p : b->pixels) ASSERT_EQ(p, 0u);
    EXPECT_FLOAT_EQ(v.pointer_phase[0], 0.8f);
    EXPECT_FLOAT_EQ(v.pointer_phase[1], 0.8f + 41.67f);
    EXPECT_FLOAT_EQ(v.pointer_phase[2], 0.8f + 2 * 41.67f);
    for (int i = 0; i < 1000; ++i) draw_pointer(v, panel, *b);
    for (float p : v.pointer_phase) {
        EXPECT_GT(p, 0.0f);
        EXPECT_LE(p, 125.0f);
    }
    EXPECT_NE(b->at(100, 100 + static_cast<int>(0.5f * v.pointer_phase[0])), 0u);
}

TEST(Visuals, SectionChangeRemembersTheRingAndTheKickRingFollowsTheEnvelope) {
    auto e = make_engine();
    auto b = std::make_unique<BackBuffer>();
    e->section.section_state = 1;
    e->render.section_phase = 0.7f;  // no wave or song ring
    Visuals v;
    v.section_changed = true;
    draw_visuals(*e, v, *b);
    EXPECT_FALSE(v.section_changed);
    // Still figure: zoom 1, m = 1.15, Q = (256 + 170 m, 256 + 40), P = (256 + 170 m, 256 - 40).
    EXPECT_EQ(v.wave_x, 451);
    EXPECT_EQ(v.wave_y, 296);
    EXPECT_EQ(v.wave_red, v.ring_red);
    EXPECT_NE(b->at(451 + 25, 296), 0u);  // the main ring, radius 25 around Q
    EXPECT_EQ(b->at(451, 216 + 75), 0u);

    auto grey_at = [&](int x, int y) {
        const uint32_t p = b->at(x, y);
        return (p >> 16) == (p & 0xff) && ((p >> 8) & 0xff) == (p & 0xff) && (p & 0xff) > 180;
    };
    clear_back_buffer(*b);
    e->kick.kick_env = 1.0;
    draw_visuals(*e, v, *b);
    EXPECT_TRUE(grey_at(451, 216 + 75));  // the kick ring, radius 75 around P

    clear_back_buffer(*b);
    e->kick.kick_env = 0.001;  // not above the threshold
    draw_visuals(*e, v, *b);
    EXPECT_EQ(b->at(451, 216 + 75), 0u);
}

// Attached to an engine, the visuals take their targets at the song's and the opening section's
// random states, note every turn of a section, and change nothing the engine plays or draws.
TEST(Visuals, ObserverFollowsTheEngineWithoutChangingIt) {
    struct Counting : EngineObserver {
        void song_visuals(uint32_t) override { ++songs; }
        void section_turned() override { ++turns; }
        void voice_event(const Engine&, const VoiceEvent&) override { ++events; }
        int songs = 0, turns = 0, events = 0;
    };
    auto plain = make_engine();
    auto watched = make_engine();
    plain->rng_state = watched->rng_state = 5151u;
    Visuals v;
    v.visual_rush = 1;
    Counting next;
    VisualsObserver observer(v, &next);
    watched->observer = &observer;
    start_stop(*plain, 0);
    start_stop(*watched, 0);
    EXPECT_EQ(next.songs, 1);
    EXPECT_EQ(v.song_start.visual_rush, 1);  // as the song's targets found it, for its code
    EXPECT_EQ(v.song_start.orbit_reverse, 0);
    EXPECT_EQ(v.visual_rush, 0);
    EXPECT_TRUE(v.orbit_reverse);
    EXPECT_NE(v.orbit_target, 0.0f);

    std::vector<uint8_t> a(kBufferBytes), b(kBufferBytes);
    const int buffers = 300;  // about 28 s: past a section's end at any tempo
    for (int i = 0; i < buffers; ++i) {
        render_buffer(*plain, a.data());
        render_buffer(*watched, b.data());
        ASSERT_EQ(a, b) << "buffer " << i;
    }
    EXPECT_EQ(plain->rng_state, watched->rng_state);
    EXPECT_GT(next.turns, 0);
    EXPECT_GT(next.events, 0);
    EXPECT_TRUE(v.section_changed);
}

}  // namespace
}  // namespace tavix
