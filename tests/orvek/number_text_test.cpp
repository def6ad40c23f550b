// Numbers written in text files: the whole text must be the number, and an
// integer that does not fit int is refused, not wrapped.
#include <gtest/gtest.h>

#include <climits>

#include "orvek/NumberText.h"

TEST(NumberText, IntegersTable) {
    struct Case { const char* text; bool ok; int value; };
    // Either case of the hex prefix is accepted. INT_MIN can be reached through "-0x80000000", but
    // "0x80000000" alone is refused. A leading '+', an exponent, and trailing or missing digits
    // all fail.
    const Case cases[] = {
        {"0x1F", true, 31}, {"0X1f", true, 31}, {"-12", true, -12}, {"0", true, 0},
        {"2147483647", true, INT_MAX}, {"-2147483648", true, INT_MIN}, {"-0x80000000", true, INT_MIN},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
        {"0x80000000", false, 0}, {"1x2", false, 0}, {"12 ", false, 0}, {"", false, 0},
        {"-", false, 0}, {"0x", false, 0}, {"1e5", false, 0}, {"0xG", false, 0}, {"+1", false, 0},
    };
    for (const Case& c : cases) {
        int v = 777;
        EXPECT_EQ(orvek::parse_int(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(NumberText, FractionsTable) {
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {
        {"-.5", true, -0.5}, {"12.25", true, 12.25}, {"7", true, 7.0}, {"3.", true, 3.0},
        {"1e5", false, 0.0}, {"1.2.3", false, 0.0}, {"", false, 0.0}, {".", false, 0.0}, {"-", false, 0.0},
        {" 1", false, 0.0},
    };
    for (const Case& c : cases) {
        // The same check for parse_double: 1.0 is replaced by 0.0 on every refusal. The cases also
        // show that "3." and "-.5" are accepted while "." is not.
        double d = 1.0;
        EXPECT_EQ(orvek::parse_double(c.text, &d), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(d, c.value) << c.text;
    }
}
