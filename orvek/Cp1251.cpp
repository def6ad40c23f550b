/*
 * Converts between Windows-1251 bytes and UTF-8 through one code point per byte. The table and
 * from_code_point map single bytes and code points both ways. utf8_char_at decodes and validates
 * one UTF-8 character, and every UTF-8 reader here is built on it. The readers differ in how they
 * treat a bad character: from_utf8_lossy drops it, from_utf8 stops and reports it, and utf8_prefix
 * stops counting there.
 */
#include "orvek/Cp1251.h"

#include <cstdio>

namespace orvek::cp1251 {
namespace {

// Code points of the bytes 0x80..0xFF.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Code points given here come from to_code_point, which yields at most 0xFFFF, so three bytes are
// enough. For example, 0x2026 becomes E2 80 A6.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One character at text[i]: its code point and length in bytes; for bytes
// that are no UTF-8, ok is false and length is what to skip.
struct Utf8Char {
    char32_t code_point;
    std::size_t length;
    bool ok;
};

Utf8Char utf8_char_at(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length;
    char32_t c;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    } else {
        // The reported length is 1, so the caller steps past only this byte and examines the next
        // one afresh.
        return {0, 1, false};  // a stray continuation or no lead byte at all
    }
    for (std::size_t k = 1; k < length; ++k) {
        // A cut-short or broken sequence also reports length 1, so its continuation bytes are each
        // rejected in turn as stray.
        if (i + k >= text.size()) return {0, 1, false};  // cut short
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return {0, 1, false};
        c = (c << 6) | (next & 0x3F);
    }
    // Over-long forms would smuggle ASCII (a "/" or a NUL) past checks.
    static constexpr char32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Here the whole sequence length is reported, because every byte of it has been consumed. For
    // example, C0 AF decodes to 0x2F, which is below 0x80, so it is rejected with length 2.
    if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, length, false};
    return {c, length, true};
}

}  // namespace

char32_t to_code_point(unsigned char b) { return b < 0x80 ? char32_t(b) : char32_t(kCp1251High[b - 0x80]); }

int from_code_point(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    // The Cyrillic block maps straight onto 0xC0..0xFF.
    if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(c - 0x0410 + 0xC0);
    // This search covers only the bytes 0x80..0xBF. The bytes from 0xC0 up were already handled by
    // the straight range above.
    for (int i = 0; i < 64; ++i)
        if (kCp1251High[i] == c) return 0x80 + i;
    return -1;
}

std::string to_utf8(std::string_view cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (char ch : cp1251) append_utf8(out, to_code_point(static_cast<unsigned char>(ch)));
    return out;
}

std::string from_utf8_lossy(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char ch = utf8_char_at(utf8, i);
        // The index advances before conversion, so a character that fails is simply skipped.
        i += ch.length;
        const int byte = ch.ok ? from_code_point(ch.code_point) : -1;
        if (byte >= 0) out += static_cast<char>(byte);
    }
    return out;
}

bool from_utf8(std::string_view utf8, std::string& out, Utf8Fault* fault) {
    std::string converted;
    converted.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char ch = utf8_char_at(utf8, i);
        const int byte = ch.ok ? from_code_point(ch.code_point) : -1;
        if (byte < 0) {
            // The offset is in bytes of the UTF-8 input. The code point is 0 when the bytes were
            // malformed.
            if (fault) *fault = Utf8Fault{i, ch.ok ? ch.code_point : 0, !ch.ok};
            return false;
        }
        converted += static_cast<char>(byte);
        i += ch.length;
    }
    // The result is built aside and swapped in only at the end, so out is left untouched when the
    // conversion fails.
    out.swap(converted);
    return true;
}

std::size_t utf8_prefix(std::string_view text, bool* multibyte) {
    bool wide = false;
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII are the common case.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Char ch = utf8_char_at(text, i);
        // A character that is well-formed but has no Windows-1251 byte still counts as part of the
        // prefix. The count stops only at malformed bytes.
        if (!ch.ok) break;
        wide = true;
        i += ch.length;
    }
    if (multibyte) *multibyte = wide;
    return i;
}

bool looks_like_utf8(std::string_view text) {
    bool multibyte = false;
    // Empty text and pure ASCII both give false.
    return utf8_prefix(text, &multibyte) == text.size() && multibyte;
}

std::string code_point_name(char32_t c) {
    char name[16];
    // The format pads to at least four hex digits. Sixteen bytes fit "U+", eight digits and the
    // terminating NUL.
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

}  // namespace orvek::cp1251
