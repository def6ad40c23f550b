#include <gtest/gtest.h>

#include "logic/game/Game.h"
#include "logic/basis/LegacyRand.h"
#include "logic/support/LogicHarness.h"

namespace logic = orvek::trelm::logic;

TEST(LegacyRand, FirstValuesOfKnownSeeds) {
    logic::LegacyRand one(1);
    for (int v : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464})
        EXPECT_EQ(one.next(), v);

    logic::LegacyRand zero(0);
    for (int v : {38, 7719, 21238, 2437, 8855})
        EXPECT_EQ(zero.next(), v);
}

TEST(LegacyRand, ValuesStayInRange) {
    logic::LegacyRand g(0xFFFFFFFFu);
    for (int i = 0; i < 100000; ++i) {
        const int v = g.next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, logic::LegacyRand::max_value);
    }
}

TEST(LegacyRand, ProcessWideInstanceReplaysAfterSeeding) {
    logictest::FixedSeed seed(1234);
    const int a = logic::random(), b = logic::random(), c = logic::random();
    logic::seed_random(1234);
    EXPECT_EQ(logic::random(), a);
    EXPECT_EQ(logic::random(), b);
    EXPECT_EQ(logic::random(), c);
}

TEST(LegacyRand, DerivedDraws) {
    logictest::FixedSeed seed(1);  // first value 41
    EXPECT_FLOAT_EQ(logic::random_fraction(), 41.0f / 32767.0f);
    logic::seed_random(1);
    EXPECT_FLOAT_EQ(logic::random_in(10.0f, 20.0f), 10.0f + 10.0f * 41.0f / 32767.0f);
    logic::seed_random(1);
    EXPECT_EQ(logic::random_pick(7), 41 % 7);
    // An empty choice draws nothing and never divides by zero.
    const std::uint32_t before = logic::LegacyRand::instance().state();
    EXPECT_EQ(logic::random_pick(0), 0);
    EXPECT_EQ(logic::LegacyRand::instance().state(), before);
}

TEST(LegacyRand, FractionReachesOne) {
    // Find a state whose next value is 32767 by stepping a local generator.
    logic::LegacyRand g(1);
    std::uint32_t state = 0;
    for (int i = 0; i < 1000000; ++i) {
        state = g.state();
        if (g.next() == 32767) break;
    }
    logictest::FixedSeed seed(state);
    EXPECT_EQ(logic::random_fraction(), 1.0f);
}

// A replayed run deals every new game the seed its recording dealt; without
// a source a game seeds from the clock again.
TEST(LegacyRand, ANewGameSeedsFromTheSourceWhileOneIsSet) {
    logictest::FixedSeed keep(1);
    std::uint32_t next = 7;
    logic::set_new_game_seed_source([&] { return next++; });
    for (std::uint32_t want : {7u, 8u}) {
        logic::Game game;
        EXPECT_EQ(logic::LegacyRand::instance().state(), want);
    }
    logic::set_new_game_seed_source(nullptr);
    logic::seed_random(8);
    { logic::Game game; }
    EXPECT_EQ(next, 9u);
    EXPECT_NE(logic::LegacyRand::instance().state(), 8u);
}
