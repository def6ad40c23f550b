// A scripted game through the whole program (run_game) on SDL's dummy
// drivers, with a manual clock and the player's input as message records,
// each run in a child process of its own on a copy of the fixture tree set
// to the one-colour level where only shots remove balls: the platform
// follows the mouse, a chain left alone costs a life, shots win sub-level 1,
// and the break menu's exit in sub-level 2 writes the autosave. A fresh
// process restores it and keeps the file; two runs from the same seed
// leave the same trace. A game killed at random moments, again and again,
// always leaves its last safe point, which the next process loads; one
// killed a second after it won, in the closing sweep, keeps the win.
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
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "gui/support/ScriptedPlay.h"
#include "logic/game/Game.h"
#include "logic/basis/LegacyRand.h"
#include "ostrel/gui/Buttons.h"
#include "platform/headless/ManualClock.h"
#include "support/TestSupport.h"
#include "testkit/Await.h"
#include "testkit/Fixture.h"

namespace {

namespace fs = std::filesystem;
namespace gui = orvek::trelm::gui;
using guitest::ScriptedGame;

constexpr std::uint32_t kSeed = 4242;

// A folder with a copy of the fixture tree, the level set and a stored
// player whom the main menu logs in.
void make_tree(const fs::path& dir, const std::string& levels = "data/levels-xplay") {
    fs::copy(testsupport::fixture_dir() / "data", dir / "data", fs::copy_options::recursive);
    fs::create_directories(dir / "config");
    testsupport::write_file(dir / "config/Trelm.cfg.xml",
                            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>"
                            "<levels dir=\"" + levels + "\" sublevels_graphics_settings_dir=\"" + levels +
                                "/GraphicsSettings\"/><profiles last_logged=\"Ann\"/></root>\n");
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
// ("back": Play, Load game; "restored <lives>" behind the pause screen,
// "again <lives>" when "Life lost" shows again, "after <lives>" once its
// Continue has restarted the sub-level, then it leaves).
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
            note("again " + lives());
            guitest::play::click(ss, *lost->button("/continue"));
            continued_ = true;
        } else if (top<gui::GamePauseScreen>(ss)) {
            if (game && game->desktop().running()) note("restored " + lives());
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

// Set once the child has won: from then on each pass of the main loop
// takes at least twice the millisecond it adds to the manual clock, so that
// the closing sweep (about 2 s of game time on the fixture's level) lasts
// over 4 s, and a kill a second after the win lands well inside it.
bool g_wall_paced = false;

// A child that starts a new game and shoots until the step that wins
// sub-level 1, journalling "won <points>" after that step; then it leaves
// the closing sweep to run at the wall clock's pace until it is killed,
// journalling "ended" should the sweep end first.
class WinThenWait {
public:
    explicit WinThenWait(const char* journal) : journal_(journal) {}

    bool step(gui::ScreenSystem& ss) {
        gui::SessionControllerBase* c = ss.controller();
        auto* game = c ? dynamic_cast<gui::GameScreen*>(c->slot(gui::SessionControllerBase::game_slot)) : nullptr;
        if (game && game != seeded_ && !game->started()) {
            orvek::trelm::logic::seed_random(kSeed);
            seeded_ = game;
        }
        const bool playing = game && game->started() && ss.contains(game) && game->desktop().running();
        if (won_) {
            if (!ended_ && (!playing || game->desktop().game().mission()->is_finished())) {
                ended_ = true;
                note("ended");
            }
            return true;
        }
        if (playing && game->desktop().game().state() == orvek::trelm::logic::Game::complete) {
            won_ = true;
            g_wall_paced = true;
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
    void note(const std::string& line) const { journal_.note(line); }

    Journal journal_;
    bool won_ = false, ended_ = false;
    int wait_ = 0, shots_ = 0;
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
            gui::ScreenSystem* ss = app.game_screen_system();
            if (!ss) return;
            if (!skipped) skipped = guitest::play::skip_logos(*ss);
            if (!step(*ss)) app.mShutdown = true;
            if (g_wall_paced) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        return orvek::trelm::run_game(0, nullptr, options);
    };
    int code = 0;
    if (const char* journal = std::getenv("ZELKOR_LIFE_JOURNAL")) {
        LifeLost life(journal, std::string(mode_name) == "back");
        code = run([&](gui::ScreenSystem& ss) { return life.step(ss); });
    } else if (const char* journal = std::getenv("ZELKOR_OFFER_JOURNAL")) {
        PlayOffer offer(journal);
        code = run([&](gui::ScreenSystem& ss) { return offer.step(ss); });
    } else if (const char* journal = std::getenv("ZELKOR_WIN_JOURNAL")) {
        WinThenWait win(journal);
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
            // The kill's clock starts at the load, or at the new game's first safe point.
            const std::string ready = round == 0 ? "safe" : "loaded";
            bool exited = false;
            for (int i = 0; i < 12000 && entries(lines_of(journal), ready).empty(); ++i) {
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
    ASSERT_EQ(entries(lines, "restored").size(), 1u) << seen;
    EXPECT_EQ(entries(lines, "restored")[0], shown[0]) << seen;
    ASSERT_EQ(entries(lines, "again").size(), 1u) << seen;
    ASSERT_EQ(entries(lines, "after").size(), 1u) << seen;
    EXPECT_EQ(entries(lines, "after")[0], shown[0]) << seen;
}

// The processor time a process has used so far, in clock ticks; -1 once
// it is gone.
long long cpu_ticks(pid_t pid) {
    std::istringstream in(testsupport::read_file("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    long long ticks = 0;
    // utime and stime are the 14th and 15th fields; the name (2nd) has no blank here.
    for (int i = 1; i <= 15 && in >> field; ++i)
        if (i >= 14) ticks += std::atoll(field.c_str());
    return in ? ticks : -1;
}

// A game killed a second after the step that won its first sub-level, while
// the closing sweep still runs: the next start finds the win kept (the
// stage's result with the points it had when won, the campaign moved on to
// sub-level 2 with that score carried) and no saved game of the won stage
// left, and Play offers to go on from sub-level 2 with that score.
TEST(ScriptedGame, AGameKilledDuringTheClosingSweepKeepsTheWin) {
    testsupport::TempDir dir;
    make_tree(dir.path());
    const fs::path journal = dir.path() / "win.txt";
    const pid_t child = start_child(dir.path(), "win", {"ZELKOR_WIN_JOURNAL=" + journal.string()});
    int status = 0;
    bool exited = false;
    std::string why;
    const bool won = apptest::Await(
        [&] {
            if (::waitpid(child, &status, WNOHANG) == child) exited = true;
            return exited || !entries(lines_of(journal), "won").empty();
        },
        [&] { return cpu_ticks(child); }, &why);
    ASSERT_FALSE(exited) << "the child ended by itself: " << status;
    if (!won) ::kill(child, SIGKILL);
    ASSERT_TRUE(won) << why;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const std::vector<std::string> lines = lines_of(journal);
    std::string seen;
    for (const std::string& l : lines) seen += l + "\n";
    ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << seen;
    ASSERT_TRUE(entries(lines, "ended").empty()) << "the sweep ended within the second; the kill came too late\n"
                                                 << seen;
    const std::uint32_t points = std::uint32_t(std::stoul(entries(lines, "won")[0]));
    ASSERT_GT(points, 0u);

    const auto ann = orvek::trelm::core::Profiles((dir.path() / "saves/profiles.dat").string()).find("Ann");
    ASSERT_NE(ann, nullptr);
    const auto player = ann->property<orvek::trelm::core::CampaignPlayer>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->position().to_string(), "0-1");
    const auto result = player->best_results().find("xplay_1");
    ASSERT_NE(result, player->best_results().end());
    const auto* score = dynamic_cast<const orvek::trelm::core::ScoreLevelResult*>(result->second.get());
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->score(), std::int32_t(points));
    EXPECT_TRUE(player->has_carried_state());
    EXPECT_EQ(std::uint32_t(player->carried_state().points), points);
    // Play offers a saved game only while its file is there.
    std::vector<std::string> saved_games;
    if (fs::exists(dir.path() / "saves/autosave"))
        for (const auto& entry : fs::directory_iterator(dir.path() / "saves/autosave"))
            saved_games.push_back(entry.path().filename().string());
    EXPECT_TRUE(saved_games.empty()) << saved_games.front();

    const fs::path offer = dir.path() / "offer.txt";
    const pid_t next = start_child(dir.path(), "offer", {"ZELKOR_OFFER_JOURNAL=" + offer.string()});
    ::waitpid(next, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(lines_of(offer), std::vector<std::string>{"offered Stage 1-2, Score " + std::to_string(points)});
}

}  // namespace
