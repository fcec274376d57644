// Numbers and names from the command line. Every option reads its value here, so they all
// accept the same forms and refuse bad input with messages of one shape.
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tavix::cli {

// A value as a message shows it: in double quotes, with quotes, backslashes and every byte
// outside printable ASCII escaped (\n, \t, \xNN), and cut short past 60 bytes, so that the
// message stays one readable line whatever was typed.
std::string quote_value(std::string_view text);

// Blanks (spaces and tabs) around a value are ignored, and a number may have a sign. A whole
// number is decimal, or hexadecimal after 0x or 0X; a real number is decimal, with an optional
// fraction and exponent, and never NaN or infinite.

// Reads a whole number from `min` to `max`. On failure sets `error` to
// `OPTION: expected a whole number from MIN to MAX, got "TEXT"`.
bool parse_whole(std::string_view option, std::string_view text, int64_t min, int64_t max,
                 int64_t& out, std::string& error);

template <class T>
bool parse_whole(std::string_view option, std::string_view text, T min, T max, T& out,
                 std::string& error) {
    int64_t v = 0;
    if (!parse_whole(option, text, static_cast<int64_t>(min), static_cast<int64_t>(max), v,
                     error)) {
        return false;
    }
    out = static_cast<T>(v);
    return true;
}

// Reads a finite number from `min` to `max` (a `max` of infinity sets no upper bound). On
// failure sets `error` to `OPTION: expected a number from MIN to MAX, got "TEXT"`.
bool parse_real(std::string_view option, std::string_view text, double min, double max, double& out,
                std::string& error);

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// `text` without the blanks around it.
std::string_view trim_blanks(std::string_view text);

}  // namespace tavix::cli
