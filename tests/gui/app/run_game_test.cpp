// The whole program through run_game on SDL's dummy drivers: a manual clock
// that moves when the loop sleeps, and window events pushed as the run
// reaches each screen; a first player goes from her name to the campaign
// map and into a sub-level; broken data files end the start-up with -1 and
// a message naming the file; a start with no display leaves a running
// copy's logs alone, and so does a second start, whatever stands in the
// runtime folder; FIFOs in place of its files hold neither its start nor
// its end; and the program itself ends with 0 on SIGTERM, SIGHUP or SIGINT,
// its log saying which.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "gui/app/GameApp.h"
#include "gui/app/StatisticsFile.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/PlayerScreens.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/support/RunGame.h"
#include "orvek/File.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/support/LogCapture.h"
#include "ostrel/gui/Buttons.h"
#include "platform/SingleInstance.h"
#include "platform/headless/ManualClock.h"
#include "support/SecondUser.h"
#include "support/TestSupport.h"
#include "testkit/Await.h"
#include "testkit/Fixture.h"

namespace {

const bool log_opened = logcapture::open_log_in_private_dir();

namespace fs = std::filesystem;
namespace gui = orvek::trelm::gui;
using orvek::trelm::GameApp;

std::string bytes_of(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

using gametest::Folder;
using gametest::push_click;
using gametest::push_key;
using gametest::push_text;
using gametest::push_window_event;

template <class T>
T* top(GameApp& app) {
    gui::ScreenSystem* ss = app.game_screen_system();
    return ss ? dynamic_cast<T*>(ss->top_screen()) : nullptr;
}

template <class T>
bool on_top(GameApp& app) {
    gui::ScreenSystem* ss = app.game_screen_system();
    return ss && dynamic_cast<T*>(ss->top_screen()) != nullptr;
}

TEST(RunGame, HeadlessToMainMenuCloseTwice) {
    Folder f;
    plat::headless::ManualClock clock;
    std::string errors;
    orvek::trelm::RunOptions options = gametest::headless_run(clock, errors);
    int state = 0, passes = 0, menus = 0;
    options.on_pass = [&](GameApp& app) {
        clock.Advance(1);  // a loop that never sleeps still moves on
        if (++passes > 200000) {
            ADD_FAILURE() << "stuck in state " << state;
            app.mShutdown = true;
        }
        switch (state) {
        case 0:
            // A first start asks for the player's name.
            if (on_top<gui::NewPlayerScreen>(app)) {
                push_text(app, "Ana");
                push_key(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                state = 1;
            }
            break;
        case 1:
            if (on_top<gui::MainMenuScreen>(app)) {
                ++menus;
                push_window_event(app, SDL_WINDOWEVENT_CLOSE);
                state = 2;
            }
            break;
        case 2:
            if (on_top<gui::ConfirmCloseGameScreen>(app)) {
                push_key(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                state = 3;
            }
            break;
        case 3:
            if (on_top<gui::MainMenuScreen>(app)) {
                push_window_event(app, SDL_WINDOWEVENT_CLOSE);
                state = 4;
            }
            break;
        case 4:
            if (on_top<gui::ConfirmCloseGameScreen>(app)) {
                push_key(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                state = 5;
            }
            break;
        default:
            break;
        }
    };
    // Its folders made for the player alone, whatever the umask lets a
    // group do: a folder others may write holds none of his files.
    const mode_t umask_before = ::umask(0002);
    const int code = orvek::trelm::run_game(0, nullptr, options);
    ::umask(umask_before);
    EXPECT_EQ(code, 0) << errors;
    EXPECT_EQ(state, 5);
    EXPECT_EQ(menus, 1);
    for (const char* folder : {"saves", "config"}) {
        struct stat st;
        ASSERT_EQ(::stat(folder, &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    // The saves load, and the run was marked as ended cleanly.
    EXPECT_GT(fs::file_size("saves/stats.dat"), 0u);
    orvek::trelm::core::Profiles profiles("saves/profiles.dat");
    EXPECT_TRUE(profiles.loaded_completely());
    EXPECT_TRUE(profiles.contains("Ana"));
    const std::string registry = bytes_of("config/registry.txt");
    EXPECT_NE(registry.find("dword InProgress=0"), std::string::npos) << registry;
}

// A first start on an empty saves folder, over the fixture's four campaign
// levels: the name typed, the greeting, play to the map, "/start" to the
// game screen; the player is stored at the first sub-level. The fixture's
// levels cannot be played, so the game screen reports that and goes back
// to the map; the run still ends cleanly.
TEST(RunGame, FirstPlayerGoesFromHerNameToTheGameScreen) {
    Folder f;
    fs::create_directories("config");
    std::ofstream("config/Trelm.cfg.xml")
        << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root><levels dir=\"data/levels-campaign\" "
           "sublevels_graphics_settings_dir=\"data/levels-campaign/GraphicsSettings\"/></root>\n";
    ASSERT_FALSE(fs::exists("saves"));
    plat::headless::ManualClock clock;
    std::string errors, greeting;
    orvek::trelm::RunOptions options = gametest::headless_run(clock, errors);
    enum { name, menu, map, game, close, confirm, done } state = name;
    int passes = 0, games = 0;
    options.on_pass = [&](GameApp& app) {
        clock.Advance(1);
        if (++passes > 200000) {
            ADD_FAILURE() << "stuck in state " << state;
            app.mShutdown = true;
        }
        switch (state) {
        case name:
            if (on_top<gui::NewPlayerScreen>(app)) {
                push_text(app, "Ana");
                push_key(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                state = menu;
            }
            break;
        case menu:
            if (auto* m = top<gui::MainMenuScreen>(app)) {
                greeting = m->welcome().text();
                push_click(app, m->play_button());
                state = map;
            }
            break;
        case map:
            if (auto* m = top<gui::CampaignScreen>(app)) {
                push_click(app, m->start_button());
                state = game;
            }
            break;
        case game:
            // A new player reads the help first.
            if (auto* help = top<gui::HelpScreen>(app)) {
                push_click(app, help->ok_button());
                break;
            }
            if (on_top<gui::GameScreen>(app)) {
                ++games;
                state = close;
            }
            break;
        case close:
            push_window_event(app, SDL_WINDOWEVENT_CLOSE);
            state = confirm;
            break;
        case confirm:
            if (on_top<gui::ConfirmCloseGameScreen>(app)) {
                push_key(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                state = done;
            }
            break;
        default:
            break;
        }
    };
    const int code = orvek::trelm::run_game(0, nullptr, options);
    EXPECT_EQ(code, 0) << errors;
    EXPECT_EQ(state, done);
    EXPECT_EQ(greeting, "Hello, Ana!");
    EXPECT_EQ(games, 1);
    orvek::trelm::core::Profiles profiles("saves/profiles.dat");
    ASSERT_TRUE(profiles.loaded_completely());
    const auto ana = profiles.find("Ana");
    ASSERT_TRUE(ana);
    const auto player = ana->property<orvek::trelm::core::CampaignPlayer>();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->position(), orvek::trelm::core::LevelPosition(0, 0));
}

// A file cut short is told as damaged, and why, naming it; a missing one
// as not found.
TEST(RunGame, BrokenDataFilesStopTheStart) {
    struct Case {
        const char* file;
        bool remove;  // else cut to half
        std::string named;
        // Found behind the logos, once the main loop runs: the run's
        // settings are written, as at any end; found by the start-up, none.
        bool in_the_loop = false;
    };
    const std::string stage = "Sub-level file data/levels-xml/arbor/arbor_2.xml";
    // Worded alike whether the start's load or the loading screen met it.
    const std::string coin = "Resource group: 'Common' could not be loaded: Failed to load image: data/images/coin.png";
    const std::string cut = " is damaged: the file ends early";
    for (const Case& c : {
             Case{"data/Skin.xml", true, "data/Skin.xml"},
             Case{"data/Skin.xml", false, "data/Skin.xml"},
             Case{"data/en.xml", true, "en.xml"},
             Case{"data/en.xml", false, "en.xml"},
             Case{"data/resources.xml", false, "data/resources.xml"},
             Case{"data/images/cursor/pointer.png", true, "pointer"},
             Case{"data/fonts/block.png", false, "data/fonts/block.png (damaged: the file ends early)", true},
             Case{"data/gui/logo/publisher.png", true,
                  "Cannot read data file 'data//gui//logo//publisher': not found: no data//gui//logo//publisher.tga, "
                  ".jpg, .png or .gif"},
             Case{"data/gui/logo/developer.png", false, "data//gui//logo//developer.png" + cut, true},
             Case{"data/levels-xml/arbor/arbor_2.xml", true, stage + " not found"},
             Case{"data/levels-xml/arbor/arbor_2.xml", false, stage + " is damaged: Unexpected End of File on line "},
             Case{"data/images/coin.png", true, coin + " (not found)\n", true},
             Case{"data/images/coin.png", false, coin + " (damaged: the file ends early)", true},
         }) {
        // Found behind the logos too, in a folder with no saved files yet,
        // the start writes none.
        for (const bool fresh : {false, true}) {
            if (fresh && !c.in_the_loop) continue;
            SCOPED_TRACE(std::string(c.file) + (c.remove ? " removed" : " cut") + (fresh ? ", no saves yet" : ""));
            Folder f;
            fs::create_directories("saves");
            if (!fresh) {
                {
                    orvek::trelm::core::Profiles p("saves/profiles.dat");
                    p.add(std::make_shared<orvek::trelm::core::Profile>("Ann"));
                }
                orvek::trelm::core::Profiles p("saves/other.dat");
                orvek::trelm::core::SingleSession session(&p);
                session.best_statistics().update_chain_max(7);
                session.sub_level_statistics("arbor-1").add_combo();
                ASSERT_TRUE(orvek::trelm::save_statistics_file(session, "saves/stats.dat"));
            }
            const std::string profiles = bytes_of("saves/profiles.dat");
            const std::string stats = bytes_of("saves/stats.dat");
            if (c.remove) {
                fs::remove(c.file);
            } else {
                const std::string whole = bytes_of(c.file);
                std::ofstream(c.file, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
            }
            orvek::trelm::RunOptions options;
            options.keep_directory = true;
            options.program_file = (fs::current_path() / "zelkor").string();
            options.single_instance = false;
            std::string errors, captions;
            options.error_sink = [&](const std::string& text, const std::string& caption) {
                errors += text;
                captions += caption;
            };
            const logcapture::LogMark mark;
            EXPECT_EQ(orvek::trelm::run_game(0, nullptr, options), -1);
            EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
            // The first line of what the player read is in the log as well.
            EXPECT_NE(mark.text().find(errors.substr(0, errors.find('\n'))), std::string::npos) << mark.text();
            // Under the game's name, not an exception type's.
            EXPECT_EQ(captions, "Zelkor");
            EXPECT_EQ(bytes_of("saves/profiles.dat"), profiles);
            EXPECT_EQ(bytes_of("saves/stats.dat"), stats);
            if (fresh) {
                for (const char* file : {"saves/profiles.dat", "saves/stats.dat", "saves/results.bin"})
                    EXPECT_FALSE(fs::exists(file)) << file;
            }
            EXPECT_EQ(fs::exists("config/registry.txt"), c.in_the_loop);
        }
    }
}

// The program in the test's folder, started as a process of its own, and
// waited for until its main loop runs (its first frame is reported): on
// while it works or reports. Not running, why; or it ended by itself.
struct Program {
    pid_t pid = -1;
    int status = 0;
    bool ended = false, running = false;
    std::string why;
};

Program start_to_first_frame(const std::function<void()>& in_child = nullptr, const char* until = "frame ") {
    fs::remove("frames.txt");
    Program p;
    p.pid = ::fork();
    if (p.pid == 0) {
        if (in_child) in_child();
        ::setenv("ZELKOR_FRAME_REPORT", "frames.txt", 1);
        ::execl("./zelkor", "zelkor", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The log may be a FIFO, never to be read here.
    const bool log_read = fs::is_regular_file("zelkor.log") || !fs::exists(fs::symlink_status("zelkor.log"));
    p.running = apptest::Await(
        [&] {
            p.ended = ::waitpid(p.pid, &p.status, WNOHANG) == p.pid;
            return p.ended || bytes_of("frames.txt").find(until) != std::string::npos;
        },
        [&] {
            return apptest::CpuTicks(p.pid) + static_cast<long long>(bytes_of("frames.txt").size()) +
                   static_cast<long long>(log_read ? bytes_of("zelkor.log").size() : 0);
        },
        &p.why);
    return p;
}

// The program itself, started in a fresh folder on a broken English file:
// the error under the game's name (on the terminal, with no desktop to show
// a box on), the exit code -1, and no player file written; the settings
// file the start-up writes at once is all it leaves, beside its log.
TEST(RunGame, AFailedStartInAFreshFolderWritesNoPlayerFile) {
    Folder f;
    fs::copy_file(ZELKOR_EXE, "zelkor");
    const std::string english = bytes_of("data/en.xml");
    std::ofstream("data/en.xml", std::ios::binary | std::ios::trunc) << english << "</stray>\n";
    const pid_t child = ::fork();
    if (child == 0) {
        const int said = ::open("said.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (said < 0 || ::dup2(said, 2) < 0) ::_exit(126);
        ::execl("./zelkor", "zelkor", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string said = bytes_of("said.txt");
    EXPECT_NE(said.find("Zelkor: Cannot read data file 'Data/en.xml': Unexpected End on line "), std::string::npos)
        << said;
    for (const char* file : {"saves/profiles.dat", "saves/stats.dat", "config/registry.txt"})
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists("config/Trelm.cfg.xml"));
}

// A start with no display at all, while the game runs, leaves the logs
// alone: the running copy's log and the one kept of the run before stay as
// they were, and the start's lines go to the standard error with its reason.
TEST(RunGame, AStartWithNoDisplayLeavesTheRunningCopysLogsAlone) {
    Folder f;
    fs::copy_file(ZELKOR_EXE, "zelkor");
    std::ofstream("zelkor.log") << "the run before\n";
    Program first = start_to_first_frame();
    ASSERT_FALSE(first.ended) << "the first copy ended by itself: " << first.status;
    const std::string log = bytes_of("zelkor.log");
    const pid_t second = ::fork();
    if (second == 0) {
        // The desktop's driver, with no desktop to reach.
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        const int said = ::open("said.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (said < 0 || ::dup2(said, 2) < 0) ::_exit(126);
        ::execl("./zelkor", "zelkor", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int second_status = 0;
    ::waitpid(second, &second_status, 0);
    const std::string log_after = bytes_of("zelkor.log"), prev_after = bytes_of("zelkor.prev.log");
    ::kill(first.pid, SIGTERM);
    ::waitpid(first.pid, &first.status, 0);
    ASSERT_TRUE(first.running) << first.why;
    ASSERT_TRUE(WIFEXITED(second_status)) << second_status;
    EXPECT_EQ(WEXITSTATUS(second_status), 1);
    const std::string said = bytes_of("said.txt");
    EXPECT_NE(said.find("This application requires a graphical display to run."), std::string::npos) << said;
    EXPECT_NE(said.find("[vant.app] no window: "), std::string::npos) << said;
    // The running copy's log went on in its own file to its end.
    EXPECT_EQ(prev_after, "the run before\n");
    EXPECT_EQ(bytes_of("zelkor.prev.log"), "the run before\n");
    EXPECT_EQ(log_after.compare(0, log.size(), log), 0) << log_after;
    const std::string log_end = bytes_of("zelkor.log");
    EXPECT_EQ(log_end.compare(0, log.size(), log), 0) << log_end;
    EXPECT_EQ(log_end.find("no window"), std::string::npos) << log_end;
    EXPECT_NE(log_end.find("[Trelm.Main] The run ended: SIGTERM"), std::string::npos) << log_end;
}

// One copy runs per game folder, its lock a file in saves/: whatever stood
// at the names the lock once had (a FIFO in the game's folder while the
// first started, FIFOs another user made in a shared temporary folder),
// whatever runtime folder each start has (another for the second start,
// with neither XDG_RUNTIME_DIR nor TMPDIR set, as a shell outside the
// desktop has; one TMPDIR names that is not there), a first start runs and
// a second one is refused at once, leaving the first one's logs alone.
// What may be lost is the raise, which both copies say, the second in a box.
TEST(RunGame, ASecondStartIsRefusedWhateverStandsBesideTheLockOrWhereverItsRuntimeFolderIs) {
    const std::string uid = std::to_string(::getuid());
    struct Case {
        const char* what;
        bool missing = false;       // TMPDIR names a missing folder
        bool fifos = false;         // FIFOs at the old names in the shared TMPDIR
        bool gameFifo = false;      // FIFOs at the old names in the game's folder while the first starts
        bool desktop = false;       // the first start's runtime folder its own, the second's none
    };
    const Case cases[] = {
        {"FIFOs in the runtime folder", false, true},
        {"TMPDIR names a missing folder", true},
        {"FIFOs in the game's folder while the first starts", false, false, true},
        {"a desktop's runtime folder, then a shell's none", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        fs::copy_file(ZELKOR_EXE, "zelkor");
        // A folder every user writes, as the shared temporary folder.
        testsupport::TempDir tmp, desktop;
        fs::permissions(tmp.path(), fs::perms::all | fs::perms::sticky_bit);
        const std::string tmpdir = c.missing ? tmp.file("missing") : tmp.str();
        const std::string saves = (fs::current_path() / "saves").string();
        const std::string socket = plat::SingleInstance("ZelkorMutex", saves, tmpdir).socketPath();
        std::vector<std::string> fifos;
        if (c.fifos) {
            const std::string old = plat::SingleInstance("ZelkorMutex", fs::current_path().string(), tmpdir).socketPath();
            fifos = {tmp.file("ZelkorMutex.lock"), tmp.file("ZelkorMutex." + uid + ".lock"),
                     old.substr(0, old.size() - 5) + ".lock", socket};
        }
        const std::vector<std::string> gameFifos = {"ZelkorMutex.lock", "ZelkorMutex." + uid + ".lock"};
        if (c.gameFifo) fifos = gameFifos;
        for (const std::string& fifo : fifos) ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0) << fifo;
        const auto runtime = [&](bool first) {
            if (c.desktop) {
                ::unsetenv("TMPDIR");
                if (first) ::setenv("XDG_RUNTIME_DIR", desktop.str().c_str(), 1);
                else ::unsetenv("XDG_RUNTIME_DIR");
                return;
            }
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
        };
        std::ofstream("zelkor.log") << "the run before\n";
        Program first = start_to_first_frame([&] { runtime(true); });
        if (!first.running && !first.ended) ::kill(first.pid, SIGKILL);
        ASSERT_FALSE(first.ended) << "the first copy ended by itself: " << first.status;
        ASSERT_TRUE(first.running) << first.why;
        const std::string log = bytes_of("zelkor.log");
        if (c.gameFifo)
            for (const std::string& fifo : gameFifos) fs::remove(fifo);
        // Damaged while the first runs: the second start neither reads the
        // players nor sets them aside under it.
        const std::string damaged = "not the players' file";
        testsupport::write_file("saves/profiles.dat", damaged);

        const pid_t second = ::fork();
        if (second == 0) {
            runtime(false);
            ::setenv("ZELKOR_FRAME_REPORT", "second_frames.txt", 1);
            const int said = ::open("said.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (said < 0 || ::dup2(said, 2) < 0) ::_exit(126);
            ::execl("./zelkor", "zelkor", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // It ends, or it shows a frame beside the first.
        int second_status = 0;
        bool second_ended = false;
        std::string why;
        const bool settled = apptest::Await(
            [&] {
                second_ended = ::waitpid(second, &second_status, WNOHANG) == second;
                return second_ended || bytes_of("second_frames.txt").find("frame ") != std::string::npos;
            },
            [&] { return apptest::CpuTicks(second) + static_cast<long long>(bytes_of("said.txt").size()); }, &why);
        if (!second_ended) {
            ::kill(second, SIGKILL);
            ::waitpid(second, &second_status, 0);
        }
        const std::string log_after = bytes_of("zelkor.log"), prev_after = bytes_of("zelkor.prev.log");
        const std::string players_after = bytes_of("saves/profiles.dat");
        const bool set_aside = fs::exists(fs::symlink_status("saves/profiles.prev.dat"));
        ::kill(first.pid, SIGTERM);
        ::waitpid(first.pid, &first.status, 0);
        ASSERT_TRUE(settled) << "the second start hung: " << why;
        ASSERT_TRUE(second_ended) << "two copies ran";
        EXPECT_EQ(players_after, damaged);
        EXPECT_FALSE(set_aside);
        ASSERT_TRUE(WIFEXITED(second_status)) << second_status;
        EXPECT_EQ(WEXITSTATUS(second_status), 0);
        const std::string said = bytes_of("said.txt");
        EXPECT_NE(said.find("Zelkor is already running"), std::string::npos) << said;
        // The second start knocks where its own runtime folder says.
        const std::string knocked =
            c.desktop ? plat::SingleInstance("ZelkorMutex", saves, "/tmp").socketPath() : socket;
        const bool lost = c.fifos || c.missing || c.desktop;
        EXPECT_EQ(said.find("the running copy cannot be asked to come to the front: no socket at '" + knocked + "'") !=
                      std::string::npos,
                  lost)
            << said;
        // Nothing comes to the front: a box says so (here on the standard
        // error, with no desktop to show it on), and who holds the saves.
        EXPECT_EQ(said.find("Zelkor is already running for the saves in '" + saves +
                            "', and its window could not be reached: process " + std::to_string(first.pid) +
                            " (zelkor) holds them") != std::string::npos,
                  lost)
            << said;
        EXPECT_EQ(said.find("Zelkor: Zelkor is already running for the saves in") != std::string::npos, lost) << said;
        EXPECT_EQ(prev_after, "the run before\n");
        EXPECT_EQ(bytes_of("zelkor.prev.log"), "the run before\n");
        EXPECT_EQ(log_after, log);
        const std::string log_end = bytes_of("zelkor.log");
        EXPECT_EQ(log_end.compare(0, log.size(), log), 0) << log_end;
        EXPECT_NE(log_end.find("[Trelm.Main] The run ended: SIGTERM"), std::string::npos) << log_end;
        if (c.fifos || c.missing) {
            const std::string lost_why =
                c.missing ? "': cannot listen: No such file or directory" : "' is a FIFO; no raise requests";
            EXPECT_NE(log.find("[platform.instance] warning: '" + socket + lost_why), std::string::npos) << log;
        }
        // The lock is the file in saves/, whatever stood beside it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("saves/ZelkorMutex.lock")));
        for (const std::string& fifo : fifos) {
            if (c.gameFifo) break;
            EXPECT_TRUE(fs::is_fifo(fifo)) << fifo;
        }
    }
}

// A game folder another user can reach wherever the tests run (the build
// tree may lie under a folder only root enters), with the fixture's data;
// gone at the end.
struct SharedGameFolder {
    std::string path;
    SharedGameFolder() {
        char name[] = "/tmp/zelkor-game-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        path = name;
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::copy(testsupport::fixture_dir() / "data", path + "/data", fs::copy_options::recursive);
    }
    ~SharedGameFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The game run in-process in the current folder until it asks a first
// player's name: that it did, the players it read, the setting
// "probe/@value" it read, and its exit code.
std::string run_to_new_player(bool single_instance) {
    orvek::ostrel::ConfigRegistry::instance().elements().clear();
    plat::headless::ManualClock clock;
    std::string errors, reached = "no screen";
    orvek::trelm::RunOptions options = gametest::headless_run(clock, errors);
    options.single_instance = single_instance;
    int passes = 0;
    options.on_pass = [&](GameApp& app) {
        clock.Advance(1);
        const bool fresh = on_top<gui::NewPlayerScreen>(app);
        if (fresh || ++passes > 200000) {
            reached = std::string(fresh ? "new player" : "stuck") + ", " + std::to_string(app.profiles().size()) +
                      " players, probe '" +
                      orvek::ostrel::ConfigRegistry::instance().get_string("probe/@value", "") + "'";
            app.mShutdown = true;
        }
    };
    const int code = orvek::trelm::run_game(0, nullptr, options);
    return reached + ", code " + std::to_string(code) + errors;
}

// The game run so by the user nobody (the test gives the root's rights up)
// in `game`, with the lock on.
std::string run_as_another_user(const SharedGameFolder& game) {
    return testsupport::in_child_within(300, [&]() -> std::string {
        if (!testsupport::as_a_user()) return "cannot switch users";
        if (::chdir(game.path.c_str()) != 0) return "cannot enter the game's folder";
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", game.path.c_str(), 1);
        return run_to_new_player(true);
    });
}

// Every file under folder whose bytes are these.
std::vector<std::string> holding(const std::string& folder, const std::string& bytes) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink() && bytes_of(entry.path()) == bytes)
            found.push_back(entry.path().string());
    return found;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#define SKIP_UNLESS_ANOTHER_USER()                                                                       \
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root, and this test runs as " \
                                       << ::geteuid()

// In a game folder every user writes (mode 1777, root's, as a shared one
// might be), another user made saves/ (his, mode 777) and linked the
// players, the statistics and the results to the player's private notes:
// the player's game reads none of them and copies none for him to read,
// runs, and tells which folder it is and whose; nor does it make config/
// there, for without the lock it writes none of the player's files.
TEST(RunGameAsAnotherUser, AnotherUsersSavesFolderIsNeitherReadNorWrittenAndIsTold) {
    SKIP_UNLESS_ANOTHER_USER();
    SharedGameFolder game;
    fs::permissions(game.path, fs::perms::all | fs::perms::sticky_bit);
    const std::string notes = "the player's notes\n";
    fs::create_directory(game.file("private"));
    testsupport::write_file(game.file("private/notes.txt"), notes);
    for (const char* mine : {"private", "private/notes.txt"}) ASSERT_EQ(::chown(game.file(mine).c_str(), testsupport::a_user, testsupport::a_user), 0);
    fs::permissions(game.file("private"), fs::perms::owner_all);
    fs::permissions(game.file("private/notes.txt"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(game.file("saves"));
    fs::permissions(game.file("saves"), fs::perms::all);
    const std::vector<std::string> links = {"profiles.dat", "results.bin", "stats.dat"};
    for (const std::string& name : links) fs::create_symlink(game.file("private/notes.txt"), game.file("saves/" + name));
    const logcapture::LogMark mark;
    EXPECT_EQ(run_as_another_user(game), "new player, 0 players, probe '', code 0");
    const std::string log = mark.text();
    EXPECT_NE(log.find("Zelkor cannot save anything this time: '" + game.file("saves") +
                       "' is a folder of another user (root, uid 0), which every user may write (mode 0777). Nothing is read "
                       "from that folder either."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
    EXPECT_EQ(names_in(game.file("saves")), links);
    EXPECT_EQ(holding(game.path, notes), std::vector<std::string>{game.file("private/notes.txt")});
    EXPECT_FALSE(fs::exists(game.file("config")));
}

// Another user's config/ in the shared game folder: the player's game
// neither reads its settings nor writes any there, and tells which folder
// it is and whose; his players are kept in a saves/ of his own.
TEST(RunGameAsAnotherUser, AnotherUsersConfigFolderIsNeitherReadNorWrittenAndIsTold) {
    SKIP_UNLESS_ANOTHER_USER();
    SharedGameFolder game;
    fs::permissions(game.path, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(game.file("config"));
    fs::permissions(game.file("config"), fs::perms::all);
    const std::string planted = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root><probe value=\"planted\"/></root>\n";
    testsupport::write_file(game.file("config/Trelm.cfg.xml"), planted);
    const logcapture::LogMark mark;
    EXPECT_EQ(run_as_another_user(game), "new player, 0 players, probe '', code 0");
    const std::string log = mark.text();
    EXPECT_NE(log.find("Nothing is read from or written into a folder that is not yours alone: '" +
                       game.file("config") + "' is a folder of another user (root, uid 0), which every user may write (mode 0777)."),
              std::string::npos)
        << log;
    EXPECT_EQ(names_in(game.file("config")), std::vector<std::string>{"Trelm.cfg.xml"});
    EXPECT_EQ(bytes_of(game.file("config/Trelm.cfg.xml")), planted);
    struct stat st;
    ASSERT_EQ(::stat(game.file("saves").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

// A game folder the player cannot write, with no saves/: nothing can be
// saved, and the game says so; his own config/ is read but written no more
// than the rest, for without the lock on his files another copy may be
// writing them.
TEST(RunGameAsAnotherUser, WhereSavesCannotBeMadeNothingIsWrittenAndTheGameSaysSo) {
    SKIP_UNLESS_ANOTHER_USER();
    SharedGameFolder game;
    fs::create_directory(game.file("config"));
    const std::string probe = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root><probe value=\"his\"/></root>\n";
    testsupport::write_file(game.file("config/Trelm.cfg.xml"), probe);
    for (const char* his : {"config", "config/Trelm.cfg.xml"}) ASSERT_EQ(::chown(game.file(his).c_str(), 65534, 65534), 0);
    const logcapture::LogMark mark;
    EXPECT_EQ(run_as_another_user(game), "new player, 0 players, probe 'his', code 0");
    const std::string log = mark.text();
    EXPECT_NE(log.find("Zelkor cannot save anything this time: '" + game.file("saves") + "' cannot be made: '" +
                       game.path + "' is a folder of another user (root, uid 0), mode 0755, which you may not write."),
              std::string::npos)
        << log;
    EXPECT_EQ(names_in(game.file("config")), std::vector<std::string>{"Trelm.cfg.xml"});
    EXPECT_EQ(bytes_of(game.file("config/Trelm.cfg.xml")), probe);
    EXPECT_FALSE(fs::exists(game.file("saves")));
}

// The program ended by SIGTERM and waited for while it works: true with its
// status once it ended; false, killed, when it stalled.
bool ends_on_sigterm(Program& p, std::string& why) {
    ::kill(p.pid, SIGTERM);
    const bool ended = apptest::Await([&] { return ::waitpid(p.pid, &p.status, WNOHANG) == p.pid; },
                                      [&] { return apptest::CpuTicks(p.pid); }, &why);
    if (!ended) {
        ::kill(p.pid, SIGKILL);
        ::waitpid(p.pid, &p.status, 0);
    }
    return ended;
}

// How often text holds what.
std::size_t times(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Whatever the umask, each folder the game makes is the player's alone,
// made by the lock or without it; a folder he made himself keeps the mode
// he gave it.
TEST(RunGame, TheFoldersItMakesAreThePlayersAloneWhateverTheUmask) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime_before = xdg ? xdg : "";
    for (const mode_t mask : {mode_t(0), mode_t(002)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        Folder f;
        testsupport::TempDir runtime;
        const bool his = mask != 0;
        if (his) {
            fs::create_directory("config");
            fs::permissions("config", fs::perms(0750));
        }
        ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
        const mode_t before = ::umask(mask);
        const std::string reached = run_to_new_player(!his);
        ::umask(before);
        EXPECT_EQ(reached, "new player, 0 players, probe '', code 0");
        for (const auto& [folder, mode] : {std::pair{"saves", 0700u}, std::pair{"config", his ? 0750u : 0700u}}) {
            struct stat st;
            ASSERT_EQ(::stat(folder, &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, mode) << folder;
        }
    }
    xdg ? ::setenv("XDG_RUNTIME_DIR", runtime_before.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

// Two game folders whose players' files are the player's links to one file
// run one copy: the second start finds the first's lock beside that file,
// says in a box that the game runs for the saves there and which process
// holds them, and ends; the player the first copy added is kept.
TEST(RunGame, TwoGameFoldersLinkedToOnePlayersFileRunOneCopyAndLoseNoPlayer) {
    SharedGameFolder one, two;
    testsupport::TempDir shared, runtime;
    const std::string players = shared.file("profiles.dat");
    orvek::trelm::core::Profiles(players).save();  // none yet: the first start asks for a name
    for (const SharedGameFolder* game : {&one, &two}) {
        fs::create_directory(game->file("saves"));
        fs::create_symlink(players, game->file("saves/profiles.dat"));
    }
    fs::copy_file(ZELKOR_EXE, two.file("zelkor"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t first = ::fork();
    if (first == 0) {
        // The first copy in-process, where a test can type Ann's name.
        ::close(ready[0]);
        ::alarm(300);
        if (::chdir(one.path.c_str()) != 0) ::_exit(2);
        ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
        orvek::ostrel::ConfigRegistry::instance().elements().clear();
        plat::headless::ManualClock clock;
        std::string errors;
        orvek::trelm::RunOptions options = gametest::headless_run(clock, errors);
        options.single_instance = true;
        bool named = false, told = false;
        options.on_pass = [&](GameApp& app) {
            clock.Advance(1);
            if (!named && on_top<gui::NewPlayerScreen>(app)) {
                push_text(app, "Ann");
                push_key(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                named = true;
            } else if (named && !told && on_top<gui::MainMenuScreen>(app)) {
                told = ::write(ready[1], "y", 1) == 1;
            }
        };
        ::_exit(orvek::trelm::run_game(0, nullptr, options) == 0 ? 0 : 1);
    }
    ::close(ready[1]);
    char up = 0;
    const bool running = ::read(ready[0], &up, 1) == 1;
    ::close(ready[0]);
    const auto end_first = [&] {
        ::kill(first, SIGTERM);
        int status = 0;
        ::waitpid(first, &status, 0);
        return status;
    };
    if (!running) end_first();
    ASSERT_TRUE(running) << "the first copy reached no main menu";
    ASSERT_TRUE(orvek::trelm::core::Profiles(players).contains("Ann"));

    const std::string said = runtime.file("said.txt");
    const pid_t second = ::fork();
    if (second == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 2) < 0 || ::chdir(two.path.c_str()) != 0) ::_exit(126);
        ::execl("./zelkor", "zelkor", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int second_status = 0;
    std::string why;
    const bool ended = apptest::Await([&] { return ::waitpid(second, &second_status, WNOHANG) == second; },
                                      [&] { return apptest::CpuTicks(second); }, &why);
    if (!ended) {
        ::kill(second, SIGKILL);
        ::waitpid(second, &second_status, 0);
    }
    const int first_status = end_first();
    ASSERT_TRUE(ended) << "two copies ran: " << why;
    ASSERT_TRUE(WIFEXITED(second_status)) << second_status;
    EXPECT_EQ(WEXITSTATUS(second_status), 0);
    const std::string text = bytes_of(said);
    EXPECT_NE(text.find("Zelkor is already running for the saves in '" + fs::canonical(shared.path()).string() +
                        "', and its window could not be reached: process " + std::to_string(first) + " ("),
              std::string::npos)
        << text;
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << first_status;
    orvek::trelm::core::Profiles kept(players);
    EXPECT_TRUE(kept.loaded_completely());
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.contains("Ann"));
    EXPECT_TRUE(fs::is_symlink(two.file("saves/profiles.dat")));
    EXPECT_FALSE(fs::exists(two.file("config")));
}

// Another user who may read the player's saves/ (made mode 0755 by an older
// build) holds what he can open of it, the folder locked: the player's game
// starts, takes its lock and saves as ever.
TEST(RunGameAsAnotherUser, AnotherUserHoldingWhatHeCanOpenOfTheLockKeepsNoGameOut) {
    SKIP_UNLESS_ANOTHER_USER();
    SharedGameFolder game;
    ASSERT_EQ(::mkdir(game.file("saves").c_str(), 0755), 0);
    for (const std::string& his : {game.path, game.file("saves")})
        ASSERT_EQ(::chown(his.c_str(), testsupport::a_user, testsupport::a_user), 0);
    const pid_t other = testsupport::holder([&] {
        const int folder = testsupport::become_user(testsupport::kOtherUser)
                               ? ::open(game.file("saves").c_str(), O_RDONLY | O_DIRECTORY)
                               : -1;
        return folder >= 0 && ::flock(folder, LOCK_EX | LOCK_NB) == 0;
    });
    ASSERT_GT(other, 0) << "he could not lock the folder";
    const logcapture::LogMark mark;
    EXPECT_EQ(run_as_another_user(game), "new player, 0 players, probe '', code 0");
    testsupport::end_holder(other);
    const std::string log = mark.text();
    EXPECT_EQ(log.find("cannot save"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_regular_file(game.file("saves/ZelkorMutex.lock")));
    EXPECT_GT(fs::file_size(game.file("saves/stats.dat")), 0u);
}

// Run as root in a game folder of the player's, the game makes nothing
// there (no saves/, no config/, not its log, which goes to root's own
// runtime folder) and says why at the start; the player's next start then
// runs as ever, and his folders are his.
TEST(RunGameAsAnotherUser, ARunAsRootMakesNothingInThePlayersFolderAndHisNextStartSaves) {
    SKIP_UNLESS_ANOTHER_USER();
    SharedGameFolder game;
    fs::copy_file(ZELKOR_EXE, game.file("zelkor"));
    ASSERT_EQ(::chown(game.path.c_str(), testsupport::a_user, testsupport::a_user), 0);
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const std::string frames = runtime.file("frames.txt");
    Program p;
    std::fflush(nullptr);
    p.pid = ::fork();
    if (p.pid == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
        ::unsetenv("TMPDIR");
        ::setenv("ZELKOR_FRAME_REPORT", frames.c_str(), 1);
        ::setenv("ZELKOR_KEY_ON_LOGO", "1", 1);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (::chdir(game.path.c_str()) != 0) ::_exit(126);
        ::execl("./zelkor", "zelkor", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    p.running = apptest::Await(
        [&] {
            p.ended = ::waitpid(p.pid, &p.status, WNOHANG) == p.pid;
            return p.ended || bytes_of(frames).find(" menu\n") != std::string::npos;
        },
        [&] { return apptest::CpuTicks(p.pid) + static_cast<long long>(bytes_of(frames).size()); }, &p.why);
    ASSERT_FALSE(p.ended) << "the program ended by itself: " << p.status;
    std::string why;
    const bool ended = ends_on_sigterm(p, why);
    ASSERT_TRUE(p.running) << "no main menu: " << p.why;
    ASSERT_TRUE(ended) << "no end: " << why;
    EXPECT_EQ(names_in(game.path), (std::vector<std::string>{"data", "zelkor"}));
    const std::string log = bytes_of(runtime.file("zelkor.log"));
    EXPECT_NE(log.find("Zelkor cannot save anything this time: '" + game.path + "' is a folder of " +
                       orvek::another_user(testsupport::a_user) + ", where a game run as root makes nothing."),
              std::string::npos)
        << log;

    EXPECT_EQ(run_as_another_user(game), "new player, 0 players, probe '', code 0");
    for (const char* his : {"saves", "saves/stats.dat", "config", "config/Trelm.cfg.xml"}) {
        struct stat st;
        ASSERT_EQ(::stat(game.file(his).c_str(), &st), 0) << his;
        EXPECT_EQ(st.st_uid, testsupport::a_user) << his;
    }
}

// Folders an older build's run as root left root's in the player's game
// folder are told at his start: which folder, whose, its mode, and that
// nothing will be saved there this time. The settings that cannot be saved
// are logged once, and in the game's own words, not the system's.
TEST(RunGameAsAnotherUser, FoldersARunAsRootLeftAreToldAtTheStart) {
    SKIP_UNLESS_ANOTHER_USER();
    SharedGameFolder game;
    ASSERT_EQ(::chown(game.path.c_str(), testsupport::a_user, testsupport::a_user), 0);
    for (const char* roots : {"saves", "config"}) ASSERT_EQ(::mkdir(game.file(roots).c_str(), 0755), 0);
    const logcapture::LogMark mark;
    EXPECT_EQ(run_as_another_user(game), "new player, 0 players, probe '', code 0");
    const std::string log = mark.text();
    const std::string roots = "' is a folder of another user (root, uid 0), mode 0755, which you may not write.";
    EXPECT_NE(log.find("Zelkor cannot save anything this time: '" + game.file("saves") + roots), std::string::npos)
        << log;
    EXPECT_NE(log.find("Nothing will be saved there this time: '" + game.file("config") + roots), std::string::npos)
        << log;
    EXPECT_EQ(times(log, "settings not saved"), 1u) << log;
    EXPECT_EQ(log.find("ermission denied"), std::string::npos) << log;
    EXPECT_TRUE(names_in(game.file("saves")).empty());
    EXPECT_TRUE(names_in(game.file("config")).empty());
}

// FIFOs where the program reads and writes its files (the players, the best
// results, the statistics, the settings, the log, the profile report, a save's
// temporary file) hold neither its start nor its end: it reaches its main
// menu and ends on SIGTERM, and tells each saved file once, as no file, set
// aside, never as damage; the next start meets none of them and tells
// nothing. The profile report, no saved file, is refused at each end; the
// FIFO at a temporary's name is no save's, and stays.
TEST(RunGame, FifosInPlaceOfItsFilesHoldNeitherTheStartNorTheEnd) {
    Folder f;
    fs::copy_file(ZELKOR_EXE, "zelkor");
    fs::create_directories("saves");
    fs::create_directories("config");
    const char* told[] = {"saves/profiles.dat", "saves/results.bin", "saves/stats.dat", "config/registry.txt"};
    for (const char* fifo : told) ASSERT_EQ(::mkfifo(fifo, 0600), 0) << fifo;
    for (const char* fifo : {"zelkor.log", "profile.log", "config/registry.txt.tmp"})
        ASSERT_EQ(::mkfifo(fifo, 0600), 0) << fifo;
    ::setenv("ZELKOR_KEY_ON_LOGO", "1", 1);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the first start" : "the next");
        Program p = start_to_first_frame(nullptr, " menu\n");
        ASSERT_FALSE(p.ended) << "the program ended by itself: " << p.status;
        std::string why;
        const bool ended = ends_on_sigterm(p, why);
        ASSERT_TRUE(p.running) << "no main menu: " << p.why;
        ASSERT_TRUE(ended) << "no end: " << why;
        ASSERT_TRUE(WIFEXITED(p.status)) << p.status;
        EXPECT_EQ(WEXITSTATUS(p.status), 0);
        const std::string log = bytes_of("zelkor.log");
        for (const char* file : told) {
            const std::size_t n = times(log, std::string(file) + "' cannot be read (it is a FIFO, not a file)") +
                                  times(log, std::string(file) + " is a FIFO, not a file; it is set aside as ");
            EXPECT_EQ(n, start == 0 ? 1u : 0u) << file << "\n" << log;
        }
        // Not as damage, nor as a file that could not be read, as well.
        EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
        EXPECT_EQ(log.find("annot read"), std::string::npos) << log;
        if (start == 1) {
            EXPECT_EQ(log.find("set aside"), std::string::npos) << log;
        }
        // The report at the end is refused, not waited on.
        EXPECT_NE(log.find("'profile.log' open failed: it is a FIFO, not a file"), std::string::npos) << log;
        for (const char* file : told) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
    }
    ::unsetenv("ZELKOR_KEY_ON_LOGO");
    EXPECT_TRUE(fs::is_fifo("saves/profiles.prev.dat"));
    EXPECT_TRUE(fs::is_fifo("saves/stats.prev.dat"));
    EXPECT_TRUE(fs::is_fifo("config/registry.txt.tmp"));
}

// Every file a run makes (the saved files, the settings, the log, the
// profile report) is the player's alone to write, whatever the umask lets a
// group or others do: made 0600, and one the next run writes again, which
// another run left open to them, loses the group's and others' write.
TEST(RunGame, EveryFileARunMakesIsThePlayersAloneWhateverTheUmask) {
    const char* made[] = {"zelkor.log",      "profile.log",         "saves/profiles.dat",
                          "saves/stats.dat", "config/registry.txt", "config/Trelm.cfg.xml"};
    const auto stat_of = [](const std::string& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st;
    };
    ::setenv("ZELKOR_KEY_ON_LOGO", "1", 1);
    for (const mode_t umask : {0000, 0002}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        Folder f;
        fs::copy_file(ZELKOR_EXE, "zelkor");
        std::map<std::string, struct stat> first;
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "the first start" : "the next");
            const mode_t before = ::umask(umask);
            Program p = start_to_first_frame(nullptr, " menu\n");
            ::umask(before);
            ASSERT_FALSE(p.ended) << "the program ended by itself: " << p.status;
            std::string why;
            ASSERT_TRUE(ends_on_sigterm(p, why)) << why;
            ASSERT_TRUE(p.running) << "no main menu: " << p.why;
            if (start == 0) {
                for (const char* file : made) {
                    const struct stat st = stat_of(file);
                    EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
                    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
                    ::chmod(file, 0666);
                    first[file] = stat_of(file);
                }
                continue;
            }
            // The log and the profile report are written at every run, the
            // settings for the run's marker; the old log is kept as it was.
            for (const char* file : {"zelkor.log", "profile.log", "config/registry.txt"}) {
                const struct stat st = stat_of(file);
                EXPECT_TRUE(st.st_ino != first[file].st_ino || st.st_mtim.tv_sec != first[file].st_mtim.tv_sec ||
                            st.st_mtim.tv_nsec != first[file].st_mtim.tv_nsec)
                    << file << " not written again";
            }
            EXPECT_EQ(stat_of("zelkor.prev.log").st_ino, first["zelkor.log"].st_ino);
            for (const char* file : made) {
                const struct stat st = stat_of(file);
                const bool written = st.st_ino != first[file].st_ino ||
                                     st.st_mtim.tv_sec != first[file].st_mtim.tv_sec ||
                                     st.st_mtim.tv_nsec != first[file].st_mtim.tv_nsec;
                if (written) {
                    EXPECT_EQ(st.st_mode & 0022, 0u) << file << std::oct << " is " << (st.st_mode & 0777);
                }
            }
        }
    }
    ::unsetenv("ZELKOR_KEY_ON_LOGO");
}

// The session-ending signals end the program cleanly, with the saves
// written, and the log's last line says which one it was; the run's
// summary before it, as the profiler's report, has plain line ends.
TEST(RunGame, ProgramEndsWithZeroOnASignalAndItsLogSaysWhich) {
    const std::pair<int, const char*> cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
    for (const auto& [sig, name] : cases) {
        SCOPED_TRACE(name);
        Folder f;
        fs::copy_file(ZELKOR_EXE, "zelkor");
        // The signal comes once the main loop runs.
        Program child = start_to_first_frame();
        ASSERT_FALSE(child.ended) << "the program ended by itself: " << child.status;
        ::kill(child.pid, sig);
        ::waitpid(child.pid, &child.status, 0);
        ASSERT_TRUE(child.running) << child.why;
        ASSERT_TRUE(WIFEXITED(child.status));
        EXPECT_EQ(WEXITSTATUS(child.status), 0);
        EXPECT_GT(fs::file_size("saves/stats.dat"), 0u);
        EXPECT_TRUE(fs::exists("saves/profiles.dat"));
        EXPECT_TRUE(fs::exists("config/Trelm.cfg.xml"));
        std::string log = bytes_of("zelkor.log");
        EXPECT_NE(log.find("Update Count  = "), std::string::npos) << log;
        EXPECT_EQ(log.find("\\x0D"), std::string::npos) << log;
        EXPECT_EQ(bytes_of("profile.log").find('\r'), std::string::npos);
        while (!log.empty() && log.back() == '\n') log.pop_back();
        const std::string last = log.substr(log.rfind('\n') + 1);
        EXPECT_EQ(last.rfind(std::string("[Trelm.Main] The run ended: ") + name, 0), 0u) << last;
    }
}

}  // namespace
