// Arbitrary bytes as the profiles file, on the game running headless over
// the test fixture with its four levels of two sub-levels: the store loads
// what it can, the game's store takes its players and the first one is
// logged in; the main menu shows (asking for a name when there is nobody)
// and play is pressed three times, answering the mode and continue dialogs
// differently each time; then the campaign map, fresh and resuming, is
// refreshed and every one of its buttons clicked.
//
// The game is started once. After each input everything it changed is put
// back as it was after the start (the screens, the files the game writes,
// the configuration, the statistics and results, nobody logged in, the
// mouse at rest), and the start itself walked the menus once, so that what
// the game does only the first time is done before any input: an input
// found here runs alone the same way, and it frees what it made, which
// spares it libFuzzer's second run in search of a leak.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/CampaignPlayer.h"
#include "core/Profiles.h"
#include "core/ResultsManager.h"
#include "core/Session.h"
#include "framework/app/sound/DSoundManager.h"
#include "framework/app/widgets/WidgetManager.h"
#include "fuzz/support/FuzzScratch.h"
#include "gui/app/GameApp.h"
#include "gui/app/StatisticsFile.h"
#include "gui/render/Renderer.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/PlayerScreens.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "logic/basis/LegacyRand.h"
#include "orvek/config/ConfigRegistry.h"
#include "ostrel/gui/Skin.h"
#include "platform/Messages.h"
#include "testkit/Fixture.h"
#include "testkit/HeadlessApp.h"

namespace {

namespace fs = std::filesystem;
namespace gui = orvek::trelm::gui;

using FuzzGameApp = apptest::HeadlessApp<orvek::trelm::GameApp>;
using Services = apptest::HeadlessServices<apptest::NoCrashHandlerHost>;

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
    std::unique_ptr<Services> services;
    std::unique_ptr<FuzzGameApp> app;

    Game() {
        // The fixture's data as "data" in the scratch folder, which becomes
        // the current one; its campaign levels through the configuration.
        if (!testsupport::link_fixture_data(scratch.dir())) std::abort();
        const InScratch here(*this);
        const fs::path config = scratch.dir() / "bin" / "config" / "Trelm.cfg.xml";
        fs::create_directories(config.parent_path());
        auto& registry = orvek::ostrel::ConfigRegistry::instance();
        registry.set_string("levels/@dir", "data/levels-campaign");
        registry.set_string("levels/@sublevels_graphics_settings_dir", "data/levels-campaign/GraphicsSettings");
        if (!registry.save(config.c_str())) std::abort();
        services = std::make_unique<Services>(scratch.file("settings.txt"));
        app = std::make_unique<FuzzGameApp>(&services->host, scratch.file("bin/zelkor"));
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
        greet();
        settle();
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
        if (!orvek::trelm::save_statistics_file(s, statistics_file())) std::abort();
        files_.clear();
        folders_.clear();
        // Relative names: the scratch folder is the current one.
        for (const char* name : kWritten) {
            if (fs::is_regular_file(name)) files_.emplace(name, read_file(name));
            if (!fs::is_directory(name)) continue;
            folders_.insert(name);
            for (const auto& e : fs::recursive_directory_iterator(name)) {
                if (e.is_directory()) folders_.insert(e.path().string());
                else files_.emplace(e.path().string(), read_file(e.path()));
            }
        }
    }
    // Everything an input changed, as it was after the start.
    void reset() {
        greet();
        settle();
        restore();
        if (ss().stack().size() != 1) std::abort();
    }
    // The main menu greets the same player before every input: it keeps
    // the last greeting, which the next input's would be compared with.
    // Shown again, it also tells the damaged files met since it last was.
    void greet() {
        orvek::trelm::core::Session& s = controller().session();
        s.set_profile(greeter_);
        back_to_main_menu();
        if (ss().stack().size() == 1) {
            main_menu().on_shown();
        } else {
            // A walk may leave an older main menu under this one: every
            // screen goes, and one made anew stands alone.
            for (int i = 0; i < 20 && !ss().stack().empty(); ++i) {
                ss().pop_screen();
                step();
            }
            ss().push_screen(controller().main_menu_screen());
        }
        step();
        // What it showed goes while the player is still logged in: shown
        // again with nobody, it would ask for a player.
        back_to_main_menu();
        s.log_off();
    }
    // Back to the main menu alone, the screens the walk made deleted and
    // what the headless services recorded forgotten.
    void settle() {
        back_to_main_menu();
        gui::SessionControllerBase& c = controller();
        for (int slot = 0; slot < gui::SessionControllerBase::slot_count; ++slot)
            if (slot != gui::SessionControllerBase::main_menu_slot && c.slot(gui::SessionControllerBase::Slot(slot)))
                c.fill_slot(gui::SessionControllerBase::Slot(slot), nullptr);
        c.collect_retired();
        // The pointer rests where no button is.
        ss().post_message(plat::msg::kMouseMove, 0, static_cast<std::int32_t>(plat::MakePointParam(0, 0)));
        step();
        services->shell.boxes.clear();
        services->shell.answers.clear();
        services->shell.openedUrls.clear();
    }
    void restore() {
        orvek::trelm::core::Session& s = controller().session();
        s.log_off();
        orvek::trelm::core::Profiles& players = controller().profiles();
        while (!players.empty()) players.remove(players.size() - 1);
        s.clear_results();
        for (auto it = results_.rbegin(); it != results_.rend(); ++it) s.add_best_result(*it);
        if (orvek::trelm::load_statistics_file(s, statistics_file()) != orvek::trelm::StatisticsLoad::loaded)
            std::abort();
        orvek::trelm::logic::LegacyRand::instance().seed(game_random_);
        gui::effects_random().seed(effects_random_);
        // Most inputs leave the configuration as it was; then its values
        // need no update. Settings read for the first time since (a game's
        // first start reads some) add their defaults to it, which stay in
        // what is put back from then on.
        auto& registry = orvek::ostrel::ConfigRegistry::instance();
        if (registry.elements() != config_) {
            registry.elements() = config_;
            registry.update_values();
            config_ = registry.elements();
        }
        restore_files();
        std::error_code ec;
        fs::remove(scratch.file("profiles.dat"), ec);
        fs::remove(scratch.file("profiles.prev.dat"), ec);
    }
    // Only what differs is removed or written again: most inputs change a
    // file or two.
    void restore_files() {
        std::error_code ec;
        for (const char* name : kWritten) {
            if (!folders_.count(name)) {
                if (!files_.count(name)) fs::remove_all(name, ec);
                continue;
            }
            std::vector<fs::path> extra;
            for (auto it = fs::recursive_directory_iterator(name, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                const bool folder = it->is_directory();
                if (folder ? !folders_.count(it->path().string()) : !files_.count(it->path().string())) {
                    extra.push_back(it->path());
                    if (folder) it.disable_recursion_pending();
                }
            }
            for (const fs::path& p : extra) fs::remove_all(p, ec);
        }
        for (const std::string& folder : folders_) fs::create_directories(folder, ec);
        for (const auto& [name, bytes] : files_)
            if (read_file(name) != bytes) std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string statistics_file() const { return scratch.file("statistics.snapshot"); }
    static constexpr const char* kWritten[] = {"saves", "bin", "settings.txt"};
    // Not among the players: its progress is made here, so logging it in
    // saves nothing.
    const std::shared_ptr<orvek::trelm::core::Profile> greeter_ = [] {
        auto p = std::make_shared<orvek::trelm::core::Profile>("Greeter");
        p->set_property(std::make_shared<orvek::trelm::core::CampaignPlayer>());
        return p;
    }();
    std::map<std::string, std::string> files_;
    std::set<std::string> folders_;
    orvek::ostrel::ConfigRegistry::Elements config_;
    std::vector<orvek::trelm::core::ResultEntry> results_;
    std::uint32_t game_random_ = 0, effects_random_ = 0;
    gui::ScreenSystem& ss() const { return *app->game_screen_system(); }
    gui::SessionControllerBase& controller() const { return *ss().controller(); }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // A game screen's game seeds the generator from the clock when
            // it is made; every step starts from the same state instead.
            orvek::trelm::logic::LegacyRand::instance().seed(game_random_);
            ss().update();
        }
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

// The input as the players' file, and the walk through the menus with them.
void walk(Game& game, const uint8_t* data, size_t size) {
    const std::string path = game.scratch.file("profiles.dat");
    if (!fuzzsupport::write_input(path, data, size)) return;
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
}

Game& the_game() {
    // Never destroyed: at exit it would outlive the sound table its game
    // screen still stops sounds in.
    static Game& game = []() -> Game& {
        Game& g = *new Game;
        // What the game does only once (images and texts it keeps once
        // looked up, first messages) is done here, not by the first input.
        const InScratch here(g);
        walk(g, nullptr, 0);
        g.reset();
        return g;
    }();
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
    walk(game, data, size);
    game.reset();
    return 0;
}
