/*
 * Tests the bonus holder reached through BonusBench: how weights become the drawn kinds, how timed
 * effects run, prolong and clear, combo and chain counting, the level-complete explosion walk and
 * its scoring, and the saved stream form. Each test builds its own bench, and the walk and stream
 * tests first swap in a single straight way through use_way before the game starts. walk_way
 * places the marks that the walk reads. explosions pulls the per-explosion payloads out of the
 * recorder, so tests can check positions, the last flag and points in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "logic/game/Ball.h"
#include "logic/game/Bonus.h"
#include "logic/game/BonusWord.h"
#include "logic/save/Factories.h"
#include "orvek/io/SharedRefs.h"
#include "logic/support/BonusHarness.h"

namespace lg = orvek::trelm::logic;
using namespace logictest;

namespace {

// Infinity is the idle value that next_explosion_time and finish_time report. The points table
// also feeds it in as a distance.
constexpr float inf = std::numeric_limits<float>::infinity();

// A straight way along y = 100 from 0 to 1000 with the explosion mark at
// path length explosion (and no finish mark when finish is false).
std::shared_ptr<lg::Way> walk_way(float explosion, bool finish = true) {
    // The five points sit 250 apart, so a path length d lies on segment int(d / 250).
    lg::WayGeometry g = geometry({{0, 100}, {250, 100}, {500, 100}, {750, 100}, {1000, 100}}, false);
    g.marks[lg::WayGeometry::start_mark] = lg::WayPosition(0, {0, 100});
    // The finish mark is on segment 3, at the far end x = 1000.
    if (finish) g.marks[lg::WayGeometry::finish_mark] = lg::WayPosition(3, {1000, 100});
    // The segment index comes from the length: 940 gives 3 and 40 gives 0.
    g.marks[lg::WayGeometry::explosion_mark] = lg::WayPosition(int(explosion / 250.0f), {explosion, 100});
    return way(g, true);
}

// The creator fields must be set before start(), which reads them. The chains that the start puts
// on the way are then discarded so each test places its own. The pointer returned is the game's
// way, not the one passed in.
lg::Way* use_way(BonusBench& b, std::shared_ptr<lg::Way> w, int mission_balls = 0) {
    b.creator.ways = {std::move(w)};
    b.creator.settings = {quiet_settings()};
    b.creator.mission_balls = mission_balls;
    b.start();
    b.discard_chains();
    return b.game.ways().front().get();
}

struct Explosion {
    float x;
    bool last;
    int points;
};

// Only action events of the level-complete-effect type whose payload casts are kept. The integer
// last flag becomes a bool.
std::vector<Explosion> explosions(const Recorder& r) {
    std::vector<Explosion> out;
    for (const auto& e : r.events())
        if (e.kind == Recorder::action && e.act.type == lg::action_level_complete_effect)
            if (const auto* p = e.act.payload<lg::GameActionLevelCompleteEffect>())
                out.push_back({p->position.x, p->last != 0, p->points});
    return out;
}

}  // namespace

// ---------------------------------------------------------------- the kind table

TEST(BonusKinds, TableIsCumulativeAndSkipsSequenceAcceleration) {
    // Kind 1 has zero weight and code 15 is skipped. Kinds 2 (weight 3) and 5 (weight 1) remain,
    // with a total of 4. Their cumulative upper bounds are 3/4 = 0.75 and 4/4 = 1.0.
    BonusBench b;
    b.holder->set_probabilities({{1, 0.0f}, {2, 3.0f}, {15, 5.0f}, {5, 1.0f}});
    EXPECT_EQ(b.holder->kind_table(), (std::map<float, std::int32_t>{{0.75f, 2}, {1.0f, 5}}));
    struct {
        float r;
        std::int32_t kind;
    } draws[] = {{0.0f, 2}, {0.7499f, 2}, {0.75f, 5}, {0.9f, 5}, {1.0f, 5}};
    for (const auto& d : draws) EXPECT_EQ(b.holder->kind_for(d.r), d.kind) << d.r;

    std::set<std::int32_t> seen;
    // Two hundred random draws make it near certain that both kinds turn up, and no other kind
    // may.
    for (int i = 0; i < 200; ++i) b.holder->create_bonus(Vector2(100.0f, 100.0f));
    for (const auto& f : b.holder->falling()) seen.insert(f->kind());
    EXPECT_EQ(seen, (std::set<std::int32_t>{2, 5}));
}

TEST(BonusKinds, NothingToDrawMakesNoBonus) {
    // The tables are: empty, zero or negative weights only, code 15 only, codes outside the range,
    // and a NaN weight. Each leaves nothing to draw.
    const std::vector<std::pair<std::int32_t, float>> tables[] = {
        {},
        {{3, 0.0f}, {4, -2.0f}},
        {{15, 4.0f}},
        {{0, 1.0f}, {16, 1.0f}, {-1, 2.0f}},
        {{2, std::numeric_limits<float>::quiet_NaN()}},
    };
    for (const auto& t : tables) {
        BonusBench b;
        b.holder->set_probabilities(t);
        EXPECT_TRUE(b.holder->kind_table().empty());
        EXPECT_EQ(b.holder->kind_for(0.5f), -1);
        b.holder->create_bonus(Vector2(100.0f, 100.0f));
        EXPECT_TRUE(b.holder->falling().empty());
    }
    // Codes outside 1..14 are left out, the others still drawn.
    BonusBench b;
    // The out-of-range 99 is dropped, and the lone weight for 4 normalises to the bound 1.0.
    b.holder->set_probabilities({{99, 5.0f}, {4, 1.0f}});
    EXPECT_EQ(b.holder->kind_table(), (std::map<float, std::int32_t>{{1.0f, 4}}));
}

TEST(BonusKinds, SetUpHandsTheWeightsToTheHolder) {
    BonusBench b;
    // The extra hook runs on the GameSetup before the game starts, and the start passes its
    // weights to the holder.
    b.creator.extra = [](lg::GameSetup& s) { s.set_bonus_probabilities({{7, 1.0f}}); };
    b.start_quiet();
    EXPECT_EQ(b.holder->kind_table(), (std::map<float, std::int32_t>{{1.0f, 7}}));
}

// ---------------------------------------------------------------- effects

TEST(BonusEffects, ASecondEffectProlongsTheRunningOne) {
    BonusBench b;
    // Five steps of 0.2 put the clock at 1.0, so the end times are not zero.
    b.run(5, 0.2f);
    auto first = std::make_shared<lg::BonusSpeed>(&b.game, lg::effect_slowing, 10.0f);
    auto second = std::make_shared<lg::BonusSpeed>(&b.game, lg::effect_slowing, 10.0f);
    const float end = first->end_time();
    EXPECT_FLOAT_EQ(end, b.game.time() + 10.0f);
    b.holder->add(first);
    // The second effect of the same kind is not stored. The first keeps its slot, and its end
    // moves out by the second's 10, from 11 to 21.
    b.holder->add(second);
    EXPECT_EQ(b.holder->effects()[lg::effect_slowing], first);
    EXPECT_FLOAT_EQ(first->end_time(), end + 10.0f);

    auto pull = std::make_shared<lg::BonusPullInApplier>(&b.game, 5.0f);
    b.holder->add(pull);
    // A second pull-in does not simply add its 100 to the first. The end the test pins is 35.
    b.holder->add(std::make_shared<lg::BonusPullInApplier>(&b.game, 100.0f));
    EXPECT_FLOAT_EQ(pull->end_time(), 35.0f);
}

TEST(BonusEffects, TimedEffectsEndAtTheirEndTime) {
    BonusBench b;
    // (Go back and stop also end when no chain is left in the field.)
    b.holder->add(std::make_shared<lg::BonusSpeed>(&b.game, lg::effect_slowing, 1.0f));
    // At 0.8 the 1.0-second slowing is still running.
    b.run(4, 0.2f);
    EXPECT_TRUE(b.holder->is_slowing_active());
    // At 1.2 it has passed its end time and is gone.
    b.run(2, 0.2f);
    EXPECT_GE(b.game.time(), 1.0f);
    EXPECT_FALSE(b.holder->is_slowing_active());
}

TEST(BonusEffects, CancelAndDropEmptyTheirSlots) {
    BonusBench b;
    for (int k : {lg::effect_slowing, lg::effect_go_back, lg::effect_stop})
        b.holder->add(std::make_shared<lg::BonusSpeed>(&b.game, k, 10.0f));
    b.holder->add(std::make_shared<lg::BonusIntensifierApplier>(&b.game, 1u));
    // Only the go-back and stop slots are cleared. The slowing stays.
    b.holder->cancel_go_back_and_stop();
    EXPECT_TRUE(b.holder->is_slowing_active());
    EXPECT_FALSE(b.holder->is_go_back_active() || b.holder->is_stop_active());
    b.holder->cancel_intensifier();
    EXPECT_FALSE(b.holder->is_intensifier_active());
    b.holder->drop_effects();
    // Dropping the effects empties the slots but keeps all six of them.
    EXPECT_EQ(b.holder->effects(), std::vector<std::shared_ptr<lg::BonusBase>>(6));
}

TEST(BonusEffects, IntensifierWaitsForASpecialBall) {
    BonusBench b;
    // Dropped at the catch point, the bonus is caught on the next update, even one of zero length.
    b.drop(lg::bonus_intensifier, b.catch_point());
    b.holder->update(0.0f);
    EXPECT_TRUE(b.holder->is_intensifier_active());
    EXPECT_TRUE(b.platform().is_intensified());
    // With no special ball loaded, the intensifier stays pending.
    b.holder->update(0.1f);
    EXPECT_TRUE(b.holder->is_intensifier_active());

    b.platform().set_special(lg::ball_bomb);
    auto bomb = std::dynamic_pointer_cast<lg::BallBomb>(b.platform().ball());
    ASSERT_NE(bomb, nullptr);
    EXPECT_FALSE(bomb->intensified());
    // The recorder is cleared so that the count below covers only the update that spends the
    // effect.
    b.rec.clear();
    b.holder->update(0.1f);
    EXPECT_TRUE(bomb->intensified());
    EXPECT_EQ(bomb->effect_size(), 200.0f);
    EXPECT_EQ(b.rec.count(lg::action_intensify), 1);
    // Intensifying the bomb (effect size 200, one intensify action) uses up the intensifier.
    EXPECT_FALSE(b.holder->is_intensifier_active());
}

TEST(BonusEffects, IntensifierProlongsRunningEffectsAtOnce) {
    BonusBench b;
    auto slowing = std::make_shared<lg::BonusSpeed>(&b.game, lg::effect_slowing, 10.0f);
    b.holder->add(slowing);
    b.drop(lg::bonus_intensifier, b.catch_point());
    b.holder->update(0.0f);
    // A timed effect already running is prolonged on the catch, from 10 to 20. The intensifier is
    // then spent without waiting for a special ball.
    EXPECT_FLOAT_EQ(slowing->end_time(), 20.0f);
    EXPECT_FALSE(b.holder->is_intensifier_active());
}

TEST(BonusEffects, PullInSteersBonusesAboveThePlatform) {
    struct {
        // The columns are dx, vx, vy, dy, gravity and the expected acceleration. The first row
        // gives 2 * 100 / 30 ≈ 6.667. A far dx with little height gives ±200, mirrored by the sign
        // of dx.
        float dx, vx, vy, dy, g, expected;
    } cases[] = {
        {100.0f, 0.0f, 0.0f, -450.0f, 30.0f, 2.0f * 100.0f / 30.0f},
        {400.0f, 0.0f, 0.0f, -10.0f, 30.0f, 200.0f},
        {-400.0f, 0.0f, 0.0f, -10.0f, 30.0f, -200.0f},
        {100.0f, 0.0f, 0.0f, -450.0f, 0.0f, 0.0f},  // no gravity: no time to land
    };
    for (const auto& c : cases)
        EXPECT_NEAR(lg::pull_in_acceleration(c.dx, c.vx, c.vy, c.dy, c.g), c.expected, 1e-3f) << c.dx;

    BonusBench b;
    b.holder->add(std::make_shared<lg::BonusPullInApplier>(&b.game, 0.5f));
    // This coin is above the platform and is steered. After 0.1 s its x velocity is 0.1 * 6.667 ≈
    // 0.667. Its y velocity is gravity alone: 30 * 0.1 = 3.
    auto above = b.drop(lg::bonus_coin, Vector2(300.0f, 100.0f));
    // This coin is below the line, so its starting x velocity of 5 is left alone.
    auto below = b.drop(lg::bonus_coin, Vector2(300.0f, 560.0f), Vector2(5.0f, 0.0f));
    b.holder->update(0.1f);
    EXPECT_NEAR(above->velocity().x, 0.1f * 2.0f * 100.0f / 30.0f, 1e-4f);
    EXPECT_EQ(above->velocity().y, 3.0f);  // gravity only
    EXPECT_EQ(below->velocity().x, 5.0f);
    // 0.6 s more passes the 0.5-second pull-in, which frees its slot.
    b.run(3, 0.2f);
    EXPECT_EQ(b.holder->effects()[lg::effect_pull_in], nullptr);
}

// ---------------------------------------------------------------- combo and chain

TEST(BonusChain, ChainSurvivesOnlyWhileABallFliesOrAJoinIsToCome) {
    // Each case registers one consumption, which sets the chain to 1. An update then keeps it only
    // if a ball is flying or the gap between two chains would close into a run of three. Chains
    // sit at 300 and 600. The last colour behind meets the first ones ahead, and a wild code 9
    // counts toward the run.
    struct Case {
        const char* name;
        std::vector<std::int32_t> behind, ahead;
        bool flying;
        std::int32_t chain;
    } cases[] = {
        {"nothing pending", {}, {}, false, 0},
        {"ball in flight", {}, {}, true, 1},
        {"join makes a run of three", {1, 2, 3}, {3, 3}, false, 1},
        {"join of a wild ball", {1, 2, 9}, {3, 1}, false, 1},
        {"join of two only", {1, 2, 3}, {3, 1}, false, 0},
        {"colours differ", {1, 2, 2}, {3, 3}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BonusBench b;
        if (!c.behind.empty()) {
            b.chain(b.way, c.behind, 300.0f);
            b.chain(b.way, c.ahead, 600.0f);
        }
        std::shared_ptr<TestFlying> f;
        if (c.flying) {
            f = std::make_shared<TestFlying>();
            b.game.add_flying_ball(f);
        }
        b.holder->register_consumption(false, true);
        EXPECT_EQ(b.holder->chain_count(), 1);
        b.holder->update(0.0f);
        EXPECT_EQ(b.holder->chain_count(), c.chain);
        // The test ball is taken out of the game before the bench goes.
        if (f) b.game.drop_flying_ball(f.get());
    }
}

TEST(BonusChain, ComboRules) {
    BonusBench b;
    // The combo counts once per shot: the second call returns false. The chain still counts both
    // calls, so it reaches 2.
    EXPECT_TRUE(b.holder->register_consumption(true, true));
    EXPECT_FALSE(b.holder->register_consumption(true, true));  // once per shot
    EXPECT_EQ(b.holder->combo_count(), 1);
    EXPECT_EQ(b.holder->chain_count(), 2);
    // One plain shot keeps the combo and clears the match flag. A second plain shot ends the
    // combo.
    b.holder->plain_shot();
    EXPECT_EQ(b.holder->combo_count(), 1);
    EXPECT_FALSE(b.holder->match_flag());
    b.holder->plain_shot();
    EXPECT_EQ(b.holder->combo_count(), 0);
}

// ---------------------------------------------------------------- the level-complete walk

TEST(BonusWalk, PointsAreMultiplesOfFifty) {
    // Every result is a multiple of 50. 24.4 and 24.5 fall on either side of the first step.
    // Infinite and NaN distances score 0.
    struct {
        float d;
        std::int32_t points;
    } cases[] = {{120.0f, 200}, {130.0f, 250}, {0.0f, 0},   {24.4f, 0},
                 {24.5f, 50},   {inf, 0},      {std::nanf(""), 0}, {-inf, 0}};
    for (const auto& c : cases) EXPECT_EQ(lg::level_complete_points(c.d, 2.0f), c.points) << c.d;
}

TEST(BonusWalk, ExplosionsWalkBackToTheFrontAndScore) {
    struct Case {
        float front;
        int points;
    } cases[] = {{880.0f, 200}, {870.0f, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front);
        BonusBench b;
        lg::Way* w = use_way(b, walk_way(940.0f));
        b.chain(w, {1, 2}, c.front);
        // One step lets the holder record where the chain's front is.
        b.run(1, 0.2f);
        EXPECT_FLOAT_EQ(b.holder->front_records().at(0).point.x, c.front);
        b.rec.clear();

        b.holder->start_level_complete_effect();
        const auto* start = b.rec.last_payload<lg::GameActionLevelCompleteEffectStart>(
            lg::action_level_complete_effect_start);
        ASSERT_NE(start, nullptr);
        // The walk covers 100 units a second, so a 60-unit gap lasts 0.6 s.
        EXPECT_NEAR(start->duration, (940.0f - c.front) / 100.0f, 1e-4f);
        // The first explosion is due at once, at the current time.
        EXPECT_FLOAT_EQ(b.holder->next_explosion_time(), b.game.time());

        const int points = b.game.points();
        b.run(1, 0.2f);
        // Explosions fall 20 units apart, so at 100 units a second they come every 0.2 s. A 0.1
        // step lands between two of them.
        b.run(1, 0.1f);  // between two explosions
        b.run(1, 0.1f);
        b.run(5, 0.2f);
        const auto ex = explosions(b.rec);
        ASSERT_GE(ex.size(), 4u);
        EXPECT_FLOAT_EQ(ex[0].x, 940.0f);
        EXPECT_FLOAT_EQ(ex[1].x, 920.0f);
        EXPECT_FLOAT_EQ(ex[2].x, 900.0f);
        EXPECT_FALSE(ex[0].last);
        EXPECT_TRUE(ex.back().last);
        EXPECT_FLOAT_EQ(ex.back().x, c.front);
        EXPECT_EQ(ex.back().points, c.points);
        EXPECT_EQ(b.game.points(), points + c.points);
        EXPECT_EQ(b.holder->finished_ways().size(), 1u);
        // Once the last explosion fires, the finish time becomes finite.
        EXPECT_LT(b.holder->finish_time(), inf);
    }
}

// With no finish mark the walk still ends with a last explosion, but that explosion is worth
// nothing and the score does not change.
TEST(BonusWalk, MissingFinishMarkScoresNothing) {
    BonusBench b;
    use_way(b, walk_way(40.0f, false));
    b.run(1, 0.2f);
    b.holder->start_level_complete_effect();
    b.run(5, 0.2f);
    const auto ex = explosions(b.rec);
    ASSERT_FALSE(ex.empty());
    EXPECT_TRUE(ex.back().last);
    EXPECT_EQ(ex.back().points, 0);
    EXPECT_EQ(b.game.points(), 0);
}

TEST(BonusWalk, MissionCompletesOnlyAfterTheFinishDelay) {
    BonusBench b;
    // Ten mission balls; the progress below completes the mission. The game's own update then
    // starts the walk, exactly once.
    use_way(b, walk_way(40.0f), 10);
    b.game.add_mission_progress(100.0f);
    b.rec.clear();
    float finished_at = -1.0f;
    for (int i = 0; i < 30 && finished_at < 0.0f; ++i) {
        b.game.update(0.2f);
        if (b.game.mission()->is_finished()) finished_at = b.game.time();
    }
    EXPECT_EQ(b.rec.count(lg::action_level_complete_effect_start), 1);
    const auto ex = explosions(b.rec);
    // The last explosion, at the start mark, pays 2000.
    ASSERT_EQ(ex.size(), 3u);  // 40, 20, then the start mark
    EXPECT_EQ(ex.back().points, 2000);
    const float finish = b.holder->finish_time();
    // The finish time is 1.5 after 0.8.
    EXPECT_NEAR(finish, 0.8f + 1.5f, 1e-4f);
    // The mission finishes on the first 0.2 step at or after the finish time, no later.
    EXPECT_GE(finished_at, finish);
    EXPECT_LT(finished_at, finish + 0.2f + 1e-4f);
    EXPECT_EQ(b.game.mission()->state(), 1u);
}

TEST(BonusWalk, ResetMakesEverythingIdleAndKeepsTheWords) {
    BonusBench b;
    use_way(b, walk_way(40.0f));
    b.holder->add(std::make_shared<lg::BonusSpeed>(&b.game, lg::effect_slowing, 10.0f));
    auto falling = b.drop(lg::bonus_coin, Vector2(100.0f, 100.0f));
    b.holder->offer_letter('A');
    b.holder->register_consumption(true, true);
    b.holder->start_level_complete_effect();
    b.run(3, 0.2f);
    b.rec.clear();

    // Only the falling coin is taken out of the game. Everything else returns to idle, yet the six
    // effect slots and the marked 'A' stay.
    b.holder->reset();
    EXPECT_EQ(b.rec.trace(), "-o1");
    EXPECT_EQ(falling->game(), nullptr);
    EXPECT_TRUE(b.holder->falling().empty());
    EXPECT_FALSE(b.holder->is_slowing_active());
    EXPECT_EQ(b.holder->effects().size(), 6u);
    EXPECT_TRUE(b.holder->walk_records().empty() && b.holder->front_records().empty());
    EXPECT_TRUE(b.holder->finished_ways().empty());
    EXPECT_EQ(b.holder->next_explosion_time(), inf);
    EXPECT_EQ(b.holder->finish_time(), inf);
    EXPECT_FALSE(b.holder->level_complete_finished());
    EXPECT_EQ(b.holder->combo_count() + b.holder->chain_count(), 0);
    EXPECT_EQ(b.holder->marked_letters(), (std::vector<std::uint8_t>{'A'}));
}

// ---------------------------------------------------------------- stream form

namespace {

// The header is written first so that load_holder's read_header matches it.
std::string save_holder(const lg::ActiveBonuses& h) {
    std::stringbuf buf;
    orvek::io::OStream out(&buf);
    out.write_header();
    h.save(out);
    EXPECT_TRUE(out.good());
    return buf.str();
}

void load_holder(const std::string& bytes, lg::ActiveBonuses& h) {
    std::stringbuf buf(bytes);
    orvek::io::IStream in(&buf);
    in.read_header();
    h.load(in);
    EXPECT_TRUE(in.good());
}

}  // namespace

TEST(BonusStream, RoundTripRelinksEverythingToTheNewGame) {
    // The stream saves polymorphic effects and bonuses, and the test requires registered logic
    // factories before it relies on them.
    ASSERT_FALSE(lg::logic_factory_names().empty());
    BonusBench a;
    use_way(a, walk_way(40.0f));
    a.holder->set_probabilities({{2, 1.0f}, {13, 1.0f}});
    a.holder->add(std::make_shared<lg::BonusSpeed>(&a.game, lg::effect_slowing, 10.0f));
    a.holder->add(std::make_shared<lg::BonusPullInApplier>(&a.game, 12.0f));
    a.drop(lg::bonus_coin, Vector2(100.0f, 200.0f), Vector2(3.0f, 4.0f));
    a.drop(lg::bonus_letter, Vector2(150.0f, 250.0f));
    a.holder->offer_letter('B');
    a.holder->start_level_complete_effect();
    a.game.update(0.2f);
    a.game.update(0.2f);
    a.game.update(0.2f);
    // Creating this coin sets the created-this-step count that is checked after the load.
    a.holder->create_kind(lg::bonus_coin, Vector2(10.0f, 10.0f));
    // Added last: a step would spend the intensifier and reset the chain.
    a.holder->register_consumption(true, true);
    a.holder->add(std::make_shared<lg::BonusIntensifierApplier>(&a.game, 1u));
    ASSERT_EQ(a.holder->finished_ways().size(), 1u);
    const std::string bytes = save_holder(*a.holder);

    // A different word is used, so the word and its marked 'B' can only come from the bytes.
    BonusBench b("XYZ");
    load_holder(bytes, *b.holder);
    const auto& h = *b.holder;
    EXPECT_EQ(h.effects().size(), 6u);
    for (int k : {lg::effect_slowing, lg::effect_pull_in, lg::effect_intensifier}) {
        ASSERT_NE(h.effects()[std::size_t(k)], nullptr) << k;
        EXPECT_EQ(h.effects()[std::size_t(k)]->kind(), k);
        EXPECT_EQ(h.effects()[std::size_t(k)]->game(), &b.game);
    }
    EXPECT_FLOAT_EQ(static_cast<lg::BonusPullInApplier&>(*h.effects()[lg::effect_pull_in]).end_time(),
                    static_cast<lg::BonusPullInApplier&>(*a.holder->effects()[lg::effect_pull_in]).end_time());
    // There are three falling bonuses: the coin, the letter, and the coin made after the steps.
    ASSERT_EQ(h.falling().size(), 3u);
    const auto& coin = *h.falling().front();
    EXPECT_EQ(coin.kind(), lg::bonus_coin);
    EXPECT_EQ(coin.velocity(), a.holder->falling().front()->velocity());
    for (const auto& f : h.falling()) {
        EXPECT_EQ(f->game(), &b.game);
        EXPECT_EQ(f->bonuses(), b.holder.get());
    }
    // Loading adds each of the three bonuses to the new game as an object.
    EXPECT_EQ(b.rec.trace(), "+o1 +o2 +o3");
    EXPECT_EQ(h.marked_letters(), (std::vector<std::uint8_t>{'B'}));
    EXPECT_EQ(h.words()[0]->game(), &b.game);
    EXPECT_EQ(h.chain_count(), 1);
    EXPECT_EQ(h.combo_count(), 1);
    EXPECT_TRUE(h.match_flag());
    EXPECT_EQ(h.kind_table(), a.holder->kind_table());
    EXPECT_EQ(h.front_records(), a.holder->front_records());
    EXPECT_EQ(h.walk_records(), a.holder->walk_records());
    EXPECT_EQ(h.next_explosion_time(), a.holder->next_explosion_time());
    EXPECT_EQ(h.finish_time(), a.holder->finish_time());
    EXPECT_EQ(h.finished_ways().size(), 1u);
    EXPECT_EQ(h.created_this_step(), 1u);

    // The loaded bonuses fall on in the new game.
    b.holder->update(0.1f);
    // A step after the load moves the coin, so it is live in the new game.
    EXPECT_NE(h.falling().front()->position(), Vector2(100.0f, 200.0f));
}

TEST(BonusStream, EffectSlotsAreSixWhateverTheFileSays) {
    ASSERT_FALSE(lg::logic_factory_names().empty());
    // Whatever the stored count of 0, 2 or 9, the loaded holder ends with six slots. Slot 1 holds
    // a stop effect with no game, so stop is active only when the count reaches that slot.
    for (std::uint32_t count : {0u, 2u, 9u}) {
        SCOPED_TRACE(count);
        std::stringbuf buf;
        orvek::io::OStream out(&buf);
        out.write_header();
        out << std::uint8_t(0) << count;
        for (std::uint32_t i = 0; i < count; ++i)
            orvek::io::save_shared(out, std::shared_ptr<lg::BonusBase>(
                                            i == 1 ? std::make_shared<lg::BonusSpeed>(nullptr, lg::effect_stop, 1.0f)
                                                   : nullptr));
        out << 0u << 0u << 0u << 0u << std::uint8_t(0) << std::uint8_t(0) << 0u;  // lists, counters, table
        out << 0u << 0u << inf << inf << 0u << 0u;  // records, times, finished ways, created
        BonusBench b;
        load_holder(buf.str(), *b.holder);
        EXPECT_EQ(b.holder->effects().size(), 6u);
        EXPECT_EQ(b.holder->is_stop_active(), count > 1);
        EXPECT_TRUE(b.holder->words().empty());
        // A step on the loaded holder must still run with the effects that came back.
        b.holder->update(0.1f);
    }
}
