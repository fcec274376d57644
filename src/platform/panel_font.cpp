#include "platform/panel_font.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "app/back_buffer.h"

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
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                file = reinterpret_cast<const char*>(path);
            }
            int i = 0;
            if (FcPatternGetInteger(match, FC_INDEX, 0, &i) == FcResultMatch) index = i;
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return file;
}

PanelFont::~PanelFont() {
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

const PanelFont::Coverage* PanelFont::coverage(std::string_view text) {
    std::string key(text);
    auto it = cache_.find(key);
    if (it != cache_.end()) return &it->second;
    if (cache_.size() >= kCacheLimit) cache_.clear();
    Coverage cov;
    SDL_Surface* s = TTF_RenderUTF8_Blended(font_, key.c_str(), SDL_Color{255, 255, 255, 255});
    if (s) {
        SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(s);
        if (argb) {
            SDL_LockSurface(argb);
            cov.width = argb->w;
            cov.height = argb->h;
            cov.alpha.resize(static_cast<size_t>(cov.width) * cov.height);
            for (int y = 0; y < cov.height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(
                    static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
                for (int x = 0; x < cov.width; ++x) cov.alpha[y * cov.width + x] = row[x] >> 24;
            }
            SDL_UnlockSurface(argb);
            SDL_FreeSurface(argb);
        }
    }
    return &cache_.emplace(std::move(key), std::move(cov)).first->second;
}

void PanelFont::draw_text(BackBuffer& b, int x, int y, std::string_view text, uint32_t colour) {
    if (!font_ || text.empty()) return;
    const Coverage* cov = coverage(text);
    const uint32_t fg[3] = {(colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff};
    const int x0 = std::max(x, 0), x1 = std::min(x + cov->width, kWindowWidth);
    const int y0 = std::max(y, 0), y1 = std::min(y + cov->height, kWindowHeight);
    for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
            const uint32_t a = cov->alpha[(py - y) * cov->width + (px - x)];
            if (a == 0) continue;
            uint32_t& dst = b.at(px, py);
            const uint32_t old[3] = {(dst >> 16) & 0xff, (dst >> 8) & 0xff, dst & 0xff};
            uint32_t out = 0;
            for (int c = 0; c < 3; ++c) {
                out = (out << 8) | ((fg[c] * a + old[c] * (255 - a) + 127) / 255);
            }
            dst = out;
        }
    }
}

}  // namespace tavix
