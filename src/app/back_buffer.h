// The window's off-screen image: 512 x 512 pixels, row 0 at the top, each a 0x00RRGGBB word.
#pragma once
#include <cstdint>

namespace tavix {

inline constexpr int kWindowWidth = 512;
inline constexpr int kWindowHeight = 512;

struct BackBuffer {
    uint32_t pixels[kWindowWidth * kWindowHeight] = {};

    uint32_t& at(int x, int y) { return pixels[y * kWindowWidth + x]; }
    uint32_t at(int x, int y) const { return pixels[y * kWindowWidth + x]; }
};

inline constexpr uint32_t rgb(int32_t red, int32_t green, int32_t blue) {
    return (static_cast<uint32_t>(red & 0xff) << 16) | (static_cast<uint32_t>(green & 0xff) << 8) |
           static_cast<uint32_t>(blue & 0xff);
}

void clear_back_buffer(BackBuffer& b);

// Fills the rectangle x0..x1, y0..y1 (inclusive), clipped to the window.
void fill_rect(BackBuffer& b, int x0, int y0, int x1, int y1, uint32_t colour);

}  // namespace tavix
