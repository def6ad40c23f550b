/*
 * Tests the base game object Obj and the Mission record. Obj folds its angles into the range from
 * -kT up to kT, and runs its own hooks and its attachments' hooks in a fixed order as it joins,
 * updates in, relinks to and leaves a game. Its named properties hear of attach and detach only
 * while it is in a game, and a clone is a plain Obj. Both types save a leading zero byte followed
 * by their fields in a fixed layout; loading clears the game link and repairs damaged values.
 * Journal records every hook call as one line, so a whole sequence can be compared at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "logic/basis/Obj.h"
#include "logic/support/LogicHarness.h"

namespace logic = orvek::trelm::logic;
using logic::Mission;
using logic::Obj;
using logictest::f32;
using logictest::u32;
using logictest::u8;
using orvek::trelm::Vector2;

namespace {

// Fold period used by every angle check below; fold_angle results lie in [-kT, kT).
constexpr float kT = 6.2831855f;

// Notes every hook into a shared journal.
struct Journal {
    std::vector<std::string> lines;
};

class JournalProperty : public logic::ObjProperty {
public:
    JournalProperty(Journal& j, std::string name) : j_(j), name_(std::move(name)) {}
    // Records whether a non-null game came with the call, so the journal shows whether the
    // property was told while in a game.
    void attach(logic::Game* g) override { j_.lines.push_back("attach " + name_ + (g ? " game" : "")); }
    void detach(logic::Game* g) override { j_.lines.push_back("detach " + name_ + (g ? " game" : "")); }

private:
    Journal& j_;
    std::string name_;
};

class JournalItem : public logic::ObjAttachment {
public:
    JournalItem(Journal& j, std::string name) : j_(j), name_(std::move(name)) {}
    void on_game_set(logic::Game*) override { j_.lines.push_back("set " + name_); }
    void on_game_cleared() override { j_.lines.push_back("cleared " + name_); }
    // dt is logged in whole milliseconds, so 0.032 shows up as 32.
    void update(float dt) override { j_.lines.push_back("update " + name_ + " " + std::to_string(int(dt * 1000))); }

private:
    Journal& j_;
    std::string name_;
};

class JournalObj : public Obj {
public:
    explicit JournalObj(Journal& j) : Obj({1, 2}, 7), j_(j) {}
    void on_update(float) override { j_.lines.push_back("obj update"); }
    // Each Obj hook records whether game() is already set, or still set, at the moment it runs.
    void on_added() override { j_.lines.push_back(std::string("obj added ") + (game() ? "with game" : "no game")); }
    void on_removal() override { j_.lines.push_back(std::string("obj removal ") + (game() ? "with game" : "no game")); }
    void on_relinked() override { j_.lines.push_back(std::string("obj relinked ") + (game() ? "with game" : "no game")); }

private:
    Journal& j_;
};

// A non-null address cast to Game*, so game() reads as set; the journal hooks here only compare it
// with null.
logic::Game* fake_game() { return reinterpret_cast<logic::Game*>(0x1000); }

}  // namespace

TEST(AngleFolding, Table) {
    const double T = double(kT);
    // Values above kT lose one kT and values below -kT gain one. -kT itself is kept, while kT
    // folds to 0. Larger multiples follow fmod in double, except that an exact multiple below -kT
    // stops on -kT rather than on 0.
    struct Case {
        float in;
        float out;
    } cases[] = {
        {7.0f, float(7.0 - T)},
        {-kT, -kT},
        {kT, 0.0f},
        {0.5f, 0.5f},
        {-0.5f, -0.5f},
        {-7.0f, float(-7.0 + T)},
        {float(3 * T), float(std::fmod(double(float(3 * T)), T))},
        {-2 * kT, -kT},  // an exact multiple below -T stops on -T
        {100.0f, float(std::fmod(100.0, T))},
    };
    for (const auto& c : cases) EXPECT_EQ(logic::fold_angle(c.in), c.out) << c.in;

    // NaN passes through unchanged.
    EXPECT_TRUE(std::isnan(logic::fold_angle(std::nanf(""))));
    // Huge and infinite angles terminate and land in range.
    for (float huge : {1e30f, -1e30f, 3.4e38f, std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()}) {
        // Huge and infinite inputs must still return, and must land inside the range.
        const float f = logic::fold_angle(huge);
        EXPECT_GE(f, -kT) << huge;
        EXPECT_LT(f, kT) << huge;
    }
}

TEST(Obj, SettersFoldAngles) {
    Obj o({3, 4}, 12);
    o.set_rotation(7.0f);
    // The setters fold as well: 7 comes back as 7 minus kT, computed in double.
    EXPECT_EQ(o.rotation(), float(7.0 - double(kT)));
    o.set_rotation(-kT);
    EXPECT_EQ(o.rotation(), -kT);
    o.set_direction(kT);
    EXPECT_EQ(o.direction(), 0.0f);
    EXPECT_EQ(o.position(), Vector2(3, 4));
    EXPECT_EQ(o.draw_order(), 12);
    // A default-constructed Obj has draw order -1.
    EXPECT_EQ(Obj().draw_order(), -1);
}

TEST(Obj, GameHooksRunInOrder) {
    Journal j;
    JournalObj o(j);
    o.attach(std::make_shared<JournalItem>(j, "a"));
    o.attach(std::make_shared<JournalItem>(j, "b"));

    // Joining a game runs on_added first, with game() already set, and then each attachment's
    // on_game_set in the order they were attached.
    o.set_game(fake_game());
    // update runs the object's on_update before each attachment's update, passing the same dt.
    o.update(0.032f);
    // Relinking calls only on_relinked; the attachments are not told.
    o.relink_game(fake_game());
    // Leaving a game runs on_removal while game() is still set, then each attachment's
    // on_game_cleared, and only then drops the attachments and the game.
    o.clear_game();
    EXPECT_EQ(o.game(), nullptr);
    EXPECT_TRUE(o.attached().empty());

    const std::vector<std::string> expected = {
        "obj added with game", "set a", "set b",
        "obj update", "update a 32", "update b 32",
        "obj relinked with game",
        "obj removal with game", "cleared a", "cleared b",
    };
    EXPECT_EQ(j.lines, expected);
}

TEST(Obj, SetPropertyDetachesOldBeforeAttachingNew) {
    Journal j;
    Obj o({0, 0}, 0);
    auto first = std::make_shared<JournalProperty>(j, "first");
    o.set_property("Renderer", first);  // not in a game: nothing is told
    EXPECT_TRUE(j.lines.empty());
    // The owner is set even while the object is outside a game.
    EXPECT_EQ(first->owner(), &o);

    o.set_game(fake_game());
    auto second = std::make_shared<JournalProperty>(j, "second");
    // Inside a game the old property is detached before the new one is attached, and both calls
    // receive the game.
    o.set_property("Renderer", second);
    EXPECT_EQ(j.lines, (std::vector<std::string>{"detach first game", "attach second game"}));
    EXPECT_EQ(o.property("Renderer"), second);
    EXPECT_TRUE(o.has_property("Renderer"));
    EXPECT_FALSE(o.has_property("Other"));
    // An unknown name gives nullptr, not an empty entry.
    EXPECT_EQ(o.property("Other"), nullptr);

    // Emptying a slot detaches and leaves an empty entry.
    o.set_property("Renderer", nullptr);
    EXPECT_EQ(j.lines.back(), "detach second game");
    EXPECT_EQ(o.property("Renderer"), nullptr);
}

TEST(Obj, CloneSharesPropertiesAndDropsAttachments) {
    Journal j;
    JournalObj o(j);
    o.set_direction(1.5f);
    o.set_rotation(-2.0f);
    auto prop = std::make_shared<JournalProperty>(j, "p");
    o.set_property("P", prop);
    o.attach(std::make_shared<JournalItem>(j, "a"));
    o.set_game(fake_game());

    // Cloning a JournalObj gives a plain Obj with the same position, angles and draw order and the
    // very same property object. The clone starts with no attachments, while the source keeps its
    // own.
    const std::shared_ptr<Obj> c = o.clone();
    const Obj& plain = *c;
    EXPECT_EQ(typeid(plain), typeid(Obj));  // a plain Obj, not the derived class
    EXPECT_EQ(c->position(), o.position());
    EXPECT_EQ(c->direction(), 1.5f);
    EXPECT_EQ(c->rotation(), -2.0f);
    EXPECT_EQ(c->draw_order(), 7);
    EXPECT_EQ(c->property("P"), prop);
    EXPECT_TRUE(c->attached().empty());
    EXPECT_EQ(o.attached().size(), 1u);
    // The clone has its own data block.
    c->set_position({9, 9});
    EXPECT_EQ(o.position(), Vector2(1, 2));
}

TEST(Obj, StreamForm) {
    Obj o({1.5f, -2.0f}, -40);
    o.set_direction(1.0f);
    o.set_rotation(-3.0f);
    const std::string bytes = logictest::save_plain(o);
    // Layout: a zero byte, then position x and y, direction and rotation as four floats, then the
    // draw order as its 32-bit two's-complement pattern, so -40 is written as 2^32 minus 40.
    EXPECT_EQ(bytes, u8(0) + f32(1.5f) + f32(-2.0f) + f32(1.0f) + f32(-3.0f) + u32(std::uint32_t(-40)));

    Journal j;
    Obj back({0, 0}, 0);
    back.set_property("P", std::make_shared<JournalProperty>(j, "p"));
    back.attach(std::make_shared<JournalItem>(j, "a"));
    back.set_game(fake_game());
    // Loading replaces everything: the properties and attachments set before are gone, and the
    // game link is cleared.
    logictest::load_plain(bytes, back);
    EXPECT_EQ(back.game(), nullptr);  // no game until the game adds or relinks it
    EXPECT_TRUE(back.properties().empty());
    EXPECT_TRUE(back.attached().empty());
    EXPECT_EQ(back.position(), Vector2(1.5f, -2.0f));
    EXPECT_EQ(back.direction(), 1.0f);
    EXPECT_EQ(back.rotation(), -3.0f);
    EXPECT_EQ(back.draw_order(), -40);
}

TEST(Obj, DamagedAnglesAreFoldedOnLoad) {
    // The stream holds an infinite direction and a rotation of 1e30; both must come back folded.
    const std::string bytes = u8(0) + f32(0) + f32(0) + f32(std::numeric_limits<float>::infinity()) +
                              f32(1e30f) + u32(0);
    Obj o;
    logictest::load_plain(bytes, o);
    EXPECT_TRUE(std::isfinite(o.direction()));
    EXPECT_LT(std::fabs(o.rotation()), kT);
}

TEST(Mission, ThreeStepsMakeExactlyHundred) {
    // Mission(n) sets step to 100.001 / n, a little more than an equal share of 100, so n steps
    // pass 100 and the clamp lands progress on exactly 100.
    Mission m(3);
    EXPECT_EQ(m.state(), 0u);
    EXPECT_FALSE(m.is_finished());
    EXPECT_EQ(m.step(), 100.001f / 3.0f);
    m.add_steps(1);
    m.add_steps(1);
    // Two steps give about 66.67, still below the cap.
    EXPECT_LT(m.progress(), 100.0f);
    m.add_steps(1);
    EXPECT_EQ(m.progress(), 100.0f);
    m.add_steps(5);
    // Extra steps, like added progress, never lift progress above 100.
    EXPECT_EQ(m.progress(), 100.0f);
    m.add_progress(10.0f);
    EXPECT_EQ(m.progress(), 100.0f);
    m.reset_progress();
    EXPECT_EQ(m.progress(), 0.0f);
    // After a reset, add_progress adds its amount directly.
    m.add_progress(10.0f);
    EXPECT_EQ(m.progress(), 10.0f);
}

TEST(Mission, EveryBallCountReachesTheCap) {
    // Covers every ball count from 1 to 500, because rounding in the running sum must never leave
    // progress just under 100.
    for (int n = 1; n <= 500; ++n) {
        Mission m(n);
        for (int i = 0; i < n; ++i) m.add_steps(1);
        ASSERT_EQ(m.progress(), 100.0f) << n;
    }
}

TEST(Mission, StatesAndFactoryForm) {
    // A default Mission is already finished, in state 2, with step 0.
    Mission f;
    EXPECT_EQ(f.state(), 2u);
    EXPECT_TRUE(f.is_finished());
    EXPECT_EQ(f.step(), 0.0f);
    Mission m(10);
    // set_state_1 and set_state_2 set the state directly.
    m.set_state_1();
    EXPECT_EQ(m.state(), 1u);
    m.set_state_2();
    EXPECT_EQ(m.state(), 2u);
}

TEST(Mission, NeedsAtLeastOneBall) {
    // Zero or negative ball counts throw instead of dividing by zero.
    EXPECT_THROW(Mission(0), std::invalid_argument);
    EXPECT_THROW(Mission(-4), std::invalid_argument);
}

TEST(Mission, StreamForm) {
    Mission m(4);
    m.add_steps(1);
    m.set_game(fake_game());
    const std::string bytes = logictest::save_plain(m);
    // Layout: a zero byte, the state as u32, then progress and step as floats; the game link is
    // not saved.
    EXPECT_EQ(bytes, u8(0) + u32(0) + f32(m.progress()) + f32(m.step()));
    Mission back;
    back.set_game(fake_game());
    logictest::load_plain(bytes, back);
    EXPECT_EQ(back.game(), nullptr);
    EXPECT_EQ(back.state(), 0u);
    EXPECT_EQ(back.progress(), m.progress());
    EXPECT_EQ(back.step(), m.step());

    // A damaged save cannot push progress past 100 or spread NaN.
    Mission bad;
    // Loading clamps a stored progress of 250 down to 100 and turns a NaN step into 0.
    logictest::load_plain(u8(0) + u32(0) + f32(250.0f) + f32(std::nanf("")), bad);
    EXPECT_EQ(bad.progress(), 100.0f);
    EXPECT_EQ(bad.step(), 0.0f);
}
