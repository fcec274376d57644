#include "cli/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace tavix::cli {
namespace {

TEST(CommandLineNumbers, WholeNumbers) {
    const struct {
        const char* text;
        int64_t min, max;
        bool ok;
        int64_t value;
    } cases[] = {
        {"100", 0, UINT32_MAX, true, 100},
        {"0x64", 0, UINT32_MAX, true, 100},
        {"0X64", 0, UINT32_MAX, true, 100},
        {"+5", 0, UINT32_MAX, true, 5},
        {" +5", 0, UINT32_MAX, true, 5},
        {"\t5 ", 0, UINT32_MAX, true, 5},
        {"-0", 0, 10, true, 0},
        {"4294967295", 0, UINT32_MAX, true, 4294967295},
        {"0xffffffff", 0, UINT32_MAX, true, 4294967295},
        {"-10", -10, 10, true, -10},
        {"-9223372036854775808", INT64_MIN, 0, true, INT64_MIN},
        {"4294967296", 0, UINT32_MAX, false, 0},
        {"18446744073709551616", 0, UINT32_MAX, false, 0},
        {"-1", 0, 10, false, 0},
        {"-11", -10, 10, false, 0},
        {"", 0, 10, false, 0},
        {" ", 0, 10, false, 0},
        {"+", 0, 10, false, 0},
        {"abc", 0, 10, false, 0},
        {"5x", 0, 10, false, 0},
        {"0x", 0, 10, false, 0},
        {"++5", 0, 10, false, 0},
        {"+-5", 0, 10, false, 0},
        {"0x-5", 0, 10, false, 0},
        {"0x+5", 0, 10, false, 0},
        {"1e3", 0, 10000, false, 0},
        {"1.0", 0, 10, false, 0},
        {"5\n", 0, 10, false, 0},
        {"1\n2", 0, 100, false, 0},
        {"1 2", 0, 100, false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = -7;
        std::string error;
        EXPECT_EQ(parse_whole("--n", c.text, c.min, c.max, v, error), c.ok) << quote_value(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << quote_value(c.text);
        } else {
            EXPECT_EQ(v, -7) << "written on failure: " << quote_value(c.text);
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
    int64_t v = 0;
    std::string error;
    EXPECT_FALSE(parse_whole("--state", "1\n2", 0, UINT32_MAX, v, error));
    EXPECT_EQ(error, "--state: expected a whole number from 0 to 4294967295, got \"1\\n2\"");
}

TEST(CommandLineNumbers, RealNumbers) {
    const struct {
        const char* text;
        double max;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", 100, true, 1.5},
        {" +1.5", 100, true, 1.5},
        {".5", 100, true, 0.5},
        {"5.", 100, true, 5.0},
        {"1e3", kNoLimit, true, 1000.0},
        {"86400", 86400, true, 86400.0},
        {"1e300", kNoLimit, true, 1e300},
        {"86400.001", 86400, false, 0},
        {"-1", 100, false, 0},
        {"nan", 100, false, 0},
        {"NaN", kNoLimit, false, 0},
        {"-nan", kNoLimit, false, 0},
        {"inf", kNoLimit, false, 0},
        {"infinity", kNoLimit, false, 0},
        {"1e400", kNoLimit, false, 0},
        {"0x10", kNoLimit, false, 0},
        {"1,5", 100, false, 0},
        {"", 100, false, 0},
        {"1.5s", 100, false, 0},
        {"+-1", 100, false, 0},
    };
    for (const auto& c : cases) {
        double v = -7.0;
        std::string error;
        EXPECT_EQ(parse_real("--seconds", c.text, 0.0, c.max, v, error), c.ok) << quote_value(c.text);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << quote_value(c.text);
        } else {
            EXPECT_EQ(v, -7.0) << "written on failure: " << quote_value(c.text);
        }
    }
    // A minus zero reads as zero.
    double zero = -1.0;
    std::string error;
    ASSERT_TRUE(parse_real("--seconds", "-0", 0.0, 10.0, zero, error));
    EXPECT_FALSE(std::signbit(zero));

    double v = 0.0;
    EXPECT_FALSE(parse_real("--seconds", "nan", 0.0, 86400.0, v, error));
    EXPECT_EQ(error, "--seconds: expected a number from 0 to 86400, got \"nan\"");
    EXPECT_FALSE(parse_real("--seconds", "x", 0.1, 1e6, v, error));
    EXPECT_EQ(error, "--seconds: expected a number from 0.1 to 1000000, got \"x\"");
    EXPECT_FALSE(parse_real("--seconds", "x", 0.0, kNoLimit, v, error));
    EXPECT_EQ(error, "--seconds: expected a number 0 or more, got \"x\"");
}

TEST(CommandLineNumbers, QuotedValuesStayOnOneLine) {
    EXPECT_EQ(quote_value("a\"b\\c\n\t\x01\x7f\xff"), "\"a\\\"b\\\\c\\n\\t\\x01\\x7F\\xFF\"");
    EXPECT_EQ(quote_value(std::string(100, 'x')), "\"" + std::string(60, 'x') + "\"...");
}

}  // namespace
}  // namespace tavix::cli
