/*
 * Checks the text handed out for sharing a code and the rule that decides which page addresses are
 * acceptable.
 */
#include "front/code_link.h"

#include <gtest/gtest.h>

namespace tavix {
namespace {

TEST(SharedCodeText, ThePlainCodeOrALinkToThePage) {
    struct Case {
        const char* page;
        const char* text;
    };
    // With no page the code stands alone; otherwise it goes into the #code= fragment, and a
    // fragment already there is replaced, so OLD does not survive.
    const Case cases[] = {
        {"", "21JN7X"},
        {"https://example.org/tavix/", "https://example.org/tavix/#code=21JN7X"},
        {"https://example.org/tavix/#code=OLD", "https://example.org/tavix/#code=21JN7X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(shared_code_text("21JN7X", c.page), c.text);
    }
}

TEST(PageAddress, OnlyAWebAddressInOneWord) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Besides an http or https scheme the address needs a non-empty host, and a blank, a control
    // character or a byte above 0x7f rejects it.
    const Case cases[] = {
        {"https://example.org/tavix/", true},
        {"http://127.0.0.1:8000/", true},
        {"https://", false},
        {"https:///path", false},
        {"ftp://example.org/", false},
        {"example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n", false},
        {"https://example.org/\x01", false},
        {"https://example.org/\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_page_address(c.text), c.ok);
    }
}

}  // namespace
}  // namespace tavix
