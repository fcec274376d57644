// The panel's antialiased sans-serif text: a face found through fontconfig, rendered with
// SDL2_ttf and blended into the back buffer. Rendered strings are kept, since rendering
// allocates and the panel draws the same strings at every frame.
#pragma once
#include <SDL_ttf.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/panel.h"

namespace tavix {

class PanelFont : public TextPainter {
public:
    // The pixel size that fits the 15-pixel rows and the value column.
    static constexpr int kPixelSize = 9;

    PanelFont() = default;
    ~PanelFont() override;
    PanelFont(const PanelFont&) = delete;
    PanelFont& operator=(const PanelFont&) = delete;

    // Finds the face and opens it. On failure `error` says why; text is then not drawn.
    bool open(std::string& error);
    const std::string& file() const { return file_; }

    void draw_text(BackBuffer& b, int x, int y, std::string_view text, uint32_t colour) override;

private:
    // A rendered string: its box and the texels it covers, row after row.
    struct Texel {
        uint16_t dx, dy;
        uint32_t alpha;
    };
    struct Coverage {
        int width = 0;
        int height = 0;
        std::vector<Texel> texels;
        // The texels in one colour over black, for the colour last drawn.
        uint32_t tint_colour = 0;
        std::vector<uint32_t> tinted;
    };
    Coverage* coverage(std::string_view text);

    // The string last drawn at a place, and the tiles its texels covered there. The panel draws
    // the same strings at the same places frame after frame; where all of a string's tiles are
    // kept (see begin_overlay), nothing else about it needs to be looked at.
    static constexpr int kPlaces = 128;
    static constexpr int kMaxTileRows = 6;
    struct Placed {
        Coverage* cov = nullptr;
        int x = 0, y = 0;
        int length = 0;
        char text[24] = {};
        int first_tile_row = 0;
        int tile_rows = 0;  // -1 when the string spans more than kMaxTileRows
        uint32_t tile_masks[kMaxTileRows] = {};
    };
    Placed& place(int x, int y, std::string_view text, bool& known);

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    TTF_Font* font_ = nullptr;
    bool ttf_started_ = false;
    std::string file_;
    std::unordered_map<std::string, Coverage, Hash, std::equal_to<>> cache_;
    Placed places_[kPlaces];
};

// The file of the system's sans-serif face, or empty when fontconfig finds none.
std::string find_sans_serif_font(int& index);

}  // namespace tavix
