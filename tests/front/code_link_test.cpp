#include "front/code_link.h"

#include <gtest/gtest.h>

namespace tavix {
namespace {

TEST(SharedCodeText, ThePlainCodeOrALinkToThePage) {
    struct Case {
        const char* page;
        const char* text;
    };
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

}  // namespace
}  // namespace tavix
