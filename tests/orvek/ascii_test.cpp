// Hex digits and letter case of 8-bit text: every byte, the Windows-1251
// letters above 0x7F among them, is either an ASCII letter or digit that
// changes, or stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "orvek/Ascii.h"

TEST(Ascii, HexDigitOfEveryByte) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        int want = -1;
        if (b >= '0' && b <= '9') want = b - '0';
        if (b >= 'a' && b <= 'f') want = b - 'a' + 10;
        if (b >= 'A' && b <= 'F') want = b - 'A' + 10;
        EXPECT_EQ(orvek::hex_digit(c), want) << b;
    }
}

TEST(Ascii, CaseChangesOnlyAsciiLetters) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool upper = b >= 'A' && b <= 'Z', lower = b >= 'a' && b <= 'z';
        EXPECT_EQ(orvek::ascii_lower(c), upper ? static_cast<char>(b + 32) : c) << b;
        EXPECT_EQ(orvek::ascii_upper(c), lower ? static_cast<char>(b - 32) : c) << b;
    }
    const std::string mixed = std::string("\xC0\xE1\xA8 aZ@[`{", 10) + '\0' + "x";
    EXPECT_EQ(orvek::lower_copy(mixed), std::string("\xC0\xE1\xA8 az@[`{", 10) + '\0' + "x");
    EXPECT_EQ(orvek::upper_copy(mixed), std::string("\xC0\xE1\xA8 AZ@[`{", 10) + '\0' + "X");
    EXPECT_EQ(orvek::lower_copy(""), "");
}
