// The panel's antialiased sans-serif text: a face found through fontconfig, rendered with
// SDL2_ttf and blended into the back buffer. Rendered strings are kept, since rendering
// allocates and the panel draws the same strings at every frame.
#pragma once
#include <SDL_ttf.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/panel.h"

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
    struct Coverage {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> alpha;
    };
    const Coverage* coverage(std::string_view text);

    TTF_Font* font_ = nullptr;
    bool ttf_started_ = false;
    std::string file_;
    std::unordered_map<std::string, Coverage> cache_;
};

// The file of the system's sans-serif face, or empty when fontconfig finds none.
std::string find_sans_serif_font(int& index);

}  // namespace tavix
