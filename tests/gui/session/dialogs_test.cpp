// The eight dialogs on the look fixture: every button, Escape, Enter and a
// second decision in the same step, as one table of what reaches the
// callback and whether the dialog pops itself; the pause screen's any-key
// control; the damaged-files notice's deaf first half second; the texts of
// the continue and remove-player dialogs; and a break menu over the main
// menu as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/LevelPosition.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/image/MemoryImage.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/support/GameStage.h"
#include "gui/support/RenderFixture.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Spots.h"
#include "platform/Messages.h"

namespace {

using guitest::GameStage;
namespace gui = orvek::trelm::gui;

using guitest::MenuStage;

using Log = std::vector<std::string>;
using Made = std::function<gui::GameDialog*(gui::SessionControllerBase&, Log&)>;

template <class T>
Made plain(std::function<T*(gui::SessionControllerBase&)> make) {
    return [make](gui::SessionControllerBase& c, Log& log) {
        T* d = make(c);
        d->set_callback([&log] { log.push_back("called"); });
        return d;
    };
}

template <class T>
Made result(std::function<T*(gui::SessionControllerBase&)> make) {
    return [make](gui::SessionControllerBase& c, Log& log) {
        T* d = make(c);
        d->set_callback([&log](int n) { log.push_back(std::to_string(n)); });
        return d;
    };
}

TEST(Dialogs, DecisionTable) {
    const Made close = plain<gui::ConfirmCloseGameScreen>([](auto& c) { return c.confirm_close_game_screen(); });
    const Made player =
        plain<gui::ConfirmRemovePlayerScreen>([](auto& c) { return c.confirm_remove_player_screen("Ann"); });
    const Made results =
        plain<gui::ConfirmRemoveResultsScreen>([](auto& c) { return c.confirm_remove_results_screen(); });
    const Made saved = result<gui::ContinueSavedGameScreen>([](auto& c) { return c.continue_saved_game_screen(); });
    const Made brk = result<gui::GameBreakScreen>([](auto& c) { return c.game_break_screen(); });
    const Made pause = plain<gui::GamePauseScreen>([](auto& c) { return c.game_pause_screen(); });
    const Made life = plain<gui::LoseLifeScreen>([](auto& c) { return c.lose_life_screen(); });
    const Made failed = result<gui::MissionFailedScreen>([](auto& c) { return c.mission_failed_screen(); });

    struct Case {
        const char* name;
        const Made* make;
        const char* input;  // a button suffix, "esc", "enter", "space", "click"
        Log calls;
        bool pops;
    };
    const std::vector<Case> cases{
        {"close", &close, "/ok", {"called"}, true},
        {"close", &close, "/cancel", {}, true},
        {"close", &close, "esc", {}, true},
        {"close", &close, "enter", {"called"}, true},
        {"player", &player, "/ok", {"called"}, true},
        {"player", &player, "/cancel", {}, true},
        {"player", &player, "esc", {}, true},
        {"player", &player, "enter", {"called"}, true},
        {"results", &results, "/ok", {"called"}, true},
        {"results", &results, "/cancel", {}, true},
        {"results", &results, "esc", {}, true},
        {"results", &results, "enter", {"called"}, true},
        {"saved", &saved, "/load-saved-game", {"1"}, false},
        {"saved", &saved, "/start-new-game", {"2"}, false},
        {"saved", &saved, "/cancel", {"0"}, false},
        {"saved", &saved, "esc", {"0"}, false},
        {"saved", &saved, "enter", {}, false},
        {"break", &brk, "/continue", {"1"}, false},
        {"break", &brk, "/options", {"2"}, false},
        {"break", &brk, "/exit", {"0"}, false},
        {"break", &brk, "esc", {"1"}, false},
        {"break", &brk, "enter", {}, false},
        {"pause", &pause, "click", {"called"}, true},
        {"pause", &pause, "space", {"called"}, true},
        {"pause", &pause, "enter", {"called"}, true},
        {"pause", &pause, "esc", {"called"}, true},
        {"life", &life, "/continue", {"called"}, false},
        {"life", &life, "esc", {"called"}, false},
        {"life", &life, "enter", {"called"}, false},
        {"failed", &failed, "/restart", {"0"}, false},
        {"failed", &failed, "/quit", {"1"}, false},
        {"failed", &failed, "esc", {}, false},
        {"failed", &failed, "enter", {}, false},
    };
    MenuStage st;
    ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
    for (const Case& c : cases) {
        for (int times : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " " + c.input + " x" + std::to_string(times));
            Log log;
            gui::GameDialog* d = (*c.make)(st.controller(), log);
            st.ss().push_modal_screen(d);
            st.step();
            ASSERT_EQ(st.ss().top_screen(), d);
            const std::string input = c.input;
            for (int t = 0; t < times; ++t) {
                if (input == "esc") st.key(27);
                else if (input == "enter") st.key(13);
                else if (input == "space") st.key(32);
                else if (input == "click") {
                    const auto at = static_cast<std::int32_t>(plat::MakePointParam(400, 300));
                    st.ss().post_message(513, 1, at);
                    st.ss().post_message(514, 0, at);
                } else {
                    ASSERT_NE(d->button(input), nullptr);
                    st.click(*d->button(input));
                }
            }
            st.step(2);
            EXPECT_EQ(log, c.calls);
            EXPECT_EQ(st.ss().contains(d), !c.pops);
            // Leave the main menu alone on the stack for the next case.
            if (st.ss().contains(d)) {
                st.ss().pop_screen();
                st.step();
            }
            ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
        }
    }
}

TEST(Dialogs, ConfirmWithoutCallbackStillCloses) {
    MenuStage st;
    gui::ConfirmRemoveResultsScreen* d = st.controller().confirm_remove_results_screen();
    st.ss().push_modal_screen(d);
    st.step();
    st.click(*d->button("/ok"));
    st.step();
    EXPECT_FALSE(st.ss().contains(d));
}

// A key reaches the pause under another dialog without resuming; nor does
// one pressed in the step a dialog comes over it, which stays (its pop
// would have taken that dialog).
TEST(Dialogs, PauseResumesOnlyOnTop) {
    for (const std::uint32_t key : {32u, std::uint32_t('A')}) {
        SCOPED_TRACE(key);
        MenuStage st;
        Log log;
        gui::GamePauseScreen* pause = st.controller().game_pause_screen();
        pause->set_callback([&] { log.push_back("resumed"); });
        st.ss().push_modal_screen(pause);
        gui::LoseLifeScreen* above = st.controller().lose_life_screen();
        st.ss().push_modal_screen(above);
        st.step();
        st.key(key);
        st.step(2);
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(pause->resume_requested());
        st.ss().pop_screen();
        st.step();
        st.key(key);
        gui::ConfirmCloseGameScreen* close = st.controller().confirm_close_game_screen();
        st.ss().push_modal_screen(close);
        st.step(2);
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(st.ss().top_screen(), close);
        EXPECT_TRUE(st.ss().contains(pause));
        st.ss().pop_screen();
        st.step();
        st.key(key);
        st.step(2);
        EXPECT_EQ(log, Log{"resumed"});
        EXPECT_FALSE(st.ss().contains(pause));
    }
}

// The notice of damaged files is the one word of lost data: a key or click
// whose press came before it showed, or in its first half second on the
// screen, does not close it; a later one does. Its half second starts with
// the first frame that showed it, which a busy machine draws steps late.
TEST(Dialogs, TheDamagedFilesNoticeTakesNoPressFromBeforeItOrItsFirstHalfSecond) {
    struct Case {
        // Words run in turn: "show" pushes the notice and runs the step that
        // shows it, "+N" runs N steps more (33 ms each), each step's picture
        // reaching the window before the next, unless "busy" held the frames
        // back until "drawn"; "enter" and "esc" press a key, "held-enter" is
        // a repeat of Enter held down; "ok" clicks OK, "ok-down" and "ok-up"
        // press and let go the button there.
        const char* script;
        bool closes;
    };
    const Case cases[] = {
        {"show enter", false},
        {"show +14 esc", false},  // 495 ms
        {"show +14 ok", false},
        {"show +12 ok-down +3 ok-up", false},
        {"enter show +16 held-enter", false},
        {"ok-down show +16 ok-up", false},
        {"show +15 enter", true},  // 528 ms
        {"show +15 esc", true},
        {"show +15 ok", true},
        {"show +14 enter +1 enter", true},
        {"show +12 ok-down +3 ok-up +1 ok", true},
        // Steps ran 660 ms with nothing drawn; then 297 ms on the screen.
        {"busy show +20 drawn +9 enter", false},
        {"busy show +20 drawn +9 ok", false},
        {"busy show +20 drawn +15 enter", true},
        {"busy show +20 drawn +15 ok", true},
    };
    MenuStage st;
    ASSERT_EQ(st.ss().update_interval(), 33u);
    const std::string lines = "saves/results.bin: a copy is kept";
    // Where OK stands once the notice shows, for a press before it does.
    orvek::ostrel::Point ok;
    {
        gui::DamagedFilesScreen* probe = st.controller().damaged_files_screen(lines);
        st.ss().push_modal_screen(probe);
        st.step();
        ok = probe->button("/ok")->screen_position();
        ok = {ok.x + 2, ok.y + 2};
        st.ss().pop_screen();
        st.step();
    }
    const auto at = static_cast<std::int32_t>(plat::MakePointParam(ok.x, ok.y));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
        st.frames = true;
        gui::DamagedFilesScreen* d = st.controller().damaged_files_screen(lines);
        std::istringstream words(c.script);
        for (std::string w; words >> w;) {
            if (w == "show") {
                st.ss().push_modal_screen(d);
                st.step();
                ASSERT_EQ(st.ss().top_screen(), d);
            } else if (w[0] == '+') {
                st.step(std::stoi(w.substr(1)));
            } else if (w == "busy" || w == "drawn") {
                st.frames = w == "drawn";
            } else if (w == "enter" || w == "esc") {
                st.key(w == "enter" ? 13 : 27);
            } else if (w == "held-enter") {
                st.ss().post_message(256, 13, static_cast<std::int32_t>(plat::msg::kKeyWasDown));
            } else if (w == "ok") {
                st.click(*d->button("/ok"));
            } else if (w == "ok-down" || w == "ok-up") {
                st.ss().post_message(512, 0, at);
                st.ss().post_message(w == "ok-down" ? 513 : 514, w == "ok-down" ? 1 : 0, at);
            } else {
                FAIL() << w;
            }
        }
        st.ss().post_message(257, 13, static_cast<std::int32_t>(plat::msg::kKeyWasDown));
        st.step(2);
        EXPECT_EQ(!st.ss().contains(d), c.closes);
        if (st.ss().contains(d)) {
            st.ss().pop_screen();
            st.step();
        }
    }
}

// On a busy machine the steps run ahead of the frames: here the App's
// clock owes three steps a pass (100 ms) and the loop, behind, draws only
// every sixth pass, before that pass's steps, whose time came before the
// draw. The notice is up 15 steps before a frame shows it: Enter 0.3 s
// after that frame does not close it, Enter 0.7 s after it does.
TEST(Dialogs, OnABusyMachineTheNoticesHalfSecondStartsAtItsFirstFrame) {
    MenuStage st;
    const auto pass = [&](bool draws) {
        st.p.clock.Advance(100);
        if (draws) {
            st.app->mForceDraw = true;
            ASSERT_TRUE(st.app->DrawDirtyStuff());
        }
        st.app->step_clock();
    };
    const auto enter = [&] {
        st.p.queue(plat::msg::kKeyDown, 13);
        st.p.queue(plat::msg::kKeyUp, 13, plat::msg::kKeyWasDown);
        st.p.host.PumpMessages(st.app.get());
    };
    pass(false);
    gui::DamagedFilesScreen* d = st.controller().damaged_files_screen("saves/results.bin: a copy is kept");
    st.ss().push_modal_screen(d);
    for (int i = 0; i < 5; ++i) pass(false);
    ASSERT_EQ(st.ss().top_screen(), d);
    pass(true);
    pass(false);
    pass(false);
    enter();
    pass(false);
    EXPECT_EQ(st.ss().top_screen(), d) << "closed 0.3 s after its first frame";
    for (int i = 0; i < 3; ++i) pass(false);
    enter();
    pass(false);
    EXPECT_FALSE(st.ss().contains(d));
}

TEST(Dialogs, ScoreStageAndNameTexts) {
    MenuStage st;
    // Spots lie in the dialog's coordinates: each must sit inside the dialog
    // (400 wide on the fixture, on an 800 screen) with its middle on the
    // dialog's middle, at the skin's y.
    const auto centred_in = [](const gui::GameDialog& dialog, const orvek::ostrel::StringSpot& spot, int y) {
        const auto p = spot.position();
        const auto s = spot.size();
        const int width = dialog.size().width;
        EXPECT_GT(s.width, 0);
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x + s.width, width);
        EXPECT_LE(std::abs(2 * p.x + s.width - width), 1);
        EXPECT_EQ(p.y, y);
    };
    gui::ContinueSavedGameScreen* d = st.controller().continue_saved_game_screen();
    d->set_score(68770);
    d->set_stage(orvek::trelm::core::LevelPosition(3, 2));
    EXPECT_EQ(d->score_text(), "Score 68770");
    EXPECT_EQ(d->stage_text(), "Stage 3-2");
    ASSERT_EQ(d->size().width, 400);
    centred_in(*d, d->score_spot(), 100);
    centred_in(*d, d->stage_spot(), 120);
    gui::ConfirmRemovePlayerScreen* r = st.controller().confirm_remove_player_screen("Ann");
    EXPECT_EQ(r->name(), "Ann");
    centred_in(*r, r->name_spot(), 110);
}

// The fixture's message look is 400x200 with its text at y 60 and its OK
// at y 150: made for one line. Each line beyond it makes the dialog and
// the OK lower by a line, up to the screen's height.
TEST(Dialogs, AMessageGrowsWithItsLinesKeepingTheRoomUnderThem) {
    MenuStage st;
    const std::string file = "saves/results.bin: a copy is kept";
    for (const int files : {0, 1, 3, 60}) {
        SCOPED_TRACE(files);
        std::string lines;
        for (int i = 0; i < files; ++i) lines += (i ? "\n" : "") + file;
        gui::DamagedFilesScreen* d = st.controller().damaged_files_screen(lines);
        const int line = d->body().font()->GetHeight();
        ASSERT_GT(line, 0);
        ASSERT_EQ(d->body().lines().size(), std::size_t(1 + files));
        const int height = std::min(200 + files * line, 600);
        EXPECT_EQ(d->size(), (orvek::ostrel::Size{400, height}));
        EXPECT_EQ(d->button("/ok")->position().y, height - 50);
        if (height < 600) {
            EXPECT_EQ(d->button("/ok")->position().y - (60 + (1 + files) * line), 150 - (60 + line));
        }
    }
    // A failure told while the dialog is up adds its line there: the dialog
    // grows and stays in the middle of the screen.
    gui::SaveFailedScreen* failed = st.controller().save_failed_screen();
    failed->add_line("Could not save the game");
    st.ss().push_modal_screen(failed);
    st.step();
    EXPECT_EQ(failed->control().position(), (orvek::ostrel::Point{200, 200}));
    failed->add_line("Could not save the players");
    const int line = failed->body().font()->GetHeight();
    EXPECT_EQ(failed->size().height, 200 + line);
    EXPECT_EQ(failed->control().position(), (orvek::ostrel::Point{200, 300 - (200 + line) / 2}));
}

// The fixture's "letter" look keeps 20 pixels either side: a line wider
// than what that leaves wraps, though it would fit the whole panel.
TEST(Dialogs, AMessageWrapsInsideThePanelsPadding) {
    MenuStage st;
    gui::SaveFailedScreen* d = st.controller().save_failed_screen();
    Vant::Font* font = d->body().font();
    ASSERT_NE(font, nullptr);
    std::string line = "Could";
    while (font->StringWidth(line + " not") <= 398) line += " not";
    ASSERT_GT(font->StringWidth(line), 360);
    d->add_line(line);
    EXPECT_EQ(d->body().left(), 20);
    EXPECT_EQ(d->body().size().width, 360);
    EXPECT_EQ(d->body().lines().size(), 2u);
    for (const std::string& l : d->body().lines()) EXPECT_LE(font->StringWidth(l.substr(0, l.find('\n'))), 360);
}

// A dialog with more to say than its skin has room for, as a translation
// may have: a caption far wider than its button widens the button, the row
// is spaced again with the skin's gap and the dialog widens to hold it
// inside its padding; four lines of body move the buttons down to keep the
// look's 80 pixels under the text, and the dialog grows by as much.
TEST(Dialogs, ADialogWidensAndGrowsForItsTexts) {
    class Wordy : public gui::GameDialog {
    public:
        explicit Wordy(gui::ScreenSystem& system) : GameDialog(system, "menu/fixture-wordy") {
            add_button("/short", [] {});
            add_button("/long", [] {});
        }
    };
    MenuStage st;
    Wordy d(st.ss());
    auto* long_button = dynamic_cast<orvek::ostrel::ImageTextPushButton*>(d.button("/long"));
    ASSERT_NE(long_button, nullptr);
    const int caption = long_button->font()->StringWidth(long_button->caption());
    ASSERT_GT(caption, 120);
    const int line = d.body().font()->GetHeight();
    st.ss().push_modal_screen(&d);
    st.step();
    // Buttons 120 and the caption's width, 60 apart as the skin has them,
    // with 20 either side.
    const int width = 120 + 60 + caption + 40;
    const int lower = 60 + 4 * line + 80 - 150;
    ASSERT_GT(lower, 0);
    EXPECT_EQ(d.size(), (orvek::ostrel::Size{width, 200 + lower}));
    EXPECT_EQ(d.button("/short")->position(), (orvek::ostrel::Point{20, 150 + lower}));
    EXPECT_EQ(d.button("/short")->size().width, 120);
    EXPECT_EQ(long_button->position(), (orvek::ostrel::Point{20 + 120 + 60, 150 + lower}));
    EXPECT_EQ(long_button->size().width, caption);
    EXPECT_EQ(d.body().size().width, width - 40);
    // The title is centred on the new width, and the dialog on the screen.
    const orvek::ostrel::Size title = d.title().text_size();
    EXPECT_EQ(d.title().left(), (width - title.width) / 2);
    EXPECT_EQ(d.control().position(), (orvek::ostrel::Point{400 - width / 2, 300 - (200 + lower) / 2}));
    st.ss().pop_screen();
    st.step();
}

// A grown dialog drawn in 3D, where its 480x180 panel lies in two texture
// pieces (128 rows and the rest): a stretch of the whole picture samples
// past the pieces' edges and leaves a dark row where they meet; the panel
// grown by its middle line keeps its gradient, lighter down every column.
TEST(Dialogs, AGrownPanelKeepsItsGradientIn3D) {
    guitest::Fixture fixture;
    fixture.enable_3d(480, 260);
    std::vector<std::uint32_t> px(480 * 180);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 480; ++x) px[y * 480 + x] = 0xFF000000u | std::uint32_t(40 + y) * 0x010101u;
    Vant::MemoryImage panel;
    panel.SetBits(px.data(), 480, 180);
    // The rows darker than the row above them on the 3D screen, by more
    // than the screen's rounding.
    const auto darker_rows = [&] {
        int n = 0;
        for (const int x : {20, 240, 400})
            for (int y = 1; y < 260; ++y) {
                const int above = int(fixture.screen_pixel(x, y - 1) & 0xFF), here = int(fixture.screen_pixel(x, y) & 0xFF);
                n += here + 4 < above;
            }
        return n;
    };
    Vant::Graphics g(fixture.screen());
    g.DrawImage(&panel, 0, 0, 480, 260);
    EXPECT_GT(darker_rows(), 0) << "the whole stretch no longer shows the seam this test is about";
    orvek::ostrel::draw_sized(g, panel, {480, 260});
    EXPECT_EQ(darker_rows(), 0);
}

}  // namespace

namespace {

TEST(Dialogs, BreakMenuOverMainMenuPicture) {
    MenuStage st;
    gui::GameBreakScreen* d = st.controller().game_break_screen();
    st.ss().push_modal_screen(d);
    st.step();
    guitest::compare_with_kept(st.picture(), "break_menu.png", true);
}

}  // namespace
