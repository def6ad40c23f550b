// The main menu on the game app: who gets logged in on a show, the greeting,
// where play leads (the campaign map is watched through the menu's opener),
// the continue action's saved stage, the records merge, the debug switches
// and leaving the game.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "gui/play/Autosave.h"
#include "gui/play/GameDesktop.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/OptionsScreen.h"
#include "gui/screens/PlayerScreens.h"
#include "gui/screens/ResultsScreens.h"
#include "gui/screens/TrophyScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/support/GameStage.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/Stream.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/WidgetBridges.h"
#include "support/TestSupport.h"
#include "testkit/BusyLevel.h"

#include <csignal>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace gui = orvek::trelm::gui;
using orvek::trelm::core::CampaignPlayer;
using orvek::trelm::core::LevelPosition;
using guitest::MenuStage;
using Log = std::vector<std::string>;

constexpr std::uint32_t kEnter = 13, kEscape = 27;

// The stage's main menu, its campaign opener noting each opening in opened.
gui::MainMenuScreen& watched_menu(MenuStage& st, Log& opened) {
    auto& menu = *static_cast<gui::MainMenuScreen*>(st.ss().stack().front());
    menu.set_campaign_opener([&opened](bool at_once, bool resume) {
        opened.push_back(std::string("campaign ") + (at_once ? "1" : "0") + (resume ? "1" : "0"));
    });
    return menu;
}

struct Stage : MenuStage {
    Log opened;

    explicit Stage(bool with_player = true) : MenuStage(with_player ? Login::tester : Login::none) {
        if (top_is<gui::MainMenuScreen>()) watch();
    }
    gui::MainMenuScreen& menu() { return *static_cast<gui::MainMenuScreen*>(ss().stack().front()); }
    void watch() {
        menu().set_campaign_opener([this](bool start_at_once, bool resume) {
            opened.push_back(std::string("campaign ") + (start_at_once ? "1" : "0") + (resume ? "1" : "0"));
        });
    }
    orvek::trelm::core::Session& session() { return controller().session(); }
    CampaignPlayer& player() { return *session().profile()->property<CampaignPlayer>(); }
    std::string logged_in() { return session().has_profile() ? session().profile()->name() : "(nobody)"; }
    // Something over the menu, gone again: the menu is shown anew.
    void show_again() {
        ss().push_modal_screen(controller().confirm_remove_results_screen());
        step();
        ss().pop_screen();
        step();
    }
    // A file that stands for a sound saved game: the menu takes it as one.
    void make_autosave() {
        const std::filesystem::path path = session().autosave_path();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "saved";
        ASSERT_TRUE(session().has_autosave());
        menu().set_saved_game_check([](orvek::trelm::core::Session&) { return true; });
    }
    template <class T>
    T* top() {
        return dynamic_cast<T*>(ss().top_screen());
    }
};

std::string statistics_bytes(orvek::trelm::core::Session& session) {
    std::stringbuf buf;
    orvek::io::OStream out(&buf);
    session.save_statistics(out);
    return buf.str();
}

std::string player_statistics_bytes(CampaignPlayer& p) {
    std::stringbuf buf;
    orvek::io::OStream out(&buf);
    p.best_statistics().save(out);
    for (unsigned m : {0u, 1u}) p.statistics_of(m).save(out);
    out << static_cast<std::uint32_t>(p.all_sub_level_statistics().size());
    for (const auto& [key, record] : p.all_sub_level_statistics()) record.save(out);
    return buf.str();
}

TEST(MainMenu, LoginOnShow) {
    {
        SCOPED_TRACE("no players: a name is asked for, with no way out");
        Stage st(false);
        st.step();
        auto* np = st.top<gui::NewPlayerScreen>();
        ASSERT_NE(np, nullptr);
        EXPECT_FALSE(np->cancellable());
        EXPECT_FALSE(np->cancel_button().is_visible());
        st.press(kEscape);
        st.step(2);
        EXPECT_EQ(st.ss().top_screen(), np);
    }
    {
        SCOPED_TRACE("the last logged player is stored: logged in");
        Stage st;
        st.step();
        EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
        EXPECT_EQ(st.logged_in(), "Tester");
    }
    {
        SCOPED_TRACE("the last logged player was removed: the list is opened");
        Stage st;
        auto& profiles = st.controller().profiles();
        profiles.add(std::make_shared<orvek::trelm::core::Profile>("Bob"));
        profiles.remove(profiles.index_of("Tester"));
        st.session().log_off();
        st.show_again();
        st.step();
        EXPECT_NE(st.top<gui::SelectPlayerScreen>(), nullptr);
        EXPECT_EQ(st.logged_in(), "(nobody)");
    }
}

TEST(MainMenu, PlayerChosenInADialogIsGreetedWhenItCloses) {
    Stage st(false);
    st.step();
    ASSERT_NE(st.top<gui::NewPlayerScreen>(), nullptr);
    st.type("Ana");
    st.press(kEnter);
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
    EXPECT_EQ(st.logged_in(), "Ana");
    const auto& w = st.menu().welcome();
    EXPECT_EQ(w.text(), "Hello, Ana!");
    EXPECT_EQ(w.position().x, (800 - w.text_size().width) / 2);
    EXPECT_EQ(w.position().y, 60);
    orvek::trelm::core::Profiles stored(st.controller().profiles().path());
    EXPECT_TRUE(stored.contains("Ana"));

    // Another player chosen from the list.
    st.controller().profiles().add(std::make_shared<orvek::trelm::core::Profile>("Bob"));
    st.click(st.menu().logoff_button());
    st.step(2);
    auto* list = st.top<gui::SelectPlayerScreen>();
    ASSERT_NE(list, nullptr);
    list->list_box().select_line(1);
    st.press(kEnter);
    st.step(2);
    EXPECT_EQ(st.menu().welcome().text(), "Hello, Bob!");
}

TEST(MainMenu, WherePlayLeads) {
    struct Case {
        const char* what;
        bool single_open;
        int mode_answer;  // clicked in the mode dialog; -1 when none is expected
        LevelPosition position;
        bool autosave;
        std::string expected;  // what opened, or the continue dialog's texts
        bool carried = true;   // false: a failed mission dropped the carried points
    };
    const Case cases[] = {
        {"fresh campaign", false, -1, {0, 0}, false, "campaign 00"},
        {"campaign under way", false, -1, {1, 0}, false, "Score 700 / Stage 2-1"},
        {"after a game over", false, -1, {1, 0}, false, "Score 0 / Stage 2-1", false},
        {"campaign autosave", false, -1, {0, 0}, true, "Score 900 / Stage 2-1"},
        {"single mode chosen", true, 1, {1, 0}, false, "campaign 00"},
        {"campaign chosen, fresh", true, 0, {0, 0}, false, "campaign 00"},
        {"campaign chosen, under way", true, 0, {1, 0}, false, "Score 700 / Stage 2-1"},
        {"back", true, 2, {1, 0}, false, "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage st;
        CampaignPlayer& p = st.player();
        p.set_campaign_completed(c.single_open);
        p.set_position(c.position);
        p.carried_state().points = 700;
        p.set_has_carried_state(c.carried);
        p.resume_score() = 900;
        p.resume_position() = LevelPosition(2, 1);
        if (c.autosave) st.make_autosave();
        st.click(st.menu().play_button());
        st.click(st.menu().play_button());
        st.step(2);
        if (c.mode_answer >= 0) {
            auto* mode = st.top<gui::SelectGameModeScreen>();
            ASSERT_NE(mode, nullptr);
            const char* buttons[] = {"/campaign", "/single", "/back"};
            st.click(*mode->button(buttons[c.mode_answer]));
            st.step(2);
            if (c.mode_answer < 2) {
                EXPECT_EQ(p.game_mode(), static_cast<std::uint32_t>(c.mode_answer));
            }
        }
        std::string got = "nothing";
        if (!st.opened.empty()) got = st.opened.front();
        if (auto* d = st.top<gui::ContinueSavedGameScreen>()) got = d->score_text() + " / " + d->stage_text();
        EXPECT_EQ(got, c.expected);
        EXPECT_LE(st.opened.size(), 1u);
        if (c.expected == "nothing") {
            EXPECT_EQ(st.ss().stack().size(), 1u);
        }
    }
}

// The continue dialog's words are true: a saved game is offered as one;
// with none (a game over left only the stage reached), its title, text and
// first button say that no game is saved and offer to go on from there.
TEST(MainMenu, TheContinueDialogSaysWhetherAGameIsSaved) {
    for (const bool autosave : {true, false}) {
        SCOPED_TRACE(autosave ? "a saved game" : "none");
        Stage st;
        const orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance();
        ASSERT_NE(skin, nullptr);
        CampaignPlayer& p = st.player();
        p.set_position(LevelPosition(1, 0));
        p.set_has_carried_state(false);
        if (autosave) st.make_autosave();
        st.click(st.menu().play_button());
        st.step(2);
        auto* d = st.top<gui::ContinueSavedGameScreen>();
        ASSERT_NE(d, nullptr);
        const std::string texts = autosave ? "menu/continue-saved-game" : "menu/continue-saved-game/nothing-saved";
        EXPECT_EQ(d->title().text(), skin->get_text(texts + "/@title"));
        std::string body = skin->get_text(texts + "/@text");
        for (std::size_t at = body.find("\\n"); at != std::string::npos; at = body.find("\\n", at))
            body.replace(at, 2, "\n");
        EXPECT_EQ(d->body().text(), body);
        const auto* load = dynamic_cast<const orvek::ostrel::ImageTextPushButton*>(d->button("/load-saved-game"));
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->caption(), skin->get_text(autosave ? "menu/buttons/load" : "menu/buttons/continue"));
        // The button keeps what it does: on from the stage reached.
        st.click(*d->button("/load-saved-game"));
        st.step(2);
        EXPECT_EQ(st.opened, Log{autosave ? "campaign 11" : "campaign 01"});
    }
}

TEST(MainMenu, ContinueAction) {
    struct Case {
        const char* what;
        bool autosave;
        const char* button;
        std::string opened;
        LevelPosition position;
    };
    const Case cases[] = {
        {"load with an autosave", true, "/load-saved-game", "campaign 11", {1, 0}},
        {"load without one", false, "/load-saved-game", "campaign 01", {1, 1}},
        {"new game", true, "/start-new-game", "campaign 00", {1, 1}},
        {"cancel", true, "/cancel", "", {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage st;
        CampaignPlayer& p = st.player();
        p.set_position(LevelPosition(1, 1));
        p.resume_position() = LevelPosition(2, 1);
        if (c.autosave) st.make_autosave();
        st.click(st.menu().play_button());
        st.step(2);
        auto* d = st.top<gui::ContinueSavedGameScreen>();
        ASSERT_NE(d, nullptr);
        st.click(*d->button(c.button));
        st.step(2);
        EXPECT_EQ(st.opened, c.opened.empty() ? Log{} : Log{c.opened});
        EXPECT_EQ(p.position(), c.position);
        EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
    }
}

// A damaged or old profile's saved stage must not become a huge position.
TEST(MainMenu, SavedStageIsUsedOnlyWithinTheLevels) {
    Stage probe;
    const unsigned levels = probe.session().levels().size();
    ASSERT_GE(levels, 2u);
    const unsigned last_subs = probe.session().level(levels - 1).size();
    ASSERT_GE(last_subs, 2u);
    struct Case {
        LevelPosition saved;
        LevelPosition expected;
    };
    const LevelPosition start(0, 1);
    const Case cases[] = {
        {{levels, 2}, {levels - 1, 1}},
        {{1, 1}, {0, 0}},
        {{0, 1}, start},
        {{2, 0}, start},
        {{levels + 1, 1}, start},
        {{levels, last_subs + 1}, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved.to_string());
        Stage st;
        CampaignPlayer& p = st.player();
        p.set_position(start);
        p.resume_position() = c.saved;
        st.make_autosave();
        st.click(st.menu().play_button());
        st.step(2);
        auto* d = st.top<gui::ContinueSavedGameScreen>();
        ASSERT_NE(d, nullptr);
        st.click(*d->button("/load-saved-game"));
        st.step(2);
        EXPECT_EQ(p.position(), c.expected);
        EXPECT_EQ(st.opened, Log{"campaign 11"});
    }
}

TEST(MainMenu, RecordsMergeTwiceIsOnce) {
    Stage st;
    auto& session = st.session();
    const std::string first_id = session.level(0).get(0).id();
    const auto& merged = session.sub_level_statistics(first_id);
    EXPECT_EQ(merged.score().value, 12500u);
    EXPECT_EQ(merged.score().holder, "Ann");
    EXPECT_EQ(session.best_statistics().score().value, 12500u);
    EXPECT_EQ(session.sub_level_statistics(session.level(1).get(1).id()).score().value, 800u);
    const std::string once = statistics_bytes(session);
    st.menu().merge_records();
    EXPECT_EQ(statistics_bytes(session), once);
    // A fresh main menu merges again, to the same.
    st.ss().pop_screen();
    st.ss().push_screen(st.controller().main_menu_screen());
    st.step(2);
    EXPECT_EQ(statistics_bytes(session), once);
}

TEST(MainMenu, DebugSwitchesMoveThePlayerButMarkNoRecords) {
    Stage st;
    CampaignPlayer& p = st.player();
    const std::string session_before = statistics_bytes(st.session());
    const std::string player_before = player_statistics_bytes(p);
    auto& registry = orvek::ostrel::ConfigRegistry::instance();
    registry.set_bool("debug/@open_single_mode", true);
    registry.set_bool("debug/@usual_start", false);
    registry.set_uint("debug/@start_level", 1u);
    registry.set_uint("debug/@start_sublevel", 1u);
    registry.update_values();
    st.show_again();
    EXPECT_TRUE(p.campaign_completed());
    EXPECT_EQ(p.position(), LevelPosition(1, 1));
    EXPECT_EQ(statistics_bytes(st.session()), session_before);
    EXPECT_EQ(player_statistics_bytes(p), player_before);
    registry.set_bool("debug/@open_single_mode", false);
    registry.set_bool("debug/@usual_start", true);
    registry.update_values();
}

TEST(MainMenu, ButtonsActOncePerShowing) {
    Stage st;
    st.click(st.menu().results_button());
    st.click(st.menu().results_button());
    st.step(2);
    EXPECT_EQ(st.ss().stack().size(), 2u);
    EXPECT_NE(st.top<gui::BestResultsScreen>(), nullptr);
}

TEST(MainMenu, HelpOptionsAndTrophyRoomOpenTheirScreensAndGoBack) {
    struct Case {
        const char* name;
        orvek::ostrel::ImagePushButton& (gui::MainMenuScreen::*button)() const;
        bool (*on_top)(Stage&);
    };
    const Case cases[] = {
        {"help", &gui::MainMenuScreen::help_button, [](Stage& s) { return s.top<gui::HelpScreen>() != nullptr; }},
        {"options", &gui::MainMenuScreen::options_button,
         [](Stage& s) { return s.top<gui::OptionsScreen>() != nullptr; }},
        {"trophy room", &gui::MainMenuScreen::trophy_button,
         [](Stage& s) { return s.top<gui::TrophyScreen>() != nullptr; }},
    };
    Stage st;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& b = (st.menu().*c.button)();
        st.click(b);
        st.click(b);
        st.step(2);
        EXPECT_EQ(st.ss().stack().size(), 2u);
        EXPECT_TRUE(c.on_top(st));
        st.key(kEscape);
        st.step(2);
        EXPECT_EQ(st.ss().stack().size(), 1u);
        EXPECT_NE(st.top<gui::MainMenuScreen>(), nullptr);
    }
}

TEST(MainMenu, ExitThenOkEndsTheProgram) {
    Stage st;
    st.click(st.menu().exit_button());
    st.click(st.menu().exit_button());
    st.step(2);
    auto* confirm = st.top<gui::ConfirmCloseGameScreen>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(st.ss().stack().size(), 2u);
    st.click(*confirm->button("/ok"));
    bool quit = false;
    for (int i = 0; i < 5 && !quit; ++i) quit = st.step();
    EXPECT_TRUE(quit);
    EXPECT_TRUE(st.ss().empty());
    EXPECT_EQ(st.app->EndReason(), "the player chose Exit in the main menu");

    // A stack emptied another way ends the run too, and says so.
    Stage other;
    other.ss().pop_screen();
    EXPECT_TRUE(other.step(2));
    EXPECT_EQ(other.app->EndReason(), "no screen was left to show");
}


// Play reads a saved game before it offers it. A sound one is offered; one
// truncated, zeroed, of random bytes or with bytes after its last record
// (zeros) is kept aside, told in the damaged files' dialog as the saved
// game set aside, and Play goes on as without it (here: to the map); so is
// one far larger than the game writes, read no further than its bound and
// moved aside whole. One whose header is damaged is read past it: offered,
// with the damaged files' dialog over the offer naming it as the saved
// game, kept aside and written back sound.
TEST(MainMenu, PlayReadsTheSavedGameBeforeOfferingIt) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> damage;  // empty: sound
        bool read_past = false;
        std::uint64_t hole_to = 0;  // grown to this size by a hole after the bytes
    };
    const Case cases[] = {
        {"sound", {}},
        {"a flipped bit in the header", [](const std::string& f) {
             std::string d = f;
             d[5] = char(d[5] ^ 0x04);
             return d;
         }, true},
        {"truncated", [](const std::string& f) { return f.substr(0, f.size() / 2); }},
        {"zeroed", [](const std::string& f) { return std::string(f.size(), '\0'); }},
        {"random", [](const std::string& f) {
             std::string r(f.size(), '\0');
             std::uint32_t x = 12345;
             for (char& c : r) c = char((x = x * 1103515245u + 12345u) >> 24);
             return r;
         }},
        {"zeros after its last record", [](const std::string& f) { return f + std::string(f.size(), '\0'); }},
        {"far larger than the game writes", [](const std::string& f) { return f; }, false, std::uint64_t(64) << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuStage st({{"levels/@dir", "data/levels-play"},
                      {"levels/@sublevels_graphics_settings_dir", "data/levels-play/GraphicsSettings"}});
        ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
        Log opened;
        gui::MainMenuScreen& menu = watched_menu(st, opened);
        orvek::trelm::core::Session& session = st.controller().session();
        {
            // A sub-level started writes its first safe point.
            gui::GameDesktop desktop(session, &st.controller(), &st.ss());
            desktop.start_sub_level();
            desktop.game().add_points(3330);
            desktop.write_autosave();
            desktop.stop();
        }
        const std::string path = session.autosave_path();
        const std::string sound = testsupport::read_file(path);
        if (c.damage) testsupport::write_file(path, c.damage(sound));
        if (c.hole_to) std::filesystem::resize_file(path, c.hole_to);
        struct stat before {};
        ::stat(path.c_str(), &before);
        st.step(2);
        const std::uint64_t read_before = testsupport::bytes_read_so_far();
        st.click(menu.play_button());
        st.step(2);
        // Nothing past the player's 512 KiB, whatever the file's size.
        EXPECT_LT(testsupport::bytes_read_so_far() - read_before, std::uint64_t(1) << 20);
        if (c.read_past) {
            auto* told = dynamic_cast<gui::DamagedFilesScreen*>(st.ss().top_screen());
            ASSERT_NE(told, nullptr);
            // Its copy by its folder, as the player knows it: the copy's
            // name is the game's number too.
            EXPECT_EQ(told->text(), "Files were damaged\nThe saved game kept in " + path.substr(0, path.rfind('/')));
            EXPECT_EQ(testsupport::read_file(path + ".prev"), c.damage(sound));
            // Read: it takes no key in its first half second.
            st.step(int(gui::DamagedFilesScreen::settle_ms / st.ss().update_interval()) + 1);
            st.key(kEnter);
            st.step(2);
        }
        if (!c.damage || c.read_past) {
            auto* offered = dynamic_cast<gui::ContinueSavedGameScreen*>(st.ss().top_screen());
            ASSERT_NE(offered, nullptr);
            EXPECT_EQ(offered->score_text(), "Score 3330");
            EXPECT_EQ(testsupport::read_file(path), sound);
            EXPECT_TRUE(opened.empty());
            continue;
        }
        // In words of its own: the saved game set aside, and where its copy
        // is; not the files' introduction nor the file's name, a number.
        auto* told = dynamic_cast<gui::DamagedFilesScreen*>(st.ss().top_screen());
        ASSERT_NE(told, nullptr);
        EXPECT_EQ(told->text(), "The saved game is set aside, a copy in " + path.substr(0, path.rfind('/')));
        EXPECT_EQ(opened, Log{"campaign 00"});
        EXPECT_FALSE(session.has_autosave());
        if (c.hole_to) {
            // Moved, not copied: the same file.
            struct stat kept {};
            ASSERT_EQ(::stat((path + ".prev").c_str(), &kept), 0);
            EXPECT_EQ(kept.st_ino, before.st_ino);
            EXPECT_EQ(std::uint64_t(kept.st_size), c.hole_to);
        } else {
            EXPECT_EQ(testsupport::read_file(path + ".prev"), c.damage(sound));
        }
        st.step(int(gui::DamagedFilesScreen::settle_ms / st.ss().update_interval()) + 1);
        st.key(kEnter);
        st.step(2);
        EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
    }
}

// What stands at the saved game's name but is no file (a FIFO) never holds
// Play: it is set aside, told as what it is and not as damage, under a
// title of its own, and Play goes on as without a saved game. (The alarm
// ends a run that would wait for ever.)
TEST(MainMenu, PlaySetsAsideWhatIsNoSavedGame) {
    MenuStage st({{"levels/@dir", "data/levels-play"},
                  {"levels/@sublevels_graphics_settings_dir", "data/levels-play/GraphicsSettings"}});
    ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
    Log opened;
    gui::MainMenuScreen& menu = watched_menu(st, opened);
    orvek::trelm::core::Session& session = st.controller().session();
    const std::string path = session.autosave_path();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    st.step(2);
    ::alarm(120);
    st.click(menu.play_button());
    st.step(2);
    ::alarm(0);
    auto* told = dynamic_cast<gui::DamagedFilesScreen*>(st.ss().top_screen());
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(), "The saved game is a FIFO, set aside as " + path + ".prev");
    EXPECT_EQ(told->title().text(), "Unread");
    EXPECT_EQ(opened, Log{"campaign 00"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    EXPECT_TRUE(std::filesystem::is_fifo(path + ".prev"));
}

// The saved game is written first and the players' file second, so a kill
// between the two at the first safe point of a new stage leaves a game of
// stage 1-2 beside a profile that offers stage 1-1. The game is the newer:
// Play offers it with its own stage and score, it loads at its own stage,
// and nothing is told or rewritten.
TEST(MainMenu, AGameSavedAfterThePlayersFileLoadsAtItsOwnStage) {
    namespace fs = std::filesystem;
    const std::map<std::string, std::string> levels = {
        {"levels/@dir", "data/levels-play"},
        {"levels/@sublevels_graphics_settings_dir", "data/levels-play/GraphicsSettings"}};
    const testsupport::TempDir left;  // the files the kill left
    {
        MenuStage st(levels);
        orvek::trelm::core::Session& session = st.controller().session();
        CampaignPlayer& p = *session.profile()->property<CampaignPlayer>();
        {
            gui::GameDesktop desktop(session, &st.controller(), &st.ss());
            desktop.start_sub_level();
            desktop.game().add_points(1200);
            desktop.write_autosave();
            desktop.stop();
        }
        // Stage 1-1 won: the map starts 1-2 with its points carried, and
        // drops the saved game first.
        session.remove_autosave();
        p.set_position(LevelPosition(0, 1));
        p.set_has_carried_state(true);
        p.carried_state().points = 4321;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            orvek::io::set_safe_write_fault([](const std::string& target, orvek::io::SafeWriteStep) {
                if (target.size() >= 12 && target.compare(target.size() - 12, 12, "profiles.dat") == 0)
                    std::raise(SIGKILL);
                return 0;
            });
            gui::GameDesktop desktop(session, &st.controller(), &st.ss());
            desktop.start_sub_level();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        fs::copy("saves", left.path(), fs::copy_options::recursive);
    }
    // The next start, on what the kill left.
    MenuStage st([&](guitest::GameStage& g) {
        g.write_config(levels);
        fs::create_directories("saves");
        fs::copy(left.path() / "autosave", "saves/autosave", fs::copy_options::recursive);
        fs::copy_file(left.path() / "profiles.dat", "saves/profiles.dat");
    });
    Log opened;
    gui::MainMenuScreen& menu = watched_menu(st, opened);
    orvek::trelm::core::Session& session = st.controller().session();
    CampaignPlayer& p = *session.profile()->property<CampaignPlayer>();
    ASSERT_EQ(p.resume_position().to_string() + " " + std::to_string(p.resume_score()), "1-1 1200")
        << "the players' file is the one before the kill";
    const std::string path = session.autosave_path();
    const std::string file = testsupport::read_file(path);
    st.click(menu.play_button());
    st.step(2);
    auto* offered = dynamic_cast<gui::ContinueSavedGameScreen*>(st.ss().top_screen());
    ASSERT_NE(offered, nullptr) << "nothing told over the offer";
    EXPECT_EQ(offered->score_text() + " / " + offered->stage_text(), "Score 4321 / Stage 1-2");
    st.click(*offered->button("/load-saved-game"));
    st.step(2);
    EXPECT_EQ(opened, Log{"campaign 11"});
    EXPECT_EQ(p.position(), LevelPosition(0, 1));
    gui::GameDesktop desktop(session, &st.controller(), &st.ss());
    desktop.start_sub_level();
    EXPECT_EQ(desktop.game().points(), 4321);
    EXPECT_EQ(logictest::save_of(desktop.game()), guitest::play::autosave_game(file));
    EXPECT_EQ(p.position(), LevelPosition(0, 1));
    EXPECT_EQ(testsupport::read_file(path), file);
    EXPECT_FALSE(fs::exists(path + ".prev"));
    desktop.stop();
}

}  // namespace
