// The trophy room on the fixture's skin: one medal control (picture, count,
// tooltip text by kind, debug outline) and the screen of all 72 with the
// counts it gives them and its one-shot closing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/LevelPosition.h"
#include "core/LevelResult.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/render/TrophyRoomMedalControl.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/TrophyScreen.h"
#include "gui/support/MedalStage.h"
#include "gui/support/RenderFixture.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Statics.h"
#include "platform/Messages.h"

namespace {

namespace gui = orvek::trelm::gui;
namespace core = orvek::trelm::core;
using Award = orvek::trelm::logic::MedalAward;

// Adds helpers to the fixture's medal stage. It inherits the stage's constructors, so the tests
// build it with no arguments.
struct TrophyStage : guitest::MedalStage {
    using MedalStage::MedalStage;
    // Stores a best result under the given name at level position (0, 0). The prize-place counts
    // and the prize_place tooltips read these results.
    void add_result(const std::string& name, int score) {
        session().add_best_result(
            core::ResultEntry(name, std::make_shared<core::ScoreLevelResult>(score, core::LevelPosition(0, 0))));
    }
    // Pushes the controller's trophy screen and steps twice so the push takes effect and the
    // screen is on top before the caller inspects it.
    gui::TrophyScreen* open() {
        gui::TrophyScreen* s = controller().trophy_screen();
        ss().push_screen(s);
        step(2);
        return s;
    }
    // Builds a throwaway control for one medal and count, and returns its tooltip text. Any other
    // tooltip type yields a marker string, so a mismatch fails the comparison instead of
    // dereferencing null.
    std::string tip(const Award& medal, std::uint32_t count) {
        gui::TrophyRoomMedalControl c(menu_control(), session(), medal, count);
        auto t = std::dynamic_pointer_cast<orvek::ostrel::TextTooltip>(c.tooltip());
        return t ? t->text().spot().text() : "<no text tooltip>";
    }
};

// The canvas is 40 x 40, the control's own size, so the pixel coordinates the tests check are
// relative to the control.
std::unique_ptr<Vant::MemoryImage> drawn(gui::TrophyRoomMedalControl& c) {
    auto image = guitest::canvas(40, 40);
    Vant::Graphics g(image.get());
    c.draw(&g);
    return image;
}

// ---------------------------------------------------------------- control

TEST(TrophyMedalControl, NoPictureUnearnedThePictureOnceAndTheCountAboveOne) {
    TrophyStage st;
    gui::TrophyRoomMedalControl none(st.menu_control(), st.session(), Award(3, 1), 0);
    // The fixture puts chain, grade 1, at (636, 60), 40 x 40.
    EXPECT_EQ(none.position(), (orvek::ostrel::Point{636, 60}));
    EXPECT_EQ(none.size(), (orvek::ostrel::Size{40, 40}));
    // A count of 0 must leave the whole canvas zero; every third pixel is sampled in each
    // direction.
    auto blank = drawn(none);
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 40; x += 3) ASSERT_EQ(guitest::pixel(*blank, x, y), 0u) << x << "," << y;

    gui::TrophyRoomMedalControl once(st.menu_control(), st.session(), Award(3, 1), 1);
    auto one = drawn(once);
    // The centre pixel stands for the medal picture's colour. With a count of 1 no number is
    // drawn, so every sampled pixel must match it.
    const std::uint32_t medal = guitest::pixel(*one, 20, 20);
    EXPECT_NE(medal, 0u);
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 40; x += 3) ASSERT_EQ(guitest::pixel(*one, x, y), medal) << x << "," << y;

    gui::TrophyRoomMedalControl thrice(st.menu_control(), st.session(), Award(3, 1), 3);
    auto three = drawn(thrice);
    // "3": one glyph, its right end 2 px in from the right edge, its
    // baseline 1 px up from the bottom: columns 32..36, rows 31..38.
    for (auto [x, y] : {std::pair{32, 38}, {36, 38}, {32, 31}, {36, 31}})
        EXPECT_TRUE(guitest::same_colour(guitest::pixel(*three, x, y), 0x00FF00u)) << x << "," << y;
    // These pixels sit one step outside the glyph's box on each side and must still show the
    // medal, which bounds the "3" to columns 32..36 and rows 31..38.
    for (auto [x, y] : {std::pair{31, 38}, {37, 38}, {32, 39}, {32, 30}})
        EXPECT_EQ(guitest::pixel(*three, x, y), medal) << x << "," << y;
}

TEST(TrophyMedalControl, TheDebugSwitchOutlinesTheControl) {
    TrophyStage st;
    // The outline is white on all four edges and leaves the centre untouched.
    guitest::set_config({{"debug/@draw_control_rect", "true"}});
    gui::TrophyRoomMedalControl c(st.menu_control(), st.session(), Award(0, 0), 0);
    auto image = drawn(c);
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}, {20, 0}, {0, 20}, {39, 20}, {20, 39}})
        EXPECT_EQ(guitest::pixel(*image, x, y), 0xFFFFFFu) << x << "," << y;
    EXPECT_EQ(guitest::pixel(*image, 20, 20), 0u);
    // The same control is drawn again after the switch is turned off and shows no outline, so the
    // switch is read at each draw, not when the control is built. Resetting it also keeps later
    // tests unaffected.
    guitest::set_config({{"debug/@draw_control_rect", "false"}});
    auto plain = drawn(c);
    EXPECT_EQ(guitest::pixel(*plain, 0, 0), 0u);
}

TEST(TrophyMedalControl, TooltipPlaceholdersByKind) {
    TrophyStage st;
    core::CampaignPlayer& p = st.player();
    // Kinds 3 and 17 show their progress value, 7 and 4.
    p.update_medal_progress(3, 7);
    p.update_medal_progress(17, 4);
    // Kind 19 shows the grade record of the medal's own grade: 45 for grade 2 and 0 for grade 0.
    p.update_grade_record(2, 45);
    p.update_medal_progress(19, 99);  // not what kind 19 shows
    p.update_best_time(120.0f);
    st.session().add_play_time(59.9f);
    st.add_result("Bo", 300);
    st.add_result("Cy", 200);

    // A count of 0 gives "Need", any count above 0 gives "Got"; the kind's name is followed by the
    // grade number.
    struct Case {
        Award medal;
        std::uint32_t count;
        std::string text;
    } cases[] = {
        {{3, 1}, 0, "Need chain1 7"},
        {{3, 1}, 2, "Got chain1 7"},
        {{17, 0}, 1, "Got completing_sublevels0 4"},
        {{0, 2}, 0, "Need consume_red2 0"},
        {{19, 2}, 0, "Need quick_complete_sublevels2 45"},
        {{19, 0}, 0, "Need quick_complete_sublevels0 0"},
        // 120 s best is 2 minutes; 59.9 s played is 0.
        {{16, 1}, 0, "Need play_time1 2 0"},
        {{20, 0}, 1, "Got game_complete0"},
        {{22, 2}, 0, "Need game_complete_without_lost_life2"},
        {{23, 0}, 0, "Need prize_place0 [Bo]"},
        {{23, 1}, 1, "Got prize_place1 [Cy]"},
        // Only two results: nobody holds the third place.
        {{23, 2}, 0, "Need prize_place2 []"},
    };
    // On failure, the kind and grade are printed to identify the case.
    for (const Case& c : cases)
        EXPECT_EQ(st.tip(c.medal, c.count), c.text) << c.medal.medal << "/" << c.medal.grade;

    // Minutes are cut, never rounded.
    p.update_best_time(179.9f);
    st.session().add_play_time(60.2f);
    EXPECT_EQ(st.tip({16, 0}, 1), "Got play_time0 2 2");
}

// ---------------------------------------------------------------- screen

std::vector<std::uint32_t> counts(const gui::TrophyScreen& s) {
    // Collects every control's count in the screen's order.
    std::vector<std::uint32_t> v;
    for (const auto& c : s.medals()) v.push_back(c->count());
    return v;
}

TEST(TrophyScreen, SeventyTwoControlsInOrderWithThePlayersCounts) {
    TrophyStage st;
    gui::TrophyScreen* s = st.open();
    ASSERT_TRUE(st.top_is<gui::TrophyScreen>());
    ASSERT_EQ(s->medals().size(), 72u);
    // Index i holds kind i / 3 and grade i % 3, so 24 kinds with 3 grades give 72 controls. Each
    // control is a child of the screen's control.
    for (std::size_t i = 0; i < 72; ++i) {
        EXPECT_EQ(s->medals()[i]->medal(), Award(int(i / 3), int(i % 3))) << i;
        EXPECT_EQ(s->medals()[i]->parent(), &s->control());
    }
    EXPECT_EQ(counts(*s), std::vector<std::uint32_t>(72, 0u));

    // Escape (27) closes the screen, and the two steps let the pop finish before the screen is
    // reopened. Medals added while it is closed show in the reopened screen's counts.
    st.key(27);
    st.step(2);
    st.player().add_medal(Award(3, 1));
    st.player().add_medal(Award(3, 1));
    st.player().add_medal(Award(22, 0));
    s = st.open();
    std::vector<std::uint32_t> expected(72, 0u);
    // Award(3, 1) sits at index 3 * 3 + 1 = 10 and was added twice. Award(22, 0) sits at index 66.
    expected[10] = 2;
    expected[66] = 1;
    EXPECT_EQ(counts(*s), expected);
}

// The places are those of the table Results shows, the fixture's shipped
// Mira 5000 and Tomo 2500 among them, put in by the room when the table
// lacks them.
TEST(TrophyScreen, PrizePlacesNeedTheExactName) {
    struct Case {
        std::vector<std::string> holders;
        std::vector<std::uint32_t> places;
        int above = 10000;  // the holders' scores fall from here
    } cases[] = {
        {{}, {0, 0, 0}},
        {{"Ann"}, {1, 0, 0}},
        {{"Bo", "Ann"}, {0, 1, 0}},
        {{"ann", "Ann", "ANN"}, {0, 1, 0}},
        {{"Ann", "Bo", "Ann", "Ann"}, {1, 0, 1}},
        {{"Ann "}, {0, 0, 0}},
        {{"Ann"}, {0, 0, 1}, 1000},  // below both shipped results
    };
    for (const Case& c : cases) {
        TrophyStage st;
        int score = c.above;
        // Holders get falling scores, 9990, 9980 and so on. For example, Bo (9990) takes first
        // place and Ann (9980) second, giving {0, 1, 0}. With above = 1000, Ann's 990 falls behind
        // both shipped results into third place.
        for (const auto& h : c.holders) st.add_result(h, score -= 10);
        const std::vector<std::uint32_t> all = counts(*st.open());
        // Indices 69..71 are kind 23's three grades, the first, second and third places.
        EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + 69, all.end()), c.places) << c.holders.size();
    }
}

TEST(TrophyScreen, ShowAllMedalsValues) {
    TrophyStage st;
    // The switch is on while the screen opens and is turned off once the counts have been copied
    // out.
    guitest::set_config({{"debug/@show_all_medals", "true"}});
    const std::vector<std::uint32_t> all = counts(*st.open());
    guitest::set_config({{"debug/@show_all_medals", "false"}});
    ASSERT_EQ(all.size(), 72u);
    for (int kind = 0; kind < 24; ++kind) {
        for (int grade = 0; grade < 3; ++grade) {
            std::uint32_t expected = 2;
            // Under the switch, most kinds show 2 for every grade, kinds 20..22 show 2 only for
            // grade 0, and kind 23 shows 1 for each grade.
            if (kind >= 20 && kind <= 22) expected = grade == 0 ? 2 : 0;
            if (kind == 23) expected = 1;
            EXPECT_EQ(all[std::size_t(kind * 3 + grade)], expected) << kind << "/" << grade;
        }
    }
}

// A medal's tooltip goes above its group's title, never over it.
TEST(TrophyScreen, AMedalsTooltipLeavesItsGroupsTitleInSight) {
    TrophyStage st;
    gui::TrophyScreen* s = st.open();
    // Index 16 is kind 5, grade 1.
    const gui::TrophyRoomMedalControl& medal = *s->medals()[5 * 3 + 1];
    const orvek::ostrel::Point at = medal.screen_position();
    // The centre of the 40 x 40 medal, in screen coordinates, packed into a message parameter.
    const auto on_medal = static_cast<std::int32_t>(plat::MakePointParam(at.x + 20, at.y + 20));
    // A move followed by a hover over the same point is what brings up the tooltip.
    st.ss().post_message(plat::msg::kMouseMove, 0, on_medal);
    st.ss().post_message(plat::msg::kMouseHover, 0, on_medal);
    const auto tip = st.ss().shown_tooltip();
    ASSERT_NE(tip, nullptr);
    // The fixture's titles take 16 pixels over the medals.
    EXPECT_EQ(tip->position().y + tip->size().height,
              at.y - 16 - orvek::ostrel::ScreenSystem::tooltip_gap);
}

TEST(TrophyScreen, OkAndEscapeCloseOnceEvenTwiceInOneStep) {
    TrophyStage st;
    // Each round gives two closing inputs before a single step. A stack of size 1 afterwards shows
    // that only the trophy screen was popped, and the main menu under it stays.
    for (int round = 0; round < 3; ++round) {
        gui::TrophyScreen* s = st.open();
        ASSERT_TRUE(st.top_is<gui::TrophyScreen>());
        if (round == 0) {
            st.key(27);
            st.key(27);
        } else if (round == 1) {
            st.click(s->ok_button());
            st.click(s->ok_button());
        } else {
            st.key(27);
            st.click(s->ok_button());
        }
        st.step(2);
        EXPECT_TRUE(st.top_is<gui::MainMenuScreen>()) << round;
        EXPECT_EQ(st.ss().stack().size(), 1u) << round;
    }
}

}  // namespace
