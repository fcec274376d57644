#include "platform/panel_font.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/frame_replay.h"
#include "ui/back_buffer.h"

namespace tavix {
namespace {

// The text's coverage, read back from white text on black: white blended with a coverage of a
// over black gives a itself.
std::unique_ptr<BackBuffer> coverage_of(PanelFont& font, int x, int y, const std::string& text) {
    auto b = std::make_unique<BackBuffer>();
    clear_back_buffer(*b);
    font.draw_text(*b, x, y, text, 0xffffff);
    return b;
}

TEST(PanelFont, BlendsEachChannelByCoverageAndTracksItsTiles) {
    PanelFont font;
    std::string error;
    if (!font.open(error)) GTEST_SKIP() << error;
    struct Case {
        int x, y;
        const char* text;
        uint32_t colour;
    };
    // Inside the window, across its left and bottom edges, and in the panel's grey.
    const Case cases[] = {
        {10, 130, "temperament:", 0xffffff}, {110, 40, "  6.60000", 0x8c8c8c},
        {-7, 3, "volume:", 0x40c020},        {480, 503, "  999  ", 0xffffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto cov = coverage_of(font, c.x, c.y, c.text);
        auto on_black = std::make_unique<BackBuffer>();
        clear_back_buffer(*on_black);
        auto on_colour = std::make_unique<BackBuffer>();
        for (int i = 0; i < kWindowWidth * kWindowHeight; ++i) {
            on_colour->pixels[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0x00ffffffu;
        }
        auto before = std::make_unique<BackBuffer>(*on_colour);
        font.draw_text(*on_black, c.x, c.y, c.text, c.colour);
        font.draw_text(*on_colour, c.x, c.y, c.text, c.colour);
        int covered = 0;
        for (int y = 0; y < kWindowHeight; ++y) {
            for (int x = 0; x < kWindowWidth; ++x) {
                const uint32_t a = cov->at(x, y) & 0xff;
                covered += a != 0;
                auto blend = [&](uint32_t old) {
                    uint32_t out = 0;
                    for (int shift = 16; shift >= 0; shift -= 8) {
                        const uint32_t f = c.colour >> shift & 0xff, o = old >> shift & 0xff;
                        out = out << 8 | (f * a + o * (255 - a) + 127) / 255;
                    }
                    return out;
                };
                ASSERT_EQ(on_black->at(x, y), blend(0)) << x << "," << y;
                ASSERT_EQ(on_colour->at(x, y), a == 0 ? before->at(x, y) : blend(before->at(x, y)))
                    << x << "," << y;
                if (a != 0) {
                    ASSERT_TRUE(on_black->drawn.has(x, y)) << x << "," << y;
                    ASSERT_TRUE(on_black->changed.has(x, y)) << x << "," << y;
                }
            }
        }
        EXPECT_GT(covered, 10);
        // Cut at the window's edges, the text is the same as drawn well inside it.
        const auto inside = coverage_of(font, 200, 200, c.text);
        for (int y = 0; y < kWindowHeight; ++y) {
            for (int x = 0; x < kWindowWidth; ++x) {
                const int ix = x - c.x + 200, iy = y - c.y + 200;
                const bool in = ix >= 0 && iy >= 0 && ix < kWindowWidth && iy < kWindowHeight;
                ASSERT_EQ(cov->at(x, y), in ? inside->at(ix, iy) : 0u) << x << "," << y;
            }
        }
    }
}

// The panel in its real text over the moving rings: keeping the panel's tiles and skipping the
// strings that lie wholly in them shows what drawing everything afresh shows.
TEST(PanelFont, KeptPanelTilesShowWhatAFreshFrameShows) {
    PanelFont font;
    std::string error;
    if (!font.open(error)) GTEST_SKIP() << error;
    EXPECT_GT(test::replay_frames(font, 500), 200);
}

}  // namespace
}  // namespace tavix
