// A scripted game through the whole program (run_game) on SDL's dummy
// drivers, with a manual clock and the player's input as message records,
// each run in a child process of its own on a copy of the fixture tree set
// to the one-colour level where only shots remove balls: the platform
// follows the mouse, a chain left alone costs a life, shots win sub-level 1,
// and the break menu's exit in sub-level 2 writes the autosave. A fresh
// process restores it and keeps the file; two runs from the same seed
// leave the same trace. A game killed at random moments, again and again,
// always leaves its last safe point, which the next process loads; one
// killed under "Life lost" comes back behind that dialog alone; one left
// anywhere in the closing sweep after its win (killed, by Exit, by
// closing the window, by the program's end) records what the same game
// played to its end records. A game saved and loaded again with F2 and F3
// goes on with the loaded score, and its game over is listed in Results
// with the score it ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/Profile.h"
#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/LevelResult.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "gui/app/GameApp.h"
#include "gui/play/GameDesktop.h"
#include "gui/play/Interface.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/ResultsScreens.h"
#include "gui/screens/StatsScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "gui/support/ScriptedPlay.h"
#include "logic/basis/LegacyRand.h"
#include "logic/basis/Medals.h"
#include "logic/game/ActiveBonuses.h"
#include "logic/game/BonusFall.h"
#include "logic/game/Game.h"
#include "logic/game/Platform.h"
#include "orvek/io/Stream.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Spots.h"
#include "platform/headless/ManualClock.h"
#include "support/TestSupport.h"
#include "testkit/Fixture.h"

namespace {

namespace fs = std::filesystem;
namespace gui = orvek::trelm::gui;
using guitest::ScriptedGame;

constexpr std::uint32_t kSeed = 4242;

// A folder with a copy of the fixture tree, the level set and a stored
// player whom the main menu logs in; `settings` are further elements of
// the configuration.
void make_tree(const fs::path& dir, const std::string& levels = "data/levels-xplay",
               const std::string& settings = "") {
    fs::copy(testsupport::fixture_dir() / "data", dir / "data", fs::copy_options::recursive);
    fs::create_directories(dir / "config");
    testsupport::write_file(dir / "config/Trelm.cfg.xml",
                            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>"
                            "<levels dir=\"" + levels + "\" sublevels_graphics_settings_dir=\"" + levels +
                                "/GraphicsSettings\"/><profiles last_logged=\"Ann\"/>" + settings + "</root>\n");
    fs::create_directories(dir / "saves");
    orvek::trelm::core::Profiles profiles((dir / "saves/profiles.dat").string());
    profiles.add(std::make_shared<orvek::trelm::core::Profile>("Ann"));
}

template <class T>
T* top(gui::ScreenSystem& ss) {
    return dynamic_cast<T*>(ss.top_screen());
}

// A child's journal: one unbuffered line per thing a later look needs, so
// that a kill at any moment leaves every line written before it.
class Journal {
public:
    explicit Journal(const char* path) : fd_(::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
    ~Journal() { ::close(fd_); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void note(const std::string& line) const {
        const std::string text = line + "\n";
        if (::write(fd_, text.data(), text.size()) != ssize_t(text.size())) ::_exit(93);
    }

private:
    int fd_;
};

// A child that plays on until it is killed: it goes in through Play,
// loading the saved game when the continue dialog offers it, then shoots,
// pauses and opens the break menu by turns; the sub-level never ends (a
// life is given back before the last goes). Each thing a later look needs
// is journalled at once, one unbuffered line: "offered", "loaded <game>"
// or "fresh", "path <autosave>", "safe <game>" for every autosave written
// (the game the file holds), "stepped" once play went on. With a step limit
// it leaves by itself after that many steps.
class Endurance {
public:
    Endurance(const char* journal, std::uint32_t seed, int limit)
        : journal_(journal), seed_(seed), limit_(limit) {}

    bool step(gui::ScreenSystem& ss) {
        gui::SessionControllerBase* c = ss.controller();
        auto* game = c ? dynamic_cast<gui::GameScreen*>(c->slot(gui::SessionControllerBase::game_slot)) : nullptr;
        if (wait_ > 0) --wait_;
        if (!entered_) return enter(ss, game);
        if (!game || !ss.contains(game)) {
            note("left");
            return false;
        }
        gui::GameDesktop& desktop = game->desktop();
        if (desktop.autosaves_written() != written_) {
            written_ = desktop.autosaves_written();
            note("safe " + file_game());
        }
        if (desktop.game().lives() <= 1) desktop.game().add_life();
        if (++steps_ == 30) note("stepped");
        if (limit_ > 0 && steps_ >= limit_) return false;
        if (wait_ > 0) return true;
        if (auto* lost = top<gui::LoseLifeScreen>(ss)) {
            guitest::play::click(ss, *lost->button("/continue"));
        } else if (auto* menu = top<gui::GameBreakScreen>(ss)) {
            guitest::play::click(ss, *menu->button("/continue"));
        } else if (top<gui::GamePauseScreen>(ss)) {
            guitest::play::key(ss, 32);
        } else if (top<gui::GameScreen>(ss)) {
            ++turn_;
            if (turn_ % 12 == 6) guitest::play::key(ss, 32);
            else if (turn_ % 12 == 0) guitest::play::key(ss, 27);
            else guitest::play::shot(ss, guitest::play::shot_x(turn_), guitest::play::kAimY);
        }
        wait_ = guitest::play::kStepsPerShot;
        return true;
    }

private:
    bool enter(gui::ScreenSystem& ss, gui::GameScreen* game) {
        if (game && game != seeded_ && !game->started()) {
            orvek::trelm::logic::seed_random(seed_);
            seeded_ = game;
        }
        if (game && game->started() && ss.contains(game) && game->desktop().running()) {
            // A restored game waits behind the pause screen, which comes
            // with the next step.
            if (loading_ && !top<gui::GamePauseScreen>(ss)) return true;
            entered_ = true;
            path_ = ss.controller()->session().autosave_path();
            note("path " + path_);
            note(loading_ ? "loaded " + guitest::play::digest(game->desktop().game()) : "fresh");
            written_ = game->desktop().autosaves_written();
            note("safe " + file_game());
            return true;
        }
        if (wait_ > 0) return true;
        wait_ = 20;
        if (auto* menu = top<gui::MainMenuScreen>(ss)) {
            guitest::play::click(ss, menu->play_button());
        } else if (auto* dialog = top<gui::ContinueSavedGameScreen>(ss)) {
            note("offered");
            loading_ = true;
            guitest::play::click(ss, *dialog->button("/load-saved-game"));
        } else if (auto* map = top<gui::CampaignScreen>(ss)) {
            guitest::play::click(ss, map->start_button());
        } else if (auto* help = top<gui::HelpScreen>(ss)) {
            guitest::play::click(ss, help->ok_button());
        } else {
            wait_ = 0;
        }
        return true;
    }
    std::string file_game() const {
        return guitest::play::digest(guitest::play::autosave_game(testsupport::read_file(path_)));
    }
    void note(const std::string& line) const { journal_.note(line); }

    Journal journal_;
    std::uint32_t seed_;
    int limit_;
    bool entered_ = false, loading_ = false;
    gui::GameScreen* seeded_ = nullptr;
    std::string path_;
    unsigned written_ = 0;
    int wait_ = 0, steps_ = 0, turn_ = 0;
};

// A child that lets a chain cost a life ("lose": it enters a new game,
// shoots nothing, journals "dialog <lives>" once "Life lost" is open and
// leaves it open until it is killed), or that comes back to the saved game
// ("back": Play, Load game; "paused <lives>" whenever the pause screen is
// on top, "again <lives> <screens above the game>" when "Life lost" shows
// again, "after <lives>" once its Continue has restarted the sub-level,
// then it leaves).
class LifeLost {
public:
    LifeLost(const char* journal, bool back) : journal_(journal), back_(back) {}

    bool step(gui::ScreenSystem& ss) {
        gui::SessionControllerBase* c = ss.controller();
        auto* game = c ? dynamic_cast<gui::GameScreen*>(c->slot(gui::SessionControllerBase::game_slot)) : nullptr;
        if (game && game != seeded_ && !game->started()) {
            orvek::trelm::logic::seed_random(kSeed);
            seeded_ = game;
        }
        if (wait_ > 0) {
            --wait_;
            return true;
        }
        wait_ = 5;
        const auto lives = [&] { return std::to_string(game->desktop().game().lives()); };
        if (auto* lost = top<gui::LoseLifeScreen>(ss)) {
            if (!back_) {
                if (!noted_) note("dialog " + lives());
                noted_ = true;
                return true;
            }
            const auto& stack = ss.stack();
            const auto above = stack.end() - std::find(stack.begin(), stack.end(), game) - 1;
            note("again " + lives() + " " + std::to_string(above));
            guitest::play::click(ss, *lost->button("/continue"));
            continued_ = true;
        } else if (top<gui::GamePauseScreen>(ss)) {
            if (game && game->desktop().running()) note("paused " + lives());
            guitest::play::key(ss, 32);
        } else if (top<gui::GameScreen>(ss)) {
            if (continued_ && !game->desktop().is_paused()) {
                note("after " + lives());
                return false;
            }
        } else if (auto* menu = top<gui::MainMenuScreen>(ss)) {
            guitest::play::click(ss, menu->play_button());
        } else if (auto* dialog = top<gui::ContinueSavedGameScreen>(ss)) {
            guitest::play::click(ss, *dialog->button("/load-saved-game"));
        } else if (auto* map = top<gui::CampaignScreen>(ss)) {
            guitest::play::click(ss, map->start_button());
        } else if (auto* help = top<gui::HelpScreen>(ss)) {
            guitest::play::click(ss, help->ok_button());
        }
        return true;
    }

private:
    void note(const std::string& line) const { journal_.note(line); }

    Journal journal_;
    bool back_;
    bool noted_ = false, continued_ = false;
    int wait_ = 0;
    gui::GameScreen* seeded_ = nullptr;
};

// The running program, for what a script does through the application.
orvek::trelm::GameApp* child_app = nullptr;

// A child that starts a new game and shoots until the step that wins
// sub-level 1, journalling "won <points>" after that step; then it stands
// still while the closing sweep runs. With a leaving time it leaves at the
// first step that many game seconds after the win, journalling "left
// <seconds> <points>" first: killed (SIGKILL), through the break menu's Exit
// and then the program's end from the main menu, by closing the window and
// confirming, or by the program's end (as the desktop session's end asks
// it) in play. Without one it waits for the sweep's end, journals
// "ended <seconds> <points>", closes the statistics and leaves from the
// campaign map, as a player does.
class WinThenWait {
public:
    WinThenWait(const char* journal, const char* leave_after, const char* how)
        : journal_(journal), leave_after_(leave_after ? std::atof(leave_after) : -1.0), how_(how ? how : "kill") {}

    bool step(gui::ScreenSystem& ss) {
        gui::SessionControllerBase* c = ss.controller();
        auto* game = c ? dynamic_cast<gui::GameScreen*>(c->slot(gui::SessionControllerBase::game_slot)) : nullptr;
        const bool playing = game && game->started() && ss.contains(game) && game->desktop().running();
        if (won_) return after_win(ss, playing ? &game->desktop().game() : nullptr);
        if (playing && game->desktop().game().state() == orvek::trelm::logic::Game::complete) {
            won_ = true;
            won_at_ = game->desktop().game().time();
            note("won " + std::to_string(game->desktop().game().points()));
            return true;
        }
        if (wait_ > 0) {
            --wait_;
            return true;
        }
        wait_ = 5;
        if (auto* lost = top<gui::LoseLifeScreen>(ss)) {
            guitest::play::click(ss, *lost->button("/continue"));
        } else if (playing && top<gui::GameScreen>(ss)) {
            guitest::play::shot(ss, guitest::play::shot_x(shots_++), guitest::play::kAimY);
            wait_ = guitest::play::kStepsPerShot;
        } else if (auto* menu = top<gui::MainMenuScreen>(ss)) {
            guitest::play::click(ss, menu->play_button());
        } else if (auto* map = top<gui::CampaignScreen>(ss)) {
            guitest::play::click(ss, map->start_button());
        } else if (auto* help = top<gui::HelpScreen>(ss)) {
            guitest::play::click(ss, help->ok_button());
        }
        return true;
    }

private:
    bool after_win(gui::ScreenSystem& ss, const orvek::trelm::logic::Game* game) {
        if (ended_) {
            if (wait_ > 0) {
                --wait_;
                return true;
            }
            wait_ = 5;
            if (auto* stats = top<gui::StatsScreen>(ss)) guitest::play::click(ss, stats->ok_button());
            return !top<gui::CampaignScreen>(ss);
        }
        if (leaving_) {
            // Exit: the break menu's Exit, then the program ends from the
            // main menu. Close: the window's question answered OK, which
            // ends the program.
            if (auto* menu = top<gui::GameBreakScreen>(ss)) guitest::play::click(ss, *menu->button("/exit"));
            else if (auto* confirm = top<gui::ConfirmCloseGameScreen>(ss)) guitest::play::click(ss, *confirm->button("/ok"));
            else if (top<gui::MainMenuScreen>(ss)) return false;
            return true;
        }
        if (!game) return true;
        const std::string seconds = std::to_string(game->time() - won_at_), points = std::to_string(game->points());
        if (game->mission()->is_finished()) {
            ended_ = true;
            note("ended " + seconds + " " + points);
        } else if (leave_after_ >= 0.0 && game->time() - won_at_ >= leave_after_) {
            note("left " + seconds + " " + points);
            leaving_ = true;
            if (how_ == "exit") guitest::play::key(ss, 27);
            else if (how_ == "close") child_app->on_close_request();
            else if (how_ == "end") return false;
            else ::kill(::getpid(), SIGKILL);
        }
        return true;
    }
    void note(const std::string& line) const { journal_.note(line); }

    Journal journal_;
    double leave_after_;
    std::string how_;
    bool won_ = false, ended_ = false, leaving_ = false;
    float won_at_ = 0.0f;
    int wait_ = 0, shots_ = 0;
};

// A child that plays a new game of one life ("over"): it shoots until the
// game has points, saves the game with F2, "saved <points>", shoots on
// until it has more, and loads it again with F3, journalling "loaded <the
// bar's score> <the game's points>" behind the pause screen that follows,
// which a key ends. Once nothing falls it enters a rival "Bob" in the best
// results, "rival <score>", a little above the game, and lets the next
// chain come in. When that costs the last life it journals "lost <points>"
// and drops a coin onto the platform while the chains roll in; at "Game
// over" it journals "over <the bar's score> <the game's points>" and quits;
// from the main menu it opens Results and journals "row <name> <score>" for
// each row and "medal <grade> <count>" for the player's place medals, then
// leaves.
class GameOver {
public:
    explicit GameOver(const char* journal) : journal_(journal) {}

    bool step(gui::ScreenSystem& ss) {
        namespace lg = orvek::trelm::logic;
        gui::SessionControllerBase* c = ss.controller();
        auto* game = c ? dynamic_cast<gui::GameScreen*>(c->slot(gui::SessionControllerBase::game_slot)) : nullptr;
        if (game && game != seeded_ && !game->started()) {
            lg::seed_random(kSeed);
            seeded_ = game;
        }
        const bool playing = game && game->started() && ss.contains(game) && game->desktop().running();
        if (playing && !lost_ && game->desktop().game().lives() == 0) {
            lost_ = true;
            lg::Game& g = game->desktop().game();
            note("lost " + std::to_string(g.points()));
            auto* holder = dynamic_cast<lg::ActiveBonuses*>(g.bonuses());
            if (!holder || !g.platform()) return stuck("no platform to catch a coin");
            const orvek::trelm::Vector2 at = g.platform()->position();
            holder->create_coin(orvek::trelm::Vector2(at.x, at.y - 40.0f));
            holder->falling().back()->set_velocity(orvek::trelm::Vector2(0.0f, 60.0f));  // straight down
        }
        if (wait_ > 0) {
            --wait_;
            return true;
        }
        wait_ = 5;
        if (auto* failed = top<gui::MissionFailedScreen>(ss)) {
            if (!game) return stuck("Game over without a game");
            over_ = true;
            note("over " + game->hud().score_spot().text() + " " + std::to_string(game->desktop().game().points()));
            guitest::play::click(ss, *failed->button("/quit"));
        } else if (auto* results = top<gui::BestResultsScreen>(ss)) {
            const auto& spots = results->spots();
            for (std::size_t i = 0; i + 1 < spots.size(); i += 2)
                note("row " + spots[i]->text() + " " + spots[i + 1]->text());
            const auto player = c->session().profile()->property<orvek::trelm::core::CampaignPlayer>();
            for (int grade = 0; grade < 3; ++grade)
                note("medal " + std::to_string(grade) + " " +
                     std::to_string(player->medal_count(lg::MedalAward(lg::medal_prize_place, grade))));
            return false;
        } else if (top<gui::LoseLifeScreen>(ss)) {
            return stuck("a life was left");
        } else if (top<gui::GamePauseScreen>(ss)) {
            if (!game || saved_ < 0 || loaded_) return stuck("a pause before the load");
            loaded_ = true;
            note("loaded " + game->hud().score_spot().text() + " " + std::to_string(game->desktop().game().points()));
            guitest::play::key(ss, 32);
        } else if (playing && top<gui::GameScreen>(ss)) {
            const lg::Game& g = game->desktop().game();
            const bool quick_due = !loaded_ && g.points() > 0;
            if (quick_due && saved_ < 0) {
                saved_ = g.points();
                note("saved " + std::to_string(saved_));
                guitest::play::key(ss, 113);
            } else if (quick_due && g.points() > saved_) {
                guitest::play::key(ss, 114);
            } else if (g.points() == 0 || quick_due) {
                guitest::play::shot(ss, guitest::play::shot_x(shots_++), guitest::play::kAimY);
                wait_ = guitest::play::kStepsPerShot;
            } else if (!rival_ && !lost_ && g.bonuses()->falling_empty()) {
                rival_ = true;
                const int score = g.points() + 125;
                c->session().add_best_result(orvek::trelm::core::ResultEntry(
                    "Bob", std::make_shared<orvek::trelm::core::ScoreLevelResult>(
                               score, orvek::trelm::core::LevelPosition(1, 1))));
                note("rival " + std::to_string(score));
            }
        } else if (auto* menu = top<gui::MainMenuScreen>(ss)) {
            guitest::play::click(ss, over_ ? menu->results_button() : menu->play_button());
        } else if (auto* map = top<gui::CampaignScreen>(ss)) {
            guitest::play::click(ss, over_ ? map->back_button() : map->start_button());
        } else if (auto* help = top<gui::HelpScreen>(ss)) {
            guitest::play::click(ss, help->ok_button());
        }
        return true;
    }

private:
    bool stuck(const std::string& why) {
        note("stuck " + why);
        return false;
    }
    void note(const std::string& line) const { journal_.note(line); }

    Journal journal_;
    bool lost_ = false, rival_ = false, over_ = false, loaded_ = false;
    int wait_ = 0, shots_ = 0, saved_ = -1;
    gui::GameScreen* seeded_ = nullptr;
};

// A child that clicks Play in the main menu and journals what it offers:
// "offered <stage text>, <score text>" for the continue dialog, or "map".
class PlayOffer {
public:
    explicit PlayOffer(const char* journal) : journal_(journal) {}

    bool step(gui::ScreenSystem& ss) {
        std::string seen;
        if (auto* dialog = top<gui::ContinueSavedGameScreen>(ss)) seen = "offered " + dialog->stage_text() + ", " + dialog->score_text();
        else if (top<gui::CampaignScreen>(ss)) seen = "map";
        if (!seen.empty()) {
            journal_.note(seen);
            return false;
        }
        if (wait_ > 0) {
            --wait_;
            return true;
        }
        if (auto* menu = top<gui::MainMenuScreen>(ss)) {
            guitest::play::click(ss, menu->play_button());
            wait_ = 20;
        }
        return true;
    }

private:
    Journal journal_;
    int wait_ = 0;
};

// The script inside the program, in the process start_child starts: the
// test program itself, linked beside the tree so that the configuration it
// reads is the tree's. Run only on request.
TEST(ScriptedGameChild, DISABLED_Run) {
    const char* mode_name = std::getenv("ZELKOR_SCRIPTED_GAME");
    if (!mode_name) GTEST_SKIP();
    const ScriptedGame::Mode mode = std::string(mode_name) == "restore" ? ScriptedGame::Mode::restore
                                                                       : ScriptedGame::Mode::play;
    // The test program's start moved into a folder of its own.
    if (::chdir(std::getenv("ZELKOR_SCRIPTED_DIR")) != 0) ::_exit(92);
    ::alarm(600);  // a stuck run ends instead of holding the test
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat::headless::ManualClock clock;
    // The program with `step` called after every fixed step until it answers false.
    const auto run = [&](const std::function<bool(gui::ScreenSystem&)>& step) {
        orvek::trelm::RunOptions options;
        options.clock = &clock;
        options.keep_directory = true;
        options.single_instance = false;
        bool skipped = false;
        options.on_pass = [&](orvek::trelm::GameApp& app) {
            // The resources load whole in the first pass: slices cut by the
            // wall clock would shift every later step by the machine's pace,
            // and two runs of one seed would part.
            app.continue_common_load(1e9);
            clock.Advance(1);
            child_app = &app;
            gui::ScreenSystem* ss = app.game_screen_system();
            if (!ss) return;
            if (!skipped) skipped = guitest::play::skip_logos(*ss);
            if (!step(*ss)) app.mShutdown = true;
        };
        return orvek::trelm::run_game(0, nullptr, options);
    };
    int code = 0;
    if (const char* journal = std::getenv("ZELKOR_LIFE_JOURNAL")) {
        LifeLost life(journal, std::string(mode_name) == "back");
        code = run([&](gui::ScreenSystem& ss) { return life.step(ss); });
    } else if (const char* journal = std::getenv("ZELKOR_OVER_JOURNAL")) {
        GameOver over(journal);
        code = run([&](gui::ScreenSystem& ss) { return over.step(ss); });
    } else if (const char* journal = std::getenv("ZELKOR_OFFER_JOURNAL")) {
        PlayOffer offer(journal);
        code = run([&](gui::ScreenSystem& ss) { return offer.step(ss); });
    } else if (const char* journal = std::getenv("ZELKOR_WIN_JOURNAL")) {
        // Every game of the child is dealt from the one seed, the sweep's
        // falling bonuses too: the runs must play the same game.
        orvek::trelm::logic::set_new_game_seed_source([] { return kSeed; });
        WinThenWait win(journal, std::getenv("ZELKOR_WIN_LEAVE_AFTER"), std::getenv("ZELKOR_WIN_LEAVE"));
        code = run([&](gui::ScreenSystem& ss) { return win.step(ss); });
    } else if (const char* journal = std::getenv("ZELKOR_ENDURE_JOURNAL")) {
        Endurance endurance(journal, kSeed, std::atoi(std::getenv("ZELKOR_ENDURE_STEPS")));
        code = run([&](gui::ScreenSystem& ss) { return endurance.step(ss); });
    } else {
        ScriptedGame script(mode, kSeed);
        code = run([&](gui::ScreenSystem& ss) { return script.step(ss); });
        script.facts["exit"] = std::to_string(code);
        testsupport::write_file(std::string(mode_name) + ".txt", script.text());
    }
    std::fflush(nullptr);
    ::_exit(code == 0 ? 0 : 91);
}

// Starts the script in a fresh process of the program inside dir, with
// the extra environment `env` ("NAME=value" entries).
pid_t start_child(const fs::path& dir, const char* name, const std::vector<std::string>& env = {}) {
    const fs::path exe = dir / "scripted_game";
    if (!fs::exists(exe)) {
        // A link, not a copy: the program is large and the disk may be small.
        std::error_code ec;
        fs::create_hard_link(fs::read_symlink("/proc/self/exe"), exe, ec);
        if (ec) fs::copy_file(fs::read_symlink("/proc/self/exe"), exe);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("ZELKOR_SCRIPTED_GAME", name, 1);
        ::setenv("ZELKOR_SCRIPTED_DIR", dir.c_str(), 1);
        for (const std::string& e : env) {
            const std::size_t eq = e.find('=');
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        ::execl(exe.c_str(), "scripted_game", "--gtest_also_run_disabled_tests",
                "--gtest_filter=ScriptedGameChild.DISABLED_Run", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Runs the script in a fresh process of the program inside dir; returns
// what it saw, with "status" the process's exit status.
ScriptedGame run_child(const fs::path& dir, ScriptedGame::Mode mode) {
    const char* name = mode == ScriptedGame::Mode::play ? "play" : "restore";
    const fs::path out = dir / (std::string(name) + ".txt");
    fs::remove(out);
    const pid_t child = start_child(dir, name);
    int status = 0;
    ::waitpid(child, &status, 0);
    ScriptedGame got = ScriptedGame::parse(fs::exists(out) ? testsupport::read_file(out) : "");
    got.facts["status"] = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal";
    return got;
}

std::string all(const ScriptedGame& g) {
    std::string s;
    for (const auto& [k, v] : g.facts) s += k + "=" + v + "\n";
    return s;
}

TEST(ScriptedGame, PlaysWinsSavesAndRestoresThroughTheProgram) {
    testsupport::TempDir one, two;
    make_tree(one.path());
    make_tree(two.path());
    const ScriptedGame a = run_child(one.path(), ScriptedGame::Mode::play);
    const auto& f = a.facts;
    const std::string seen = all(a);
    ASSERT_EQ(f.count("stuck"), 0u) << seen;
    EXPECT_EQ(f.at("status"), "0") << seen;
    EXPECT_EQ(f.at("first_position"), "0-0") << seen;
    // Mouse moves steer the platform, held inside its limits.
    EXPECT_EQ(f.at("platform_at_300"), "300") << seen;
    EXPECT_EQ(f.at("platform_at_5"), "60") << seen;
    // Left alone, a chain costs a life and no ball goes; the dialog's
    // button restarts the sub-level with one life fewer.
    EXPECT_EQ(f.at("score_without_shots"), "0") << seen;
    EXPECT_EQ(f.at("paused_under_dialog"), "1") << seen;
    EXPECT_EQ(std::stoi(f.at("lives_after_loss")), std::stoi(f.at("lives_at_start")) - 1) << seen;
    EXPECT_EQ(f.at("lives_lost_recorded"), "1") << seen;
    // Shots remove balls, the score rises on the heads-up display, and
    // shots win the sub-level.
    ASSERT_TRUE(f.count("first_score")) << seen;
    EXPECT_EQ(f.at("first_score_hud"), f.at("first_score")) << seen;
    EXPECT_GT(std::stoi(f.at("won_after_shots")), 0) << seen;
    EXPECT_TRUE(f.count("statistics_shown")) << seen;
    EXPECT_EQ(f.at("top_after_win"), "campaign_map") << seen;
    EXPECT_EQ(f.at("position_after_win"), "0-1") << seen;
    EXPECT_EQ(f.at("best_result_stored"), "1") << seen;
    EXPECT_EQ(f.at("profiles_saved"), "1") << seen;
    EXPECT_GT(std::stoi(f.at("score_recorded")), 0) << seen;
    // Sub-level 2: the break menu's exit writes the autosave.
    EXPECT_EQ(f.at("second_position"), "0-1") << seen;
    EXPECT_EQ(f.at("paused_under_break_menu"), "1") << seen;
    EXPECT_EQ(f.at("autosave_written"), "1") << seen;
    EXPECT_EQ(f.at("top_after_exit"), "main_menu") << seen;

    // The same seed in another folder: the same game, step by step.
    const ScriptedGame b = run_child(two.path(), ScriptedGame::Mode::play);
    ASSERT_EQ(b.facts.count("stuck"), 0u) << all(b);
    EXPECT_GT(a.trace.size(), 20u);
    EXPECT_TRUE(a.trace == b.trace) << a.trace.size() << " / " << b.trace.size() << " states";
    EXPECT_EQ(b.facts.at("saved_digest"), f.at("saved_digest"));

    // A fresh process restores the autosave as it was written, waiting
    // behind the pause screen; the file stays until the next safe point.
    const ScriptedGame r = run_child(one.path(), ScriptedGame::Mode::restore);
    const std::string rseen = all(r);
    ASSERT_EQ(r.facts.count("stuck"), 0u) << rseen;
    EXPECT_EQ(r.facts.at("status"), "0") << rseen;
    EXPECT_EQ(r.facts.at("restored_digest"), f.at("saved_digest")) << rseen;
    EXPECT_EQ(r.facts.at("restored_top"), "pause") << rseen;
    EXPECT_EQ(r.facts.at("restored_paused"), "1") << rseen;
    EXPECT_EQ(r.facts.at("autosave_after_restore"), "1") << rseen;
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(fs::exists(file) ? testsupport::read_file(file) : "");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What follows "<key> " on each journal line that starts so.
std::vector<std::string> entries(const std::vector<std::string>& lines, const std::string& key) {
    std::vector<std::string> found;
    for (const std::string& l : lines)
        if (l.rfind(key + " ", 0) == 0 || l == key) found.push_back(l.size() > key.size() ? l.substr(key.size() + 1) : "");
    return found;
}

// Twenty kills at random moments: the first after the new game's first
// safe point, each later one after the load of what the previous kill
// left. A last process loads that, plays on and leaves by itself.
TEST(ScriptedGame, AKilledGameAlwaysLeavesItsLastSafePoint) {
    constexpr int kKills = 20;
    testsupport::TempDir dir;
    make_tree(dir.path(), "data/levels-long");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "kill times from seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_us(0, 1000000);
    std::string expected;  // the game the next process must load
    int kills_after_steps = 0;
    for (int round = 0; round <= kKills; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const bool last = round == kKills;
        const fs::path journal = dir.path() / ("journal" + std::to_string(round) + ".txt");
        const pid_t child = start_child(dir.path(), "endure",
                                        {"ZELKOR_ENDURE_JOURNAL=" + journal.string(),
                                         std::string("ZELKOR_ENDURE_STEPS=") + (last ? "120" : "0")});
        int status = 0;
        if (!last) {
            // The kill's clock starts at the child's first journalled safe
            // point: the loaded game's, noted just after the load, or the
            // new game's. A kill between the two left a journal with none.
            bool exited = false;
            for (int i = 0; i < 12000 && entries(lines_of(journal), "safe").empty(); ++i) {
                if (::waitpid(child, &status, WNOHANG) == child) {
                    exited = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_FALSE(exited) << "the child ended by itself";
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
            ::kill(child, SIGKILL);
        }
        ::waitpid(child, &status, 0);
        const std::vector<std::string> lines = lines_of(journal);
        std::string seen;
        for (const std::string& l : lines) seen += l + "\n";
        if (round > 0) {
            // Play offered the saved game, which loaded as the kill left it.
            EXPECT_EQ(entries(lines, "offered").size(), 1u) << seen;
            ASSERT_EQ(entries(lines, "loaded").size(), 1u) << seen;
            EXPECT_EQ(entries(lines, "loaded")[0], expected) << seen;
        }
        if (last) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(entries(lines, "stepped").size(), 1u) << seen;
            const std::string log = testsupport::read_file(dir.path() / "scripted_game.log");
            EXPECT_NE(log.find("The last session ended abnormally."), std::string::npos) << log;
            break;
        }
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        kills_after_steps += !entries(lines, "stepped").empty();
        // The file the kill left is the last journalled safe point, or a
        // newer one written just before the kill that the journal missed.
        const std::vector<std::string> paths = entries(lines, "path");
        ASSERT_EQ(paths.size(), 1u) << seen;
        const fs::path autosave = dir.path() / paths[0];  // the child's folder is dir
        ASSERT_TRUE(fs::exists(autosave)) << seen;
        const std::string left = guitest::play::digest(guitest::play::autosave_game(testsupport::read_file(autosave)));
        const std::vector<std::string> safe = entries(lines, "safe");
        ASSERT_FALSE(safe.empty()) << seen;
        EXPECT_TRUE(left == safe.back() || std::find(safe.begin(), safe.end(), left) == safe.end())
            << "left " << left << "\n" << seen;
        expected = left;
    }
    std::printf("%d of %d kills came after play went on\n", kills_after_steps, kKills);
}


// "Life lost" open and the game killed: the saved game holds the life as the
// dialog counted it, and the dialog comes again, once, when it is loaded.
TEST(ScriptedGame, AGameKilledUnderLifeLostComesBackWithTheLifeTaken) {
    testsupport::TempDir dir;
    make_tree(dir.path());
    const fs::path lose = dir.path() / "lose.txt";
    const pid_t child = start_child(dir.path(), "lose", {"ZELKOR_LIFE_JOURNAL=" + lose.string()});
    int status = 0;
    for (int i = 0; i < 12000 && entries(lines_of(lose), "dialog").empty(); ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const std::vector<std::string> shown = entries(lines_of(lose), "dialog");
    ASSERT_EQ(shown.size(), 1u) << "no \"Life lost\" before the kill";
    EXPECT_TRUE(WIFSIGNALED(status)) << status;

    const fs::path back = dir.path() / "back.txt";
    const pid_t again = start_child(dir.path(), "back", {"ZELKOR_LIFE_JOURNAL=" + back.string()});
    ::waitpid(again, &status, 0);
    const std::vector<std::string> lines = lines_of(back);
    std::string seen;
    for (const std::string& l : lines) seen += l + "\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << seen;
    // The game waits behind "Life lost", the one screen over it: no pause
    // drawn over the dialog's text and button, before or after it.
    EXPECT_TRUE(entries(lines, "paused").empty()) << seen;
    ASSERT_EQ(entries(lines, "again").size(), 1u) << seen;
    EXPECT_EQ(entries(lines, "again")[0], shown[0] + " 1") << seen;
    ASSERT_EQ(entries(lines, "after").size(), 1u) << seen;
    EXPECT_EQ(entries(lines, "after")[0], shown[0]) << seen;
}

// A game of one life, saved with F2 and loaded again with F3 from further
// on, shows the loaded game's score on the bar, not the one left added to
// it; its last life lost while a coin falls onto the platform: the coin's
// points still reach the bar as the last chains roll in, and Results lists
// the score "Game over" comes with, the score the game ends with, not the
// one it had when the life was lost; the place medal is the one that score
// wins: first, above a rival who had more than the game when its last life
// went and less than it ended with.
TEST(ScriptedGame, AGameOverIsListedWithTheScoreItEndsWith) {
    testsupport::TempDir dir;
    make_tree(dir.path(), "data/levels-xplay", "<game num_lifes=\"1\"/>");
    const fs::path journal = dir.path() / "over.txt";
    const pid_t child = start_child(dir.path(), "over", {"ZELKOR_OVER_JOURNAL=" + journal.string()});
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::vector<std::string> lines = lines_of(journal);
    std::string seen;
    for (const std::string& l : lines) seen += l + "\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << seen;
    ASSERT_TRUE(entries(lines, "stuck").empty()) << seen;
    ASSERT_EQ(entries(lines, "saved").size(), 1u) << seen;
    ASSERT_EQ(entries(lines, "loaded").size(), 1u) << seen;
    const std::string saved = entries(lines, "saved")[0];
    EXPECT_EQ(entries(lines, "loaded")[0], saved + " " + saved) << seen;
    ASSERT_EQ(entries(lines, "rival").size(), 1u) << seen;
    ASSERT_EQ(entries(lines, "lost").size(), 1u) << seen;
    ASSERT_EQ(entries(lines, "over").size(), 1u) << seen;
    const int rival = std::stoi(entries(lines, "rival")[0]);
    const int lost = std::stoi(entries(lines, "lost")[0]);
    std::istringstream over(entries(lines, "over")[0]);
    std::string bar;
    int ended = 0;
    over >> bar >> ended;
    EXPECT_EQ(bar, std::to_string(ended)) << seen;
    ASSERT_LT(lost, rival) << "the rival is not between the two scores\n" << seen;
    ASSERT_GT(ended, rival) << "the coin was not caught\n" << seen;
    // Listed among the fixture's shipped results (below one of its score),
    // its place medal is that of the row it stands in.
    std::vector<std::pair<std::string, int>> expected{{"Mira", 5000}, {"Tomo", 2500}, {"Ann", ended}, {"Bob", rival}};
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> listed;
    for (const auto& [name, score] : expected) listed.push_back(name + " " + std::to_string(score));
    EXPECT_EQ(entries(lines, "row"), listed) << seen;
    const auto place = std::size_t(std::find(listed.begin(), listed.end(), "Ann " + std::to_string(ended)) - listed.begin());
    std::vector<std::string> medals;
    for (std::size_t grade = 0; grade < 3; ++grade)
        medals.push_back(std::to_string(grade) + (grade == place ? " 1" : " 0"));
    EXPECT_EQ(entries(lines, "medal"), medals) << seen;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
    return text;
}

// Everything the saves in dir hold of Ann's game that a won stage records:
// the best results, the campaign's position, the carried state, the run's
// and the best statistics, the medals, the resume values, and the bytes
// of the statistics file. Not the play time, which the kill cuts short,
// nor the save id, new in every folder.
std::string records_of(const fs::path& dir) {
    namespace core = orvek::trelm::core;
    const auto ann = core::Profiles((dir / "saves/profiles.dat").string()).find("Ann");
    const auto player = ann ? ann->property<core::CampaignPlayer>() : nullptr;
    if (!player) return "no player";
    const auto bytes = [](const auto& record) {
        std::stringbuf buf;
        orvek::io::OStream out(&buf);
        record.save(out);
        return buf.str();
    };
    std::ostringstream out;
    out << "position " << player->position().to_string() << " highest " << player->highest_level() << "\n";
    for (const auto& [key, result] : player->best_results()) {
        const auto* score = dynamic_cast<const core::ScoreLevelResult*>(result.get());
        out << "result " << key << " " << (score ? std::to_string(score->score()) : "?") << "\n";
    }
    const orvek::trelm::logic::GameStats& carried = player->carried_state();
    out << "carried " << player->has_carried_state() << " " << carried.lives << " " << carried.coins << " "
        << carried.points << " " << std::string(carried.letters.begin(), carried.letters.end()) << "\n";
    out << "complete " << player->campaign_completed() << " resume " << player->resume_score_of(0) << " "
        << player->resume_position_of(0).to_string() << "\n";
    out << "run " << hex(bytes(player->statistics_of(0))) << "\n";
    out << "best " << hex(bytes(player->best_statistics())) << "\n";
    for (const auto& [key, record] : player->all_sub_level_statistics())
        out << "best " << key << " " << hex(bytes(record)) << "\n";
    out << "medals stats " << hex(bytes(player->medals_stats_of(0))) << "\n";
    out << "medals";
    for (unsigned m = 0; m < core::CampaignPlayer::medal_kinds; ++m) {
        for (unsigned g = 0; g < core::CampaignPlayer::grades; ++g)
            out << " " << player->medal_count(orvek::trelm::logic::MedalAward(int(m), int(g)));
        out << "/" << player->medal_progress(m);
    }
    out << "\nstats.dat " << hex(testsupport::read_file(dir / "saves/stats.dat")) << "\n";
    return out.str();
}

// A game left in the closing sweep after the step that won its first
// sub-level, just after the win, midway and near the sweep's end, whether
// killed, left through the break menu's Exit, by closing the window or by
// the program's end, records what the same game played to its end
// records: the stage's result with the points the sweep adds, the campaign
// moved on to sub-level 2 with that score carried, the statistics, the
// medals and their counters, the bonuses the sweep catches, and no saved
// game of the won stage left; Play offers to go on from sub-level 2 with
// that score, as it does after the normal end.
TEST(ScriptedGame, AGameLeftAnywhereInTheClosingSweepRecordsWhatItsEndRecords) {
    // What Play offers in dir, journalled by a child of its own.
    const auto offer = [](const fs::path& dir) {
        const fs::path journal = dir / "offer.txt";
        const pid_t child = start_child(dir, "offer", {"ZELKOR_OFFER_JOURNAL=" + journal.string()});
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return lines_of(journal);
    };
    // A child that wins and then leaves (how) at leave_after game seconds
    // past the win (or, without, plays to the sweep's end); its journal.
    const auto win = [](const fs::path& dir, const std::string& how, const std::string& leave_after) {
        make_tree(dir);
        const fs::path journal = dir / "win.txt";
        std::vector<std::string> env{"ZELKOR_WIN_JOURNAL=" + journal.string(), "ZELKOR_WIN_LEAVE=" + how};
        if (!leave_after.empty()) env.push_back("ZELKOR_WIN_LEAVE_AFTER=" + leave_after);
        const pid_t child = start_child(dir, "win", env);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::vector<std::string> lines = lines_of(journal);
        std::string seen;
        for (const std::string& l : lines) seen += l + "\n";
        if (how == "kill" && !leave_after.empty())
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << seen;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << seen;
        return lines;
    };
    const auto second_word = [](const std::string& line) { return line.substr(line.find(' ') + 1); };

    testsupport::TempDir normal;
    const std::vector<std::string> played = win(normal.path(), "", "");
    ASSERT_EQ(entries(played, "won").size(), 1u);
    ASSERT_EQ(entries(played, "ended").size(), 1u);
    const std::string ended = entries(played, "ended")[0];
    const double sweep = std::stod(ended);
    const std::string final_points = second_word(ended);
    ASSERT_GT(std::stol(final_points), std::stol(entries(played, "won")[0]))
        << "the sweep added no points: the test cannot tell the records apart";
    const std::string expected = records_of(normal.path());
    const std::vector<std::string> offered = offer(normal.path());
    EXPECT_EQ(offered, std::vector<std::string>{"offered Stage 1-2, Score " + final_points});

    for (const char* how : {"kill", "exit", "close", "end"}) {
        for (const double at : {0.0, sweep / 2.0, sweep - 0.2}) {
            SCOPED_TRACE(testing::Message() << how << " " << at << " s into a sweep of " << sweep << " s");
            testsupport::TempDir dir;
            const std::vector<std::string> lines = win(dir.path(), how, std::to_string(at));
            ASSERT_TRUE(entries(lines, "ended").empty()) << "the sweep ended before the player left";
            ASSERT_EQ(entries(lines, "left").size(), 1u);
            const std::string left = entries(lines, "left")[0];
            std::printf("%s %s s after the win with %s points shown: ", how, left.substr(0, left.find(' ')).c_str(),
                        second_word(left).c_str());
            EXPECT_EQ(records_of(dir.path()), expected);
            std::vector<std::string> saved_games;
            if (fs::exists(dir.path() / "saves/autosave"))
                for (const auto& entry : fs::directory_iterator(dir.path() / "saves/autosave"))
                    saved_games.push_back(entry.path().filename().string());
            EXPECT_TRUE(saved_games.empty()) << saved_games.front();
            const std::vector<std::string> next = offer(dir.path());
            EXPECT_EQ(next, offered);
            std::printf("%s; played to its end: %s\n", next.empty() ? "nothing offered" : next[0].c_str(),
                        offered.empty() ? "nothing offered" : offered[0].c_str());
        }
    }
}

}  // namespace
