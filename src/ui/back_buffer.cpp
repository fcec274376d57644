#include "ui/back_buffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tavix {

namespace {

// The first tile column of the run of set bits starting at or after `c`, and its end.
bool next_run(uint32_t bits, int& c, int& end) {
    if (c >= kTileColumns) return false;
    bits &= ~0u << c;
    if (bits == 0) return false;
    c = __builtin_ctz(bits);
    const uint32_t rest = ~bits & (~0u << c);  // the clear bits from c on
    end = rest == 0 ? kTileColumns : __builtin_ctz(rest);
    return true;
}

// Rectangles for the set bits of `rows` (bit c of word r: columns 16c..16c+15, rows
// row_height r .. row_height (r + 1) - 1): a run of bits in a row gives one, lengthened
// downwards while the rows below have a run of the same columns. Runs come in order of x, so the
// rectangles ending at the row above are walked along once per row.
int join_runs(const uint32_t* rows, int n_rows, int row_height, ScreenRect* out) {
    constexpr int kMaxRuns = kTileColumns / 2;
    int above[kMaxRuns], here[kMaxRuns];
    int n_above = 0;
    int n = 0;
    for (int r = 0; r < n_rows; ++r) {
        int n_here = 0, i = 0;
        int c = 0, end = 0;
        for (; next_run(rows[r], c, end); c = end) {
            const int x = c * kTileWidth, w = (end - c) * kTileWidth;
            while (i < n_above && out[above[i]].x < x) ++i;
            if (i < n_above && out[above[i]].x == x && out[above[i]].w == w) {
                out[above[i]].h += row_height;
                here[n_here++] = above[i++];
            } else {
                out[n] = ScreenRect{x, r * row_height, w, row_height};
                here[n_here++] = n++;
            }
        }
        std::copy(here, here + n_here, above);
        n_above = n_here;
    }
    return n;
}

void clear_tile(BackBuffer& b, int column, int row) {
    for (int y = row * kTileHeight; y < (row + 1) * kTileHeight; ++y) {
        std::memset(&b.pixels[y * kWindowWidth + column * kTileWidth], 0,
                    kTileWidth * sizeof(uint32_t));
    }
}

// Clears the tiles of `t` and counts them as changed.
void clear_tiles(BackBuffer& b, const TileSet& t) {
    for (int r = 0; r < kTileRows; ++r) {
        const uint32_t bits = t.rows[r];
        int c = 0, end = 0;
        for (; next_run(bits, c, end); c = end) {
            const size_t bytes = static_cast<size_t>(end - c) * kTileWidth * sizeof(uint32_t);
            for (int y = r * kTileHeight; y < (r + 1) * kTileHeight; ++y) {
                std::memset(&b.pixels[y * kWindowWidth + c * kTileWidth], 0, bytes);
            }
        }
    }
    b.changed.add(t);
}

// The tile columns of the pixel columns x0..x1 (inside the window, x0 <= x1).
uint32_t column_span(int x0, int x1) {
    const int c0 = x0 / kTileWidth, c1 = x1 / kTileWidth;
    return (c1 == kTileColumns - 1 ? ~0u : (1u << (c1 + 1)) - 1u) & (~0u << c0);
}

}  // namespace

bool BackBuffer::skips(int x0, int y0, int x1, int y1) const {
    if (!overlay_open) return false;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kWindowWidth - 1);
    y1 = std::min(y1, kWindowHeight - 1);
    if (x0 > x1 || y0 > y1) return true;
    const uint32_t span = column_span(x0, x1);
    for (int r = y0 / kTileHeight; r <= y1 / kTileHeight; ++r) {
        if ((kept.rows[r] & span) != span) return false;
    }
    return true;
}

bool BackBuffer::release_tile(int column, int row) {
    const uint32_t bit = 1u << column;
    if (kept.rows[row] & bit) {
        if (overlay_open) return false;
        clear_tile(*this, column, row);
        changed.rows[row] |= bit;
        kept.rows[row] &= ~bit;
    }
    overlay_only.rows[row] &= ~bit;
    return true;
}

void clear_back_buffer(BackBuffer& b) {
    std::fill(std::begin(b.pixels), std::end(b.pixels), 0u);
    b.drawn = TileSet{};
    b.changed = TileSet::whole();
    b.overlay_only = TileSet{};
    b.kept = TileSet{};
}

void clear_drawn(BackBuffer& b) {
    TileSet to_clear = b.drawn;
    to_clear.remove(b.overlay_only);
    clear_tiles(b, to_clear);
    b.drawn = b.overlay_only;
    b.kept = b.overlay_only;
    b.overlay_only = TileSet{};
}

void begin_overlay(BackBuffer& b, const void* key, size_t size) {
    const bool same = size <= kOverlayKeyBytes && size == b.overlay_key_size &&
                      std::memcmp(key, b.overlay_key, size) == 0;
    if (!same) {
        clear_tiles(b, b.kept);
        b.drawn.remove(b.kept);
        b.kept = TileSet{};
        if (size <= kOverlayKeyBytes) {
            std::memcpy(b.overlay_key, key, size);
            b.overlay_key_size = size;
        } else {
            b.overlay_key_size = kOverlayKeyBytes + 1;  // matches nothing
        }
    }
    b.under_overlay = b.drawn;
    b.under_overlay.remove(b.kept);
    b.overlay_open = true;
}

void end_overlay(BackBuffer& b) {
    b.overlay_only = b.drawn;
    b.overlay_only.remove(b.under_overlay);
    b.kept = TileSet{};
    b.overlay_open = false;
}

void fill_rect(BackBuffer& b, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kWindowWidth - 1);
    y1 = std::min(y1, kWindowHeight - 1);
    if (b.skips(x0, y0, x1, y1)) return;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (b.writable(x, y)) b.at(x, y) = colour;
        }
    }
}

void take_changed_rects(BackBuffer& b, ChangedRects& out) {
    out.copy_count = join_runs(b.changed.rows, kTileRows, kTileHeight, out.copy);
    constexpr int kGroup = kShowBlock / kTileHeight;
    uint32_t blocks[kWindowHeight / kShowBlock] = {};
    for (int r = 0; r < kTileRows; ++r) blocks[r / kGroup] |= b.changed.rows[r];
    out.show_count = join_runs(blocks, kWindowHeight / kShowBlock, kShowBlock, out.show);
    b.changed = TileSet{};
}

}  // namespace tavix
