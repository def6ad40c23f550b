/*
 * Checks single-ball behaviour: colour matching, turning toward the way's heading, the draw order
 * taken from the segment, crossing a linked point, contact with balls off the way, intensifying
 * special balls, a bomb's explosion and cloning. Most tests build a fresh GameBench, start it with
 * quiet settings, drop the generated chains and place their own with b.chain at a given distance
 * along the way. They then act on the front or rear ball and check its state and the actions the
 * recorder b.rec collected. Balls are 25 units across, so a chain's rear ball sits 25 units behind
 * the next one per ball.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "logic/support/GameHarness.h"

namespace lg = orvek::trelm::logic;
using namespace logictest;

namespace {

// Float pi, kept to float precision so the expectations compare float against float.
constexpr float kPi = 3.1415927f;
// Radians per degree, so angles can be written in degrees below.
constexpr float kDeg = kPi / 180.0f;

}  // namespace

// The table expects colour 9 to match any non-zero colour, either way round, while 0 matches
// nothing, not even itself.
TEST(Balls, ColoursMatch) {
    struct {
        int a, b;
        bool match;
    } cases[] = {{1, 1, true}, {1, 2, false}, {9, 2, true}, {2, 9, true}, {9, 9, true},
                 {0, 0, false}, {0, 9, false}, {9, 0, false}};
    for (const auto& c : cases) EXPECT_EQ(lg::colors_match(c.a, c.b), c.match) << c.a << " " << c.b;
}

TEST(Balls, TurningTowardThePath) {
    GameBench b;
    lg::Way* w = b.start_quiet();  // along +x: the way's direction is pi/2
    auto* s = b.chain(w, {1}, 300.0f);
    lg::Ball& ball = *s->front_ball();
    // The chain lies on the first segment, so the ball's target heading is pi/2.
    ASSERT_NEAR(w->direction(ball.segment()), kPi / 2, 1e-6f);

    // A turn of 100 degrees is refused: the ball rolls the other way and
    // turns 80 degrees instead.
    ball.set_direction(kPi / 2 - 100.0f * kDeg);
    // The ball is 100 degrees off, and a full step of 10 rad would finish the turn, so true means
    // the turn is done in one call. The new heading pi/2 - 180 degrees = -pi/2 is the way's
    // heading reversed, so the ball rolls backwards.
    EXPECT_TRUE(ball.turn_toward_path(10.0f));
    EXPECT_EQ(ball.roll_direction(), -1.0f);
    EXPECT_NEAR(ball.direction(), -kPi / 2, 1e-5f);

    // The step bounds each turn.
    ball.set_roll_direction(1.0f);
    ball.set_direction(kPi / 2 - 30.0f * kDeg);
    // 30 degrees is about 0.52 rad, more than the 0.1 step, so the turn is not finished and only
    // 0.1 rad is added toward pi/2.
    EXPECT_FALSE(ball.turn_toward_path(0.1f));
    EXPECT_NEAR(ball.direction(), kPi / 2 - 30.0f * kDeg + 0.1f, 1e-5f);
    EXPECT_EQ(ball.roll_direction(), 1.0f);
}

// The way points along -y, so the target heading is pi, which is also -pi.
TEST(Balls, TurningAcrossPiTakesTheShortArc) {
    GameBench b;
    b.creator.ways = {way({{500, 0}, {500, -1000}})};  // along -y: direction pi
    b.creator.settings = {quiet_settings()};
    b.start();
    b.discard_chains();
    lg::Way* w = b.game.ways().front().get();
    auto* s = b.chain(w, {1}, 300.0f);
    lg::Ball& ball = *s->front_ball();
    // -3.0 is about 0.14 rad short of -pi, so the short way is to decrease further rather than
    // climb about 6.1 rad up to +pi.
    ball.set_direction(-3.0f);
    EXPECT_FALSE(ball.turn_toward_path(0.05f));
    // One step of 0.05 moves -3.0 to -3.05, which shows the turn went the short way across -pi.
    EXPECT_NEAR(ball.direction(), -3.05f, 1e-5f);
    EXPECT_TRUE(ball.turn_toward_path(1.0f));
    // Either representation of pi is accepted once the turn ends, and the roll direction stays
    // forward.
    EXPECT_NEAR(std::fabs(ball.direction()), kPi, 1e-5f);
    EXPECT_EQ(ball.roll_direction(), 1.0f);
}

// The front ball at 520 is past the point at x = 500 and sits on the segment of order 9. The rear
// ball at 495 is before it, on the segment of order 4.
TEST(Balls, UpdateTakesTheSegmentOrderAndFinishesTurning) {
    GameBench b;
    lg::WayGeometry g = geometry({{0, 100}, {500, 100}, {1000, 100}});
    g.points[0].order = 4;
    g.points[1].order = 9;
    b.creator.ways = {way(g)};
    b.creator.settings = {quiet_settings()};
    b.start();
    b.discard_chains();
    lg::Way* w = b.game.ways().front().get();
    auto* s = b.chain(w, {1, 2}, 520.0f);
    s->front_ball()->set_turning(true);
    s->front_ball()->set_direction(kPi / 2 + 0.05f);
    // At the rate shown, 0.2 s turns 0.02 rad, so pi/2 + 0.05 becomes pi/2 + 0.03 and the ball is
    // still turning.
    s->front_ball()->update(0.2f);  // 0.02 rad
    EXPECT_TRUE(s->front_ball()->turning());
    EXPECT_NEAR(s->front_ball()->direction(), kPi / 2 + 0.03f, 1e-5f);
    // A full second would turn 0.1 rad, more than the 0.03 left, so the turn ends and the turning
    // flag clears.
    s->front_ball()->update(1.0f);
    EXPECT_FALSE(s->front_ball()->turning());
    EXPECT_EQ(s->front_ball()->draw_order(), 9);
    // A zero-length update still sets the draw order from the ball's segment.
    s->rear_ball()->update(0.0f);
    EXPECT_EQ(s->rear_ball()->draw_order(), 4);
}

// Point 1 at (100, 100) carries link 3, so a ball crossing it continues from the linked place.
TEST(Balls, MovingAcrossAJumpReportsItAndSnapsTheHeading) {
    GameBench b;
    lg::WayGeometry g = geometry({{0, 100}, {100, 100}, {100, 300}, {600, 300}});
    g.points[1].link = 3;
    lg::Way* w = b.start_quiet(g);
    auto* s = b.chain(w, {1}, 90.0f);
    auto flying = std::make_shared<TestFlying>();
    flying->owner = &b.game;
    b.game.add_flying_ball(flying);
    // The front ball is swapped for a placeholder tied to a flying ball, so the ball moved below
    // is the placeholder.
    s->replace_with_placeholder(*s->front_ball(), flying);
    lg::Ball& ball = *s->front_ball();
    const float spin = ball.rotation();
    // From 90, the first 10 units reach the linked point at x = 100, and the other 10 carry the
    // ball on along y = 300 to x = 110.
    ball.move_along(20.0f);
    EXPECT_EQ(b.rec.count(lg::action_teleportation), 1);
    EXPECT_EQ(b.rec.last_payload<lg::GameActionTeleportation>(19)->link, 3);
    EXPECT_NEAR(ball.position().x, 110.0f, 1e-3f);
    EXPECT_NEAR(ball.position().y, 300.0f, 1e-3f);
    EXPECT_NEAR(ball.direction(), w->direction(ball.segment()), 1e-6f);
    // Spin grows by distance over the 12.5 radius: 20 / 12.5 = 1.6 rad.
    EXPECT_NEAR(ball.rotation(), spin + 20.0f / 12.5f, 1e-5f);
    EXPECT_EQ(flying->connections, 1) << "the placeholder hands its place over at once";
    ball.move_along(20.0f);
    // The second move crosses no linked point, so the count of teleportation actions stays at one.
    EXPECT_EQ(b.rec.count(lg::action_teleportation), 1);
}

// Runs the same checks with the first segment closed and then open.
TEST(Balls, ContactOfABallOffTheWayNeedsAnOpenSegment) {
    for (bool open : {false, true}) {
        GameBench b;
        lg::WayGeometry g = geometry({{0, 100}, {1000, 100}});
        g.points[0].open = open;
        b.creator.ways = {way(g)};
        b.creator.settings = {quiet_settings()};
        b.start();
        b.discard_chains();
        auto* s = b.chain(b.game.ways().front().get(), {1, 2}, 300.0f);
        // The pair's second value is the colour, as the clone test shows.
        lg::Ball loose(Vector2(310.0f, 100.0f), 1000, {0, 3});
        // Centres 10 apart give an overlap of 25 - 10 = 15, which counts only when the segment is
        // open. The result is the same in both argument orders.
        EXPECT_FLOAT_EQ(lg::flying_contact(loose, *s->front_ball()), open ? 15.0f : 0.0f);
        EXPECT_FLOAT_EQ(lg::flying_contact(*s->front_ball(), loose), open ? 15.0f : 0.0f);
        // Two balls of the same chain on the way report no contact.
        EXPECT_FLOAT_EQ(lg::flying_contact(*s->rear_ball(), *s->front_ball()), 0.0f);
        // At 60 units from the front ball there is no overlap, so the contact is 0.
        lg::Ball far(Vector2(360.0f, 100.0f), 1000, {0, 3});
        EXPECT_FLOAT_EQ(lg::flying_contact(far, *s->front_ball()), 0.0f);
    }
}

// Each special ball doubles its effect size once, and a second intensify is refused with false.
TEST(Balls, IntensifyingSpecialBalls) {
    GameBench b;
    b.start_quiet();
    auto bomb = std::make_shared<lg::BallBomb>(3000);
    b.game.on_object_added(bomb);
    EXPECT_EQ(bomb->kind(), lg::ball_bomb);
    EXPECT_EQ(bomb->color(), 0);
    EXPECT_EQ(bomb->effect_size(), 100.0f);
    EXPECT_TRUE(lg::intensify(*bomb));
    EXPECT_FALSE(lg::intensify(*bomb));
    EXPECT_EQ(bomb->effect_size(), 200.0f);
    EXPECT_TRUE(bomb->intensified());
    // The trace holds the bomb's addition, one change to it and the intensify action, whose
    // payload carries the bomb's position.
    EXPECT_EQ(b.rec.trace(), "+o1 ~o1 a7");
    EXPECT_EQ(b.rec.last_payload<lg::GameActionIntensify>(7)->position, bomb->position());

    auto aiming = std::make_shared<lg::BallAimingHit>();
    EXPECT_EQ(aiming->effect_size(), 100.0f);
    EXPECT_TRUE(lg::intensify(*aiming));
    EXPECT_EQ(aiming->effect_size(), 200.0f);
    EXPECT_FALSE(lg::intensify(*aiming));

    // The lightning ball starts at half the other balls' effect size and doubles to 100.
    lg::BallLightning lightning;
    EXPECT_EQ(lightning.effect_size(), 50.0f);
    EXPECT_TRUE(lg::intensify(lightning));
    EXPECT_EQ(lightning.effect_size(), 100.0f);

}

TEST(Balls, ABombConsumesTheBallsInItsReach) {
    GameBench b;
    lg::Way* w = b.start_quiet(2000.0f);
    // Twelve balls with the front ball at 600 put the rear ball at 600 - 11 * 25 = 325, with the
    // colour list running from rear to front.
    auto* s = b.chain(w, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}, 600.0f);  // rear ball at 325
    auto bomb = std::make_shared<lg::BallBomb>(3000);
    bomb->set_position(Vector2(450.0f, 100.0f));
    b.game.on_object_added(bomb);
    b.rec.clear();
    // The bomb is not intensified, so its reach is 100 and the explosion payload reports intensive
    // as 0.
    bomb->explode();
    const auto types = b.rec.action_types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), lg::action_explosion);
    EXPECT_EQ(b.rec.last_payload<lg::GameActionExplosion>(lg::action_explosion)->intensive, 0);
    // Balls at 350..550 lie within 100 of x = 450: nine of them go.
    EXPECT_EQ(b.colors_of(*s), (std::vector<std::int32_t>{1}));
    auto chains = b.live_chains();
    ASSERT_FALSE(chains.empty());
    // The balls at 575 and 600 survive as a new chain, while the rear ball of colour 1 stays in
    // the original one.
    EXPECT_EQ(b.colors_of(*chains.back()), (std::vector<std::int32_t>{3, 4}));
}

// A clone keeps the concrete type, colour and draw order. A default-built ball has kind and colour
// -1 and no roll direction.
TEST(Balls, ClonesKeepKindAndColour) {
    lg::Ball plain(Vector2(1, 2), 7, {0, 4});
    auto copy = std::dynamic_pointer_cast<lg::Ball>(plain.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->color(), 4);
    EXPECT_EQ(copy->draw_order(), 7);
    lg::BallBomb bomb;
    EXPECT_TRUE(std::dynamic_pointer_cast<lg::BallBomb>(bomb.clone()));
    lg::Ball factory_form;
    EXPECT_EQ(factory_form.kind(), -1);
    EXPECT_EQ(factory_form.color(), -1);
    EXPECT_EQ(factory_form.roll_direction(), 0.0f);
}
