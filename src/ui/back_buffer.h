// The window's off-screen image: 512 x 512 pixels, row 0 at the top, each a 0x00RRGGBB word.
//
// It keeps track, in tiles of 16 x 4 pixels (a tile's row is one cache line), of where it was
// drawn, so that a frame clears only what the last one drew and only the tiles that changed are
// copied to the screen. The panel is drawn last in a frame as an overlay: where it alone covered
// a tile and the next frame's overlay is the same, the tile is left as it is instead of being
// cleared and drawn again.
//
// Everything that writes pixels asks `writable` first for each pixel: it tracks the write, and in
// an overlay it tells which pixels already hold what the overlay would draw there.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavix {

inline constexpr int kWindowWidth = 512;
inline constexpr int kWindowHeight = 512;

inline constexpr int kTileWidth = 16;
inline constexpr int kTileHeight = 4;
inline constexpr int kTileColumns = kWindowWidth / kTileWidth;  // 32: one bit of a word each
inline constexpr int kTileRows = kWindowHeight / kTileHeight;
static_assert(kTileColumns == 32 && kTileRows * kTileHeight == kWindowHeight);

// A set of tiles: bit c of word r stands for the pixels 16c..16c+15 of rows 4r..4r+3.
struct TileSet {
    uint32_t rows[kTileRows] = {};

    static TileSet whole() {
        TileSet t;
        for (uint32_t& r : t.rows) r = ~0u;
        return t;
    }
    // (x, y) must lie inside the window.
    void add(int x, int y) { rows[y / kTileHeight] |= 1u << (x / kTileWidth); }
    bool has(int x, int y) const {
        return (rows[y / kTileHeight] >> (x / kTileWidth) & 1u) != 0;
    }
    void add(const TileSet& o) {
        for (int r = 0; r < kTileRows; ++r) rows[r] |= o.rows[r];
    }
    void remove(const TileSet& o) {
        for (int r = 0; r < kTileRows; ++r) rows[r] &= ~o.rows[r];
    }
    bool operator==(const TileSet&) const = default;
};

// A pixel rectangle of the window: columns x..x+w-1, rows y..y+h-1.
struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The changed part of the image, for the screen: `copy` in tiles, to bring the window's own copy
// of the image up to date, and `show`, the same area in blocks of 16 x 16 pixels (fewer and
// larger rectangles), for the window system to show. Runs of tiles in a row make one rectangle,
// and so do runs of the same columns in consecutive rows.
inline constexpr int kShowBlock = 16;
struct ChangedRects {
    static constexpr int kMaxCopy = kTileRows * kTileColumns / 2;  // every other tile
    static constexpr int kMaxShow = (kWindowHeight / kShowBlock) * kTileColumns / 2;
    int copy_count = 0;
    int show_count = 0;
    ScreenRect copy[kMaxCopy];
    ScreenRect show[kMaxShow];
};

// The longest description of an overlay that lets its tiles be kept.
inline constexpr size_t kOverlayKeyBytes = 2048;

struct BackBuffer {
    uint32_t pixels[kWindowWidth * kWindowHeight] = {};

    // Tiles that may hold a pixel other than black; every pixel outside them is black. A new
    // image counts as drawn all over, so that the first frame clears whatever was written into
    // it directly.
    TileSet drawn = TileSet::whole();
    // Tiles cleared or written since the image was last taken to the screen.
    TileSet changed = TileSet::whole();
    // Tiles that show nothing but the last overlay on black.
    TileSet overlay_only;
    // Those of them the last clear left alone. They count as black: a write outside an overlay
    // clears such a tile first, and an overlay that differs from the last one clears them all.
    TileSet kept;
    // The tiles drawn before the open overlay began.
    TileSet under_overlay;
    bool overlay_open = false;
    // What the last overlay drew, as its drawing code describes it.
    size_t overlay_key_size = 0;
    unsigned char overlay_key[kOverlayKeyBytes] = {};

    uint32_t& at(int x, int y) { return pixels[y * kWindowWidth + x]; }
    uint32_t at(int x, int y) const { return pixels[y * kWindowWidth + x]; }

    // To be called for each pixel (inside the window) before it is written. False in an overlay
    // for a pixel of a kept tile, which already holds what the overlay draws: it is skipped.
    bool writable(int x, int y) {
        const unsigned r = static_cast<unsigned>(y) / kTileHeight;
        const unsigned column = static_cast<unsigned>(x) / kTileWidth;
        const uint32_t bit = 1u << column;
        if ((kept.rows[r] | overlay_only.rows[r]) & bit) {
            if (!release_tile(static_cast<int>(column), static_cast<int>(r))) return false;
        }
        drawn.rows[r] |= bit;
        changed.rows[r] |= bit;
        return true;
    }

    // True in an overlay when every tile of the rectangle x0..x1, y0..y1 (inclusive, clipped to
    // the window) is kept: nothing of it is to be drawn.
    bool skips(int x0, int y0, int x1, int y1) const;
    // The same for the tiles of `masks[i]` in tile row first_row + i, for i below `rows`.
    bool skips_tiles(int first_row, int rows, const uint32_t* masks) const {
        if (!overlay_open) return false;
        for (int i = 0; i < rows; ++i) {
            if ((kept.rows[first_row + i] & masks[i]) != masks[i]) return false;
        }
        return true;
    }

private:
    bool release_tile(int column, int row);
};

inline constexpr uint32_t rgb(int32_t red, int32_t green, int32_t blue) {
    return (static_cast<uint32_t>(red & 0xff) << 16) | (static_cast<uint32_t>(green & 0xff) << 8) |
           static_cast<uint32_t>(blue & 0xff);
}

// The whole image black.
void clear_back_buffer(BackBuffer& b);

// The image black as far as drawing goes, by clearing the tiles drawn since the last clear,
// apart from those that show nothing but the last overlay (they may be kept).
void clear_drawn(BackBuffer& b);

// The overlay drawn over a frame, described by `key` (the same bytes for the same drawing). When
// the description is the one of the last overlay, its kept tiles are left as they are and the
// drawing skips them (`writable` says false there); otherwise they are cleared first.
void begin_overlay(BackBuffer& b, const void* key, size_t size);
void end_overlay(BackBuffer& b);

// Fills the rectangle x0..x1, y0..y1 (inclusive), clipped to the window.
void fill_rect(BackBuffer& b, int x0, int y0, int x1, int y1, uint32_t colour);

// What changed since the image was last taken to the screen. The caller copies it to the
// screen: afterwards nothing counts as changed.
void take_changed_rects(BackBuffer& b, ChangedRects& out);

// Counts the whole image as changed, for a screen that has lost its picture.
inline void mark_all_changed(BackBuffer& b) { b.changed = TileSet::whole(); }

}  // namespace tavix
