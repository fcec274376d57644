/*
 * Turns option text into range-checked numbers and words the message for a refused one. Both
 * parsers trim blanks, take off one sign, give the rest to std::from_chars and accept it only if
 * it was read to its last character. The result is stored on success alone; the error quotes the
 * text as it was given, blanks included.
 */
#include "cli/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace tavix::cli {

namespace {

std::string shown(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    return std::string(text, r.ptr);
}

// Takes the sign off the front of `text`; true when it was a minus.
bool take_sign(std::string_view& text) {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
    const bool minus = text[0] == '-';
    text.remove_prefix(1);
    return minus;
}

}  // namespace

std::string quote_value(std::string_view text) {
    // Counts bytes of the input, not of the result: 60 newlines are shown in full as 120
    // characters.
    constexpr size_t kShown = 60;
    std::string q = "\"";
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c == '\n') {
            q += "\\n";
        } else if (c == '\t') {
            q += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            // A byte 0x1B becomes \x1B; a UTF-8 letter of two bytes becomes two such escapes.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            q += hex;
        } else {
            q += static_cast<char>(c);
        }
    }
    q += '"';
    // The dots stand outside the quotes, so they cannot be taken for typed text.
    if (text.size() > kShown) q += "...";
    return q;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool parse_whole(std::string_view option, std::string_view text, int64_t min, int64_t max,
                 int64_t& out, std::string& error) {
    std::string_view digits = trim_blanks(text);
    const bool minus = take_sign(digits);
    int base = 10;
    // The prefix needs a digit after it: a bare "0x" stays decimal and is refused at the x. The
    // sign is already off, so "-0x10" gives -16.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    uint64_t magnitude = 0;
    // from_chars takes no sign or prefix of its own: a second one is refused.
    const bool plain = !digits.empty() && digits[0] != '+' && digits[0] != '-';
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    const bool read = plain && r.ec == std::errc() && r.ptr == digits.data() + digits.size();
    // Compared as magnitudes, so that no value can overflow on the way.
    const bool in_range =
        read && (minus ? magnitude == 0 || (min < 0 && magnitude <= 0 - static_cast<uint64_t>(min))
                       : max >= 0 && magnitude <= static_cast<uint64_t>(max));
    int64_t v = 0;
    if (in_range) {
        // Negated while unsigned, which also works for the lowest int64_t, whose magnitude no
        // int64_t can hold.
        v = minus ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }
    // The magnitude test covers only the bound on the value's own side of zero: with a range of 5
    // to 9, a 3 passes it and is refused here.
    if (!in_range || v < min || v > max) {
        error = std::string(option) + ": expected a whole number from " + std::to_string(min) +
                " to " + std::to_string(max) + ", got " + quote_value(text);
        return false;
    }
    out = v;
    return true;
}

bool parse_real(std::string_view option, std::string_view text, double min, double max, double& out,
                std::string& error) {
    std::string_view number = trim_blanks(text);
    const bool minus = take_sign(number);
    double v = 0.0;
    // The general format reads no hexadecimal; NaN and infinities are caught by the range test.
    const bool plain = !number.empty() && number[0] != '+' && number[0] != '-';
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v,
                                   std::chars_format::general);
    // A value too large for a double, such as 1e999, sets r.ec and is refused too.
    const bool read = plain && r.ec == std::errc() && r.ptr == number.data() + number.size();
    // Adding 0.0 turns a minus zero into zero.
    v = (minus ? -v : v) + 0.0;
    // isfinite is needed besides the bounds, because from_chars reads "inf" and an infinite `max`
    // would let it through.
    if (!read || !std::isfinite(v) || !(v >= min) || !(v <= max)) {
        error = std::string(option) + ": expected a number " +
                (std::isinf(max) ? shown(min) + " or more"
                                 : "from " + shown(min) + " to " + shown(max)) +
                ", got " + quote_value(text);
        return false;
    }
    out = v;
    return true;
}

}  // namespace tavix::cli
