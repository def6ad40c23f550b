#include "gui/app/GameApp.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "core/CampaignPlayer.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "framework/app/diagnostics/Buffer.h"
#include "gui/app/FrameReport.h"
#include "gui/app/SingleSessionController.h"
#include "gui/app/StatisticsFile.h"
#include "gui/play/GameDesktop.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/LoadingScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/session/DataPath.h"
#include "gui/session/Dialogs.h"
#include "gui/session/SaveFailures.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/Path.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/config/ConfigValue.h"
#include "logic/basis/LegacyRand.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/Stream.h"
#include "ostrel/MusicPlaylist.h"
#include "ostrel/ResourceManager.h"
#include "ostrel/Sound.h"
#include "ostrel/gui/LogoFaderScreen.h"
#include "ostrel/gui/Skin.h"
#include "platform/Messages.h"
#include "raster/Raster.h"

namespace orvek::trelm {

namespace {

using orvek::ostrel::ConfigRegistry;
using orvek::ostrel::ConfigValueReadOnly;

LogChannel game_errors("Trelm.GameApp", log_error_flag);

// Every key the start-up reads, so a missing one is written with its default.
ConfigValueReadOnly<bool> full_screen("screen/@full_screen", false);
// The software 3D device draws wherever 3D is supported at all.
ConfigValueReadOnly<bool> acceleration_3d("screen/@acceleration_3d", true);
ConfigValueReadOnly<int> screen_lx("screen/@lx", 800);
ConfigValueReadOnly<int> screen_ly("screen/@ly", 600);
ConfigValueReadOnly<bool> custom_cursors("screen/@custom_cursors", false);
ConfigValueReadOnly<int> sound_volume("sound/@volume", 50);
ConfigValueReadOnly<int> music_volume("music/@volume", 50);
ConfigValueReadOnly<std::string> data_path_setting("data/@path", "Data/");
ConfigValueReadOnly<std::string> language("app/@lang", "en");
ConfigValueReadOnly<std::string> music_playlist("data/@music_playlist", "Data/Music/playlist.txt");
ConfigValueReadOnly<std::string> stats_file("data/@stats_file", "./saves/stats.dat");

[[noreturn]] void data_file_error(const std::string& file, const std::string& reason) {
    throw std::runtime_error("Cannot read data file '" + file + "': " + reason);
}

std::string why_unread(const orvek::ostrel::Skin::ReadStatus& status) {
    std::string reason = status.error.empty() ? std::string("cannot be read") : status.error;
    if (status.line > 0) reason += " on line " + std::to_string(status.line);
    return reason;
}

void check_read(const std::string& file, const orvek::ostrel::Skin::ReadStatus& status) {
    if (!status.ok) data_file_error(file, why_unread(status));
}

}  // namespace

GameApp::GameApp(Vant::AppHost* host)
    : App(host),
      playlist_(std::make_unique<orvek::ostrel::MusicPlaylist>()),
      frame_report_(FrameReport::from_environment()),
      key_on_logo_(FrameReport::key_on_logo()) {
    mProdName = kProductName;
    mPlayerFolder = "saves";
    mProductVersion = "1.0";
    mTitle = mProdName;
    mRegKey = "Orvek\\Zelkor";
    mTest3D = true;
    mWantsLoadingThread = false;
    set_config_name("Trelm");
}

GameApp::~GameApp() {
    log_state();
    if (demo_sources_) {
        logic::set_new_game_seed_source(nullptr);
        core::set_new_guid_filter(nullptr);
    }
    if (!exit_saved_ && !StartAbandoned()) {
        // The players are saved with the store's end, below.
        if (gui::GameScreen* game = running_game()) game->save_and_halt(false);
        if (gui::ScreenSystem* ss = game_screen_system(); stats_writable_ && ss && ss->controller())
            save_statistics_file(ss->controller()->session(), stats_path_);
    }
    gui::forget_logo_images();
    orvek::ostrel::Skin::destroy();
    playlist_.reset();
    destroy_screen_system();
    profiles_.reset();
}

void GameApp::AbandonStart() {
    App::AbandonStart();
    if (profiles_) profiles_->skip_save_at_end();
}

bool GameApp::ChangeDirHook(const std::string&) { return keep_directory; }

std::string GameApp::program_file() const { return program_path.empty() ? App::program_file() : program_path; }

bool GameApp::pointer_position(int* x, int* y) const { return mHost && mHost->LastPointer(x, y); }

void GameApp::show_error(const std::string& text) { MsgBox(text, mTitle, Vant::mb::kIconError); }

bool GameApp::save_statistics() {
    gui::ScreenSystem* ss = game_screen_system();
    if (!stats_writable_ || !ss || !ss->controller()) return false;
    orvek::io::SaveError error;
    if (save_statistics_file(ss->controller()->session(), stats_path_, &error)) {
        gui::saved(ss, stats_path_);
        return true;
    }
    gui::report_save_failure(ss,
                             {gui::SavedData::statistics, stats_path_, error.code, error.message, error.failed_path});
    return false;
}

bool GameApp::saved_data_of(const std::string& file, gui::SavedData& what, std::string& named) const {
    const std::string resolved = orvek::resolve_path(file);
    const auto is = [&](const std::string& path, gui::SavedData data) {
        if (path.empty() || orvek::resolve_path(path) != resolved) return false;
        what = data;
        named = path;
        return true;
    };
    if ((profiles_ && is(profiles_->path(), gui::SavedData::players)) ||
        is(gui::configuration_file(), gui::SavedData::settings) || is(stats_path_, gui::SavedData::statistics))
        return true;
    // The saved game is none of them: the game in play tells its own
    // failures when it stands still.
    const gui::ScreenSystem* ss = game_screen_system();
    return ss && ss->controller() && is(ss->controller()->session().results_path(), gui::SavedData::results);
}

std::shared_ptr<gui::SessionControllerBase> GameApp::make_session_controller(gui::ScreenSystem& system,
                                                                             core::Profiles& profiles) {
    return std::make_shared<gui::SingleSessionController>(system, profiles);
}

void GameApp::SwitchScreenMode(bool wantWindowed, bool is3D, bool force) {
    App::SwitchScreenMode(wantWindowed, is3D, force);
    // Alt+Enter, Options or a mode the display refused: the setting says
    // what the window now is, so Options and the next start agree with it.
    // The framework's own first window, before the stored mode is applied,
    // says nothing about the player's choice.
    if (!screen_system()) return;
    ConfigRegistry& registry = ConfigRegistry::instance();
    const bool full = !mIsWindowed;
    if (registry.get_bool(full_screen.key().c_str(), full_screen.default_value()) == full) return;
    registry.set_bool(full_screen.key().c_str(), full);
    gui::save_configuration(game_screen_system());
}

gui::ScreenSystem* GameApp::game_screen_system() const { return static_cast<gui::ScreenSystem*>(screen_system()); }

std::unique_ptr<orvek::ostrel::ScreenSystem> GameApp::create_screen_system() {
    // Read once this copy knows it is the one running: a second copy reads
    // nothing, nor sets a damaged file aside under the first.
    if (!profiles_) profiles_ = std::make_unique<orvek::trelm::core::Profiles>("./saves/profiles.dat");
    auto ss = std::make_unique<gui::ScreenSystem>(mWidgetManager.get(), mResourceManager.get(), *profiles_, this);
    ConfigRegistry& registry = ConfigRegistry::instance();
    stats_path_ = registry.get_string(stats_file.key().c_str(), stats_file.default_value());
    // A damaged file kept aside may be written over; one that could not be
    // kept stays as it is.
    const StatisticsLoad stats = load_statistics_file(ss->controller()->session(), stats_path_);
    stats_writable_ = stats != StatisticsLoad::stuck;
    // Kept aside: a sound empty file at once, so the next start keeps no second copy.
    if (stats == StatisticsLoad::damaged) save_statistics_file(ss->controller()->session(), stats_path_);
    return ss;
}

void GameApp::init() {
    mWidth = 800;
    mHeight = 600;
    App::init();
    if (mShutdown || !screen_system()) return;
    if (const char* log = std::getenv("ZELKOR_STATE_LOG"); log && *log) {
        state_log_.reset(open_tester_file(log));
        if (!state_log_) std::fprintf(stderr, "state log '%s' cannot be written\n", log);
    }
    if (demo_paced()) pace_by_demo();
    ConfigRegistry& registry = ConfigRegistry::instance();

    if (!Is3DSupported()) registry.set_bool(acceleration_3d.key().c_str(), false);
    const bool windowed = !registry.get_bool(full_screen.key().c_str(), full_screen.default_value());
    SwitchScreenMode(windowed, registry.get_bool(acceleration_3d.key().c_str(), acceleration_3d.default_value()),
                     false);

    const std::string raw_path = registry.get_string(data_path_setting.key().c_str(), data_path_setting.default_value());
    orvek::PathString cwd;
    orvek::get_current_directory(cwd);
    set_data_path(normalise_data_path(raw_path, cwd.str()));

    const std::string lang = registry.get_string(language.key().c_str(), language.default_value());
    const std::string language_file = raw_path + lang + ".xml";
    using orvek::ostrel::Skin;
    Skin::set_skin_file("data/Skin.xml");
    Skin::set_data_path(raw_path);
    Skin::set_language(lang.c_str());
    Skin::set_language_file(language_file.c_str());
    Skin::set_resources_file("data/resources.xml");
    orvek::ostrel::set_screen_size(registry.get_int(screen_lx.key().c_str(), screen_lx.default_value()),
                                   registry.get_int(screen_ly.key().c_str(), screen_ly.default_value()));
    Skin::create(static_cast<orvek::ostrel::ResourceManager*>(mResourceManager.get()));
    Skin* created = Skin::instance();
    const Skin::ReadStatus& language_read = created->language_status();
    if (!language_read.ok && lang != language.default_value()) {
        // Its text would show garbled, with holes, only up to an XML error,
        // or as bare keys: the game goes on in the language it ships.
        const std::string fallback = raw_path + language.default_value() + ".xml";
        game_errors << "The language file " << language_file << " cannot be read: " << why_unread(language_read)
                    << "; the game goes on in its default language, from " << fallback << std::endl;
        Skin::set_language(language.default_value().c_str());
        Skin::set_language_file(fallback.c_str());
        created->read_language(language.default_value(), fallback);
    }
    check_data_files();
    if (demo_paced()) load_common([](Vant::ResourceManager& r) { return r.ContinueGroupLoad({}); });
    Skin* skin = Skin::instance();
    // The rest of "Common" loads behind the logos (continue_common_load);
    // what a screen asks for before then loads when it asks.
    if (!mResourceManager->IsGroupLoadPending()) skin->load_resources("Common");
    continue_common_load(0.0);

    static const std::pair<int, const char*> cursors[] = {
        {0, "cursor/pointer"}, {1, "cursor/hand"}, {2, "cursor/dragging"}, {5, "cursor/aiming"}};
    for (std::size_t i = 0; i < 4; ++i) {
        cursors_[i] = skin->get_image(cursors[i].second);
        SetCursorImage(cursors[i].first, cursors_[i].GetImage());
    }
    screen_system()->set_cursor(0);
    SetCustomCursorsFlag(registry.get_bool(custom_cursors.key().c_str(), custom_cursors.default_value()));

    orvek::ostrel::set_effects_volume(registry.get_int(sound_volume.key().c_str(), sound_volume.default_value()));
    orvek::ostrel::set_music_volume(registry.get_int(music_volume.key().c_str(), music_volume.default_value()));

    // No playlist means no music.
    playlist_->load(registry.get_string(music_playlist.key().c_str(), music_playlist.default_value()));
    playlist_->set_order(1);
    playlist_->start();

    Vant::SWRaster::InitFillerTable();
}

void GameApp::check_data_files() {
    using orvek::ostrel::Skin;
    Skin* skin = Skin::instance();
    check_read("data/Skin.xml", skin->skin_status());
    check_read(Skin::language_file(), skin->language_status());
    check_read("data/resources.xml", skin->manifest_status());
    Vant::ResourceManager* resources = mResourceManager.get();
    // A demo plays back update by update: its recorded end of loading must
    // not wait on a load paced by this machine's clock, so it loads whole.
    if (!resources->IsGroupLoaded("Common") && !resources->IsGroupLoadPending() && !mPlayingDemo)
        resources->StartGroupLoad("Common");
    // Decoded once: the logo screen shows this very image.
    std::string unreadable;
    if (!gui::preload_logo_images(&unreadable)) data_file_error(unreadable, Skin::why_not_loaded(unreadable));
}

void GameApp::continue_common_load(double budget_ms) {
    load_common([budget_ms](Vant::ResourceManager& r) { return budget_ms <= 0.0 || r.ContinueGroupLoadFor(budget_ms); });
}

void GameApp::load_common(const std::function<bool(Vant::ResourceManager&)>& load_on) {
    Vant::ResourceManager* resources = mResourceManager.get();
    if (!resources) return;
    if (resources->IsGroupLoadPending() && !load_on(*resources))
        throw std::runtime_error(orvek::ostrel::Skin::group_not_loaded("Common", resources->PendingError()));
    // The framework learns here, as from a loading thread, that loading is over.
    if (!resources->IsGroupLoadPending() && resources->IsGroupLoaded("Common")) LoadingCompletedOnPrimaryThread();
}

void GameApp::pace_by_demo() {
    demo_sources_ = true;
    // Game n of the run seeds from the demo's seed (the recording's is
    // kept in its file, so the replay's is the same).
    logic::set_new_game_seed_source([seed = mRandSeed, n = 0u]() mutable { return seed + 0x9E3779B9u * n++; });
    // A new save id is outside input: recorded as a data buffer, answered
    // from the demo in the replay.
    core::set_new_guid_filter([this](std::array<std::uint8_t, 16>& bytes) {
        Vant::Buffer buffer;
        for (std::uint8_t b : bytes) buffer.WriteByte(b);
        SyncDataBuffer(&buffer);
        if (buffer.GetDataLen() != static_cast<int>(bytes.size())) return;
        for (std::uint8_t& b : bytes) b = buffer.ReadByte();
    });
}

void GameApp::on_step() {
    ++steps_;
    if (steps_ % kStateLogSteps == 0) log_state();
}

void GameApp::log_state() {
    if (!state_log_) return;
    const std::string line = state_line() + "\n";
    std::fputs(line.c_str(), state_log_.get());
    std::fflush(state_log_.get());
}

std::string GameApp::state_line() const {
    std::ostringstream out;
    out << "update " << mUpdateCount << " step " << steps_;
    gui::ScreenSystem* ss = game_screen_system();
    if (!ss) return out.str();
    out << " screens " << ss->stack().size();
    const auto* screen =
        ss->controller() ? dynamic_cast<gui::GameScreen*>(ss->controller()->slot(gui::SessionControllerBase::game_slot))
                         : nullptr;
    if (!screen || !screen->started()) return out.str();
    gui::GameDesktop& desktop = screen->desktop();
    const logic::Game& game = desktop.game();
    out << " score " << desktop.run_score() << " lives " << game.lives() << " coins " << game.coins() << " points "
        << game.points() << " time " << std::hexfloat << game.time() << std::dec << " rand "
        << logic::LegacyRand::instance().state();
    if (const auto profile = ss->controller()->session().profile())
        if (const auto player = profile->property<core::CampaignPlayer>()) {
            std::uint32_t medals = 0;
            for (unsigned m = 0; m < core::CampaignPlayer::medal_kinds; ++m)
                for (unsigned g = 0; g < core::CampaignPlayer::grades; ++g)
                    medals += player->medal_count(logic::MedalAward(std::int32_t(m), std::int32_t(g)));
            out << " medals " << medals;
        }
    // Every ball on every way, every flight and timer: the saved bytes.
    std::stringbuf bytes;
    orvek::io::OStream stream(&bytes);
    game.save(stream);
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes.str()) h = (h ^ c) * 1099511628211ull;
    out << " game " << std::hex << h << std::dec << ":" << bytes.str().size();
    return out.str();
}

bool GameApp::update_app() {
    App::update_app();
    // A slice of each pass once the first screen is on show (the first
    // frame waits for nothing it does not draw), so the logos keep their
    // pace while the group loads.
    if (first_screen_shown_) continue_common_load(kCommonLoadSliceMs);
    // A screen that ended takes its settings changes to the file with it.
    if (gui::ScreenSystem* ss = game_screen_system()) {
        const void* top = ss->top_screen();
        const std::size_t depth = ss->stack().size();
        if (top != settings_top_ || depth != settings_depth_) {
            settings_top_ = top;
            settings_depth_ = depth;
            mHost->SettingsFlush();
        }
    }
    // Stopped for the end: no next track is opened.
    if (!mShutdown) playlist_->update();
    if (logo_key_due_) {
        logo_key_due_ = false;
        if (gui::ScreenSystem* ss = game_screen_system()) ss->post_message(plat::msg::kKeyDown, 'A', 0);
    }
    if (on_pass_hook) on_pass_hook(*this);
    return true;
}

namespace {

// The logos and the loading bar, which run their course before the game rests.
bool opening_screen(const orvek::screens::Screen* screen) {
    return dynamic_cast<const orvek::ostrel::LogoFaderScreen*>(screen) ||
           dynamic_cast<const gui::LoadingScreen*>(screen);
}

}  // namespace

bool GameApp::MayRest() const { return App::MayRest() && opening_over_; }

int GameApp::AppMsUntilDue() {
    if (!opening_over_ || logo_key_due_ || (mResourceManager && mResourceManager->IsGroupLoadPending())) return 0;
    return App::AppMsUntilDue();
}

bool GameApp::DrawDirtyStuff() {
    const bool was_resting = mScreenSaverEmulation;
    const bool drew = App::DrawDirtyStuff();
    if (drew && (!first_screen_shown_ || !opening_over_)) {
        gui::ScreenSystem* ss = game_screen_system();
        orvek::screens::Screen* top = ss ? ss->top_screen() : nullptr;
        first_screen_shown_ = first_screen_shown_ || top;
        // Once the first screen after them is on show.
        if (top && !opening_screen(top)) {
            opening_over_ = true;
            UpdateScreenSaverInhibit();
        }
    }
    if (frame_report_ || key_on_logo_) report_frame(drew, was_resting);
    return drew;
}

void GameApp::report_frame(bool drew, bool was_resting) {
    if (frame_report_ && was_resting != mScreenSaverEmulation) frame_report_->event(was_resting ? "wake" : "rest");
    if (!drew) return;
    gui::ScreenSystem* ss = game_screen_system();
    orvek::screens::Screen* top = ss ? ss->top_screen() : nullptr;
    std::string screen = "other";
    if (!top) {
        screen = "none";
    } else if (const auto* logo = dynamic_cast<const orvek::ostrel::LogoFaderScreen*>(top)) {
        screen = "logo " + std::to_string(logo->drawn_logo()) + " " + std::to_string(logo->drawn_alpha());
        if (key_on_logo_ && logo->drawn_alpha() >= 0) {
            key_on_logo_ = false;
            logo_key_due_ = true;
        }
    } else if (dynamic_cast<const gui::LoadingScreen*>(top)) {
        screen = "loading";
    } else {
        // A first start's dialog over the main menu shows the menu too.
        for (const orvek::screens::Screen* shown : ss->stack())
            if (dynamic_cast<const gui::MainMenuScreen*>(shown)) screen = "menu";
    }
    if (frame_report_) frame_report_->frame(mDrawCount, screen);
}

bool GameApp::quit_now() {
    gui::ScreenSystem* ss = game_screen_system();
    std::string why;
    if (close_confirmed_)
        why = "the window was closed and the player confirmed";
    else if (ss && ss->has_started() && ss->empty() && ss->requests_empty())
        why = ss->quit_chosen() ? "the player chose Exit in the main menu" : "no screen was left to show";
    if (why.empty()) return false;
    save_once_at_exit();
    // Warned, the player chose to lose what was not saved: nothing told
    // holds the end.
    if (ss && ss->telling_save_failures() && !ss->quitting_anyway()) return false;
    if (ss && ss->quitting_anyway())
        for (const std::string& file : ss->unsaved_files())
            game_errors << "Quit anyway: " << gui::shown_path(file) << " was not saved" << std::endl;
    NoteEndReason(why);
    return true;
}

gui::GameScreen* GameApp::running_game() const {
    gui::ScreenSystem* ss = game_screen_system();
    if (!ss || !ss->controller()) return nullptr;
    auto* game = dynamic_cast<gui::GameScreen*>(ss->controller()->slot(gui::SessionControllerBase::game_slot));
    return game && ss->contains(game) && game->desktop().running() ? game : nullptr;
}

void GameApp::set_close_confirmed() {
    close_confirmed_ = true;
    // Now: the question gone, the game in play would step once more before
    // the end, and be saved again.
    save_once_at_exit();
}

void GameApp::save_once_at_exit() {
    if (exit_saved_) return;
    exit_saved_ = true;
    save_at_exit();
}

void GameApp::save_at_exit() {
    gui::ScreenSystem* ss = game_screen_system();
    if (!ss || !ss->controller()) return;
    // What failed long ago is told again: this is the last word. A closed
    // window's question started afresh already.
    if (!close_confirmed_) ss->forget_told_failures();
    gui::GameScreen* game = running_game();
    // The window's question kept the game in play, a failure logged and
    // told before it, and under it the game stood still: the game would be
    // written the same again, and players that failed there would fail
    // alike and be logged twice.
    const bool kept = game && close_confirmed_ && game->desktop().kept();
    if (kept)
        game->desktop().halt();
    else if (game)
        game->save_and_halt(true);
    if (stats_writable_) save_statistics();
    if (!kept || !ss->unsaved_files().count(orvek::resolve_path(profiles_->path())))
        gui::save_or_report(ss, gui::SavedData::players, profiles_->path(), [this] { profiles_->save(); });
    // Saved, or its failure logged and told, once: nothing changes the
    // players from here, and the store's own save at its end would only
    // fail and log again.
    profiles_->skip_save_at_end();
    gui::save_configuration(ss);
}

bool GameApp::on_close_request() {
    gui::ScreenSystem* ss = game_screen_system();
    if (!ss || !ss->controller()) return true;
    // Answered already: the end waits only for a notice of its own saves.
    if (close_confirmed_) return false;
    // Asked already: up (under a notice too: pushed again it would come
    // over it), pushed and waiting for the next step, or waiting for a
    // notice to be answered.
    orvek::screens::Screen* last = ss->controller()->slot(gui::SessionControllerBase::confirm_close_game_slot);
    if (dynamic_cast<gui::ConfirmCloseGameScreen*>(ss->top_screen())) return false;
    if (last && (ss->contains(last) || ss->requested(last))) return false;
    if (ss->question_waiting()) return false;
    // Whatever the answer, the game in play is kept first, and a failure is
    // told even if it was told before.
    if (gui::GameScreen* game = running_game()) {
        ss->forget_told_failures();
        game->safe_point_now();
    }
    // A failed save's notice, up already or coming, is answered first: the
    // question, which warns of what it told, comes after it, and its OK
    // leaves no dialog behind to hold the end.
    ss->ask_after_save_notices([this, ss] {
        if (!ss->controller()) return;
        gui::ConfirmCloseGameScreen* confirm = ss->controller()->confirm_close_game_screen();
        confirm->set_callback([this] { set_close_confirmed(); });
        ss->push_modal_screen(confirm);
    });
    return false;
}

void GameApp::GotFocus() {
    if (gui::ScreenSystem* ss = game_screen_system()) ss->set_active();
}

void GameApp::LostFocus() {
    if (gui::ScreenSystem* ss = game_screen_system()) ss->set_inactive();
}

}  // namespace orvek::trelm
