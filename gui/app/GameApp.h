#pragma once
// The game's application: the product's identity, the start-up settings,
// the skin, cursors, volumes and music, the game screen system with the
// statistics file, and when the program quits. run_game is the program.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "framework/graphics/image/Image.h"
#include "gui/session/ScreenSystem.h"
#include "orvek/io/SafeWrite.h"
#include "ostrel/App.h"

namespace orvek::ostrel {
class MusicPlaylist;
}
namespace orvek::trelm::core {
class Profiles;
}
namespace plat {
class Clock;
}
namespace orvek::trelm::gui {
class GameScreen;
}
namespace orvek::trelm {

class FrameReport;

// The game's name: the product, the first window title and the caption of
// the box that reports a failed start.
inline constexpr const char* kProductName = "Zelkor";

class GameApp : public orvek::ostrel::App, public gui::ScreenSystemHost {
public:
    explicit GameApp(Vant::AppHost* host);
    // Statistics (unless the run's end saved them), skin, playlist, screen
    // system, profiles, in this order.
    ~GameApp() override;

    void init() override;
    bool update_app() override;
    // Once the run may end (its close confirmed, or no screen left) the
    // saves of the end are written; a failure told keeps the window until
    // its dialog is closed, unless the player, warned, quit anyway. The
    // log's last line gives the reason.
    bool quit_now() override;
    std::unique_ptr<orvek::ostrel::ScreenSystem> create_screen_system() override;
    // Asks first; a sub-level in play is saved before the question, and
    // a failed save's notice is answered before it.
    bool on_close_request() override;
    void GotFocus() override;
    void LostFocus() override;
    // The framework's draw, then the frame report when one is asked for.
    bool DrawDirtyStuff() override;
    // Not before the logos and the loading screen are over (a frame of the
    // screen after them was drawn), so both run to their end untouched.
    bool MayRest() const override;
    // Nothing is slept through before the opening is over: the logos, the
    // loading bar and the loading in slices go on every pass.
    int AppMsUntilDue() override;
    bool ChangeDirHook(const std::string& folder) override;
    std::string program_file() const override;
    using orvek::ostrel::App::SwitchScreenMode;
    // The full-screen setting follows every switch, and is saved.
    void SwitchScreenMode(bool wantWindowed, bool is3D, bool force) override;
    // Nor are the players or the statistics written at the end.
    void AbandonStart() override;
    // A frame of the first screen after the logos and the loading screen
    // was drawn: an error before then ends a start, not a game.
    bool opening_over() const { return opening_over_; }

    // The game screen system's host.
    bool pointer_position(int* x, int* y) const override;
    std::uint64_t update_interval() const override { return orvek::ostrel::App::update_interval(); }
    void show_error(const std::string& text) override;
    bool save_statistics() override;
    bool saved_data_of(const std::string& file, gui::SavedData& what, std::string& named) const override;
    std::shared_ptr<gui::SessionControllerBase> make_session_controller(gui::ScreenSystem& system,
                                                                        core::Profiles& profiles) override;

    // Bound as the close confirmation's callback: the end's saves follow
    // at once.
    void set_close_confirmed();
    bool close_confirmed() const { return close_confirmed_; }

    gui::ScreenSystem* game_screen_system() const;
    // The players, read at init once this copy holds the lock.
    orvek::trelm::core::Profiles& profiles() const { return *profiles_; }
    orvek::ostrel::MusicPlaylist& playlist() const { return *playlist_; }
    // Whether the statistics file will be written at the end: it was read
    // cleanly, or there was none.
    bool statistics_writable() const { return stats_writable_; }

    // The program's folder stays the current one (tests run in their own).
    bool keep_directory = false;
    // Where the program lies, which places its configuration; the running
    // program's file when empty (tests give each run a folder of its own).
    std::string program_path;
    // Called at the end of every main-loop pass (tests drive the run).
    std::function<void(GameApp&)> on_pass_hook;

    // Loads on at the resource group "Common" for about budget_ms (nothing
    // at 0); throws, naming what failed, when it cannot be loaded. Once the
    // group is loaded the framework's loading is complete.
    void continue_common_load(double budget_ms);

    // A line of what a running game holds, for comparing two runs step by
    // step: the update, the step, the screens and, while a sub-level is
    // played, its score, lives, coins, points, medals, game time, generator
    // and a digest of the game's saved bytes. With the environment variable
    // ZELKOR_STATE_LOG naming a file, a line is written there every
    // kStateLogSteps fixed steps and at the end of the run.
    std::string state_line() const;
    static constexpr unsigned kStateLogSteps = 8;
    // Of every main-loop pass while "Common" loads: well inside the
    // framework's 10 ms update, with the update and a draw beside it.
    static constexpr double kCommonLoadSliceMs = 4.0;

protected:
    void on_step() override;

private:
    void check_data_files();
    // Every outside input that a game step draws on comes through the
    // demo: the games' seeds and new players' save ids; "Common" loads
    // whole before the first step, not in slices of the clock.
    void pace_by_demo();
    void load_common(const std::function<bool(Vant::ResourceManager&)>& load_on);
    void log_state();
    // The saves of a run's end, while the window still stands: a running
    // sub-level's autosave, the statistics, the players and the settings;
    // each failure is told, even one told before.
    void save_at_exit();
    // save_at_exit, once a run.
    void save_once_at_exit();
    // The running game screen; null when none plays.
    gui::GameScreen* running_game() const;

    void report_frame(bool drew, bool was_resting);

    bool close_confirmed_ = false;
    bool exit_saved_ = false;
    // Before the profiles: every damaged file from the start on is told,
    // and every save of the player's files that fails.
    orvek::io::KeptCopyLog kept_copies_;
    orvek::io::SaveFailureLog failed_saves_;
    std::unique_ptr<orvek::trelm::core::Profiles> profiles_;
    std::unique_ptr<orvek::ostrel::MusicPlaylist> playlist_;
    bool stats_writable_ = false;
    std::string stats_path_;
    Vant::SharedImageRef cursors_[4];
    // The screen stack as the last settings flush saw it.
    const void* settings_top_ = nullptr;
    std::size_t settings_depth_ = 0;
    bool demo_sources_ = false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> state_log_{nullptr, &std::fclose};
    unsigned steps_ = 0;
    // The group's slices wait for the first frame that shows a screen.
    bool first_screen_shown_ = false;
    // A frame of the first screen after the logos and the loading screen
    // was drawn.
    bool opening_over_ = false;
    std::unique_ptr<FrameReport> frame_report_;
    // The logos wait for the key of ZELKOR_KEY_ON_LOGO (the frame report's).
    bool key_on_logo_ = false;
    bool logo_key_due_ = false;
};

// What a test changes about a run; the program uses the defaults.
struct RunOptions {
    // The main loop's clock; the system's when null.
    plat::Clock* clock = nullptr;
    // Called once per main-loop pass, after the game's own work.
    std::function<void(GameApp&)> on_pass;
    // Where a start-up error is reported; the message box when empty.
    std::function<void(const std::string& text, const std::string& caption)> error_sink;
    // Tests keep their own folder and may run several games in a row.
    bool keep_directory = false;
    bool single_instance = true;
    // The program's file, which places the configuration beside it; the
    // running program's when empty.
    std::string program_file;
};

// After init: the window's icon from "data/images/icon.png" (a missing one
// is only logged) and its title from the language text
// "menu/window_name".
void set_icon_and_title(GameApp& app);

// The program: returns 0, or -1 after a reported error.
int run_game(int argc, char** argv, const RunOptions& options = RunOptions());

}  // namespace orvek::trelm
