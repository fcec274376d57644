// Helpers of the song-code fuzz targets.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "front/song_code.h"

namespace tavix::fuzz {

inline constexpr const char* kAlphabet = kSongCodeAlphabet;
inline int code_digit(char c) { return song_code_digit(c); }

// The text in its plain form (upper case, no separators, O as 0 and I, L as 1), or an empty
// string when it holds a character that is not in the alphabet.
inline std::string plain_code(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '-' || c == ' ') continue;
        const int v = code_digit(c);
        if (v < 0) return {};
        out.push_back(kAlphabet[v]);
    }
    return out;
}

// The text in its plain form with its last 16 bits replaced by the checksum of the bits before
// them. Mutations almost never keep a checksum right; sealing them again lets the fuzzer reach
// the fields behind it. Empty when the text cannot hold a checksum.
inline std::string sealed_code(std::string_view text) {
    std::string plain = plain_code(text);
    const int n = static_cast<int>(plain.size()) * 5;
    if (n < 24) return {};
    auto bit = [&plain](int i) { return (code_digit(plain[i / 5]) >> (4 - i % 5)) & 1; };
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < n - 16; ++i) {
        const bool top = ((crc >> 15) & 1) != bit(i);
        crc = static_cast<uint16_t>(crc << 1);
        if (top) crc ^= 0x1021;
    }
    for (int c = (n - 16) / 5; c < n / 5; ++c) {
        int v = 0;
        for (int b = 0; b < 5; ++b) {
            const int i = c * 5 + b;
            v = v * 2 + (i < n - 16 ? bit(i) : (crc >> (15 - (i - (n - 16)))) & 1);
        }
        plain[c] = kAlphabet[v];
    }
    return plain;
}

// A code the parser can take, as near to the input as it allows: every byte is a character of
// the code (one outside the alphabet stands for its low five bits), the checksum is made right,
// and the text is cut or padded with zeros to the length the parser asks for.
inline std::string fitted_code(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        const int v = code_digit(c);
        text.push_back(kAlphabet[v < 0 ? static_cast<unsigned char>(c) & 31 : v]);
    }
    text = sealed_code(text);
    if (text.empty()) return text;
    tavix::SongRecord record;
    std::string error;
    if (tavix::parse_song_code(text, record, error)) return text;
    constexpr std::string_view kWanted = "it should have ";
    const size_t at = error.find(kWanted);
    if (at == std::string::npos) return text;
    const int length = std::atoi(error.c_str() + at + kWanted.size());
    if (length < 5 || length > 1024 / 5) return text;
    text.resize(static_cast<size_t>(length), '0');
    return sealed_code(text);
}

}  // namespace tavix::fuzz
