#include "ui/back_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "support/frame_replay.h"
#include "ui/frame.h"
#include "ui/panel.h"
#include "ui/visualiser.h"

namespace tavix {
namespace {

// How often each pixel is covered by the rectangles; false when one leaves the window.
bool count_hits(const ScreenRect* rects, int n, std::vector<int>& hits) {
    hits.assign(kWindowWidth * kWindowHeight, 0);
    for (int i = 0; i < n; ++i) {
        const ScreenRect& r = rects[i];
        if (!(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= kWindowWidth &&
              r.y + r.h <= kWindowHeight)) {
            return false;
        }
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) ++hits[y * kWindowWidth + x];
        }
    }
    return true;
}

TEST(ChangedRects, CoverExactlyTheChangedTilesOnce) {
    // Tile sets of many shapes: empty, whole, scattered, stripes, a staircase, random.
    std::vector<TileSet> sets(6);
    sets[1] = TileSet::whole();
    sets[2].add(0, 0);
    sets[2].add(511, 511);
    sets[2].add(300, 17);
    for (int r = 0; r < kTileRows; ++r) sets[3].rows[r] = 0x55555555u;  // every other column
    for (int r = 0; r < kTileRows; ++r) {
        sets[4].rows[r] = (0xfu << (r % 29)) | (r % 3 == 0 ? 0x80000001u : 0u);
    }
    uint32_t s = 12345;
    for (uint32_t& row : sets[5].rows) {
        s = s * 1664525u + 1013904223u;
        row = s & (s >> 7);
    }
    auto changed = std::make_unique<ChangedRects>();
    for (size_t k = 0; k < sets.size(); ++k) {
        SCOPED_TRACE(k);
        auto b = std::make_unique<BackBuffer>();
        b->changed = sets[k];
        const TileSet drawn_before = b->drawn;
        take_changed_rects(*b, *changed);
        ASSERT_LE(changed->copy_count, ChangedRects::kMaxCopy);
        ASSERT_LE(changed->show_count, ChangedRects::kMaxShow);
        std::vector<int> copy_hits, show_hits;
        ASSERT_TRUE(count_hits(changed->copy, changed->copy_count, copy_hits));
        ASSERT_TRUE(count_hits(changed->show, changed->show_count, show_hits));
        for (int y = 0; y < kWindowHeight; ++y) {
            for (int x = 0; x < kWindowWidth; ++x) {
                // Shown: the 16 x 16 blocks holding a changed tile.
                bool in_block = false;
                for (int by = y / kShowBlock * kShowBlock; by < (y / kShowBlock + 1) * kShowBlock;
                     by += kTileHeight) {
                    in_block = in_block || sets[k].has(x, by);
                }
                ASSERT_EQ(copy_hits[y * kWindowWidth + x], sets[k].has(x, y) ? 1 : 0)
                    << x << "," << y;
                ASSERT_EQ(show_hits[y * kWindowWidth + x], in_block ? 1 : 0) << x << "," << y;
            }
        }
        if (k == 1) {
            EXPECT_EQ(changed->copy_count, 1);  // the whole window in one
            EXPECT_EQ(changed->show_count, 1);
        }
        if (k == 3) {
            EXPECT_EQ(changed->copy_count, 16);  // columns joined from top to bottom
        }
        // Taking them forgets the changes; what is drawn stays drawn until it is cleared.
        EXPECT_EQ(b->changed, TileSet{});
        EXPECT_EQ(b->drawn, drawn_before);
    }
}

// Text as blended blocks, one per character other than a space, written like the panel's font
// does: asking the image before each pixel, and blending, so that text drawn twice looks different.
class BlockText : public TextPainter {
public:
    void draw_text(BackBuffer& b, int x, int y, std::string_view text, uint32_t colour) override {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ') continue;
            const int x0 = x + 5 * static_cast<int>(i);
            for (int py = y + 2; py <= y + 9; ++py) {
                for (int px = x0; px <= x0 + 3; ++px) {
                    if (px < 0 || py < 0 || px >= kWindowWidth || py >= kWindowHeight) continue;
                    if (!b.writable(px, py)) continue;
                    const uint32_t a = static_cast<uint32_t>(text[i] * 7 + px * 13 + py * 5) % 256;
                    uint32_t& dst = b.at(px, py);
                    uint32_t out = 0;
                    for (int shift = 16; shift >= 0; shift -= 8) {
                        const uint32_t f = colour >> shift & 0xff, o = dst >> shift & 0xff;
                        out = out << 8 | (f * a + o * (255 - a) + 127) / 255;
                    }
                    dst = out;
                }
            }
        }
    }
};

// Frame after frame, a frame that clears only what the last one drew (and keeps the panel's
// tiles while the panel stays the same) shows the same image as one that starts from a black
// image, and the screen refreshed only in the changed rectangles shows it too.
TEST(ChangedRects, FramesClearedByTilesMatchWholeClearsAndTheScreenFollows) {
    BlockText text;
    EXPECT_GT(test::replay_frames(text, 700), 300);  // the panel's tiles were mostly kept
}

}  // namespace
}  // namespace tavix
