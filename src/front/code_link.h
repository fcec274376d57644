// The text a listener gets for sharing a song: its code, or a link to the web page that plays
// it when the page's address is known.
#pragma once
#include <string>
#include <string_view>

namespace tavix {

// `page` empty: the code itself. Otherwise the page's address (any fragment it has dropped)
// followed by "#code=" and the code.
std::string shared_code_text(std::string_view code, std::string_view page = {});

// An address fit to be a page's: http:// or https:// and a host, then printable ASCII without
// blanks (so that the copied link is one word that any program reads the same way).
bool is_page_address(std::string_view text);

}  // namespace tavix
