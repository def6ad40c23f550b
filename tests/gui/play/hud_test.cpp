// The heads-up display on the look fixture (defaults, the progress bar,
// the word drawn letter by letter, centred and left-aligned numbers, the
// menu button), the any-key control, and the debug overlay drawn into a
// recording image.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/play/DebugOverlay.h"
#include "gui/play/Interface.h"
#include "gui/session/Dialogs.h"
#include "gui/support/MedalStage.h"
#include "logic/game/Game.h"
#include "ostrel/Events.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Spots.h"
#include "ostrel/support/FixtureStage.h"
#include "testkit/BusyLevel.h"
#include "testkit/RecordingImage.h"

namespace {

namespace gui = orvek::trelm::gui;
namespace ostrel = orvek::ostrel;
using graphicstest::Call;
using graphicstest::RecordingImage;

const Vant::Color kActive(255, 224, 80);
const Vant::Color kInactive(90, 96, 110);

bool same(const Vant::Color& a, const Vant::Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool is_blit(const Call& c) { return c.op == "Blit" || c.op == "BlitF"; }

struct Hud : ::testing::Test {
    adaptertest::FixtureStage stage;
    ostrel::Control root;
    gui::Interface hud{root};

    std::vector<Call> draw() {
        RecordingImage image(800, 600);
        Vant::Graphics g(&image);
        hud.draw(&g);
        return image.calls;
    }
    // The blits of the word, as 'A' (active colour) and 'I' (inactive).
    std::string word_colours() {
        std::string out;
        for (const Call& c : draw()) {
            if (!is_blit(c)) continue;
            if (same(c.color, kActive)) out += 'A';
            if (same(c.color, kInactive)) out += 'I';
        }
        return out;
    }
};

TEST_F(Hud, Defaults) {
    EXPECT_EQ(hud.score_spot().text(), "0");
    EXPECT_EQ(hud.stage_spot().text(), "");
    EXPECT_EQ(hud.lives_spot().text(), "");
    EXPECT_EQ(hud.coins_spot().text(), "");
    EXPECT_EQ(hud.progress_spot().size().width, 0);
    EXPECT_EQ(hud.progress_spot().position().x, 250);
    EXPECT_EQ(hud.life_icon().size().width, 20);
    EXPECT_EQ(hud.coin_icon().size().height, 18);
    EXPECT_EQ(word_colours(), "");
    // Only the score's rendering, the two icons and the menu button's look
    // draw (the zero-wide bar and the empty texts do not).
    int blits = 0;
    for (const Call& c : draw()) blits += is_blit(c);
    EXPECT_EQ(blits, 3);
}

TEST_F(Hud, ProgressWidths) {
    const struct {
        unsigned percent;
        int width;
    } cases[] = {{0, 0}, {50, 150}, {100, 300}, {150, 300}, {0xFFFFFFFFu, 300}};
    for (const auto& c : cases) {
        hud.set_progress(c.percent);
        EXPECT_EQ(hud.progress_spot().size().width, c.width) << c.percent;
        EXPECT_EQ(hud.progress_spot().size().height, 6) << c.percent;
    }
}

TEST_F(Hud, WordLetterByLetter) {
    hud.set_word("ZELKO");
    hud.activate_letter(0);
    hud.activate_letter(3);
    hud.activate_letter(3);
    hud.activate_letter(5);      // past the word: ignored
    hud.activate_letter(99999);  // likewise
    EXPECT_EQ(hud.letter_states(), (std::vector<bool>{true, false, false, true, false}));
    EXPECT_EQ(word_colours(), "AIIAI");

    // One letter after another from the skin's x, with no spacing added.
    std::vector<double> xs;
    for (const Call& c : draw())
        if (is_blit(c) && (same(c.color, kActive) || same(c.color, kInactive))) xs.push_back(c.x1);
    ASSERT_EQ(xs.size(), 5u);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_EQ(xs[4] - xs[3], xs[1] - xs[0]);

    hud.set_word("BONUS");
    EXPECT_EQ(word_colours(), "IIIII");
    hud.activate_letter(4);
    hud.clear_letters();
    EXPECT_EQ(word_colours(), "IIIII");
}

TEST_F(Hud, NumbersAndStage) {
    hud.set_lives(10);
    hud.set_coins(7);
    hud.set_score(123456);
    hud.set_stage(orvek::trelm::core::LevelPosition(2, 5));
    EXPECT_EQ(hud.lives_spot().text(), "10");
    EXPECT_EQ(hud.score_spot().text(), "123456");
    EXPECT_EQ(hud.stage_spot().text(), "Stage 2-5");
    EXPECT_EQ(hud.lives_spot().size().width, hud.lives_spot().text_size().width);

    // Lives centred on the skin x 600, coins from the skin x 690.
    const int lives_width = hud.lives_spot().size().width;
    bool lives_seen = false, coins_seen = false;
    for (const Call& c : draw()) {
        if (!is_blit(c)) continue;
        if (c.y1 == 14 && c.x1 == 600 - lives_width / 2) lives_seen = true;
        if (c.y1 == 14 && c.x1 == 690) coins_seen = true;
    }
    EXPECT_TRUE(lives_seen);
    EXPECT_TRUE(coins_seen);
}

// The stage's text keeps to its place, centred on its x (80): up to the
// bar's left edge, and up to the bonus word where the word stands on its
// line, 8 pixels clear of either; a text longer than that (a translation's,
// or a stage of many digits) is drawn narrower, whole, never over the word
// or off the bar.
TEST_F(Hud, TheStageKeepsToItsPlaceBesideTheWord) {
    const orvek::trelm::core::LevelPosition short_stage(2, 5), long_stage(4000000000u, 4000000000u);
    struct Case {
        const char* what;
        const char* word_at;  // the word's first letter (its baseline), "" for no word
        orvek::trelm::core::LevelPosition stage;
        int left, right;  // where the text is drawn
    } cases[] = {
        // "Stage 2-5": 9 letters of 6 pixels.
        {"short, the word on its line to the right", "150,20", short_stage, 53, 107},
        {"long, the word on its line to the right", "150,20", long_stage, 18, 142},
        {"long, the word on a line below", "150,40", long_stage, 8, 152},
        {"long, no word", "", long_stage, 8, 152},
        // "ZELKO" ends at 46: 26 pixels either side of 80.
        {"short, the word on its line to the left", "16,20", short_stage, 54, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guitest::SkinValue word_at("menu/game/interface/word/@position", *c.word_at ? c.word_at : "150,20");
        hud.set_word(*c.word_at ? "ZELKO" : "");
        hud.set_stage(c.stage);
        EXPECT_EQ(hud.stage_spot().text(), "Stage " + c.stage.to_string());
        int left = -1, right = -1;
        for (const Call& call : draw()) {
            if (call.op == "Blit" && call.y1 == 14 && call.x1 < 400) {  // not the icons
                left = int(call.x1) + 10;
                right = int(call.x1) + hud.stage_spot().text_size().width - 10;
            }
            if (call.op == "StretchBlit" && call.rect.y == 14) {
                left = call.rect.x;
                right = call.rect.x + call.rect.width;
                EXPECT_EQ(call.src.width, hud.stage_spot().text_size().width - 20);  // the whole text
            }
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
}

TEST_F(Hud, MenuButton) {
    root.set_size({800, 600});
    hud.set_size({800, 52});
    ostrel::ImageTextPushButton& b = hud.menu_button();
    ostrel::Input input;
    const ostrel::Point p = b.screen_position();
    input.x = p.x + 5;
    input.y = p.y + 5;
    auto click = [&] {
        ostrel::PositionEvent move(input, {0, 0});
        b.handle(move);
        ostrel::SelectPressEvent press(input);
        b.handle(press);
        ostrel::SelectReleaseEvent release(input);
        b.handle(release);
    };
    click();  // no callback: nothing happens
    int calls = 0;
    hud.set_on_menu([&] { ++calls; });
    click();
    EXPECT_EQ(calls, 1);
    // The HUD itself takes nothing.
    ostrel::SelectPressEvent press(input);
    EXPECT_FALSE(hud.accepts(press));
    EXPECT_FALSE(hud.handle(press));
}

// Any key pressed or a click fires; every key press is taken so that nothing
// below acts on it, a modifier alone or a held key's repeat without firing.
TEST(AnyKey, AnyKeyOrClickFires) {
    ostrel::Control root;
    gui::DummyAnyKeyScreenControl control(root);
    EXPECT_EQ(control.parent(), &root);
    ostrel::Input input, alt_held;
    alt_held.keys[0x12] = true;
    const auto press = [&](std::uint32_t key, bool was_down = false) {
        return std::make_unique<ostrel::KeyPressEvent>(input, key, was_down);
    };
    const struct {
        const char* name;
        std::unique_ptr<orvek::ostrel::events::Event> event;
        bool accepted, handled;
        int calls;
    } cases[] = {
        {"space", press(32), true, true, 1},
        {"enter", press(13), true, true, 1},
        {"escape", press(27), true, true, 1},
        {"letter", press('P'), true, true, 1},
        {"digit", press('7'), true, true, 1},
        {"F3", press(0x72), true, true, 1},
        {"arrow", press(0x25), true, true, 1},
        {"click", std::make_unique<ostrel::SelectPressEvent>(input), true, true, 1},
        {"shift", press(0x10), true, true, 0},
        {"ctrl", press(0x11), true, true, 0},
        {"alt", press(0x12), true, true, 0},
        {"caps lock", press(0x14), true, true, 0},
        {"held enter repeating", press(13, true), true, true, 0},
        {"space release", std::make_unique<ostrel::KeyReleaseEvent>(input, 32), true, false, 0},
        {"enter with alt held", std::make_unique<ostrel::KeyPressEvent>(alt_held, 13, false), true, true, 0},
        {"tab with alt held", std::make_unique<ostrel::KeyPressEvent>(alt_held, 9, false), true, true, 0},
        {"character", std::make_unique<ostrel::CharEvent>(input, 'p', false), false, false, 0},
        {"context click", std::make_unique<ostrel::ContextPressEvent>(input), true, true, 1},
        {"middle click", std::make_unique<ostrel::MiddlePressEvent>(input), true, true, 1},
        {"context release", std::make_unique<ostrel::ContextReleaseEvent>(input), false, false, 0},
    };
    int calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without an action nothing breaks.
        control.set_action(nullptr);
        EXPECT_EQ(bool(control.handle(*c.event)), c.handled);
        control.set_action([&] { ++calls; });
        calls = 0;
        EXPECT_EQ(bool(control.accepts(*c.event)), c.accepted);
        EXPECT_EQ(bool(control.handle(*c.event)), c.handled);
        EXPECT_EQ(calls, c.calls);
    }
}

// ---------------------------------------------------------------- debug overlay

struct Overlay : ::testing::Test {
    adaptertest::FixtureStage stage;
    orvek::trelm::logic::Game game;
    logictest::BusyLevel level;

    void SetUp() override { game.start(level); }

    // Drawn shifted by (kShift, kShift) into a larger image, so that the
    // busy level's ways, which start outside the field, are not clipped.
    static constexpr int kShift = 100;
    std::vector<Call> draw(const gui::DebugOverlay::Switches& s, const orvek::trelm::core::MedalsStats* player) {
        RecordingImage image(1200, 1000);
        Vant::Graphics g(&image);
        g.Translate(kShift, kShift);
        gui::DebugOverlay(s).draw(g, game, 12.5f, player);
        return image.calls;
    }
};

TEST_F(Overlay, SwitchesOffDrawNothing) {
    orvek::trelm::core::MedalsStats player;
    EXPECT_TRUE(draw({false, false, false}, &player).empty());
    EXPECT_FALSE(draw({true, false, false}, &player).empty());
    EXPECT_FALSE(draw({false, true, false}, &player).empty());
    EXPECT_FALSE(draw({false, false, true}, &player).empty());
}

TEST_F(Overlay, WaysAndMarks) {
    // The busy level's ways carry start and finish marks and no explosion
    // mark (index -1): no blue square.
    ASSERT_FALSE(game.ways().empty());
    const std::vector<Call> calls = draw({true, false, false}, nullptr);
    std::size_t lines = 0;
    for (const auto& way : game.ways()) lines += way->points().size() - 1;
    std::vector<Call> squares, drawn_lines;
    for (const Call& c : calls) (c.op == "FillRect" ? squares : drawn_lines).push_back(c);
    EXPECT_EQ(drawn_lines.size(), lines);
    for (const Call& c : drawn_lines) EXPECT_TRUE(same(c.color, Vant::Color(255, 128, 64)));
    int red = 0, green = 0, blue = 0;
    for (const Call& c : squares) {
        EXPECT_EQ(c.rect.width, 4);
        EXPECT_EQ(c.rect.height, 4);
        red += same(c.color, Vant::Color(255, 0, 0));
        green += same(c.color, Vant::Color(0, 255, 0));
        blue += same(c.color, Vant::Color(0, 0, 255));
    }
    EXPECT_EQ(red, int(game.ways().size()));
    EXPECT_EQ(green, int(game.ways().size()));
    EXPECT_EQ(blue, 0);
    // The first way's start mark: its corner is the point minus (2, 2), and
    // the lines run from the last point back to the first.
    const auto& first = *game.ways().front();
    const auto& start = first.geometry().marks[0];
    EXPECT_EQ(squares.front().rect.x, int(start.point.x) - 2 + kShift);
    EXPECT_EQ(squares.front().rect.y, int(start.point.y) - 2 + kShift);
    EXPECT_EQ(drawn_lines.front().x1, int(first.points().back().x) + kShift);
}

TEST_F(Overlay, LineOrder) {
    orvek::trelm::core::MedalsStats player;
    player.increment_counter_a();
    player.increment_counter_c();
    player.increment_counter_c();
    player.add_quick_complete(1);
    game.medals_stats().sniper_red = 4;
    game.medals_stats().knocked.resize(1);
    game.medals_stats().knocked[0].white = 2;

    auto texts = [](const std::vector<gui::DebugOverlay::Line>& lines) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].y, 100 + 20 * int(i));
            out.push_back(lines[i].text().substr(0, lines[i].text().find(':') + 1));
        }
        return out;
    };
    const auto stats = gui::DebugOverlay::stats_lines(game);
    const std::vector<std::string> head{"Lifes:", "Points:", "Progress:", "Coins:", "BonusProgress:",
                                        "CoinProgress:"};
    const auto got = texts(stats);
    ASSERT_GE(got.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6), head);
    EXPECT_EQ(stats[0].text(), "Lifes: " + std::to_string(game.lives()));
    EXPECT_EQ(stats[0].x, 30);

    const Vant::Color yellow(255, 255, 0);
    const auto medals = gui::DebugOverlay::medal_lines(game, 12.5f, &player, yellow);
    const std::vector<std::string> want{
        "play_time: 12.50", "zelkors_destroying_global: 1", "completing_sublevels: 2", "catching_bonuses: 0",
        "quick_complete_sublevels0: 0", "quick_complete_sublevels1: 1", "quick_complete_sublevels2: 0",
        "need_medal_without_continue: 1", "need_medal_without_loose_life: 1", "sniper_shot_grey: 0",
        "sniper_shot_red: 4", "sniper_shot_white: 0", "indirect: 0", "jewels: 0",
        "zelkors_destroying_sublevel: 0", "zelkors_back_home: 0", "knock_zelkor_red: 0", "knock_zelkor_grey: 0",
        "knock_zelkor_white: 2"};
    std::vector<std::string> medal_texts;
    for (const auto& l : medals) {
        medal_texts.push_back(l.text());
        EXPECT_EQ(l.x, 400);
        EXPECT_TRUE(same(l.pieces.at(0).color, yellow));
    }
    EXPECT_EQ(medal_texts, want);
    texts(medals);  // the y steps
}

}  // namespace
