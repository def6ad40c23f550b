#pragma once
// Windows-1251, the game's one text encoding, against UTF-8, the desktop's
// and most editors': the one table between them, for the platform's edge
// (titles, clipboard, message boxes, typed text) and for data files an
// editor saved in UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvek::cp1251 {

// The code point of one byte; the one unassigned byte, 0x98, is U+0098, so
// that a round trip keeps it.
char32_t to_code_point(unsigned char b);
// The byte of one code point, or -1 when Windows-1251 has none.
int from_code_point(char32_t c);

std::string to_utf8(std::string_view cp1251);
// Characters with no Windows-1251 byte, and malformed UTF-8, are dropped.
std::string from_utf8_lossy(std::string_view utf8);

// Where a strict conversion stopped: the offset of the character in the
// UTF-8 text, and its code point, or malformed when the bytes there are no
// UTF-8 at all (cut short, over-long, a surrogate, past U+10FFFF).
struct Utf8Fault {
    std::size_t offset = 0;
    char32_t code_point = 0;
    bool malformed = false;
};
// Converts the whole text or nothing: false at the first character that
// has no Windows-1251 byte or is malformed, said in fault.
bool from_utf8(std::string_view utf8, std::string& out, Utf8Fault* fault = nullptr);

// How many leading bytes of the text are whole, well-formed UTF-8
// characters; multibyte tells whether one of them has more than one byte.
std::size_t utf8_prefix(std::string_view text, bool* multibyte = nullptr);
// Whether the text is well-formed UTF-8 that holds at least one character
// of more than one byte: ASCII alone reads the same in both encodings, and
// Windows-1251 text with letters almost never passes as UTF-8.
bool looks_like_utf8(std::string_view text);

// "U+4E2D", as a maintainer looks a character up.
std::string code_point_name(char32_t c);

}  // namespace orvek::cp1251
