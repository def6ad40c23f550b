/*
 * Tests medal names and grading against norms read from the skin. Each medal's norms sit under
 * kNorm plus its name, as a semicolon list of up to three values or times. A grade is an index
 * from 0 to 2 into that list, or -1 for none. FakeSkin supplies the norms, and because they are
 * read again on every call, changing an attribute partway through a test changes the next answer.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "logic/basis/Medals.h"
#include "logic/support/LogicHarness.h"

namespace logic = orvek::trelm::logic;

namespace {

// Prefix of every medal's node in the skin; the medal name and "/norm" follow it.
const std::string kNorm = "menu/trophy-room/medals/";

}  // namespace

TEST(Medals, NamesFollowTheTable) {
    EXPECT_STREQ(logic::medal_name(logic::medal_consume_red), "consume_red");
    EXPECT_STREQ(logic::medal_name(7), "sniper_shot_grey");
    EXPECT_STREQ(logic::medal_name(8), "sniper_shot_red");
    EXPECT_STREQ(logic::medal_name(13), "zelkors_destroying_sublevel");
    EXPECT_STREQ(logic::medal_name(16), "play_time");
    EXPECT_STREQ(logic::medal_name(23), "prize_place");
    // An index at or past medal_count, or a negative one, gives the empty name rather than
    // failing.
    EXPECT_STREQ(logic::medal_name(logic::medal_count), "");
    EXPECT_STREQ(logic::medal_name(-1), "");
    // Every medal has a name of its own: the skin's nodes are keyed by it.
    std::set<std::string> names;
    for (int m = 0; m < logic::medal_count; ++m) {
        EXPECT_NE(*logic::medal_name(m), '\0') << m;
        EXPECT_TRUE(names.insert(logic::medal_name(m)).second) << logic::medal_name(m);
    }
    // A default MedalAward compares equal to one for medal -1 with value 0.
    EXPECT_EQ(logic::MedalAward(), logic::MedalAward(-1, 0));
}

TEST(Medals, GradeForValue) {
    logictest::FakeSkin skin;
    skin.attribute(kNorm + "chain/norm", "value", "10;20;30");
    // Mode 0 needs an exact match and answers that norm's index. Mode 1 answers the highest index
    // whose norm the value reaches, so 19 gets 0 and 1000 gets 2. Any other mode gives -1.
    struct Case {
        unsigned value;
        int mode;
        int grade;
    } cases[] = {
        {10, 0, 0}, {20, 0, 1}, {30, 0, 2}, {25, 0, -1}, {0, 0, -1},
        {25, 1, 1}, {5, 1, -1}, {30, 1, 2}, {10, 1, 0}, {19, 1, 0}, {20, 1, 1}, {1000, 1, 2},
        {20, 2, -1},  // no such mode
    };
    for (const auto& c : cases)
        EXPECT_EQ(logic::medal_grade_for_value(logic::medal_chain, c.value, c.mode), c.grade)
            << c.value << " mode " << c.mode;
}

TEST(Medals, ThresholdModeWithUnorderedNorms) {
    logictest::FakeSkin skin;
    // A value under norm 0 may still pass the later norms.
    skin.attribute(kNorm + "combo/norm", "value", "50;5;10");
    // 3 reaches none of 50, 5 and 10, and 7 reaches only norm 1. 12 reaches norms 1 and 2, and the
    // highest one counts even though norm 0 is missed.
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_combo, 3, 1), -1);
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_combo, 7, 1), 1);
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_combo, 12, 1), 2);
    skin.attribute(kNorm + "combo/norm", "value", "50;10;5");
    // With the last two norms swapped, 7 now reaches norm 2 (which is 5), so the grade moves to 2.
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_combo, 7, 1), 2);
}

TEST(Medals, GradeForTimeAndCrossing) {
    logictest::FakeSkin skin;
    skin.attribute(kNorm + "play_time/norm", "time", "60;120;300");
    // A time grades to the first norm it does not exceed: 90 is over 60 but within 120, so it gets
    // 1, and 301 is over all three.
    EXPECT_EQ(logic::medal_grade_for_time(logic::medal_play_time, 90.0f), 1);
    EXPECT_EQ(logic::medal_grade_for_time(logic::medal_play_time, 60.0f), 0);
    EXPECT_EQ(logic::medal_grade_for_time(logic::medal_play_time, 301.0f), -1);
    // A norm is crossed when it lies above the earlier time and at or below the later one. So 60
    // to 61 crosses nothing, because 60 was already reached, and 100 to 300 crosses 120 and 300
    // and answers the lower index, 1.
    EXPECT_EQ(logic::medal_grade_crossed(logic::medal_play_time, 59.9f, 60.0f), 0);
    EXPECT_EQ(logic::medal_grade_crossed(logic::medal_play_time, 60.0f, 61.0f), -1);
    EXPECT_EQ(logic::medal_grade_crossed(logic::medal_play_time, 100.0f, 300.0f), 1);
    EXPECT_EQ(logic::medal_grade_crossed(logic::medal_play_time, 299.0f, 400.0f), 2);
}

TEST(Medals, MissingAndPartialNorms) {
    logictest::FakeSkin skin;
    // No norm at all: three zeros.
    EXPECT_EQ(logic::medal_value_norms(logic::medal_jewels), (std::array<std::uint32_t, 3>{0, 0, 0}));
    // Missing norms read as zeros, so value 0 matches norm 0 exactly and any other value matches
    // nothing.
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_jewels, 0, 0), 0);
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_jewels, 1, 0), -1);

    skin.attribute(kNorm + "jewels/norm", "value", "10;20");
    EXPECT_EQ(logic::medal_value_norms(logic::medal_jewels), (std::array<std::uint32_t, 3>{10, 20, 0}));
    skin.attribute(kNorm + "jewels/norm", "value", " 7x; abc ;99999999999");
    // Each field is read as far as its leading digits go, a field with no digits reads 0, and a
    // number too large for int is clamped to 2147483647.
    EXPECT_EQ(logic::medal_value_norms(logic::medal_jewels), (std::array<std::uint32_t, 3>{7, 0, 2147483647u}));
    skin.attribute(kNorm + "jewels/norm", "time", "1.5;;2e1;40");
    // An empty field reads 0, exponent notation is accepted and a fourth field is ignored.
    EXPECT_EQ(logic::medal_time_norms(logic::medal_jewels), (std::array<float, 3>{1.5f, 0.0f, 20.0f}));
}

TEST(Medals, NormsAreReadOnEveryCall) {
    logictest::FakeSkin skin;
    skin.attribute(kNorm + "indirect/norm", "value", "1;2;3");
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_indirect, 2, 0), 1);
    skin.attribute(kNorm + "indirect/norm", "value", "2;4;6");
    // Value 2 first matched norm 1 and now matches norm 0 of the new list, so nothing was kept
    // between calls.
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_indirect, 2, 0), 0);
}

TEST(Medals, NoSkinReadsAsZeros) {
    ASSERT_EQ(logic::skin_lookup(), nullptr);
    // With no skin installed every norm reads as zero, just as in the missing-norm case.
    EXPECT_EQ(logic::medal_grade_for_value(logic::medal_chain, 0, 0), 0);
    EXPECT_EQ(logic::medal_grade_for_time(logic::medal_play_time, 0.0f), 0);
}
