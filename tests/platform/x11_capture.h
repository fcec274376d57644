// Reads a rectangle of an X display's root window, for checking what the player put on screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tavix::test {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row after row
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// False when the display cannot be opened or read.
bool capture_root(const std::string& display, int x, int y, int width, int height, Image& out);

// Writes the image as a PNG file (uncompressed deflate blocks), for looking at it.
bool write_png(const Image& img, const std::string& path);

}  // namespace tavix::test
