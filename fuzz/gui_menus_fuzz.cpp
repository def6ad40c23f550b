// Arbitrary bytes as the profiles file, on the game running headless over
// the test fixture with its four levels of two sub-levels: the store loads
// what it can, the game's store takes its players and the first one is
// logged in; the main menu shows (asking for a name when there is nobody)
// and play is pressed three times, answering the mode and continue dialogs
// differently each time; then the campaign map, fresh and resuming, is
// refreshed and every one of its buttons clicked.
//
// The game is started once; before each input everything an input can
// change is put back as it was after the start (the files the game writes,
// the configuration, the statistics and results, nobody logged in), so an
// input found here runs alone the same way.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/Profiles.h"
#include "core/Session.h"
#include "framework/app/shell/PlatformHost.h"
#include "framework/app/sound/DSoundManager.h"
#include "framework/app/widgets/WidgetManager.h"
#include "fuzz/support/FuzzApp.h"
#include "fuzz/support/FuzzScratch.h"
#include "core/ResultsManager.h"
#include "gui/app/GameApp.h"
#include "gui/app/StatisticsFile.h"
#include "gui/render/Renderer.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/PlayerScreens.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "logic/LegacyRand.h"
#include "orvek/config/ConfigRegistry.h"
#include "ostrel/gui/Skin.h"
#include "platform/Messages.h"
#include "platform/headless/HeadlessShell.h"
#include "platform/headless/HeadlessWindow.h"
#include "platform/headless/ManualClock.h"

namespace {

namespace fs = std::filesystem;
namespace gui = orvek::trelm::gui;

using FuzzGameApp = fuzzsupport::FuzzApp<orvek::trelm::GameApp>;

struct Game;

// The game runs in its scratch folder, and libFuzzer finds its own relative
// paths again after each input.
class InScratch {
public:
    explicit InScratch(const Game& game);
    ~InScratch() {
        std::error_code ec;
        fs::current_path(back_, ec);
    }

private:
    fs::path back_;
};

struct Game {
    fuzzsupport::ScratchDir scratch{"menus"};
    plat::headless::ManualClock clock;
    plat::headless::HeadlessWindow window{clock};
    plat::headless::HeadlessShell shell;
    std::unique_ptr<Vant::PlatformHost> host;
    std::unique_ptr<FuzzGameApp> app;

    Game() {
        // The fixture's data as "data" in the scratch folder, which becomes
        // the current one; its campaign levels through the configuration.
        std::error_code ec;
        fs::create_directory_symlink(fs::path(ZELKOR_FIXTURE_DIR) / "data", scratch.dir() / "data", ec);
        if (ec) std::abort();
        const InScratch here(*this);
        const fs::path config = scratch.dir() / "bin" / "config" / "Trelm.cfg.xml";
        fs::create_directories(config.parent_path());
        auto& registry = orvek::ostrel::ConfigRegistry::instance();
        registry.set_string("levels/@dir", "data/levels-campaign");
        registry.set_string("levels/@sublevels_graphics_settings_dir", "data/levels-campaign/GraphicsSettings");
        if (!registry.save(config.c_str())) std::abort();
        host = std::make_unique<Vant::PlatformHost>(window, shell, clock, scratch.file("settings.txt"));
        app = std::make_unique<FuzzGameApp>(host.get(), scratch.file("bin/zelkor"));
        app->init();
        step(2);
        ss().post_message(plat::msg::kKeyDown, 'A', 0);  // skips the logos
        // The loading screen ends once the resource group has loaded, a
        // slice of it a step: a slow machine takes many steps.
        for (int i = 0; i < 20000 && !top_is<gui::MainMenuScreen>(); ++i) step();
        if (!top_is<gui::MainMenuScreen>()) std::abort();
        // Every screen shades the whole screen with an image of its size;
        // nothing is drawn here, and at full size those images were most of
        // each input's time.
        orvek::ostrel::set_screen_size(64, 48);
        take_snapshot();
    }
    // What the game writes (its saves, configuration and settings) and
    // what it holds of them, as they are now; restore() puts it back.
    void take_snapshot() {
        auto& registry = orvek::ostrel::ConfigRegistry::instance();
        config_ = registry.elements();
        game_random_ = orvek::trelm::logic::LegacyRand::instance().state();
        effects_random_ = gui::effects_random().state();
        orvek::trelm::core::Session& s = controller().session();
        s.log_off();
        results_ = s.best_results(1u << 16);
        std::error_code ec;
        fs::remove_all(snapshot_dir(), ec);
        fs::create_directories(snapshot_dir());
        if (!orvek::trelm::save_statistics_file(s, (snapshot_dir() / "statistics").string())) std::abort();
        for (const char* name : kWritten)
            if (fs::exists(scratch.dir() / name))
                fs::copy(scratch.dir() / name, snapshot_dir() / name, fs::copy_options::recursive);
    }
    void restore() {
        orvek::trelm::core::Session& s = controller().session();
        s.log_off();
        orvek::trelm::core::Profiles& players = controller().profiles();
        while (!players.empty()) players.remove(players.size() - 1);
        s.clear_results();
        for (auto it = results_.rbegin(); it != results_.rend(); ++it) s.add_best_result(*it);
        if (orvek::trelm::load_statistics_file(s, (snapshot_dir() / "statistics").string()) !=
            orvek::trelm::StatisticsLoad::loaded)
            std::abort();
        orvek::trelm::logic::LegacyRand::instance().seed(game_random_);
        gui::effects_random().seed(effects_random_);
        auto& registry = orvek::ostrel::ConfigRegistry::instance();
        registry.elements() = config_;
        registry.update_values();
        std::error_code ec;
        for (const char* name : kWritten) {
            fs::remove_all(scratch.dir() / name, ec);
            if (fs::exists(snapshot_dir() / name))
                fs::copy(snapshot_dir() / name, scratch.dir() / name, fs::copy_options::recursive);
        }
        fs::remove(scratch.file("profiles.dat"), ec);
        fs::remove(scratch.file("profiles.prev.dat"), ec);
    }
    fs::path snapshot_dir() const { return scratch.dir() / "snapshot"; }
    static constexpr const char* kWritten[] = {"saves", "bin", "settings.txt"};
    orvek::ostrel::ConfigRegistry::Elements config_;
    std::vector<orvek::trelm::core::ResultEntry> results_;
    std::uint32_t game_random_ = 0, effects_random_ = 0;
    gui::ScreenSystem& ss() const { return *app->game_screen_system(); }
    gui::SessionControllerBase& controller() const { return *ss().controller(); }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) ss().update();
    }
    template <class T>
    bool top_is() const {
        return dynamic_cast<T*>(ss().top_screen()) != nullptr;
    }
    void click(orvek::ostrel::BasicButton& b) {
        const orvek::ostrel::Point p = b.screen_position();
        const auto at = static_cast<std::int32_t>(plat::MakePointParam(p.x + 2, p.y + 2));
        ss().post_message(plat::msg::kMouseMove, 0, at);
        ss().post_message(plat::msg::kLButtonDown, 1, at);
        ss().post_message(plat::msg::kLButtonUp, 0, at);
    }
    // Typing as the window delivers it: to the focused widget at once, to
    // the screens as a character message.
    void type(const std::string& text) {
        for (char c : text) {
            ss().widget_manager()->OnKeyChar(c);
            ss().post_message(plat::msg::kChar, static_cast<unsigned char>(c), 0);
        }
    }
    void press_enter() {
        ss().widget_manager()->OnKeyDown(13);
        ss().post_message(plat::msg::kKeyDown, 13, 0);
        type("\r");
        ss().widget_manager()->OnKeyUp(13);
    }
    gui::MainMenuScreen& main_menu() const { return *static_cast<gui::MainMenuScreen*>(ss().top_screen()); }
    // Whatever was opened goes; the main menu stays.
    void back_to_main_menu() {
        for (int i = 0; i < 20 && !top_is<gui::MainMenuScreen>() && ss().top_screen(); ++i) {
            ss().pop_screen();
            step();
        }
        if (!top_is<gui::MainMenuScreen>()) std::abort();
    }
};

InScratch::InScratch(const Game& game) : back_(fs::current_path()) {
    std::error_code ec;
    fs::current_path(game.scratch.dir(), ec);
    if (ec) std::abort();
}

// The main menu shown anew: its login check and greeting. Nobody logged in
// and no players: a name is typed; a list of players: Enter takes the
// line it selects.
void main_menu_login(Game& game) {
    game.ss().push_modal_screen(game.controller().confirm_remove_results_screen());
    game.step();
    game.ss().pop_screen();
    game.step(2);
    if (game.top_is<gui::NewPlayerScreen>()) {
        game.type("Fuzz");
        game.press_enter();
        game.step(2);
    } else if (game.top_is<gui::SelectPlayerScreen>()) {
        game.press_enter();
        game.step(2);
    }
    game.back_to_main_menu();
}

// Play, with answer k (0..2) to whichever dialog comes: the campaign, the
// single mode or back; load, a new game or cancel. The first time the
// player has an autosave, so loading starts the map at once. False when no
// dialog came: the other answers would do the same.
bool main_menu_play(Game& game, int k) {
    static const char* const kModes[] = {"/campaign", "/single", "/back"};
    static const char* const kContinue[] = {"/load-saved-game", "/start-new-game", "/cancel"};
    orvek::trelm::core::Session& session = game.controller().session();
    if (k == 0 && !session.autosave_path().empty()) {
        const fs::path autosave = session.autosave_path();
        std::error_code ec;
        fs::create_directories(autosave.parent_path(), ec);
        std::ofstream(autosave, std::ios::binary) << "saved";
    }
    game.click(game.main_menu().play_button());
    game.step(2);
    bool asked = false;
    for (int i = 0; i < 2; ++i) {
        orvek::ostrel::BasicButton* answer = nullptr;
        if (auto* mode = dynamic_cast<gui::SelectGameModeScreen*>(game.ss().top_screen()))
            answer = mode->button(kModes[k]);
        else if (auto* more = dynamic_cast<gui::ContinueSavedGameScreen*>(game.ss().top_screen()))
            answer = more->button(kContinue[k]);
        if (!answer) break;
        asked = true;
        game.click(*answer);
        game.step(2);
    }
    game.step();
    game.back_to_main_menu();
    return asked;
}

// The map's refresh, then a click on every button while it stays on top.
void campaign_map(Game& game, bool resume) {
    gui::CampaignScreen* map = game.controller().campaign_screen(false, resume);
    game.ss().push_screen(map);
    game.step();
    if (!game.top_is<gui::CampaignScreen>()) std::abort();
    map->refresh();
    for (std::size_t i = 0; i < map->level_buttons().size(); ++i) {
        if (!game.top_is<gui::CampaignScreen>()) break;
        game.click(*map->level_buttons()[i]);
        game.step();
        for (const auto& sub : map->sub_level_buttons()[i]) {
            if (!game.top_is<gui::CampaignScreen>()) break;
            game.click(*sub);
            game.step();
        }
    }
    if (game.top_is<gui::CampaignScreen>()) {
        game.click(map->start_button());
        game.step(2);
    }
    game.back_to_main_menu();
}

Game& the_game() {
    // Never destroyed: at exit it would outlive the sound table its game
    // screen still stops sounds in.
    static Game& game = *new Game;
    // Its scratch folder goes at exit all the same.
    static const struct Leaver {
        fs::path dir;
        ~Leaver() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } leaver{game.scratch.dir()};
    return game;
}

}  // namespace

// The start, seconds on a busy machine, is no input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    the_game();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Game& game = the_game();
    const InScratch here(game);
    game.restore();
    const std::string path = game.scratch.file("profiles.dat");
    if (!fuzzsupport::write_input(path, data, size)) return 0;
    {
        orvek::trelm::core::Profiles store(path);
        orvek::trelm::core::Profiles& players = game.controller().profiles();
        for (unsigned i = 0; i < store.size(); ++i) players.add(store.get(i));
        orvek::trelm::core::Session& session = game.controller().session();
        session.set_profile(store.get(0));

        main_menu_login(game);
        for (int k = 0; k < 3; ++k)
            if (!main_menu_play(game, k)) break;
        session.remove_autosave();

        campaign_map(game, false);
        campaign_map(game, true);
        session.log_off();
    }
    return 0;
}
