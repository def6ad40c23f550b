// A sub-level played through the whole program (run_game) on SDL's dummy
// drivers with its input recorded into a demo, then the demo played back
// from the files the recording started from: both runs write the game's
// state every eight fixed steps (ZELKOR_STATE_LOG), and the lines agree
// all the way, so the replay dealt the same balls and its shots flew at the
// same steps, though its clock started elsewhere. In process on a manual clock: seconds, where the real-window
// replays take minutes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Profile.h"
#include "core/Profiles.h"
#include "gui/app/GameApp.h"
#include "gui/play/GameDesktop.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "gui/support/RunGame.h"
#include "ostrel/gui/LogoFaderScreen.h"
#include "ostrel/screens/Screen.h"
#include "platform/headless/ManualClock.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace gui = orvek::trelm::gui;
using orvek::trelm::GameApp;

// Ten shots 0.6 s of play apart: about 29 state lines of the sub-level.
constexpr int kShots = 10;
// Passes of the main loop between two shots: the loop sleeps out each
// update's 10 ms on the manual clock.
constexpr int kPassesPerShot = 60;
// A run takes about 800; one that would not end is stopped.
constexpr int kMostPasses = 5000;

struct Outcome {
    int code = -1;
    std::string errors;
    bool stuck = false;
    std::vector<std::string> states;
};

// One run in a fresh copy of the fixture tree set to the two-colour play
// level, with Ann stored and logged in; the demo is `demo`, copied in
// before a playback and out after a recording. The clock starts at
// `start_ms`. `drive` is called after every pass of the main loop.
Outcome run_program(const char* mode, const fs::path& demo, std::uint32_t start_ms,
                    const std::function<void(GameApp&)>& drive) {
    gametest::Folder folder;
    const fs::path here = fs::current_path();
    fs::create_directories("config");
    testsupport::write_file("config/Trelm.cfg.xml",
                            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>"
                            "<levels dir=\"data/levels-play\" sublevels_graphics_settings_dir="
                            "\"data/levels-play/GraphicsSettings\"/><profiles last_logged=\"Ann\"/></root>\n");
    fs::create_directories("saves");
    orvek::trelm::core::Profiles("saves/profiles.dat").add(std::make_shared<orvek::trelm::core::Profile>("Ann"));
    const bool playing = std::string(mode) == "-play";
    if (playing) fs::copy_file(demo, "play.dmo");

    Outcome out;
    plat::headless::ManualClock clock(start_ms);
    orvek::trelm::RunOptions options = gametest::headless_run(clock, out.errors);
    options.program_file = (here / "zelkor").string();
    int passes = 0;
    options.on_pass = [&](GameApp& app) {
        clock.Advance(1);
        if (++passes > kMostPasses) {
            out.stuck = true;
            app.mShutdown = true;
        }
        if (drive) drive(app);
    };
    const std::string log = (here / "states.log").string();
    setenv("ZELKOR_STATE_LOG", log.c_str(), 1);
    const char* argv[] = {"zelkor", mode, "-demofile=play.dmo"};
    out.code = orvek::trelm::run_game(3, const_cast<char**>(argv), options);
    unsetenv("ZELKOR_STATE_LOG");
    if (!playing && fs::exists("play.dmo")) fs::copy_file("play.dmo", demo, fs::copy_options::overwrite_existing);
    std::istringstream lines(testsupport::read_file(log));
    for (std::string line; std::getline(lines, line);) out.states.push_back(line);
    return out;
}

// The player's part of the recording, all of it through SDL's queue, which
// the demo records: past the logos, Play, Start and the help page into
// sub-level 1, shots spread over the field at a steady pace, then the window
// closed and the question answered.
class Player {
public:
    void operator()(GameApp& app) {
        gui::ScreenSystem* ss = app.game_screen_system();
        if (!ss || done) return;
        orvek::screens::Screen* top = ss->top_screen();
        if (in_game_) {
            if (++played_ % kPassesPerShot != 0) return;
            if (shots < kShots) {
                gametest::push_click_at(app, 120 + shots * 71, 450);
                ++shots;
            } else if (!closing_) {
                gametest::push_window_event(app, SDL_WINDOWEVENT_CLOSE);
                closing_ = true;
            } else if (dynamic_cast<gui::ConfirmCloseGameScreen*>(top)) {
                gametest::push_key(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                done = true;
            }
            return;
        }
        auto* game = ss->controller()
                         ? dynamic_cast<gui::GameScreen*>(ss->controller()->slot(gui::SessionControllerBase::game_slot))
                         : nullptr;
        if (game && game->started() && dynamic_cast<gui::GameScreen*>(top) == game && game->desktop().running()) {
            in_game_ = true;
            return;
        }
        // Each screen is answered once, unless it stays on long after.
        if (top == answered_ && ++patience_ < 300) return;
        if (dynamic_cast<orvek::ostrel::LogoFaderScreen*>(top))
            gametest::push_key(app, SDLK_SPACE, SDL_SCANCODE_SPACE);
        else if (auto* menu = dynamic_cast<gui::MainMenuScreen*>(top))
            gametest::push_click(app, menu->play_button());
        else if (auto* map = dynamic_cast<gui::CampaignScreen*>(top))
            gametest::push_click(app, map->start_button());
        else if (auto* help = dynamic_cast<gui::HelpScreen*>(top))
            gametest::push_click(app, help->ok_button());
        else
            return;
        answered_ = top;
        patience_ = 0;
    }

    int shots = 0;
    bool done = false;

private:
    const orvek::screens::Screen* answered_ = nullptr;
    int patience_ = 0, played_ = 0;
    bool in_game_ = false, closing_ = false;
};

TEST(DemoReplay, ARecordedSubLevelReplaysToTheSameStates) {
    testsupport::TempDir keep;
    const fs::path demo = keep.path() / "play.dmo";
    Player player;
    const Outcome recorded = run_program("-record", demo, 1000, std::ref(player));
    ASSERT_EQ(recorded.code, 0) << recorded.errors;
    ASSERT_FALSE(recorded.stuck);
    ASSERT_TRUE(player.done) << player.shots << " shots";
    ASSERT_TRUE(fs::exists(demo));

    // Play went on for a while, and the shots took balls from the platform
    // (each changes the saved game's size).
    int played = 0;
    std::set<std::string> sizes;
    for (const std::string& line : recorded.states) {
        if (line.find(" game ") == std::string::npos) continue;
        ++played;
        sizes.insert(line.substr(line.rfind(':')));
    }
    EXPECT_GT(played, 20);
    EXPECT_GE(sizes.size(), 3u);

    // Played back at another time of day: a game that took anything from
    // the clock rather than from the demo goes its own way.
    const Outcome replayed = run_program("-play", demo, 1000 + 86'400'017, {});
    ASSERT_EQ(replayed.code, 0) << replayed.errors;
    ASSERT_FALSE(replayed.stuck);
    ASSERT_EQ(replayed.states.size(), recorded.states.size());
    for (std::size_t i = 0; i < recorded.states.size(); ++i)
        ASSERT_EQ(replayed.states[i], recorded.states[i]) << "line " << i + 1;
}

}  // namespace
