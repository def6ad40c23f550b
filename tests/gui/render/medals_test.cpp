// Medals won in play on the fixture's skin: the flight to the grid place
// (arrival, scale, trail), the resting medal (count, tooltip area), and the
// fly-in's grid, counts and saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/graphics/context/Graphics.h"
#include "gui/play/MedalFlyIn.h"
#include "gui/render/Effects.h"
#include "gui/render/MedalRenderers.h"
#include "gui/render/TrophyRoomMedalControl.h"
#include "gui/support/MedalStage.h"
#include "gui/support/RenderFixture.h"
#include "orvek/Exception.h"
#include "orvek/io/Stream.h"
#include "ostrel/gui/Statics.h"

namespace {

namespace gui = orvek::trelm::gui;
namespace logic = orvek::trelm::logic;
using guitest::DesktopOwner;
using guitest::MedalStage;
using guitest::SkinValue;
using Award = logic::MedalAward;

// The fixture: appearance (400, 300), speed 400, acceleration 0, scale 2 at
// the start, a trail every 0.05 s; grid from (600, 40), cells 44 x 44, four
// to a row; 40 x 40 medals; the count in (0, 255, 0) moved by (2, 1).
const std::string kAppear = "menu/trophy-room/medals/appearance_in_game/@";
// Prefix of the fly-in grid's skin keys; tests append "num_at_row" to it so a SkinValue can
// override the row length.
const std::string kGrid = "menu/game/medals/game-screen/@";

// Records every award the flying medal reports on arrival, so a test can check how many reports
// came and which award they carried.
struct Arrivals : gui::MedalArrivalHandler {
    void arrive(const Award& award) override { got.push_back(award); }
    std::vector<Award> got;
};

// True when position, velocity, scale and the spot's exact top-left are all finite. It is checked
// after flights with a zero distance or a heading away from the target.
bool finite(const gui::MedalDynamicRenderer& m) {
    const auto [x, y] = m.spot().exact_position();
    return std::isfinite(m.position().x) && std::isfinite(m.position().y) && std::isfinite(m.velocity().x) &&
           std::isfinite(m.velocity().y) && std::isfinite(m.scale()) && std::isfinite(x) && std::isfinite(y);
}

// The update at which the medal arrived (1-based), 0 when it did not
// within the limit.
int updates_to_arrive(gui::MedalDynamicRenderer& m, float dt, int limit = 100) {
    // Counts from 1, so the result is the number of updates made and 0 is left for never arrived.
    // For example, a 0.75 s flight at dt 0.25 returns 3.
    for (int i = 1; i <= limit; ++i) {
        m.update(dt);
        if (m.is_finished()) return i;
    }
    return 0;
}

// ---------------------------------------------------------------- flight

TEST(MedalFlight, ArrivesAtTheFirstUpdateWhenDistanceOverSpeedHasPassed) {
    MedalStage st;
    DesktopOwner owner(st);
    // 300 px at 400 px/s: 0.75 s.
    struct Case {
        float dt;
        int update;
    } cases[] = {{0.25f, 3}, {0.1f, 8}, {0.05f, 15}, {1.0f, 1}};
    // Arrival comes on the first update whose summed time reaches 0.75 s. That is 3 × 0.25 = 0.75,
    // or 8 × 0.1 = 0.8 since 7 × 0.1 = 0.7 falls short, or 15 × 0.05, or one 1 s step.
    for (const Case& c : cases) {
        Arrivals handler;
        // The target (700, 300) lies 300 px right of the appearance point (400, 300), so the
        // flight is straight across.
        gui::MedalDynamicRenderer m(&owner, &handler, Award(3, 1), orvek::trelm::Vector2(700.0f, 300.0f));
        EXPECT_EQ(m.layer(), gui::layer_medal_flying);
        EXPECT_TRUE(m.visible_while_paused());
        EXPECT_EQ(updates_to_arrive(m, c.dt), c.update) << "dt " << c.dt;
        // The handler is called exactly once, with the award the renderer was built with.
        ASSERT_EQ(handler.got.size(), 1u);
        EXPECT_EQ(handler.got[0], Award(3, 1));
        // Told once only.
        m.update(c.dt);
        EXPECT_EQ(handler.got.size(), 1u);
    }
}

// The flight's time, which "Game over" waits for: the updates arrive in
// the step that reaches it, whatever the speed and acceleration (one that
// slows to a stop short of its target is there when it turns).
TEST(MedalFlight, ItsFlightTimeIsWhenItsUpdatesArrive) {
    MedalStage st;
    DesktopOwner owner(st);
    constexpr float dt = 1.0f / 30.0f;
    struct Case {
        const char *speed, *acceleration;
        float target_x, seconds;
    } cases[] = {
        {"400", "0", 700.0f, 0.75f},      // 300 px at 400 px/s
        {"0", "600", 700.0f, 1.0f},       // 300 = 600 t^2 / 2
        {"200", "200", 700.0f, 1.0f},     // 300 = 200 t + 200 t^2 / 2
        {"300", "-300", 700.0f, 1.0f},    // stops, and turns, 150 px short
        {"-400", "0", 700.0f, 0.0f},      // heading away: there at once
        {"0", "0", 700.0f, 0.0f},         // standing still: likewise
        {"400", "0", 400.0f, 0.0f},       // on the appearance point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " px/s, " << c.acceleration << " px/s2 to " << c.target_x);
        // Both overrides end with this loop iteration, and the renderer is built while they are in
        // force.
        SkinValue speed(kAppear + "speed", c.speed), acceleration(kAppear + "acceleration", c.acceleration);
        // No handler is given, and the flight must still finish.
        gui::MedalDynamicRenderer m(&owner, nullptr, Award(3, 1), orvek::trelm::Vector2(c.target_x, 300.0f));
        // flight_time() is known at construction, before any update. For (300, −300) the velocity
        // reaches zero at t = 1 after 300 − 150 = 150 px, and arrival counts from then.
        EXPECT_NEAR(m.flight_time(), c.seconds, 1e-4);
        const int steps = updates_to_arrive(m, dt, 200);
        ASSERT_GT(steps, 0);
        // The arriving step must fall within one dt of the flight time on either side. For 0.75 s
        // at dt 1/30, arrival is at step 23, since 22/30 < 0.75 ≤ 23/30.
        EXPECT_LE(float(steps - 1) * dt, m.flight_time() + 1e-4f);
        EXPECT_GE(float(steps + 1) * dt, m.flight_time());
    }
}

TEST(MedalFlight, ShrinksWithTheDistanceLeftToScaleOneAtTheTarget) {
    MedalStage st;
    DesktopOwner owner(st);
    Arrivals handler;
    gui::MedalDynamicRenderer m(&owner, &handler, Award(0, 0), orvek::trelm::Vector2(700.0f, 300.0f));
    m.update(0.25f);  // 100 px flown, 200 left: 1 + 200 / 300
    // Scale falls linearly from the starting 2 to 1 with the share of distance left: 1 + (2 − 1) ×
    // 200 / 300.
    EXPECT_NEAR(m.scale(), 1.0f + 2.0f / 3.0f, 1e-5);
    const auto [x, y] = m.spot().exact_position();
    // The spot's top-left is the centre minus half of the 40 px medal at the current scale: 500 −
    // 20 × 1.667 ≈ 466.7, and likewise from 300 for y.
    EXPECT_NEAR(x, 500.0f - 20.0f * m.scale(), 1e-3);
    EXPECT_NEAR(y, 300.0f - 20.0f * m.scale(), 1e-3);
    m.update(0.25f);
    m.update(0.25f);
    // Three 0.25 s steps make 0.75 s, the whole 300 px, so the medal has arrived at scale 1,
    // exactly on the target x.
    ASSERT_TRUE(m.arrived());
    EXPECT_FLOAT_EQ(m.scale(), 1.0f);
    EXPECT_FLOAT_EQ(m.position().x, 700.0f);
}

TEST(MedalFlight, ABackwardSpeedOrATargetOnTheAppearancePointArrivesAtOnceWithoutNaN) {
    MedalStage st;
    DesktopOwner owner(st);
    {
        SkinValue backward(kAppear + "speed", "-400");
        Arrivals handler;
        gui::MedalDynamicRenderer m(&owner, &handler, Award(5, 2), orvek::trelm::Vector2(700.0f, 300.0f));
        // Speed −400 heads away from the target, so the flight time is 0 and the first update
        // finishes it with one report.
        EXPECT_EQ(updates_to_arrive(m, 0.03f), 1);
        EXPECT_EQ(handler.got.size(), 1u);
        EXPECT_TRUE(finite(m));
    }
    for (const char* acceleration : {"0", "250"}) {
        SkinValue a(kAppear + "acceleration", acceleration);
        Arrivals handler;
        // The target is the appearance point, so the distance is zero. With or without
        // acceleration, the medal arrives on the first update at scale 1, sitting on that point.
        gui::MedalDynamicRenderer m(&owner, &handler, Award(5, 2), orvek::trelm::Vector2(400.0f, 300.0f));
        EXPECT_EQ(updates_to_arrive(m, 0.03f), 1) << acceleration;
        EXPECT_EQ(handler.got.size(), 1u);
        EXPECT_TRUE(finite(m));
        EXPECT_FLOAT_EQ(m.scale(), 1.0f);
        EXPECT_FLOAT_EQ(m.position().x, 400.0f);
        EXPECT_FLOAT_EQ(m.position().y, 300.0f);
        // Updates after arrival keep every value finite and send no second report.
        for (int i = 0; i < 5; ++i) m.update(0.03f);
        EXPECT_TRUE(finite(m));
        EXPECT_EQ(handler.got.size(), 1u);
    }
}

TEST(MedalFlight, TheFirstTrailComesInTheFirstUpdateThenOneEveryInterval) {
    MedalStage st;
    DesktopOwner owner(st);
    // The target is 4700 px away while ten 0.02 s steps cover only 80 px, so the medal keeps
    // flying and only trail emission is measured.
    gui::MedalDynamicRenderer m(&owner, nullptr, Award(3, 0), orvek::trelm::Vector2(400.0f, 5000.0f));
    std::vector<int> trails;
    for (int i = 1; i <= 10; ++i) {
        // A trail counts as a renderer appended to the owner's list during one update, and each
        // new one must be an EffectRendererSimple.
        const std::size_t before = owner.list.size();
        m.update(0.02f);
        if (owner.list.size() > before) trails.push_back(i);
        for (auto it = std::next(owner.list.begin(), long(before)); it != owner.list.end(); ++it)
            EXPECT_NE(std::dynamic_pointer_cast<gui::EffectRendererSimple>(*it), nullptr);
    }
    // Every 0.05 s at 0.02 s a step: updates 1, 4, 7 and 10.
    EXPECT_EQ(trails, (std::vector<int>{1, 4, 7, 10}));
}

// ---------------------------------------------------------------- resting

std::uint32_t at(Vant::MemoryImage& image, int x, int y) { return guitest::pixel(image, x, y); }

TEST(MedalResting, ACountAboveOneIsDrawnRightAlignedOnTheBottomEdge) {
    MedalStage st;
    DesktopOwner owner(st);
    // Built at the medal centre (620, 60). The top-left is that centre minus half the 40 px size,
    // giving (600, 40).
    gui::MedalStaticRenderer m(&owner, Award(3, 1), 620, 60);
    EXPECT_EQ(m.layer(), gui::layer_medal_resting);
    EXPECT_EQ(m.top_left(), (orvek::ostrel::Point{600, 40}));
    EXPECT_EQ(m.count(), 1u);

    auto one = guitest::canvas(800, 600);
    {
        Vant::Graphics g(one.get());
        m.draw(g);
    }
    // The colour at the centre is the plain medal's reference. With a count of 1, rows 70..79
    // across the medal, sampled every third column, show no digit.
    const std::uint32_t medal = at(*one, 620, 60);
    EXPECT_NE(medal, 0u);
    for (int x = 600; x < 640; x += 3)
        for (int y = 70; y < 80; ++y) ASSERT_EQ(at(*one, x, y), medal) << x << "," << y;

    // A count of 2 makes a digit appear, and the next checks find it by its corners.
    m.increment_count();
    EXPECT_EQ(m.count(), 2u);
    auto two = guitest::canvas(800, 600);
    {
        Vant::Graphics g(two.get());
        m.draw(g);
    }
    // "2" is one block glyph 5 wide (and a gap of 1) above the baseline
    // y = 80: columns 634..638, rows 72..79.
    for (auto [x, y] : {std::pair{634, 79}, {638, 79}, {634, 72}, {638, 72}})
        EXPECT_TRUE(guitest::same_colour(at(*two, x, y), 0x00FF00u)) << x << "," << y;
    // The pixels just left of, right of and above the glyph stay medal-coloured, as does the
    // centre, so the digit has exact bounds.
    for (auto [x, y] : {std::pair{633, 79}, {639, 79}, {634, 71}, {620, 60}})
        EXPECT_EQ(at(*two, x, y), medal) << x << "," << y;
    // A count back at 1 removes the digit: a pixel inside the former glyph shows the medal again.
    m.set_count(1);
    auto again = guitest::canvas(800, 600);
    {
        Vant::Graphics g(again.get());
        m.draw(g);
    }
    EXPECT_EQ(at(*again, 636, 76), medal);
}

TEST(MedalResting, ItsTooltipAreaCoversTheMedalAndLeavesWithIt) {
    MedalStage st;
    // Progress 7 on medal 3 feeds the tooltip text checked below.
    st.player().update_medal_progress(3, 7);
    DesktopOwner owner(st);
    auto m = std::make_shared<gui::MedalStaticRenderer>(&owner, Award(3, 1), 620, 60);
    owner.add_renderer(m);
    // Held weakly, so the test can watch the tooltip control go away with the renderer.
    std::weak_ptr<orvek::ostrel::Control> area = m->tooltip_control();
    ASSERT_FALSE(area.expired());
    // The control hangs under the menu control and covers exactly the medal's 40 × 40 square.
    EXPECT_EQ(area.lock()->parent(), &st.menu_control());
    EXPECT_EQ(area.lock()->position(), (orvek::ostrel::Point{600, 40}));
    EXPECT_EQ(area.lock()->size(), (orvek::ostrel::Size{40, 40}));

    const auto tip = std::dynamic_pointer_cast<orvek::ostrel::TextTooltip>(st.ss().find_tooltip({620, 60}));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text().spot().text(), "Got chain1 7");
    st.ss().show_tooltip(tip, {620, 60});
    ASSERT_EQ(st.ss().shown_tooltip(), tip);

    // Both owners of the renderer are released, the local pointer and the owner's list. After that
    // the control, the tooltip lookup and the shown tooltip are all gone.
    m.reset();
    owner.list.clear();
    EXPECT_TRUE(area.expired());
    EXPECT_EQ(st.ss().find_tooltip({620, 60}), nullptr);
    EXPECT_EQ(st.ss().shown_tooltip(), nullptr);
}

// ---------------------------------------------------------------- fly-in

using Place = std::pair<int, int>;

Place place_of(const gui::MedalFlyIn& f, const Award& a) {
    // Maps an award to its slot index and reads back the grid place stored in that slot.
    const auto& s = f.slot(unsigned(gui::MedalFlyIn::slot_of(a)));
    return {s.x, s.y};
}

TEST(MedalFlyIn, DistinctAwardsFillTheGridRowByRow) {
    MedalStage st;
    DesktopOwner owner(st);
    gui::MedalFlyIn fly(&owner);
    const std::vector<Award> awards{{0, 0}, {3, 1}, {3, 2}, {11, 0}, {23, 2}};
    for (const Award& a : awards) fly.award(a);
    EXPECT_EQ(fly.placed(), 5u);
    // Places step 44 px across from (600, 40), four to a row. The fifth wraps to the next row at y
    // = 40 + 44 = 84.
    const std::vector<Place> expected{{600, 40}, {644, 40}, {688, 40}, {732, 40}, {600, 84}};
    for (std::size_t i = 0; i < awards.size(); ++i) EXPECT_EQ(place_of(fly, awards[i]), expected[i]) << i;
    // Each flies to its place; two grades of one medal take two places.
    const auto flying = owner.all<gui::MedalDynamicRenderer>();
    // Each award starts its own flight, in award order, aimed at its slot's place.
    ASSERT_EQ(flying.size(), 5u);
    EXPECT_EQ(flying[4]->award(), Award(23, 2));
    EXPECT_FLOAT_EQ(flying[4]->target().x, 600.0f);
    EXPECT_FLOAT_EQ(flying[4]->target().y, 84.0f);
    // The player's record counts the award when it is given, before the medal lands.
    EXPECT_EQ(st.player().medal_count(Award(3, 2)), 1u);
}

TEST(MedalFlyIn, TheSameAwardTwiceRestsInOnePlaceShowingTwo) {
    MedalStage st;
    DesktopOwner owner(st);
    gui::MedalFlyIn fly(&owner);
    fly.award(Award(3, 1));
    // After three 0.1 s updates the first medal is still flying when the identical second award
    // comes.
    owner.run(0.1f, 3);
    fly.award(Award(3, 1));
    // The repeat takes no new place, and slot 10, where Award(3, 1) lives, counts 2 awards.
    EXPECT_EQ(fly.placed(), 1u);
    EXPECT_EQ(fly.slot(10).awards, 2u);
    // Thirty more updates land both flights. They merge into the one resting renderer stored in
    // the slot, which shows 2.
    owner.run(0.1f, 30);
    EXPECT_TRUE(owner.all<gui::MedalDynamicRenderer>().empty());
    const auto resting = owner.all<gui::MedalStaticRenderer>();
    ASSERT_EQ(resting.size(), 1u);
    EXPECT_EQ(resting[0]->count(), 2u);
    EXPECT_EQ(resting[0], fly.slot(10).renderer);
    // The stored place (600, 40) minus half the 40 px medal gives the top-left (580, 20).
    EXPECT_EQ(resting[0]->top_left(), (orvek::ostrel::Point{580, 20}));
    EXPECT_EQ(st.player().medal_count(Award(3, 1)), 2u);
}

TEST(MedalFlyIn, ARowOfNoneOrFewerHoldsOne) {
    for (const char* n : {"0", "-3"}) {
        MedalStage st;
        // A row length of 0 or below is treated as one per row. Places then run down one column 44
        // px apart: y = 40, 84 and 128.
        SkinValue row(kGrid + "num_at_row", n);
        DesktopOwner owner(st);
        gui::MedalFlyIn fly(&owner);
        for (int m = 0; m < 3; ++m) fly.award(Award(m, 0));
        EXPECT_EQ(place_of(fly, Award(0, 0)), (Place{600, 40})) << n;
        EXPECT_EQ(place_of(fly, Award(1, 0)), (Place{600, 84})) << n;
        EXPECT_EQ(place_of(fly, Award(2, 0)), (Place{600, 128})) << n;
    }
}

TEST(MedalFlyIn, AwardsOutsideTheTableAreIgnored) {
    MedalStage st;
    DesktopOwner owner(st);
    gui::MedalFlyIn fly(&owner);
    // Medal 24, grade 3 and negative indices lie outside the table. Both award and arrive ignore
    // them: nothing is placed, flown or counted.
    for (const Award& a : {Award(24, 0), Award(3, 3), Award(-1, 0), Award(0, -1)}) {
        fly.award(a);
        fly.arrive(a);
    }
    EXPECT_EQ(fly.placed(), 0u);
    EXPECT_TRUE(owner.list.empty());
    EXPECT_EQ(st.player().medal_count(Award(3, 2)), 0u);
}

// Serialises the fly-in into a string and requires that the stream stayed good.
std::string saved(const gui::MedalFlyIn& fly) {
    std::stringbuf buf;
    orvek::io::OStream out(&buf);
    fly.save(out);
    EXPECT_TRUE(out.good());
    return buf.str();
}

// Reads a byte string back in; load throws orvek::io::Failure on a record it refuses.
void load(gui::MedalFlyIn& fly, const std::string& bytes) {
    std::stringbuf buf(bytes);
    orvek::io::IStream in(&buf);
    fly.load(in);
}

// Writes v little-endian, lowest byte first, over the four bytes starting at offset at. The string
// must already be long enough.
void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char(v >> (8 * i));
}

TEST(MedalFlyIn, TheRecordRoundTripsAndRestoresResting) {
    MedalStage st;
    DesktopOwner owner(st);
    gui::MedalFlyIn fly(&owner);
    fly.award(Award(3, 1));
    fly.award(Award(3, 1));
    fly.award(Award(3, 1));
    fly.award(Award(19, 0));
    const std::string bytes = saved(fly);
    // The record is one version byte, four bytes of placed count, then 72 slot entries of 12
    // bytes: 1 + 4 + 864 = 869.
    ASSERT_EQ(bytes.size(), 1u + 4u + 72u * 12u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes.substr(1, 4), std::string("\2\0\0\0", 4));
    // Slot 10 (chain, grade 1): 3 awards at (600, 40).
    EXPECT_EQ(bytes.substr(5 + 10 * 12, 12), std::string("\3\0\0\0\x58\2\0\0\x28\0\0\0", 12));

    DesktopOwner restored_owner(st);
    gui::MedalFlyIn back(&restored_owner);
    // Loading into a fresh fly-in restores the placed count and every slot's award count and
    // place, and saving again yields the same bytes.
    load(back, bytes);
    EXPECT_EQ(back.placed(), 2u);
    for (unsigned i = 0; i < gui::MedalFlyIn::slot_count; ++i) {
        EXPECT_EQ(back.slot(i).awards, fly.slot(i).awards) << i;
        EXPECT_EQ(back.slot(i).x, fly.slot(i).x) << i;
        EXPECT_EQ(back.slot(i).y, fly.slot(i).y) << i;
    }
    EXPECT_EQ(saved(back), bytes);
    // A count of 3 rests at once, with nothing flying.
    EXPECT_TRUE(restored_owner.all<gui::MedalDynamicRenderer>().empty());
    const auto resting = restored_owner.all<gui::MedalStaticRenderer>();
    ASSERT_EQ(resting.size(), 2u);
    EXPECT_EQ(resting[0]->award(), Award(3, 1));
    EXPECT_EQ(resting[0]->count(), 3u);
    EXPECT_EQ(resting[0]->top_left(), (orvek::ostrel::Point{580, 20}));
    EXPECT_EQ(resting[1]->award(), Award(19, 0));
    EXPECT_EQ(resting[1]->count(), 1u);
    // The next new kind takes the third place.
    back.award(Award(0, 0));
    // placed came back as 2, so the next new kind takes index 2: x = 600 + 2 × 44 = 688.
    EXPECT_EQ(place_of(back, Award(0, 0)), (Place{688, 40}));
}

TEST(MedalFlyIn, DamagedRecordsAreRefusedOrBounded) {
    MedalStage st;
    DesktopOwner owner(st);
    gui::MedalFlyIn fly(&owner);
    fly.award(Award(3, 1));
    const std::string good = saved(fly);

    // Another version refuses the record (and so the autosave).
    std::string other = good;
    // Any version byte other than 0 makes load throw, and the target stays empty.
    other[0] = 1;
    gui::MedalFlyIn a(&owner);
    EXPECT_THROW(load(a, other), orvek::io::Failure);
    EXPECT_EQ(a.slot(10).awards, 0u);

    // A cut record changes nothing.
    gui::MedalFlyIn b(&owner);
    b.award(Award(0, 0));
    // A record cut to 100 bytes throws part way through, and b keeps its earlier award. So load
    // applies nothing until the whole record has been read.
    EXPECT_THROW(load(b, good.substr(0, 100)), orvek::io::Failure);
    EXPECT_EQ(b.slot(0).awards, 1u);
    EXPECT_EQ(b.placed(), 1u);

    // More places than medals are capped.
    std::string many = good;
    // Overwrites the placed count with a huge value, which load caps at slot_count.
    put_u32(many, 1, 0xFFFFFFF0u);
    DesktopOwner capped_owner(st);
    gui::MedalFlyIn c(&capped_owner);
    load(c, many);
    EXPECT_EQ(c.placed(), gui::MedalFlyIn::slot_count);
    c.award(Award(1, 0));
    EXPECT_EQ(c.placed(), gui::MedalFlyIn::slot_count + 1);
    // The next kind takes index slot_count, which is 72. At four to a row that is row 18, column
    // 0, so y = 40 + 18 × 44 = 832.
    EXPECT_EQ(place_of(c, Award(1, 0)), (Place{600, 40 + 18 * 44}));
}

TEST(MedalFlyIn, ResetClearsEverything) {
    MedalStage st;
    DesktopOwner owner(st);
    gui::MedalFlyIn fly(&owner);
    fly.award(Award(3, 1));
    fly.award(Award(4, 0));
    owner.run(0.1f, 30);
    ASSERT_NE(fly.slot(10).renderer, nullptr);
    // Reset returns every slot's count, place and renderer pointer to zero.
    fly.reset();
    EXPECT_EQ(fly.placed(), 0u);
    for (unsigned i = 0; i < gui::MedalFlyIn::slot_count; ++i) {
        EXPECT_EQ(fly.slot(i).awards, 0u);
        EXPECT_EQ(fly.slot(i).x, 0);
        EXPECT_EQ(fly.slot(i).y, 0);
        EXPECT_EQ(fly.slot(i).renderer, nullptr);
    }
    // A medal still flying when the grid was emptied finds no place.
    owner.list.clear();
    fly.award(Award(5, 0));
    // Reset comes while Award(5, 0) is still in the air. When it lands, its slot has no place and
    // no resting renderer appears.
    fly.reset();
    owner.run(0.1f, 30);
    EXPECT_TRUE(owner.all<gui::MedalStaticRenderer>().empty());
    // The next award starts the grid afresh.
    fly.award(Award(4, 0));
    // With placed back at 0, the next award takes the first place again.
    EXPECT_EQ(place_of(fly, Award(4, 0)), (Place{600, 40}));
}

}  // namespace
