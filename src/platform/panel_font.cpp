/*
 * Draws short strings by turning them into lists of covered pixels and blending those into the
 * back buffer. open must succeed first; without a font draw_text does nothing. Two caches work
 * together: cache_ holds the pixels of a string wherever it is drawn, and places_ remembers which
 * string stood at a position and which tiles it touched. draw_text asks places_ first, may skip
 * the string altogether, and otherwise gets the pixels, tints them and blends them. Entries in
 * places_ point into cache_, so the two must be cleared together.
 */
#include "platform/panel_font.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>

#include "ui/back_buffer.h"

namespace tavix {

namespace {

// Strings seen while a value is dragged pile up; past this many the cache starts again.
constexpr size_t kCacheLimit = 512;

}  // namespace

std::string find_sans_serif_font(int& index) {
    index = 0;
    std::string file;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern) {
        // Both substitutions must come before FcFontMatch, which expects a pattern with the
        // configured aliases and the defaults filled in.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                // The path belongs to match, so it is copied before match is destroyed.
                file = reinterpret_cast<const char*>(path);
            }
            int i = 0;
            // A font collection holds several faces in one file; the index tells which one
            // matched.
            if (FcPatternGetInteger(match, FC_INDEX, 0, &i) == FcResultMatch) index = i;
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return file;
}

PanelFont::~PanelFont() {
    // The font must be closed while SDL_ttf is still running, so this goes before TTF_Quit.
    if (font_) TTF_CloseFont(font_);
    if (ttf_started_) TTF_Quit();
}

bool PanelFont::open(std::string& error) {
    if (TTF_Init() != 0) {
        error = std::string("the font renderer could not start: ") + TTF_GetError();
        return false;
    }
    ttf_started_ = true;
    int index = 0;
    file_ = find_sans_serif_font(index);
    if (file_.empty()) {
        error = "fontconfig found no sans-serif font";
        return false;
    }
    font_ = TTF_OpenFontIndex(file_.c_str(), kPixelSize, index);
    if (!font_) {
        error = "cannot open the font " + file_ + ": " + TTF_GetError();
        return false;
    }
    TTF_SetFontHinting(font_, TTF_HINTING_LIGHT);
    return true;
}

PanelFont::Coverage* PanelFont::coverage(std::string_view text) {
    // The transparent hash lets the view be looked up directly, so a hit allocates no string.
    auto it = cache_.find(text);
    if (it != cache_.end()) return &it->second;
    if (cache_.size() >= kCacheLimit) {
        cache_.clear();
        // Clearing the map frees what these pointers refer to. Short of that they stay valid,
        // because an unordered_map does not move its elements when it grows.
        for (Placed& p : places_) p.cov = nullptr;
    }
    std::string key(text);
    Coverage cov;
    // SDL_ttf needs the terminated copy in key. White will do, since just the alpha is read and
    // the colour is applied in draw_text.
    SDL_Surface* s = TTF_RenderUTF8_Blended(font_, key.c_str(), SDL_Color{255, 255, 255, 255});
    if (s) {
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(s);
        if (argb) {
            SDL_LockSurface(argb);
            cov.width = argb->w;
            cov.height = argb->h;
            for (int y = 0; y < cov.height; ++y) {
                // Rows are found by pitch, which may be larger than width * 4.
                const auto* row = reinterpret_cast<const uint32_t*>(
                    static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
                for (int x = 0; x < cov.width; ++x) {
                    const uint32_t a = row[x] >> 24;
                    if (a != 0) {
                        cov.texels.push_back(
                            Texel{static_cast<uint16_t>(x), static_cast<uint16_t>(y), a});
                    }
                }
            }
            SDL_UnlockSurface(argb);
            SDL_FreeSurface(argb);
        }
    }
    // A string that failed to render is stored with no texels, so it is not tried again at each
    // frame.
    return &cache_.emplace(std::move(key), std::move(cov)).first->second;
}

PanelFont::Placed& PanelFont::place(int x, int y, std::string_view text, bool& known) {
    // The cast keeps the slot in range for negative positions. (10, 20) gives 330 % 128 = 74, and
    // so does (10, 148); such places evict each other, which costs a new scan but not a wrong
    // match, as position and text are compared below.
    Placed& p = places_[static_cast<unsigned>(x * 31 + y) % kPlaces];
    known = p.cov && p.x == x && p.y == y && text.size() <= sizeof p.text &&
            p.length == static_cast<int>(text.size()) &&
            std::memcmp(p.text, text.data(), text.size()) == 0;
    return p;
}

void PanelFont::draw_text(BackBuffer& b, int x, int y, std::string_view text, uint32_t colour) {
    if (!font_ || text.empty()) return;
    bool known = false;
    Placed& placed = place(x, y, text, known);
    if (known && placed.tile_rows >= 0 &&
        b.skips_tiles(placed.first_tile_row, placed.tile_rows, placed.tile_masks)) {
        return;
    }
    Coverage* cov = known ? placed.cov : coverage(text);
    // Text longer than the 24 bytes of placed.text is never remembered here; it is looked up in
    // cache_ and blended at each call.
    if (!known && text.size() <= sizeof placed.text) {
        placed = Placed{};
        placed.cov = cov;
        placed.x = x;
        placed.y = y;
        placed.length = static_cast<int>(text.size());
        std::memcpy(placed.text, text.data(), text.size());
        // Start values that leave last below first when no texel falls inside the window.
        int first = kTileRows, last = -1;
        for (const Texel& t : cov->texels) {
            const int px = x + t.dx, py = y + t.dy;
            if (px < 0 || py < 0 || px >= kWindowWidth || py >= kWindowHeight) continue;
            first = std::min(first, py / kTileHeight);
            last = std::max(last, py / kTileHeight);
        }
        if (last < first) {
            placed.tile_rows = 0;
        } else if (last - first + 1 > kMaxTileRows) {
            // tile_masks has no room for more rows, so the string is marked as never to be
            // skipped.
            placed.tile_rows = -1;
        } else {
            placed.first_tile_row = first;
            placed.tile_rows = last - first + 1;
            for (const Texel& t : cov->texels) {
                const int px = x + t.dx, py = y + t.dy;
                if (px < 0 || py < 0 || px >= kWindowWidth || py >= kWindowHeight) continue;
                // One mask per tile row, one bit per tile column: with first 3, a pixel in tile
                // row 4 and column 5 sets bit 5 of tile_masks[1].
                placed.tile_masks[py / kTileHeight - first] |= 1u << (px / kTileWidth);
            }
        }
    }
    if (cov->texels.empty()) return;
    // The test for empty is needed because tint_colour starts at 0, which is also black. One tint
    // is kept per string, so a change of colour computes it anew.
    if (cov->tinted.empty() || cov->tint_colour != colour) {
        cov->tint_colour = colour;
        cov->tinted.clear();
        for (const Texel& t : cov->texels) {
            uint32_t out = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
                // Adding 127 rounds to the nearest value: channel 100 at alpha 50 is 5000 / 255 =
                // 19.6, and 5127 / 255 gives 20.
                out = (out << 8) | (((colour >> shift) & 0xff) * t.alpha + 127) / 255;
            }
            cov->tinted.push_back(out);
        }
    }
    const uint32_t fg[3] = {(colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff};
    // When the whole box fits in the window, the bounds test for single pixels is skipped.
    const bool inside =
        x >= 0 && y >= 0 && x + cov->width <= kWindowWidth && y + cov->height <= kWindowHeight;
    const size_t n = cov->texels.size();
    for (size_t i = 0; i < n; ++i) {
        const Texel& t = cov->texels[i];
        const int px = x + t.dx, py = y + t.dy;
        if (!inside && (px < 0 || py < 0 || px >= kWindowWidth || py >= kWindowHeight)) continue;
        // Comes after the bounds test, so neither writable nor at is asked about a pixel outside
        // the window.
        if (!b.writable(px, py)) continue;
        uint32_t& dst = b.at(px, py);
        if (dst == 0) {
            // dst = fg a + 0 (255 - a), rounded: the colour's texel over black.
            dst = cov->tinted[i];
            continue;
        }
        const uint32_t a = t.alpha;
        const uint32_t old[3] = {(dst >> 16) & 0xff, (dst >> 8) & 0xff, dst & 0xff};
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            // Weights new and old by alpha: 100 over 200 at alpha 50 is (5000 + 41000 + 127) / 255
            // = 180. Three channels are shifted in, so the top byte stays 0.
            out = (out << 8) | ((fg[c] * a + old[c] * (255 - a) + 127) / 255);
        }
        dst = out;
    }
}

}  // namespace tavix
