/*
 * Tests the lift that carries a column of balls up a shaft into the field, and the door over the
 * shaft, both driven by one LiftSystem on a SupplyBench game. send opens the door and loads a
 * column that starts below the field. Each update raises the column, hands its top ball to the
 * first branch once it crosses the shaft top at (400, 500), then lowers the empty lift, and the
 * door closes behind it. Further tests cover a closed door holding the column, reset, the game
 * dropping the column, and saving and loading, damaged states included.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "logic/save/Factories.h"
#include "orvek/io/SharedRefs.h"
#include "logic/support/SupplyBench.h"

namespace lg = orvek::trelm::logic;
using namespace logictest;

namespace {

// Each crossing check below places a position between its value before a step and that value minus
// 1.6, the distance the lift covers in one step.
constexpr float kLiftStep = 0.032f;  // 50 units per second: 1.6 units per step
// Ball radius, also the unit of the shaft: a column of n balls is 2 × 12.5 × n tall.
constexpr float kRadius = 12.5f;

}  // namespace

TEST(Lift, PlacedAtTheShaftTopAndIdleAfterStart) {
    SupplyBench b;
    lg::LiftSystem& ls = b.lift();
    EXPECT_EQ(ls.lift()->top(), Vector2(400, 500));
    // With the top at y = 500 the door line lies at 519.5, and the closed door at 516, halfway
    // between 512.5 and that line.
    EXPECT_EQ(ls.lift()->door_line(), Vector2(400, 500 + kRadius + 7));
    EXPECT_EQ(ls.door()->position(), Vector2(400, 500 + kRadius + 3.5f));
    EXPECT_TRUE(ls.door()->is_closed());
    // A closed door reads fraction 1 and a fully open one 0.
    EXPECT_EQ(ls.door()->fraction(), 1.0f);
    EXPECT_EQ(ls.door()->lift(), ls.lift());
    EXPECT_EQ(ls.lift()->door(), ls.door());
    EXPECT_EQ(ls.lift()->game(), &b.game);
    EXPECT_EQ(ls.door()->game(), &b.game);
    EXPECT_FALSE(ls.is_busy());
    EXPECT_EQ(ls.ball_count(), 0);
    EXPECT_EQ(ls.top_ball(), nullptr);
}

TEST(Lift, DoorOpensInOneStepAndClosesOnceTheReturningLiftIsBelowTheDoorLine) {
    SupplyBench b;
    lg::LiftSystem& ls = b.lift();
    const auto lift = ls.lift();
    const auto door = ls.door();
    // Sending one ball starts the door opening and marks the system busy before any step.
    ls.send({2});
    EXPECT_EQ(door->state(), lg::Door::opening);
    EXPECT_TRUE(ls.is_busy());
    ls.update(kLiftStep);
    EXPECT_TRUE(door->is_open());
    EXPECT_EQ(door->fraction(), 0.0f);

    const float line = lift->door_line().y;
    int closings = 0;
    // The cap of 1000 steps only bounds the loop; the trip ends when the system is no longer busy.
    for (int i = 0; i < 1000 && ls.is_busy(); ++i) {
        const std::uint32_t door_before = door->state();
        const std::uint32_t lift_before = lift->state();
        const float y = lift->position().y;
        ls.update(kLiftStep);
        // Only steps that began with the door fully open can show when it starts to close.
        if (door_before != lg::Door::open) continue;
        if (door->state() == lg::Door::closing) {
            // The door looks at the lift before the lift moves in the step.
            ++closings;
            EXPECT_EQ(lift_before, lg::Lift::returning);
            // The returning lift moves down (y grows), so the door closes in the first step that
            // begins with the lift at or below the line and less than one step past it.
            EXPECT_GE(y, line);
            EXPECT_LT(y - 1.6f, line);
        } else {
            // While open, the door waits for a lift that is still raising or still above the line.
            EXPECT_TRUE(lift_before == lg::Lift::raising || y < line) << "step " << i << " y " << y;
        }
    }
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(ls.is_busy());
    EXPECT_TRUE(door->is_closed());
    EXPECT_EQ(door->fraction(), 1.0f);
    // The empty lift goes back to 600 or lower, the field edge the column set out below.
    EXPECT_GE(lift->position().y, 600.0f);
    // The ball waits at the shaft top on the first branch.
    const auto top = b.chains_on(b.first_branch());
    ASSERT_FALSE(top.empty());
    // The handed ball keeps its colour and stands exactly at the shaft top.
    EXPECT_EQ(top.back()->front_ball()->color(), 2);
    EXPECT_EQ(top.back()->front_ball()->position(), Vector2(400, 500));
}

TEST(Lift, ColumnStartsBelowTheFieldAndHandsItsBallsOverOneByOneAtTheTop) {
    SupplyBench b;
    lg::LiftSystem& ls = b.lift();
    const auto lift = ls.lift();
    ls.send({3, 1, 4});
    EXPECT_EQ(lift->state(), lg::Lift::raising);
    // The lift is the column's foot: three balls are 75 tall, so the lift starts at 600 + 75 and
    // the top ball at 675 − 75 + 12.5 = 612.5, one radius below the field edge.
    EXPECT_EQ(lift->position(), Vector2(400, 600 + 75));
    EXPECT_EQ(b.lift_colors(), (std::vector<std::int32_t>{3, 1, 4}));
    ASSERT_EQ(ls.ball_count(), 3);
    EXPECT_FLOAT_EQ(ls.top_ball()->position().y, 612.5f);
    for (const auto& ball : ls.lift()->chain()->balls()) EXPECT_EQ(ball->game(), &b.game);

    std::vector<std::int32_t> handed;
    for (int i = 0; i < 1000 && ls.ball_count() > 0; ++i) {
        const lg::Ball* top = ls.top_ball();
        const float y = top->position().y;
        const std::int32_t color = top->color();
        const int before = ls.ball_count();
        const float lift_y = lift->position().y;
        ls.update(kLiftStep);
        // Only a raising lift is held to exactly one step of travel; the last step may turn it
        // round.
        if (lift->state() == lg::Lift::raising) {
            EXPECT_NEAR(lift->position().y, lift_y - 1.6f, 1e-3f);
        }
        const int after = ls.ball_count();
        // At most one ball leaves per step, so the handed order follows the column order.
        ASSERT_LE(before - after, 1);
        if (after < before) {
            handed.push_back(color);
            // It left in the step in which it reached the top line.
            EXPECT_GT(y, 500.0f);
            EXPECT_LE(y - 1.6f, 500.0f + 1e-3f);
        }
    }
    // Colours come out in the order sent, the first colour being the top ball.
    EXPECT_EQ(handed, (std::vector<std::int32_t>{3, 1, 4}));
    EXPECT_EQ(lift->state(), lg::Lift::returning);
    // Once empty, the lift turns back from one radius below the top, at y = 512.5.
    EXPECT_EQ(lift->position(), Vector2(400, 500 + kRadius));
    EXPECT_EQ(ls.top_ball(), nullptr);
}

// The shaft runs from its foot, 14 radii below the field's lower edge, up to
// (400, 500). A level may put that edge where the column's usual start
// (one radius below it) lies off the shaft: beyond its foot or its top.
TEST(Lift, AColumnStartsOnTheShaftWhereverTheFieldsEdgeLies) {
    // For 600 the usual start 612.5 lies on the shaft. For −1 the foot is at −1 + 14 × 12.5 = 174
    // and the usual start 11.5 lies beyond it, so the front starts at 174. For 400 the usual start
    // 412.5 lies past the top, so the front starts at 500.
    const struct {
        float desktop_height;
        float front_y;
    } cases[] = {{600.0f, 612.5f}, {-1.0f, 174.0f}, {400.0f, 500.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop_height);
        SupplyBench b;
        b.creator.params.desktop_height = c.desktop_height;
        b.start(1);
        lg::LiftSystem& ls = b.lift();
        ls.send({3, 1, 4});
        ASSERT_EQ(ls.ball_count(), 3);
        EXPECT_FLOAT_EQ(ls.top_ball()->position().y, c.front_y);
        for (const auto& ball : ls.lift()->chain()->balls())
            EXPECT_TRUE(b.game.shaft_way()->holds(ball->way_position())) << ball->position().y;
        EXPECT_EQ(b.game.validate(), "");
    }
}

class LiftClosedDoor : public ::testing::TestWithParam<int> {};

TEST_P(LiftClosedDoor, HoldsAColumnOfAnyLengthBelowTheDoorLine) {
    const int n = GetParam();
    SupplyBench b;
    lg::LiftSystem& ls = b.lift();
    const auto lift = ls.lift();
    // Loaded without opening the door.
    lift->load(std::vector<std::int32_t>(std::size_t(n), 1));
    const float line = lift->door_line().y;
    const float height = 2 * kRadius * float(n);
    for (int i = 0; i < 400; ++i) {
        ls.update(kLiftStep);
        ASSERT_EQ(ls.ball_count(), n);
        // The column's top edge, the lift's y minus the column height, stops at the door line and
        // never rises past it while the door is closed.
        EXPECT_GE(lift->position().y - height, line - 1e-3f);
        EXPECT_NEAR(ls.top_ball()->position().y, lift->position().y - height + kRadius, 1e-3f);
    }
    // After 400 steps the column rests on the line, yet the lift still reports raising, so it goes
    // on without a new send once the door opens.
    EXPECT_NEAR(lift->position().y - height, line, 1e-3f);
    EXPECT_EQ(lift->state(), lg::Lift::raising);

    // Opening the door lets the column go on.
    ls.door()->start_opening();
    for (int i = 0; i < 1000 && ls.ball_count() > 0; ++i) ls.update(kLiftStep);
    EXPECT_EQ(ls.ball_count(), 0);
}

// One ball and a stacked column of three.
INSTANTIATE_TEST_SUITE_P(Columns, LiftClosedDoor, ::testing::Values(1, 3));

TEST(Lift, ResetClosesTheDoorAndTakesTheColumnOutOfTheGame) {
    SupplyBench b;
    lg::LiftSystem& ls = b.lift();
    ls.send({1, 2});
    for (int i = 0; i < 5; ++i) ls.update(kLiftStep);
    const auto column = ls.lift()->chain();
    ASSERT_TRUE(column);
    // Held here so the ball's game link can still be read after the column is dropped.
    const std::shared_ptr<lg::Ball> ball = column->balls().front();
    ls.reset();
    EXPECT_TRUE(b.game.is_sequence_dropped(column.get()));
    EXPECT_EQ(ball->game(), nullptr);
    EXPECT_EQ(ls.lift()->state(), lg::Lift::idle);
    EXPECT_TRUE(ls.door()->is_closed());
    EXPECT_FALSE(ls.is_busy());
    EXPECT_EQ(ls.ball_count(), 0);
    EXPECT_EQ(ls.top_ball(), nullptr);
}

TEST(Lift, AColumnTheGameDroppedIsNoLongerRaised) {
    SupplyBench b;
    lg::LiftSystem& ls = b.lift();
    ls.send({1, 2});
    ls.update(kLiftStep);
    // A restart empties the game's lists under the lift.
    b.game.restart();
    EXPECT_EQ(ls.ball_count(), 0);
    EXPECT_EQ(ls.lift()->state(), lg::Lift::idle);
    // Later updates must not start a trip from a column that no longer exists.
    for (int i = 0; i < 10; ++i) ls.update(kLiftStep);
    EXPECT_FALSE(ls.is_busy());
}

TEST(Lift, RaisingLiftGoesDownWhenItsColumnIsGone) {
    SupplyBench b;
    lg::LiftSystem& ls = b.lift();
    ls.send({1});
    ls.update(kLiftStep);
    b.game.drop_sequence(ls.lift()->chain().get());
    // The drop takes effect through flush_removed before the next update looks at the column.
    b.game.flush_removed();
    ls.update(kLiftStep);
    // A lift that loses its column while raising turns back rather than staying in raising.
    EXPECT_EQ(ls.lift()->state(), lg::Lift::returning);
}

TEST(Lift, StreamRoundTripKeepsStatesPlacesAndLinks) {
    // Asserted first so that the round trip never runs without registered factories.
    ASSERT_FALSE(lg::logic_factory_names().empty());
    SupplyBench b;
    lg::LiftSystem& ls = b.lift();
    ls.send({1, 2});
    for (int i = 0; i < 3; ++i) ls.update(kLiftStep);

    std::stringbuf buf;
    {
        orvek::io::OStream out(&buf);
        out.write_header();
        ls.save(out);
        ASSERT_TRUE(out.good());
    }
    std::stringbuf in_buf(buf.str());
    orvek::io::IStream in(&in_buf);
    in.read_header();
    // Built with no game, so the copy's lift and door must link to each other from the stream
    // alone.
    lg::LiftSystem copy(nullptr);
    copy.load(in);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(copy.lift()->state(), lg::Lift::raising);
    EXPECT_EQ(copy.lift()->position(), ls.lift()->position());
    EXPECT_EQ(copy.lift()->top(), ls.lift()->top());
    EXPECT_EQ(copy.lift()->door_line(), ls.lift()->door_line());
    EXPECT_EQ(copy.door()->state(), ls.door()->state());
    EXPECT_EQ(copy.door()->fraction(), ls.door()->fraction());
    EXPECT_EQ(copy.door()->position(), ls.door()->position());
    EXPECT_EQ(copy.door()->lift(), copy.lift());
    EXPECT_EQ(copy.lift()->door(), copy.door());
}

TEST(Lift, LoadedIntoAGameTheLiftAndDoorAreAnnounced) {
    ASSERT_FALSE(lg::logic_factory_names().empty());
    SupplyBench b;
    std::stringbuf buf;
    {
        orvek::io::OStream out(&buf);
        out.write_header();
        b.lift().save(out);
    }
    // Cleared so that the trace holds only the announcements made by loading.
    b.rec.clear();
    std::stringbuf in_buf(buf.str());
    orvek::io::IStream in(&in_buf);
    in.read_header();
    b.lift().load(in);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(b.rec.trace(), "+o1 +o2");
    EXPECT_EQ(b.lift().lift()->game(), &b.game);
    EXPECT_EQ(b.lift().door()->game(), &b.game);
}

TEST(Lift, DamagedStatesLoadAsAClosedDoorAndAReturningLift) {
    ensure_config_defaults();
    lg::Door door;
    door.close_now();
    std::string bytes = save_plain(door);
    // fraction 1.0 and state 1 (closed) are the only such bytes in the body.
    const std::string closed = f32(1.0f) + u32(1);
    const auto at = bytes.find(closed);
    ASSERT_NE(at, std::string::npos);
    lg::Door back;
    // An unknown state 9 with fraction 0.5 loads as a fully closed door with fraction 1.
    load_plain(bytes.replace(at, closed.size(), f32(0.5f) + u32(9)), back);
    EXPECT_TRUE(back.is_closed());
    EXPECT_EQ(back.fraction(), 1.0f);

    lg::Lift lift;
    lift.set_top(Vector2(3, 4));
    bytes = save_plain(lift);
    // An idle lift's state 0 is followed by its top (3, 4); only the four state bytes are
    // overwritten, with 5.
    const std::string idle = u32(0) + f32(3.0f) + f32(4.0f);
    const auto pos = bytes.find(idle);
    ASSERT_NE(pos, std::string::npos);
    lg::Lift lift_back;
    load_plain(bytes.replace(pos, 4, u32(5)), lift_back);
    // The unknown state loads as returning, while the top stored after it reads back unchanged.
    EXPECT_EQ(lift_back.state(), lg::Lift::returning);
    EXPECT_EQ(lift_back.top(), Vector2(3, 4));
}
