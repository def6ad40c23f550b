/*
 * Default font operations: kerned width falls back to CharWidth, then to StringWidth, which
 * returns zero; DrawString draws nothing.
 */
#include "framework/graphics/context/Font.h"

namespace Vant {

Font::~Font() = default;

int Font::StringWidth(const std::string&) { return 0; }
int Font::CharWidth(char c) { return StringWidth(std::string(1, c)); }
int Font::CharWidthKern(char c, char) { return CharWidth(c); }
void Font::DrawString(Graphics*, int, int, const std::string&, const Color&, const Rect&) {}

}  // namespace Vant
