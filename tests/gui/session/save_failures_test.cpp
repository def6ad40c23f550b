// Saves that fail where the player acts: a new player, the options, leaving
// a sub-level and finishing one, the program's end in play, with the safe
// writer failing on demand (a full disk, a failed rename), with the saves
// and configuration folders made read-only, and through the player's link
// to a disk that is not there. Nothing throws, the files keep their bytes,
// and the game's message dialog names what could not be saved, the file
// and why. What stands at a temporary file's name stops no save.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CampaignPlayer.h"
#include "core/LevelResult.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "gui/play/GameDesktop.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/OptionsScreen.h"
#include "gui/screens/PlayerScreens.h"
#include "gui/screens/ResultsScreens.h"
#include "gui/screens/StatsScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/SaveFailures.h"
#include "gui/support/GameStage.h"
#include "orvek/Withheld.h"
#include "orvek/io/FileStream.h"
#include "gui/support/ScriptedPlay.h"
#include "logic/basis/LegacyRand.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/support/LogCapture.h"
#include "support/TestSupport.h"
#include "testkit/BusyLevel.h"

namespace {

const bool log_opened = logcapture::open_log_in_private_dir();

namespace gui = orvek::trelm::gui;
namespace core = orvek::trelm::core;
namespace fs = std::filesystem;
using orvek::io::SafeWriteStep;

constexpr std::uint32_t kEnter = 13, kEscape = 27;

enum class Failing { full_disk, failed_rename, read_only_folders };

std::string name_of(Failing how) {
    switch (how) {
    case Failing::full_disk: return "FullDisk";
    case Failing::failed_rename: return "FailedRename";
    case Failing::read_only_folders: return "ReadOnlyFolders";
    }
    return "";
}

// Every save into the folders fails while it lives: through the safe
// writer's hook, or by making the folders read-only (for the root, whom no
// file mode binds, by read-only bind mounts of the folders themselves; for
// anyone else by their modes).
class SavesFail {
public:
    SavesFail(Failing how, const std::vector<std::string>& folders) : how_(how) {
        if (how != Failing::read_only_folders) {
            const SafeWriteStep step = how == Failing::full_disk ? SafeWriteStep::write : SafeWriteStep::rename;
            const int code = how == Failing::full_disk ? ENOSPC : EIO;
            old_ = orvek::io::set_safe_write_fault([folders, step, code](const std::string& target, SafeWriteStep at) {
                for (const std::string& folder : folders)
                    if (fs::absolute(target).lexically_normal().string().rfind(folder, 0) == 0 && at == step)
                        return code;
                return 0;
            });
            return;
        }
        if (!by_mount_) {
            for (const std::string& folder : folders) {
                std::vector<fs::path> dirs{folder};
                for (const auto& entry : fs::recursive_directory_iterator(folder))
                    if (entry.is_directory()) dirs.push_back(entry.path());
                for (const fs::path& dir : dirs) {
                    const fs::perms was = fs::status(dir).permissions();
                    fs::permissions(dir, was & ~(fs::perms::owner_write | fs::perms::group_write |
                                                 fs::perms::others_write));
                    modes_.emplace_back(dir, was);
                }
            }
            return;
        }
        for (const std::string& folder : folders) {
            if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                why_not_ = "cannot bind " + folder + ": " + std::strerror(errno);
                return;
            }
            mounted_.push_back(folder);
            if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                why_not_ = "cannot make " + folder + " read-only: " + std::strerror(errno);
                return;
            }
        }
    }
    ~SavesFail() {
        if (how_ == Failing::full_disk || how_ == Failing::failed_rename) orvek::io::set_safe_write_fault(old_);
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        for (const auto& [dir, mode] : modes_) fs::permissions(dir, mode);
    }
    SavesFail(const SavesFail&) = delete;
    SavesFail& operator=(const SavesFail&) = delete;

    // Empty when the failure is in place.
    const std::string& why_not() const { return why_not_; }
    // The path the player is told of.
    std::string named(const std::string& file) const { return file; }
    // The reason the player reads.
    std::string reason() const {
        switch (how_) {
        case Failing::full_disk: return "no space left on device";
        case Failing::failed_rename: return "input/output error";
        case Failing::read_only_folders: return by_mount_ ? "read-only file system" : "permission denied";
        }
        return "";
    }

private:
    Failing how_;
    orvek::io::SafeWriteFault old_;
    const bool by_mount_ = ::geteuid() == 0;
    std::vector<std::string> mounted_;
    std::vector<std::pair<fs::path, fs::perms>> modes_;
    std::string why_not_;
};

// The bytes of every file under the folders.
std::map<std::string, std::string> contents(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> out;
    for (const std::string& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) out[entry.path().string()] = testsupport::read_file(entry.path().string());
    return out;
}

const std::map<std::string, std::string> kPlay = {
    {"levels/@dir", "data/levels-play"},
    {"levels/@sublevels_graphics_settings_dir", "data/levels-play/GraphicsSettings"}};

// The main menu with "Tester" logged in, and every file the paths write
// saved once: the players, the configuration and the statistics.
struct SavedStage : guitest::MenuStage {
    explicit SavedStage(const std::map<std::string, std::string>& config = {}) : MenuStage(config) {
        controller().profiles().save();
        if (!orvek::ostrel::ConfigRegistry::instance().save(config_file().c_str())) std::abort();
        if (!app->save_statistics()) std::abort();
        folders = {fs::absolute("saves").lexically_normal().string(),
                   fs::absolute(config_file()).parent_path().lexically_normal().string()};
    }
    // The game screen over a starter screen, on the first sub-level, for
    // the logged-in player.
    gui::GameScreen& play() {
        core::Session& session = controller().session();
        session.profile()->property<core::CampaignPlayer>()->set_game_mode(0);
        ss().push_screen(controller().credits_screen());
        game = controller().game_screen();
        ss().push_screen(game);
        // The same game every run: one seeded from the clock may lose a life
        // within the half minute a test plays untouched, and its dialog is
        // where a failed safe point is told.
        orvek::trelm::logic::seed_random(1);
        step(30);
        return *game;
    }
    // From the main menu: log off, and add a player in the list's dialog.
    void add_player_from_list(const std::string& name) {
        click(static_cast<gui::MainMenuScreen*>(ss().top_screen())->logoff_button());
        step(2);
        ASSERT_TRUE(top_is<gui::SelectPlayerScreen>());
        click(static_cast<gui::SelectPlayerScreen*>(ss().top_screen())->new_player_button());
        step(2);
        ASSERT_TRUE(top_is<gui::NewPlayerScreen>());
        type(name);
        press(kEnter);
        step(3);
    }
    // The text of the message dialog on top; empty when there is none.
    std::string told() const {
        auto* dialog = dynamic_cast<gui::SaveFailedScreen*>(ss().top_screen());
        return dialog ? dialog->text() : std::string();
    }
    // Answers the dialog; the screen below shows again.
    void dismiss() {
        auto* dialog = dynamic_cast<gui::SaveFailedScreen*>(ss().top_screen());
        ASSERT_NE(dialog, nullptr);
        click(*dialog->button("/ok"));
        step(2);
    }
    std::string line(const char* what, const std::string& file, const std::string& reason) const {
        return std::string("Could not save ") + what + " (" + file + "): " + reason;
    }

    std::vector<std::string> folders;
    gui::GameScreen* game = nullptr;
};

class SaveFailures : public ::testing::TestWithParam<Failing> {};

#define ARRANGE_FAILURE(fail)                                                       \
    if (!(fail).why_not().empty()) GTEST_SKIP() << "no read-only folders here: " << (fail).why_not()

// A player added from the list is logged in and greeted for this run; the
// players and the last player's name stay on disk as they were, and one
// dialog tells of both files.
TEST_P(SaveFailures, NewPlayer) {
    SavedStage st;
    const auto before = contents(st.folders);
    SavesFail fail(GetParam(), st.folders);
    ARRANGE_FAILURE(fail);
    EXPECT_NO_THROW(st.add_player_from_list("Bob"));
    EXPECT_EQ(st.told(), st.line("the players", fail.named("saves/profiles.dat"), fail.reason()) + "\n" +
                             st.line("the settings", fail.named("config/Trelm.cfg.xml"), fail.reason()));
    EXPECT_EQ(contents(st.folders), before);
    st.dismiss();
    EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
    EXPECT_EQ(st.controller().session().profile()->name(), "Bob");
}

// The options hold for this run; the configuration file keeps the old ones.
TEST_P(SaveFailures, Options) {
    SavedStage st;
    const auto before = contents(st.folders);
    SavesFail fail(GetParam(), st.folders);
    ARRANGE_FAILURE(fail);
    st.click(static_cast<gui::MainMenuScreen*>(st.ss().top_screen())->options_button());
    st.step(2);
    auto* options = dynamic_cast<gui::OptionsScreen*>(st.ss().top_screen());
    ASSERT_NE(options, nullptr);
    st.click(options->custom_cursors_box());
    st.step();
    st.click(options->ok_button());
    EXPECT_NO_THROW(st.step(2));
    EXPECT_EQ(st.told(), st.line("the settings", fail.named("config/Trelm.cfg.xml"), fail.reason()));
    EXPECT_EQ(contents(st.folders), before);
    EXPECT_TRUE(st.app->mCustomCursorsEnabled);
    st.dismiss();
    EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
}

// Leaving through the break menu with the game not saved: the player stays
// in the game, told over the break menu (whose own safe point was told
// there first), and its Exit tries again; the last saved game stays as it
// was until a save goes through, and then the player leaves.
TEST_P(SaveFailures, LeaveSubLevel) {
    SavedStage st(kPlay);
    gui::GameScreen& game = st.play();
    game.desktop().write_autosave();
    const std::string autosave = st.controller().session().autosave_path();
    ASSERT_TRUE(fs::exists(autosave));
    const auto before = contents(st.folders);
    {
        SavesFail fail(GetParam(), st.folders);
        ARRANGE_FAILURE(fail);
        st.step(20);
        st.key(kEscape);
        st.step(2);
        EXPECT_EQ(st.told(), st.line("the game", fail.named(autosave), fail.reason()));
        st.dismiss();
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            auto* menu = dynamic_cast<gui::GameBreakScreen*>(st.ss().top_screen());
            ASSERT_NE(menu, nullptr);
            st.click(*menu->button("/exit"));
            EXPECT_NO_THROW(st.step(2));
            EXPECT_EQ(st.told(), st.line("the game", fail.named(autosave), fail.reason()));
            EXPECT_EQ(contents(st.folders), before);
            st.dismiss();
            EXPECT_TRUE(st.top_is<gui::GameBreakScreen>());
            EXPECT_TRUE(game.desktop().running());
            EXPECT_TRUE(game.desktop().is_paused());
        }
    }
    const std::string playing = logictest::save_of(game.desktop().game());
    st.click(*dynamic_cast<gui::GameBreakScreen*>(st.ss().top_screen())->button("/exit"));
    st.step(2);
    EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
    EXPECT_EQ(guitest::play::autosave_game(testsupport::read_file(autosave)), playing);
}

// A won sub-level: its statistics are shown and kept in memory, the
// players and the statistics files stay as they were, and both are named.
TEST_P(SaveFailures, EndOfSubLevel) {
    SavedStage st(kPlay);
    gui::GameScreen& game = st.play();
    const auto before = contents(st.folders);
    SavesFail fail(GetParam(), st.folders);
    ARRANGE_FAILURE(fail);
    EXPECT_NO_THROW(game.desktop().end_sub_level(1));
    EXPECT_NO_THROW(st.step(2));
    EXPECT_EQ(st.told(), st.line("the players", fail.named("saves/profiles.dat"), fail.reason()) + "\n" +
                             st.line("the statistics", fail.named("saves/stats.dat"), fail.reason()));
    EXPECT_EQ(contents(st.folders), before);
    EXPECT_EQ(st.controller().session().profile()->property<core::CampaignPlayer>()->best_statistics().score().holder,
              "Tester");
    st.dismiss();
    EXPECT_TRUE(st.top_is<gui::StatsScreen>());
}

// A safe point that fails during play is told when the game next stands
// still (here the pause), not under the player's aim.
TEST_P(SaveFailures, SafePointDuringPlay) {
    SavedStage st(kPlay);
    gui::GameScreen& game = st.play();
    const std::string autosave = st.controller().session().autosave_path();
    ASSERT_TRUE(fs::exists(autosave));
    SavesFail fail(GetParam(), st.folders);
    ARRANGE_FAILURE(fail);
    const unsigned written = game.desktop().autosaves_written();
    const int half_minute = 31 * 1000 / 33;
    // The 30-second safe point fails; play goes on untold.
    for (int i = 0; i < half_minute; ++i) {
        st.step();
        ASSERT_TRUE(st.top_is<gui::GameScreen>()) << "step " << i;
    }
    EXPECT_EQ(game.desktop().autosaves_written(), written);
    EXPECT_FALSE(game.desktop().is_paused());
    st.key(32);
    st.step(2);
    EXPECT_EQ(st.told(), st.line("the game", fail.named(autosave), fail.reason()));
    st.dismiss();
    EXPECT_TRUE(st.top_is<gui::GamePauseScreen>());
}

// Closing the window with the game not saved: the failure is told, and the
// question after it says what quitting may lose, so OK is a choice made
// knowing it. Once a save goes through, the question asks as before.
TEST_P(SaveFailures, CloseQuestionSaysWhatMayBeLost) {
    SavedStage st(kPlay);
    st.play();
    const std::string autosave = st.controller().session().autosave_path();
    const std::string quit = "Leave the game?";
    const std::string unsaved = "Not all is saved\nQuit anyway?";
    auto question = [&] {
        st.step(20);  // play since the last safe point
        EXPECT_FALSE(st.app->on_close_request());
        EXPECT_FALSE(st.step(2));
    };
    auto answer_no = [&](const std::string& asked) {
        auto* confirm = dynamic_cast<gui::ConfirmCloseGameScreen*>(st.ss().top_screen());
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->body().text(), asked);
        st.click(*confirm->button("/cancel"));
        st.step(2);
        EXPECT_TRUE(st.top_is<gui::GameScreen>());
    };
    {
        SavesFail fail(GetParam(), st.folders);
        ARRANGE_FAILURE(fail);
        question();
        EXPECT_EQ(st.told(), st.line("the game", fail.named(autosave), fail.reason()));
        st.dismiss();
        answer_no(unsaved);
    }
    question();
    EXPECT_EQ(st.told(), "");
    answer_no(quit);
}

// Told that the game was not saved, the player closes the window and quits
// anyway: the end's saves fail as well, and the run ends at once, with no
// second dialog; the log names each file that was not saved.
TEST_P(SaveFailures, QuitAnywayEndsWithoutAnotherDialog) {
    SavedStage st(kPlay);
    st.play();
    const std::string autosave = st.controller().session().autosave_path();
    SavesFail fail(GetParam(), st.folders);
    ARRANGE_FAILURE(fail);
    st.step(20);
    EXPECT_FALSE(st.app->on_close_request());
    EXPECT_FALSE(st.step(2));
    EXPECT_EQ(st.told(), st.line("the game", fail.named(autosave), fail.reason()));
    st.dismiss();
    auto* confirm = dynamic_cast<gui::ConfirmCloseGameScreen*>(st.ss().top_screen());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->body().text(), "Not all is saved\nQuit anyway?");
    const logcapture::LogMark mark;
    st.click(*confirm->button("/ok"));
    EXPECT_TRUE(st.step(3));
    EXPECT_EQ(st.told(), "");
    EXPECT_EQ(st.app->EndReason(), "the window was closed and the player confirmed");
    const std::string log = mark.text();
    for (const std::string& file : {autosave, std::string("saves/profiles.dat")})
        EXPECT_NE(log.find("Quit anyway: " + file + " was not saved"), std::string::npos) << file << "\n" << log;
}

// The saves of the run's end are written while the window stands; a failed
// one is told, and the run ends once its dialog is closed. A file whose
// contents did not change is not written and has no failure to tell: a run
// that changed nothing ends at once.
TEST_P(SaveFailures, Exit) {
    for (bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "statistics and players changed" : "nothing changed");
        SavedStage st;
        const auto before = contents(st.folders);
        if (changed) {
            core::Session& session = st.controller().session();
            session.best_statistics().update_chain_max(99);
            session.profile()->property<core::CampaignPlayer>()->best_statistics().update_chain_max(99);
        }
        SavesFail fail(GetParam(), st.folders);
        ARRANGE_FAILURE(fail);
        st.click(static_cast<gui::MainMenuScreen*>(st.ss().top_screen())->exit_button());
        st.step(2);
        auto* confirm = dynamic_cast<gui::ConfirmCloseGameScreen*>(st.ss().top_screen());
        ASSERT_NE(confirm, nullptr);
        st.click(*confirm->button("/ok"));
        if (changed) {
            EXPECT_FALSE(st.step(3));
            EXPECT_EQ(st.told(), st.line("the statistics", fail.named("saves/stats.dat"), fail.reason()) + "\n" +
                                     st.line("the players", fail.named("saves/profiles.dat"), fail.reason()));
            EXPECT_FALSE(st.step(5));
            auto* dialog = dynamic_cast<gui::SaveFailedScreen*>(st.ss().top_screen());
            ASSERT_NE(dialog, nullptr);
            st.click(*dialog->button("/ok"));
        }
        EXPECT_TRUE(st.step(3));
        EXPECT_EQ(st.told(), "");
        EXPECT_EQ(st.app->EndReason(), "the player chose Exit in the main menu");
        EXPECT_EQ(contents(st.folders), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, SaveFailures,
                         ::testing::Values(Failing::full_disk, Failing::failed_rename, Failing::read_only_folders),
                         [](const auto& info) { return name_of(info.param); });

// Without failures each change is on disk as soon as it is made: the last
// player's name when a player is added, and at the end of a sub-level the
// statistics file and the profile with its merged bests.
TEST(SavesOnTime, EveryChangeIsOnDiskWhenMade) {
    SavedStage st(kPlay);
    st.add_player_from_list("Bob");
    ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
    orvek::ostrel::ConfigRegistry on_disk;
    ASSERT_TRUE(on_disk.load(st.config_file().c_str()));
    EXPECT_EQ(on_disk.get_string("profiles/@last_logged", ""), "Bob");

    const std::string stats_before = testsupport::read_file("saves/stats.dat");
    st.play().desktop().end_sub_level(1);
    EXPECT_NE(testsupport::read_file("saves/stats.dat"), stats_before);
    const auto bob = core::Profiles("./saves/profiles.dat").find("Bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->property<core::CampaignPlayer>()->best_statistics().score().holder, "Bob");
}

// A folder, a FIFO or a link at the name a save's temporary file has first
// stops no save: each change is on disk when made, and nothing is told.
TEST(SavesOnTime, NothingAtATemporarysNameStopsASave) {
    SavedStage st(kPlay);
    std::vector<std::string> blockers;
    for (const std::string& folder : st.folders)
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) blockers.push_back(orvek::io::temp_path(entry.path().string(), 0));
    for (std::size_t i = 0; i < blockers.size(); ++i) {
        if (i % 3 == 0) fs::create_directory(blockers[i]);
        if (i % 3 == 1) {
            ASSERT_EQ(::mkfifo(blockers[i].c_str(), 0600), 0);
        }
        if (i % 3 == 2) fs::create_symlink("/dev/null", blockers[i]);
    }
    // Every other name tried is the first one, taken.
    std::uint64_t n = 0;
    const orvek::io::TempNameSource old = orvek::io::set_temp_name_source([&] { return n++ % 2 ? n : 0; });
    st.add_player_from_list("Dan");
    EXPECT_EQ(st.told(), "");
    orvek::io::set_temp_name_source(old);
    orvek::ostrel::ConfigRegistry on_disk;
    ASSERT_TRUE(on_disk.load(st.config_file().c_str()));
    EXPECT_EQ(on_disk.get_string("profiles/@last_logged", ""), "Dan");
    EXPECT_TRUE(core::Profiles("./saves/profiles.dat").contains("Dan"));
    for (const std::string& blocker : blockers) EXPECT_TRUE(fs::exists(fs::symlink_status(blocker))) << blocker;
}

// The best results are saved where the game only logs a failure of its
// own: the player is told of it all the same, once the dialog asking
// whether to clear them is answered.
TEST(SavesOnTime, AFailedSaveOfTheBestResultsIsTold) {
    SavedStage st;
    st.controller().session().add_best_result(
        core::ResultEntry("Tester", std::make_shared<core::ScoreLevelResult>(900, core::LevelPosition(1, 1))));
    gui::BestResultsScreen* results = st.controller().best_results_screen();
    st.ss().push_screen(results);
    st.step(2);
    const orvek::io::SafeWriteFault old =
        orvek::io::set_safe_write_fault([](const std::string& target, SafeWriteStep at) {
            return fs::path(target).filename() == "results.bin" && at == SafeWriteStep::write ? ENOSPC : 0;
        });
    st.click(results->clear_button());
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::ConfirmRemoveResultsScreen>());
    st.key(kEnter);
    st.step(3);
    orvek::io::set_safe_write_fault(old);
    EXPECT_EQ(st.told(), st.line("the best results", "saves/results.bin", "no space left on device"));
    st.dismiss();
    EXPECT_TRUE(st.top_is<gui::BestResultsScreen>());
}

// The players' file is the player's link to a disk that is not there: a new
// player is not saved through it, and the player is told, naming both of
// its ends; the link stays, and nothing is made where it leads.
TEST(SavesOnTime, ASaveThroughALinkToNothingIsToldNotSaved) {
    SavedStage st;
    const std::string far = fs::absolute("unmounted/profiles.dat").string();
    fs::rename("saves/profiles.dat", "players.away");
    fs::create_symlink(far, "saves/profiles.dat");
    st.add_player_from_list("Dan");
    EXPECT_EQ(st.told(), st.line("the players", "saves/profiles.dat", "it links to " + far + ", where nothing is"));
    EXPECT_EQ(fs::read_symlink("saves/profiles.dat"), far);
    EXPECT_FALSE(fs::exists("unmounted"));
    st.dismiss();
    EXPECT_EQ(st.controller().session().profile()->name(), "Dan");
    fs::remove("saves/profiles.dat");
    fs::rename("players.away", "saves/profiles.dat");
}

// The players' file fails with a full disk while it lives, every other
// file saving; each file's attempts are counted.
class PlayersFail {
public:
    PlayersFail()
        : old_(orvek::io::set_safe_write_fault([this](const std::string& target, SafeWriteStep at) {
              const std::string name = fs::path(target).filename().string();
              if (at == SafeWriteStep::create) ++attempts[name];
              return name == "profiles.dat" && at == SafeWriteStep::write ? ENOSPC : 0;
          })) {}
    ~PlayersFail() { orvek::io::set_safe_write_fault(old_); }
    PlayersFail(const PlayersFail&) = delete;
    PlayersFail& operator=(const PlayersFail&) = delete;

    std::map<std::string, int> attempts;

private:
    orvek::io::SafeWriteFault old_;
};

// A game in play that the run's end finds with the players' file failing.
struct EndInPlay {
    EndInPlay() { st.step(20); }
    // Something for the players' file to save, which fails from here on.
    void fail_players() {
        st.controller().session().profile()->property<core::CampaignPlayer>()->best_statistics().update_chain_max(99);
        failing.emplace();
        mark.emplace();
    }
    void close() {
        EXPECT_FALSE(st.app->on_close_request());
        EXPECT_FALSE(st.step(2));
    }
    void players_told() {
        EXPECT_EQ(st.told(), st.line("the players", "saves/profiles.dat", "no space left on device"));
        st.dismiss();
    }
    void answer_ok() {
        auto* question = dynamic_cast<gui::ConfirmCloseGameScreen*>(st.ss().top_screen());
        ASSERT_NE(question, nullptr);
        st.click(*question->button("/ok"));
    }
    void ends_now() {
        EXPECT_TRUE(st.step(2));
        EXPECT_EQ(st.told(), "");
    }
    // The program's end: the game as it found it, halted, stands until the
    // screens go.
    void finish() {
        playing = guitest::play::digest(game.desktop().game());
        st.app.reset();
        attempts = failing->attempts;
        failing.reset();
        log = mark->text();
    }

    SavedStage st{kPlay};
    gui::GameScreen& game = st.play();
    const std::string autosave = st.controller().session().autosave_path();
    std::optional<PlayersFail> failing;
    std::optional<logcapture::LogMark> mark;
    std::string playing, log;
    std::map<std::string, int> attempts;
};

// The program's end in play, by closing the window and confirming or from
// outside (the desktop session's end): the saved game is written once, as
// it stands, and the players' file, which fails, is tried once and its
// failure logged on one error line that names it. The window's question
// keeps the game first, and under it the game stands still: the end that
// follows its answer writes the game no more, nor tries again the players
// that failed there, where both were written and tried twice, the players'
// failure logged twice in two wordings.
TEST(SavesAtTheEnd, InPlayTheGameIsWrittenOnceAndTheFailedPlayersLoggedOnce) {
    struct End {
        const char* name;
        // Counted from the failure's start: the question's own write came before.
        int game_writes;
        std::function<void(EndInPlay&)> run;
    };
    const End ends[] = {
        {"the window closed", 0,
         [](EndInPlay& e) {
             e.close();
             e.fail_players();
             e.answer_ok();
             EXPECT_FALSE(e.st.step(2));
             e.players_told();
             e.ends_now();
         }},
        {"the window closed, failing at its question", 1,
         [](EndInPlay& e) {
             e.fail_players();
             e.close();
             e.players_told();
             e.answer_ok();
             e.ends_now();
         }},
        {"ended from outside", 1, [](EndInPlay& e) { e.fail_players(); }},
    };
    for (const End& end : ends) {
        SCOPED_TRACE(end.name);
        EndInPlay e;
        end.run(e);
        e.finish();
        EXPECT_EQ(e.attempts[fs::path(e.autosave).filename().string()], end.game_writes);
        EXPECT_EQ(guitest::play::digest(guitest::play::autosave_game(testsupport::read_file(e.autosave))), e.playing);
        EXPECT_EQ(e.attempts["profiles.dat"], 1);
        // The error lines that name it as not saved (not the trace of the
        // exception the failed write threw, nor the opening of its temporary
        // copy, nor the end's list of what a player quitting anyway lost).
        std::istringstream lines(e.log);
        int naming = 0;
        for (std::string line; std::getline(lines, line);)
            naming += line.find("] error: ") != std::string::npos && line.find("profiles.dat") != std::string::npos &&
                      line.find("] error: Quit anyway: ") == std::string::npos;
        EXPECT_EQ(naming, 1) << e.log;
    }
}

// A failed save's notice that is up when the window is closed (told at a
// pause or a lost focus, or coming as the close asks again) is answered
// first: the question comes after it, never over it, and once the player,
// warned by it, quits anyway, the run ends at once, no dialog left under it.
TEST(SavesAtTheEnd, TheClosesQuestionComesAfterANoticeUpAndItsOkEndsTheRun) {
    const std::pair<const char*, std::function<void(EndInPlay&)>> told_before[] = {
        {"at a pause", [](EndInPlay& e) { e.st.key(32); }},
        {"at a lost focus", [](EndInPlay& e) { e.st.ss().set_inactive(); }},
        {"at the close's own safe point", [](EndInPlay& e) { EXPECT_FALSE(e.st.app->on_close_request()); }},
    };
    for (const auto& [name, tell] : told_before) {
        SCOPED_TRACE(name);
        EndInPlay e;
        e.fail_players();
        tell(e);
        e.st.step(3);
        const std::string notice = e.st.line("the players", "saves/profiles.dat", "no space left on device");
        EXPECT_EQ(e.st.told(), notice);
        e.close();
        EXPECT_EQ(e.st.told(), notice) << "the question came over the notice";
        int questions = 0;
        for (const auto* screen : e.st.ss().stack())
            questions += dynamic_cast<const gui::ConfirmCloseGameScreen*>(screen) != nullptr;
        EXPECT_LE(questions, 1);
        e.players_told();
        auto* question = dynamic_cast<gui::ConfirmCloseGameScreen*>(e.st.ss().top_screen());
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->body().text(), "Not all is saved\nQuit anyway?");
        e.answer_ok();
        e.ends_now();
        EXPECT_EQ(e.st.app->EndReason(), "the window was closed and the player confirmed");
        e.finish();
    }
}

// The close's question comes after a notice, never over it; put over one
// all the same (as it once was), its OK, the player warned, ends the run at
// once: the notice left under it holds nothing up.
TEST(SavesAtTheEnd, QuittingAnywayEndsTheRunWithANoticeStillUp) {
    EndInPlay e;
    e.fail_players();
    e.st.key(32);
    e.st.step(3);
    const std::string notice = e.st.line("the players", "saves/profiles.dat", "no space left on device");
    ASSERT_EQ(e.st.told(), notice);
    gui::ConfirmCloseGameScreen* question = e.st.controller().confirm_close_game_screen();
    question->set_callback([&] { e.st.app->set_close_confirmed(); });
    e.st.ss().push_modal_screen(question);
    EXPECT_FALSE(e.st.step());
    ASSERT_EQ(e.st.ss().top_screen(), question);
    EXPECT_EQ(question->body().text(), "Not all is saved\nQuit anyway?");
    e.answer_ok();
    EXPECT_TRUE(e.st.step());
    EXPECT_EQ(e.st.told(), notice);
    EXPECT_EQ(e.st.app->EndReason(), "the window was closed and the player confirmed");
    e.finish();
}

// With only the players' file failing (saves/ read-only, its autosave/
// folder writable), the pause's safe point writes the saved game and fails
// on the players: the log and the dialog name the players' file as not
// saved, where the log said the autosave was not written.
TEST(SaveFailureNotice, ThePlayersFailingAtASafePointAreNamedAsThePlayers) {
    SavedStage st(kPlay);
    gui::GameScreen& game = st.play();
    const std::string autosave = st.controller().session().autosave_path();
    st.step(20);
    const orvek::io::SafeWriteFault old =
        orvek::io::set_safe_write_fault([](const std::string& target, SafeWriteStep at) {
            return fs::path(target).filename() == "profiles.dat" && at == SafeWriteStep::create ? EROFS : 0;
        });
    const logcapture::LogMark mark;
    st.key(32);
    st.step(2);
    const std::string log = mark.text();
    orvek::io::set_safe_write_fault(old);
    EXPECT_EQ(st.told(), st.line("the players", "saves/profiles.dat", "read-only file system"));
    EXPECT_EQ(guitest::play::digest(guitest::play::autosave_game(testsupport::read_file(autosave))),
              guitest::play::digest(game.desktop().game()));
    std::istringstream lines(log);
    int players = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("] error: ") == std::string::npos) continue;
        players += line.find("Cannot save the players (./saves/profiles.dat): ") != std::string::npos;
        EXPECT_EQ(line.find("autosave"), std::string::npos) << line;
    }
    EXPECT_EQ(players, 1) << log;
}

// A file is told once until it is written again: a second failure of the
// same file adds nothing, and one after a good save is told again.
TEST(SaveFailureNotice, OncePerFileUntilWrittenAgain) {
    SavedStage st;
    const std::string profiles = st.controller().profiles().path();
    auto fail_profiles = [&] {
        gui::report_save_failure(&st.ss(), {gui::SavedData::players, profiles, ENOSPC, "write failed"});
    };
    fail_profiles();
    fail_profiles();
    st.step();
    EXPECT_EQ(st.told(), st.line("the players", "saves/profiles.dat", "no space left on device"));
    st.dismiss();
    fail_profiles();
    st.step();
    EXPECT_EQ(st.told(), "");
    gui::saved(&st.ss(), profiles);
    fail_profiles();
    st.step();
    EXPECT_NE(st.told(), "");
}

// A file is named as the game names it: from the program's folder, where
// the configuration's absolute path lies too; a file elsewhere is named whole.
TEST(SaveFailureNotice, NamesAFileFromTheProgramsFolder) {
    SavedStage st;
    const fs::path folder = fs::path(st.p.program).parent_path();
    const std::pair<std::string, std::string> cases[] = {
        {"./saves/profiles.dat", "saves/profiles.dat"},
        {(folder / "config" / "Trelm.cfg.xml").string(), "config/Trelm.cfg.xml"},
        {"/elsewhere/config/Trelm.cfg.xml", "/elsewhere/config/Trelm.cfg.xml"},
        {(folder.parent_path() / "other" / "x.dat").string(), (folder.parent_path() / "other" / "x.dat").string()},
    };
    for (const auto& [file, shown] : cases)
        EXPECT_EQ(gui::save_failure_text({gui::SavedData::settings, file, ENOSPC, "write failed"}),
                  st.line("the settings", shown, "no space left on device"))
            << file;
}

// A save the game itself refused, its folder withheld this run, says why
// in the game's words, not the system's "permission denied".
TEST(SaveFailureNotice, AWithheldFolderIsToldWhyItIsWithheld) {
    SavedStage st;
    const fs::path folder = fs::path(st.p.program).parent_path() / "withheld";
    const std::string why = "'" + folder.string() + "' is a folder of another user (root, uid 0)";
    orvek::withhold_folder(folder.string(), why, false);
    orvek::io::SaveError error;
    const bool saved = orvek::io::write_file_safely((folder / "profiles.dat").string(), "players", error);
    // Told while it is withheld, as it is for the rest of a run.
    const std::string told = gui::save_failure_text(
        {gui::SavedData::players, (folder / "profiles.dat").string(), error.code, error.message, error.failed_path});
    orvek::forget_withheld();
    ASSERT_FALSE(saved);
    EXPECT_EQ(told, st.line("the players", "withheld", why));
}

// The players' file failing at the program's end from outside, where the
// players' store saves them as it goes: the log words it as every other
// end does, and as the player is told it elsewhere.
TEST(SaveFailureNotice, ThePlayersFailingAtTheEndFromOutsideAreWordedAsAnywhere) {
    std::string log;
    {
        SavedStage st;
        st.controller().session().profile()->property<core::CampaignPlayer>()->best_statistics().update_chain_max(99);
        const orvek::io::SafeWriteFault old =
            orvek::io::set_safe_write_fault([](const std::string& target, SafeWriteStep at) {
                return fs::path(target).filename() == "profiles.dat" && at == SafeWriteStep::write ? ENOSPC : 0;
            });
        const logcapture::LogMark mark;
        st.app.reset();
        orvek::io::set_safe_write_fault(old);
        log = mark.text();
    }
    std::istringstream lines(log);
    int players = 0;
    for (std::string line; std::getline(lines, line);)
        players += line.find("] error: Cannot save the players (./saves/profiles.dat): ") != std::string::npos;
    EXPECT_EQ(players, 1) << log;
}

}  // namespace
