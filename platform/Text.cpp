/*
 * Each Windows-1251 conversion here, of whole strings or of single characters and code points,
 * passes straight to the orvek cp1251 routines and adds no logic.
 */
#include "platform/Text.h"

#include "orvek/Cp1251.h"

namespace plat {

int CodePointToCp1251(char32_t c) { return orvek::cp1251::from_code_point(c); }

char32_t Cp1251ToCodePoint(unsigned char b) { return orvek::cp1251::to_code_point(b); }

std::string Cp1251ToUtf8(std::string_view cp1251) { return orvek::cp1251::to_utf8(cp1251); }

std::string Utf8ToCp1251(std::string_view utf8) { return orvek::cp1251::from_utf8_lossy(utf8); }

}  // namespace plat
