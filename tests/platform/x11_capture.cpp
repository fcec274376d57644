/*
 * Copies part of an X root window into plain RGB pixels, and stores such an image as a PNG without
 * a compression library. The two halves share only the Image type. On the way to the file the
 * pixels become scanlines, the scanlines become a zlib stream of stored blocks, and chunk frames
 * that stream with its length and checksum.
 */
#include "platform/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace tavix::test {

bool capture_root(const std::string& display, int x, int y, int width, int height, Image& out) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    // The rectangle must lie wholly on the screen; X answers any other with a BadMatch error.
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) {
        XCloseDisplay(d);
        return false;
    }
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const unsigned long p = XGetPixel(img, i, j);
            // Shifting by the mask's trailing zeros brings a channel down to bit 0: with mask
            // 0xff0000, pixel 0x123456 gives 0x12. Nothing is scaled, so the channels are taken to
            // be eight bits wide.
            const uint32_t r = static_cast<uint32_t>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
            const uint32_t g = static_cast<uint32_t>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
            const uint32_t b = static_cast<uint32_t>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
            out.pixels[static_cast<size_t>(j) * width + i] = (r << 16) | (g << 8) | b;
        }
    }
    XDestroyImage(img);
    XCloseDisplay(d);
    return true;
}

namespace {

// Works bit by bit, lowest bit first. The subtraction yields all ones when the low bit is set and
// zero otherwise, which applies the polynomial without a branch.
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Highest byte first, as PNG wants its numbers and zlib its checksum.
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

void chunk(std::FILE* f, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c;
    put32(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, so the first four bytes are
    // skipped.
    put32(c, crc32(c.data() + 4, c.size() - 4));
    std::fwrite(c.data(), 1, c.size(), f);
}

}  // namespace

bool write_png(const Image& img, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::fwrite(sig, 1, 8, f);
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(img.width));
    put32(ihdr, static_cast<uint32_t>(img.height));
    // Eight bits a channel, RGB without alpha, the standard compression and filter methods, no
    // interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(f, "IHDR", ihdr);
    std::vector<uint8_t> raw;
    for (int y = 0; y < img.height; ++y) {
        // Every scanline starts with its filter type; 0 means that the bytes follow unchanged.
        raw.push_back(0);
        for (int x = 0; x < img.width; ++x) {
            const uint32_t p = img.at(x, y);
            raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                   static_cast<uint8_t>(p)});
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // Adler-32 of the uncompressed bytes, filter bytes included; it closes the zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes, so 100000 bytes become blocks of 65535 and 34465,
    // the second flagged as last. The test for pos == 0 lets empty data still produce the one
    // final block a stream needs.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n >= raw.size();
        z.push_back(last ? 1 : 0);
        // The length and its complement go low byte first, unlike the numbers written by put32.
        z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)});
        z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
        if (last) break;
    }
    put32(z, (b << 16) | a);
    chunk(f, "IDAT", z);
    chunk(f, "IEND", {});
    return std::fclose(f) == 0;
}

}  // namespace tavix::test
