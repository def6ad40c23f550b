// The strict conversion from UTF-8 that data files go through, and how a
// text is told to be UTF-8. The lossy one at the desktop's edge is tested
// with the platform.
#include "orvek/Cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace cp1251 = orvek::cp1251;

TEST(Cp1251Strict, ConvertsAllOrSaysWhereItStopped) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string converted;  // when it converts
        std::size_t offset;     // else where it stopped
        char32_t code_point;    // and what, 0 for malformed bytes
    };
    const Case cases[] = {
        {"Cyrillic and signs", "\xD0\x90\xD1\x8F \xD0\x81 \xE2\x82\xAC\xE2\x84\x96 \xC2\xA0", "\xC0\xFF \xA8 \x88\xB9 \xA0",
         0, 0},
        {"the unassigned byte's stand-in", "\xC2\x98", "\x98", 0, 0},
        {"ASCII with a NUL", std::string("a\0b", 3), std::string("a\0b", 3), 0, 0},
        {"a Chinese character", "ab\xE4\xB8\xAD" "c", "", 2, 0x4E2D},
        {"an accented letter", "caf\xC3\xA9", "", 3, 0xE9},
        {"outside the basic plane", "\xF0\x9F\x98\x80", "", 0, 0x1F600},
        {"a stray continuation byte", "a\x80", "", 1, 0},
        {"a lead byte without its follower", "a\xD0" "b", "", 1, 0},
        {"cut off at the end", "ab\xE4\xB8", "", 2, 0},
        {"over-long slash", "\xC0\xAF", "", 0, 0},
        {"a surrogate", "x\xED\xA0\x80", "", 1, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "untouched";
        cp1251::Utf8Fault fault;
        const bool ok = cp1251::from_utf8(c.utf8, out, &fault);
        EXPECT_EQ(ok, !c.converted.empty());
        if (ok) {
            EXPECT_EQ(out, c.converted);
            continue;
        }
        EXPECT_EQ(out, "untouched");
        EXPECT_EQ(fault.offset, c.offset);
        EXPECT_EQ(fault.code_point, c.code_point);
        EXPECT_EQ(fault.malformed, c.code_point == 0);
    }
    EXPECT_EQ(cp1251::code_point_name(0x4E2D), "U+4E2D");
    EXPECT_EQ(cp1251::code_point_name(0x1F600), "U+1F600");
}

TEST(Cp1251Strict, EveryByteComesBackFromUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(cp1251::from_utf8(cp1251::to_utf8(all), back));
    EXPECT_EQ(back, all);
}

TEST(Cp1251Strict, UTF8IsToldByWellFormedCharactersOfMoreThanOneByte) {
    const std::pair<std::string, bool> cases[] = {
        {"plain ASCII", false},
        {"", false},
        {"\xD0\x90\xD0\xBD\xD1\x8F", true},   // Anya in UTF-8
        {"\xC0\xED\xFF", false},              // and in windows-1251
        {"\xD0\x90 \xC0", false},             // one good character does not make it
        {"\xD2\xBB", true},                   // a capital and a closing quote in windows-1251 pass: rare
        {"\xD0\x90\xD0", false},              // cut short
    };
    for (const auto& [text, utf8] : cases) EXPECT_EQ(cp1251::looks_like_utf8(text), utf8) << text;
    bool multibyte = true;
    EXPECT_EQ(cp1251::utf8_prefix("ab\xD0\x90\xD0", &multibyte), 4u);
    EXPECT_TRUE(multibyte);
    EXPECT_EQ(cp1251::utf8_prefix("ab\xC0", &multibyte), 2u);
    EXPECT_FALSE(multibyte);
}

}  // namespace
