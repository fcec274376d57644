#include "front/code_link.h"

namespace tavix {

std::string shared_code_text(std::string_view code, std::string_view page) {
    if (page.empty()) return std::string(code);
    const size_t fragment = page.find('#');
    if (fragment != std::string_view::npos) page = page.substr(0, fragment);
    return std::string(page) + "#code=" + std::string(code);
}

}  // namespace tavix
