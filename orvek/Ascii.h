#pragma once
// Hex digits and letter case of the game's 8-bit text, as ASCII has them:
// only A-Z and a-z change case, so a Windows-1251 letter (a byte above
// 0x7F) stays as it is, as it does under the C library in the "C" locale
// the program keeps.
#include <string>

namespace orvek {

// A hex digit's value (0-9, a-f, A-F), or -1.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lower_copy(std::string s) {
    for (char& c : s) c = ascii_lower(c);
    return s;
}

inline std::string upper_copy(std::string s) {
    for (char& c : s) c = ascii_upper(c);
    return s;
}

}  // namespace orvek
