/*
 * Tests the game's ball supply: which colours it orders through the lift, which balls it drops,
 * how it trims a surplus, how storage chains feed the branches, what happens when a ball arrives,
 * which ball the platform takes next, and how the supply fills at start and during play. Most
 * tests build an EmptySupply bench, place chains with on_way, at_s, at_e and at_top, call
 * game.supply_balls() once, and then check lift colours, chains per way and the actions recorded
 * in rec. Parameterised tables drive the ordering, platform-ball and feeding cases. The filling
 * and scenario tests use a full SupplyBench or GameBench and run restart or game.update.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "logic/support/SupplyBench.h"

namespace lg = orvek::trelm::logic;
using namespace logictest;

namespace {

// Time step passed to game.update in the scenario tests; the 600-step loop adds up to 19.2 of game
// time.
constexpr float kStep = 0.032f;

// Takes the vector by value and returns it sorted, so tests can compare colour multisets whatever
// order the chains list them in.
std::vector<std::int32_t> sorted(std::vector<std::int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Distance between two ball centres; the tests expect 25 where two balls are laid touching.
float gap(const lg::Ball& a, const lg::Ball& b) { return orvek::trelm::distance(a.position(), b.position()); }

// A bench with no chain anywhere and nothing recorded.
struct EmptySupply : SupplyBench {
    // Forwards storage and seed to SupplyBench, then calls discard_chains so each test starts from
    // only the chains it places itself.
    explicit EmptySupply(int storage, std::uint32_t seed = 1) : SupplyBench(storage, seed) { discard_chains(); }
    // Keeps the supply from ordering: the door is on its way.
    void keep_lift_busy() { lift().door()->start_opening(); }
};

}  // namespace

// ---------------------------------------------------------------- orders

struct OrderCase {
    const char* name;
    int storage;
    // Colours for the chains placed by on_way, at_s and at_e; an empty s or e places no chain at
    // that end.
    std::vector<std::int32_t> way, s, e;
    std::vector<std::int32_t> sent;  // top of the column first
};

class SupplyOrders : public ::testing::TestWithParam<OrderCase> {};

// One supply call per row: the lift must be busy exactly when something is expected, with its door
// opening, and no ball may be dropped.
TEST_P(SupplyOrders, SendsTheMissingColours) {
    const OrderCase& c = GetParam();
    EmptySupply b(c.storage);
    b.on_way(c.way);
    if (!c.s.empty()) b.at_s(c.s);
    if (!c.e.empty()) b.at_e(c.e);
    b.game.supply_balls();
    EXPECT_EQ(b.lift_colors(), c.sent);
    EXPECT_EQ(b.lift().is_busy(), !c.sent.empty());
    if (!c.sent.empty()) {
        EXPECT_EQ(b.lift().door()->state(), lg::Door::opening);
    }
    // Nothing was thrown away.
    EXPECT_EQ(b.rec.count(lg::action_consuming_balls), 0);
}

// The rows show that 2*storage+1 balls are wanted (3 for storage 1, 7 for storage 3). one_rarest:
// the supply holds 1:3, 2:2, 3:1, so 6 of 7, and colour 3 is sent. missing_ahead: 4 is on the way
// but absent, so it wins over the rarest. fill_up: 3 balls, 4 missing; counts are all 1, so 1, 2
// and 3 go in turn, then 1 again because it is now lowest on the tie. ways_only: storage 1 wants
// 3; only colour 2 is on the ways, so 2 is sent.
INSTANTIATE_TEST_SUITE_P(
    Table, SupplyOrders,
    ::testing::Values(
        // 6 of 7 balls, every colour ahead present: the rarest colour on the ways.
        OrderCase{"one_rarest", 3, {1, 2, 3}, {1, 1, 2}, {2, 1, 3}, {3}},
        // A colour of the front creature that the supply lacks comes first.
        OrderCase{"missing_ahead", 3, {1, 2, 3, 4}, {1, 1, 2}, {2, 1, 3}, {4}},
        // Filling up: the fewest first, lowest colour on ties.
        OrderCase{"fill_up", 3, {1, 2, 3}, {1, 2}, {3}, {1, 2, 3, 1}},
        // Full: nothing to send.
        OrderCase{"full", 3, {1, 2, 3}, {1, 2, 3}, {1, 2, 3, 1}, {}},
        // Only colours that are on the ways are ordered.
        OrderCase{"ways_only", 1, {2}, {2, 2}, {}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Supply, WithNoChainOnTheWaysNothingIsOrderedAndTheStepEnds) {
    // The sub-level is over: no colour left to order, and the filling loop
    // must not wait for one.
    EmptySupply b(3);
    b.at_s({1});
    b.game.supply_balls();
    // With no chain on the ways, colour 1 is gone from the ways, so the lone ball at S is dropped
    // as one consuming action.
    EXPECT_TRUE(b.supply_colors().empty());
    EXPECT_FALSE(b.lift().is_busy());
    EXPECT_EQ(b.rec.count(lg::action_consuming_balls), 1);
}

TEST(Supply, ABusyLiftGetsNoOrder) {
    EmptySupply b(3);
    b.on_way({1, 2});
    b.at_s({1});
    // An opening door makes the lift busy, so the supply must neither load the lift nor start its
    // movement.
    b.keep_lift_busy();
    b.game.supply_balls();
    EXPECT_EQ(b.lift().ball_count(), 0);
    EXPECT_EQ(b.lift().lift()->state(), lg::Lift::idle);
}

TEST(Supply, FrontCreatureEndsAtTheFirstChainWithATail) {
    EmptySupply b(3);
    // Behind the front creature: a creature of colour 4.
    b.creature(b.way, {4}, 100, true, true);
    // The front creature in two pieces: tail piece {6}, head piece {1, 2}.
    b.creature(b.way, {6}, 300, false, true);
    b.creature(b.way, {1, 2}, 400, true, false);
    // The supply holds 1 and 2 only; 6 and 4 are both missing, but the search for missing colours
    // stops at the piece at 300, which has a tail.
    b.at_s({1, 2});
    b.at_e({1, 2, 1, 2});
    b.game.supply_balls();
    // 6 is ahead and missing; 4 is missing too but belongs to the creature
    // behind. One ball short, so nothing more is ordered.
    EXPECT_EQ(b.lift_colors(), (std::vector<std::int32_t>{6}));
}

// ---------------------------------------------------------------- drops

TEST(Supply, AVanishedColourVanishesEverywhereInOneStep) {
    EmptySupply b(3);
    b.on_way({1, 2});
    b.at_s({1, 3, 2});
    b.at_e({3, 1});
    // Colour 3 is not on the ways; four balls carry it: two in the storage chains, one at the
    // first branch's top and one on the platform.
    b.at_top(b.first_branch(), 3);
    b.load_platform(3);
    const int points = b.game.points();
    // Points are read and the recorder cleared first, so the checks below see only what this
    // supply call did.
    b.rec.clear();
    b.game.supply_balls();

    EXPECT_EQ(sorted(b.supply_colors()), (std::vector<std::int32_t>{1, 1, 2}));
    EXPECT_EQ(b.game.platform()->ball(), nullptr);
    ASSERT_EQ(b.rec.count(lg::action_consuming_balls), 1);
    const auto* consumed = b.rec.last_payload<lg::GameActionConsumingBalls>(lg::action_consuming_balls);
    ASSERT_TRUE(consumed);
    // All four colour-3 balls go in a single action, each detached from the game and from its
    // chain.
    ASSERT_EQ(consumed->balls.size(), 4u);
    for (const auto& ball : consumed->balls) {
        EXPECT_EQ(ball->color(), 3);
        EXPECT_EQ(ball->game(), nullptr);
        EXPECT_EQ(ball->sequence(), nullptr);
    }
    // Dropped balls give nothing: no points, no other action.
    EXPECT_EQ(b.game.points(), points);
    EXPECT_EQ(b.rec.count(lg::action_points), 0);
    // What is left is made up from the lift: 3 balls left of 7.
    EXPECT_EQ(b.lift().ball_count(), 4);
}

struct PlatformCase {
    const char* name;
    std::int32_t kind;   // 0: plain ball of colour
    std::int32_t color;
    // Expected outcome: true when the supply call must empty the platform and record one consuming
    // action.
    bool dropped;
};

class SupplyPlatformBall : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(SupplyPlatformBall, OnlyAPlainBallOfAVanishedColourIsDropped) {
    const PlatformCase& c = GetParam();
    EmptySupply b(3);
    b.on_way({1, 2});
    b.at_s({1, 2});
    // Plain rows load a coloured ball; the other rows set a special ball, whose color field is not
    // used.
    if (c.kind == lg::ball_plain)
        b.load_platform(c.color);
    else
        b.game.platform()->set_special(c.kind);
    ASSERT_TRUE(b.game.platform()->ball());
    // The ways hold 1 and 2, so only the plain ball of colour 3 is out of place; 9 and the special
    // kinds must stay.
    b.rec.clear();
    b.game.supply_balls();
    EXPECT_EQ(b.game.platform()->ball() == nullptr, c.dropped);
    EXPECT_EQ(b.rec.count(lg::action_consuming_balls), c.dropped ? 1 : 0);
}

// The wild row uses colour 9, which AWildBallOnTheContourStays shows is kept although no way
// carries it.
INSTANTIATE_TEST_SUITE_P(Table, SupplyPlatformBall,
                         ::testing::Values(PlatformCase{"vanished", 0, 3, true},
                                           PlatformCase{"on_ways", 0, 2, false},
                                           PlatformCase{"wild", 0, 9, false},
                                           PlatformCase{"bomb", lg::ball_bomb, 0, false},
                                           PlatformCase{"lightning", lg::ball_lightning, 0, false},
                                           PlatformCase{"aiming_hit", lg::ball_aiming_hit, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Supply, AWildBallOnTheContourStays) {
    EmptySupply b(3);
    b.on_way({1});
    // Colour 9 is not on the ways yet stays; with 2 of 7 balls there is no surplus to trim either.
    b.at_s({9, 1});
    b.game.supply_balls();
    EXPECT_EQ(sorted(b.supply_colors()), (std::vector<std::int32_t>{1, 9}));
}

TEST(Supply, SurplusGoesFromTheMostPlentifulColour) {
    EmptySupply b(1);  // 3 balls wanted
    b.on_way({1, 2});
    lg::Sequence* s = b.at_s({1, 1, 1});
    b.at_e({2, 2});
    // The rear ball of S is recorded to check that the two dropped 1s are the other balls of that
    // chain.
    const lg::Ball* kept = s->rear_ball();
    b.rec.clear();
    b.game.supply_balls();
    // 5 balls against 3 wanted: colour 1 has the most (3 against 2), so two 1s go in one action,
    // leaving {1, 2, 2}.
    EXPECT_EQ(sorted(b.supply_colors()), (std::vector<std::int32_t>{1, 2, 2}));
    EXPECT_EQ(s->rear_ball(), kept);
    const auto* consumed = b.rec.last_payload<lg::GameActionConsumingBalls>(lg::action_consuming_balls);
    ASSERT_TRUE(consumed);
    EXPECT_EQ(consumed->balls.size(), 2u);
}

TEST(Supply, BallsInTheLiftCountAndTheTrimStopsWhenNoColourHasTwo) {
    EmptySupply b(1);
    b.on_way({1, 2});
    b.at_s({1, 1, 1});
    b.at_e({2, 2});
    b.lift().lift()->load({1, 2});
    b.game.supply_balls();
    // 5 + 2 in the lift against 3 wanted: drops until each colour has one.
    EXPECT_EQ(sorted(b.supply_colors()), (std::vector<std::int32_t>{1, 2}));
    // The lift's two balls are not dropped, so the total ends at 4, one above the 3 wanted.
    EXPECT_EQ(b.lift().ball_count(), 2);
}

// ---------------------------------------------------------------- branches

struct FeedCase {
    const char* name;
    // Lengths of the all-colour-1 storage chains placed at S and at E; seed goes both to the bench
    // and to the tie-break prediction.
    int s, e;
    std::uint32_t seed;
};

class SupplyFeeding : public ::testing::TestWithParam<FeedCase> {};

TEST_P(SupplyFeeding, TheLongerStorageChainFeedsItsBranch) {
    const FeedCase& c = GetParam();
    // s + e is at most 9 in every row, so nothing is dropped and the move to a branch is the only
    // change.
    EmptySupply b(4, c.seed);  // 9 wanted: no drop for 9 balls
    b.on_way({1});
    lg::Sequence* a = b.at_s(std::vector<std::int32_t>(std::size_t(c.s), 1));
    lg::Sequence* z = b.at_e(std::vector<std::int32_t>(std::size_t(c.e), 1));
    // A busy lift takes no order, leaving the storage chains as the only source for a branch.
    b.keep_lift_busy();
    const lg::Ball* a_rear = a->rear_ball();
    const lg::Ball* z_front = z->front_ball();
    // Predicts the tie-break: the test assumes the supply draws the same first value as a
    // LegacyRand with this seed, with an odd value meaning the first branch.
    lg::seed_random(c.seed);
    lg::LegacyRand draw(c.seed);
    bool first = c.s > c.e;
    // Only equal lengths use the draw; otherwise the longer chain wins (S for the first branch, E
    // for the second).
    if (c.s == c.e) first = draw.next() % 2 == 1;
    b.game.supply_balls();

    const auto b1 = b.chains_on(b.first_branch());
    const auto b2 = b.chains_on(b.second_branch());
    if (first) {
        ASSERT_EQ(b1.size(), 1u);
        EXPECT_TRUE(b2.empty());
        // The ball moved from S is its rear ball and lands on the first branch; from E it is its
        // front ball, on the second branch.
        EXPECT_EQ(b1[0]->rear_ball(), a_rear);
        EXPECT_EQ(a->balls().size(), std::size_t(c.s - 1));
        EXPECT_EQ(b1[0]->motion(), lg::Float3(0, 100, SupplyBench::contour_acceleration));
    } else {
        ASSERT_EQ(b2.size(), 1u);
        EXPECT_TRUE(b1.empty());
        EXPECT_EQ(b2[0]->rear_ball(), z_front);
        EXPECT_EQ(z->balls().size(), std::size_t(c.e - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SupplyFeeding,
                         ::testing::Values(FeedCase{"five_against_four", 5, 4, 1},
                                           FeedCase{"four_against_five", 4, 5, 1},
                                           FeedCase{"parity_seed_1", 4, 4, 1},
                                           FeedCase{"parity_seed_2", 4, 4, 2},
                                           FeedCase{"parity_seed_3", 4, 4, 3},
                                           FeedCase{"only_s", 3, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Supply, ParitySeedsCoverBothEnds) {
    // The parity rows above must reach both branches.
    bool odd = false, even = false;
    // The ternary picks which flag the seed's first parity sets.
    for (std::uint32_t seed : {1u, 2u, 3u}) (lg::LegacyRand(seed).next() % 2 ? odd : even) = true;
    EXPECT_TRUE(odd && even);
}

TEST(Supply, NoBallLeavesTheContourWhileTheLiftHoldsOne) {
    EmptySupply b(5);
    b.on_way({1});
    lg::Sequence* a = b.at_s({1, 1, 1, 1, 1});
    lg::Sequence* z = b.at_e({1, 1, 1, 1});
    // Storage 5 wants 11 and the contour holds 9, yet the one ball in the lift alone keeps both
    // storage chains whole.
    b.lift().lift()->load({1});
    b.game.supply_balls();
    EXPECT_TRUE(b.chains_on(b.first_branch()).empty());
    EXPECT_TRUE(b.chains_on(b.second_branch()).empty());
    EXPECT_EQ(a->balls().size(), 5u);
    EXPECT_EQ(z->balls().size(), 4u);
}

TEST(Supply, NoBallLeavesTheContourWhileABranchHoldsAChain) {
    EmptySupply b(5);
    b.on_way({1});
    lg::Sequence* a = b.at_s({1, 1, 1, 1, 1});
    lg::Sequence* z = b.at_e({1, 1, 1, 1});
    // A chain already on the second branch blocks feeding to either branch, although the lift is
    // kept busy.
    b.at_top(b.second_branch(), 1);
    b.keep_lift_busy();
    b.game.supply_balls();
    EXPECT_EQ(a->balls().size(), 5u);
    EXPECT_EQ(z->balls().size(), 4u);
    EXPECT_EQ(b.chains_on(b.second_branch()).size(), 1u);
    EXPECT_TRUE(b.chains_on(b.first_branch()).empty());
}

TEST(Supply, ABallAtTheShaftTopCrossesToTheShorterStorageChain) {
    for (bool from_first : {true, false}) {
        SCOPED_TRACE(from_first ? "first to second" : "second to first");
        EmptySupply b(4);
        b.on_way({1});
        // The side with three balls is the longer one, so the branch ball must cross to the branch
        // on the two-ball side.
        b.at_s(from_first ? std::vector<std::int32_t>{1, 1, 1} : std::vector<std::int32_t>{1, 1});
        b.at_e(from_first ? std::vector<std::int32_t>{1, 1} : std::vector<std::int32_t>{1, 1, 1});
        lg::Sequence* waiting = b.at_top(from_first ? b.first_branch() : b.second_branch(), 1);
        const lg::Ball* ball = waiting->front_ball();
        b.keep_lift_busy();
        b.game.supply_balls();
        const auto other = b.chains_on(from_first ? b.second_branch() : b.first_branch());
        ASSERT_EQ(other.size(), 1u);
        EXPECT_EQ(other[0]->front_ball(), ball);
        EXPECT_EQ(ball->position(), Vector2(400, 500));
        // The contour speed itself: it rests against the shaft top.
        EXPECT_EQ(other[0]->motion(), lg::Float3(0, 100, SupplyBench::contour_acceleration));
        // The ball moves into a new chain on the other branch and its old one-ball chain is
        // dropped.
        EXPECT_TRUE(b.game.is_sequence_dropped(waiting));
    }
}

TEST(Supply, AColumnTopBallPushesTheBranchBallAndTheStorageChainBack) {
    EmptySupply b(4);
    b.on_way({1});
    b.lift().lift()->load({1});
    lg::Ball* u = b.lift().top_ball();
    ASSERT_TRUE(u);
    // The column top just below the shaft top, overlapping the waiting ball.
    u->set_way_position(lg::WayPosition(0, Vector2(400, 510)));
    lg::Sequence* waiting = b.at_top(b.first_branch(), 1);
    b.game.supply_balls();
    EXPECT_NEAR(gap(*u, *waiting->front_ball()), 25.0f, 1e-3f);
}

// The storage chain steps back along the contour from the ball on its branch,
// at whichever end it rests; the branch ball's place on its own way says
// nothing about the contour.
TEST(Supply, AStorageChainTouchingItsBranchBallIsLaidOneDiameterFromIt) {
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first branch" : "second branch");
        EmptySupply b(4);
        b.on_way({1});
        b.lift().lift()->load({1});
        ASSERT_TRUE(b.lift().top_ball());
        lg::Way* branch = first ? b.first_branch() : b.second_branch();
        lg::Sequence* storage = first ? b.at_s({1, 1}) : b.at_e({1, 1});
        // A one-ball chain laid 20 along the branch with direction +1, rather than at the shaft
        // top.
        lg::Sequence* waiting = b.lay(branch, {1}, at_length(*branch, 20.0f), +1);
        b.game.supply_balls();
        const lg::Ball& end = first ? *storage->rear_ball() : *storage->front_ball();
        EXPECT_NEAR(gap(end, *waiting->front_ball()), 25.0f, 1e-3f);
        EXPECT_EQ(b.game.validate(), "");
    }
}

// ---------------------------------------------------------------- arrivals

TEST(Supply, AnArrivingBallPushesTheWaitingBallsOntoTheContour) {
    EmptySupply b(3);
    lg::Sequence* a = b.at_s({1, 2});
    lg::Sequence* z = b.at_e({3});
    lg::Sequence* w1 = b.at_top(b.first_branch(), 4);
    lg::Sequence* w2 = b.at_top(b.second_branch(), 5);
    const lg::Ball* ball4 = w1->front_ball();
    const lg::Ball* ball5 = w2->front_ball();
    auto arriving = std::make_shared<lg::Ball>(Vector2(400, 500), 0, lg::BallKind{lg::ball_plain, 2});
    // The ball is registered with the game and then handed to receive_ball, arriving at the shaft
    // top at (400, 500).
    b.game.on_object_added(arriving);
    b.game.receive_ball(arriving);

    const auto on_contour = b.chains_on(b.contour());
    ASSERT_EQ(on_contour.size(), 4u);
    // In path order: the newcomer at S, A, B, the newcomer at E.
    EXPECT_EQ(on_contour[0]->front_ball(), ball4);
    EXPECT_EQ(on_contour[1], a);
    EXPECT_EQ(on_contour[2], z);
    EXPECT_EQ(on_contour[3]->front_ball(), ball5);
    EXPECT_EQ(ball4->position(), Vector2(200, 500));
    EXPECT_EQ(ball5->position(), Vector2(600, 500));
    // The chain made from the first branch's ball moves toward S with negative acceleration; the
    // one from the second branch moves toward E with positive acceleration.
    EXPECT_EQ(on_contour[0]->motion(), lg::Float3(0, 100, -SupplyBench::contour_acceleration));
    EXPECT_EQ(on_contour[3]->motion(), lg::Float3(0, 100, SupplyBench::contour_acceleration));
    // The storage chains made room.
    EXPECT_NEAR(gap(*ball4, *a->rear_ball()), 25.0f, 1e-3f);
    EXPECT_NEAR(gap(*ball5, *z->front_ball()), 25.0f, 1e-3f);
    // The newcomer waits at the shaft top.
    const auto b1 = b.chains_on(b.first_branch());
    ASSERT_EQ(b1.size(), 1u);
    EXPECT_EQ(b1[0]->front_ball(), arriving.get());
    EXPECT_EQ(arriving->sequence(), b1[0]);
    EXPECT_EQ(arriving->position(), Vector2(400, 500));
    EXPECT_TRUE(b.chains_on(b.second_branch()).empty());
}

// ---------------------------------------------------------------- the platform's next ball

TEST(SupplyNextBall, NearestToThePlatformOnTheContourAndBranchesOnly) {
    EmptySupply b(3);
    // With no balls anywhere, there is nothing to return.
    EXPECT_EQ(b.game.next_ball_for_platform(), nullptr);
    ASSERT_EQ(b.game.platform()->position(), Vector2(400, 560));
    // The ends of the contour lie equally far: the first in list order wins.
    lg::Sequence* s = b.at_s({1});
    b.at_e({2});
    EXPECT_EQ(b.game.next_ball_for_platform(), s->rear_ball());
    // A ball in the lift's column is nearer (52.5) but not for taking.
    b.lift().lift()->load({3});
    ASSERT_NEAR(b.lift().top_ball()->position().y, 612.5f, 1e-3f);
    EXPECT_EQ(b.game.next_ball_for_platform(), s->rear_ball());
    // The ball at the shaft top is 60 away.
    lg::Sequence* top = b.at_top(b.second_branch(), 4);
    // At 60 from the platform, the shaft-top ball beats both contour ends.
    EXPECT_EQ(b.game.next_ball_for_platform(), top->front_ball());
}

// ---------------------------------------------------------------- filling

TEST(SupplyFill, TwoStorageChainsAndABallAtTheShaftTopInTheLeadChainsColours) {
    // Full fill with seed 5: 7 balls, split as two storage chains of 3 and one ball waiting on the
    // first branch.
    SupplyBench b(3, 5);
    std::vector<std::int32_t> lead;
    for (auto* s : b.chains_on(b.way))
        for (const auto& ball : s->balls()) lead.push_back(ball->color());
    ASSERT_FALSE(lead.empty());
    const auto contour = b.chains_on(b.contour());
    ASSERT_EQ(contour.size(), 2u);
    EXPECT_EQ(contour[0]->balls().size(), 3u);
    EXPECT_EQ(contour[1]->balls().size(), 3u);
    EXPECT_EQ(contour[0]->rear_ball()->position(), Vector2(200, 500));
    EXPECT_EQ(contour[1]->front_ball()->position(), Vector2(600, 500));
    EXPECT_EQ(contour[0]->motion().acceleration, -SupplyBench::contour_acceleration);
    EXPECT_EQ(contour[1]->motion().acceleration, SupplyBench::contour_acceleration);
    const auto top = b.chains_on(b.first_branch());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]->balls().size(), 1u);
    EXPECT_EQ(top[0]->front_ball()->position(), Vector2(400, 500));
    // Each supply colour must appear in the chains on the way.
    for (std::int32_t c : b.supply_colors())
        EXPECT_NE(std::find(lead.begin(), lead.end(), c), lead.end()) << c;
    EXPECT_EQ(b.balls_in_supply(), 7);
}

TEST(SupplyFill, WithNoChainOnTheWaysTheSubLevelsColoursAreUsed) {
    // With the third argument false, every one of the 7 filled balls must be colour 4 or 7.
    SupplyBench b(3, 1, false);
    const auto colors = b.supply_colors();
    ASSERT_EQ(colors.size(), 7u);
    for (std::int32_t c : colors) EXPECT_TRUE(c == 4 || c == 7) << c;
}

TEST(SupplyFill, RestartFillsAgain) {
    // Storage 2 wants 5; restart must rebuild both storage chains and the branch ball.
    SupplyBench b(2);
    b.game.restart();
    EXPECT_EQ(b.chains_on(b.contour()).size(), 2u);
    EXPECT_EQ(b.chains_on(b.first_branch()).size(), 1u);
    EXPECT_EQ(b.balls_in_supply(), 5);
}

// ---------------------------------------------------------------- in the game's step

TEST(SupplyScenario, TheLiftRefillsWhatWasTakenAway) {
    SupplyBench b(2);
    lg::Sequence* storage = b.chains_on(b.contour()).front();
    // The dropped storage chain held 2 of the 5 balls; flush_removed takes it out before counting.
    b.game.drop_sequence(storage);
    b.game.flush_removed();
    ASSERT_EQ(b.balls_in_supply(), 3);
    bool ordered = false;
    for (int i = 0; i < 600; ++i) {
        b.game.update(kStep);
        ordered = ordered || b.lift().is_busy();
        // The refill may never overshoot the 5 wanted at any step.
        ASSERT_LE(b.balls_in_supply(), 5) << "step " << i;
    }
    // The lift must have been busy at least once, and idle again at the end with the supply full.
    EXPECT_TRUE(ordered);
    EXPECT_EQ(b.balls_in_supply(), 5);
    EXPECT_FALSE(b.lift().is_busy());
    // Every ball of the supply shows a colour that is on the way.
    std::vector<std::int32_t> on_way;
    for (auto* s : b.chains_on(b.way))
        for (const auto& ball : s->balls()) on_way.push_back(ball->color());
    for (std::int32_t c : b.supply_colors()) EXPECT_NE(std::find(on_way.begin(), on_way.end(), c), on_way.end());
}

TEST(SupplyScenario, WithoutAContourTheStepSuppliesNothing) {
    GameBench b;
    // A GameBench has no contour, so a step must neither order through the lift nor drop any ball.
    b.start_quiet();
    b.game.update(kStep);
    EXPECT_FALSE(b.game.lift_system().is_busy());
    EXPECT_EQ(b.rec.count(lg::action_consuming_balls), 0);
}
