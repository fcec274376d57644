// Song codes: a short printable text that brings a song back.
//
// The text is Crockford base32 (0-9, A-Z without I, L, O, U) of a bit record: version, flags,
// the fields of a SongRecord (arrange/song_record.h), zero padding and a CRC-16 in the last 16
// bits.
#pragma once
#include <string>
#include <string_view>

#include "arrange/song_record.h"

namespace tavix {

// The code of the current song with the visual inputs its visuals started from, or an empty
// string before the first song.
std::string song_code(const Engine& e, const SongVisualInputs& visuals);

// The text of a record, and back. `parse_song_code` accepts lower case, O for 0, I and L for 1,
// and ignores hyphens and spaces; on failure it returns false with a one-line reason.
std::string encode_song_code(const SongRecord& r);
bool parse_song_code(std::string_view text, SongRecord& out, std::string& error);

// The 32 characters of a code, a digit each, and the digit of a character as the parser reads it
// (lower case, O for 0, I and L for 1), or -1 for one outside the alphabet.
inline constexpr char kSongCodeAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
int song_code_digit(char c);

}  // namespace tavix
