/*
 * Writes solid colour into the image; fill_rect clamps its corners first, so a rectangle wholly
 * outside ends with a start past its end and writes nothing.
 */
#include "app/back_buffer.h"

#include <algorithm>
#include <iterator>

namespace tavix {

void clear_back_buffer(BackBuffer& b) { std::fill(std::begin(b.pixels), std::end(b.pixels), 0u); }

void fill_rect(BackBuffer& b, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kWindowWidth - 1);
    y1 = std::min(y1, kWindowHeight - 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) b.at(x, y) = colour;
    }
}

}  // namespace tavix
