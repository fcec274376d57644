/*
 * Builds the text that shares a song and checks whether an address can stand in front of its code.
 */
#include "front/code_link.h"

namespace tavix {

std::string shared_code_text(std::string_view code, std::string_view page) {
    if (page.empty()) return std::string(code);
    const size_t fragment = page.find('#');
    if (fragment != std::string_view::npos) page = page.substr(0, fragment);
    return std::string(page) + "#code=" + std::string(code);
}

bool is_page_address(std::string_view text) {
    size_t rest = 0;
    if (text.substr(0, 7) == "http://") {
        rest = 7;
    } else if (text.substr(0, 8) == "https://") {
        rest = 8;
    } else {
        return false;
    }
    if (text.size() == rest || text[rest] == '/') return false;
    for (const char c : text) {
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

}  // namespace tavix
