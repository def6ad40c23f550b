#include "gui/screens/GameScreen.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/CampaignPlayer.h"
#include "core/LevelDescriptor.h"
#include "core/LevelPosition.h"
#include "core/Levels.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "framework/app/shell/AppHost.h"
#include "gui/play/Autosave.h"
#include "gui/play/DebugOverlay.h"
#include "gui/play/GameDesktop.h"
#include "gui/play/Interface.h"
#include "gui/screens/OptionsScreen.h"
#include "gui/screens/ResultsScreens.h"
#include "gui/screens/StatsScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "orvek/Log.h"

namespace orvek::trelm::gui {

namespace {

LogChannel game_screen_errors("Trelm.GameScreen", log_error_flag);

// The logged-in player's campaign record; null when nobody is logged in.
std::shared_ptr<core::CampaignPlayer> logged_player(core::Session& session) {
    const std::shared_ptr<core::Profile> profile = session.profile();
    return profile ? profile->property<core::CampaignPlayer>() : nullptr;
}

// What the desktop shows goes to the heads-up display, a child of the
// desktop that the widget tree draws over the field.
class HudLink : public GameHud {
public:
    explicit HudLink(Interface& hud) : hud_(hud) {}
    void set_score(std::uint32_t score) override { hud_.set_score(score); }
    void set_lives(int lives) override { hud_.set_lives(std::uint32_t(std::max(lives, 0))); }
    void set_coins(int coins) override { hud_.set_coins(std::uint32_t(std::max(coins, 0))); }
    void set_progress(int percent) override { hud_.set_progress(std::uint32_t(std::max(percent, 0))); }
    void set_stage(std::uint32_t level, std::uint32_t sub_level) override {
        hud_.set_stage(core::LevelPosition(level, sub_level));
    }
    void set_word(const std::string& word) override { hud_.set_word(word); }
    void activate_letter(int index) override {
        if (index >= 0) hud_.activate_letter(std::size_t(index));
    }
    void clear_letters() override { hud_.clear_letters(); }
    bool contains(int x, int y) const override {
        const ostrel::Point p = hud_.screen_position();
        const ostrel::Size s = hud_.size();
        return x >= p.x && y >= p.y && x < p.x + s.width && y < p.y + s.height;
    }

private:
    Interface& hud_;
};

}  // namespace

struct GameScreen::Impl_ {
    Impl_(GameScreen& o, ScreenSystem& system)
        : owner(o),
          desktop(system.controller()->session(), system.controller(), &system),
          hud(desktop),
          hud_link(hud) {
        desktop.set_hud(&hud_link);
        desktop.set_overlay(&overlay);
    }
    ~Impl_() {
        desktop.set_hud(nullptr);
        desktop.set_overlay(nullptr);
    }
    core::LevelPosition shown_position() const {
        const auto [level, sub_level] = desktop.display_position();
        return core::LevelPosition(level, sub_level);
    }

    ScreenSystem* system() const { return owner.screen_system(); }
    SessionControllerBase* controller() const { return owner.controller(); }
    bool on_top() const {
        ScreenSystem* ss = system();
        return ss && ss->top_screen() == &owner;
    }

    // The autosave rule; a failure is logged, and told when tell is set
    // (not while the screens are being taken down). Without players_too
    // the caller saves the players next. False when it failed.
    bool write_autosave(bool tell, bool players_too = true) noexcept;
    void start();
    void update();
    bool over() const;
    void open_break_menu();
    void break_menu_closed(int result);
    void options_closed(int result);
    void open_pause();
    void pause_closed();
    void show_statistics();
    void statistics_closed();
    void show_mission_failed();
    void mission_failed_closed(int result);

    GameScreen& owner;
    GameDesktop desktop;
    Interface hud;
    HudLink hud_link;
    DebugOverlay overlay;
    bool started = false;
    bool had_focus = true;
    // The game stands still (paused, or over) and was drawn so since.
    bool still_drawn = false;
    // A dialog requested and not yet closed: its opener does not push it
    // again, so two requests in one step open it once.
    bool break_open = false;
    bool pause_open = false;
    bool options_open = false;
    bool failed_open = false;
    bool statistics_shown = false;
};

bool GameScreen::Impl_::write_autosave(bool tell, bool players_too) noexcept {
    SessionControllerBase* c = controller();
    try {
        if (desktop.write_autosave_if_running(players_too) && tell && c) {
            saved(system(), c->session().autosave_path());
            if (players_too) saved(system(), c->profiles().path());
        }
        return true;
    } catch (const std::exception& e) {
        // One line in the log, naming the file that failed: the game's or
        // the players'.
        if (c) report_save_failure(tell ? system() : nullptr, autosave_failure(c->session(), e));
        else game_screen_errors.stream() << "Saving the game failed: " << e.what() << std::endl;
    } catch (...) {
        game_screen_errors.stream() << "Saving the game failed." << std::endl;
    }
    return false;
}

void GameScreen::Impl_::start() {
    started = true;
    still_drawn = false;
    statistics_shown = false;
    try {
        desktop.start_sub_level();
    } catch (const std::exception& e) {
        // Whatever the sub-level's files or the saved game hold, the player
        // goes back to the screen that started the game.
        const std::string text = e.what();
        game_screen_errors.stream() << "Cannot start the sub-level: " << text << std::endl;
        if (ScreenSystem* ss = system())
            if (ScreenSystemHost* host = ss->host()) host->show_error(text);
        desktop.stop();
        if (ScreenSystem* ss = system()) ss->pop_screen();
    }
}

void GameScreen::Impl_::update() {
    if (!started) {
        start();
        owner.control().mark_dirty();
        return;
    }
    ScreenSystem* ss = system();
    if (!ss) return;
    const bool focus = ss->is_active();
    if (focus != had_focus) {
        had_focus = focus;
        if (!focus) {
            // Lost focus or minimised: the player may not come back. The
            // game stands still from here, as saved.
            if (on_top()) open_pause();
            desktop.safe_point();
            owner.control().mark_dirty();
            return;
        }
    }
    if (!on_top()) {
        if (!desktop.is_paused()) desktop.pause_quietly();
    } else if (desktop.is_paused()) {
        desktop.resume();
    }
    const bool steps = desktop.running() && !desktop.is_paused();
    desktop.update();
    // A game standing still under a dialog is drawn once as it stands, not
    // every step: nothing on it moves until it steps again.
    if (steps) {
        still_drawn = false;
        owner.control().mark_dirty();
    } else if (!still_drawn) {
        still_drawn = true;
        owner.control().mark_dirty();
    }
}

// Over, the game shows its end and then its own dialog: no menu or pause
// over it, whatever asks (a key, the bar's button, a lost focus), nor in
// the step between its end and that dialog.
bool GameScreen::Impl_::over() const { return desktop.awaits_game_over() || failed_open || statistics_shown; }

void GameScreen::Impl_::open_break_menu() {
    ScreenSystem* ss = system();
    SessionControllerBase* c = controller();
    if (!ss || !c || break_open || over()) return;
    if (dynamic_cast<GameBreakScreen*>(ss->top_screen())) return;
    desktop.pause_quietly();
    desktop.safe_point();
    GameBreakScreen* menu = c->game_break_screen();
    menu->set_callback([this](int result) { break_menu_closed(result); });
    break_open = true;
    ss->push_modal_screen(menu);
}

void GameScreen::Impl_::break_menu_closed(int result) {
    ScreenSystem* ss = system();
    if (!ss) return;
    if (result == 0) {
        // Leaving the game: a failure told before is told again.
        if (SessionControllerBase* c = controller()) {
            ss->forget_told_failure(c->session().autosave_path());
            ss->forget_told_failure(c->profiles().path());
        }
        // Not saved: the player stays, the failure told over the break
        // menu, free to try again or play on; leaving now would lose the
        // game since its last safe point.
        if (!write_autosave(true) && ss->telling_save_failures()) return;
    }
    break_open = false;
    ss->pop_screen();
    switch (result) {
    case 0:
        desktop.stop();
        ss->pop_screen();
        ss->pop_screen();
        break;
    case 1:
        desktop.resume();
        break;
    case 2: {
        SessionControllerBase* c = controller();
        if (!c || options_open) break;
        OptionsScreen* options = c->options_screen();
        options->set_close_callback([this](int r) { options_closed(r); });
        options_open = true;
        ss->push_modal_screen(options);
        break;
    }
    default:
        break;
    }
}

void GameScreen::Impl_::options_closed(int) {
    ScreenSystem* ss = system();
    if (!ss) return;
    if (options_open) {
        options_open = false;
        ss->pop_screen();
    }
    desktop.resume();
}

void GameScreen::Impl_::open_pause() {
    ScreenSystem* ss = system();
    SessionControllerBase* c = controller();
    if (!ss || !c || pause_open || desktop.is_paused() || over()) return;
    desktop.pause_quietly();
    desktop.safe_point();
    GamePauseScreen* pause = c->game_pause_screen();
    pause->set_callback([this] { pause_closed(); });
    pause_open = true;
    ss->push_modal_screen(pause);
}

void GameScreen::Impl_::pause_closed() {
    pause_open = false;
    desktop.resume();
}

void GameScreen::Impl_::show_statistics() {
    SessionControllerBase* c = controller();
    ScreenSystem* ss = system();
    if (!c || !ss || statistics_shown) return;
    statistics_shown = true;
    desktop.pause_quietly();
    const auto player = logged_player(c->session());
    if (!player) {
        statistics_closed();
        return;
    }
    const core::LevelPosition shown = shown_position();
    core::Session& session = c->session();
    const std::string id = session.levels().get(shown.level() - 1).get(shown.sub_level() - 1).id();
    StatsScreen* stats = c->stats_screen();
    stats->set_callback([this](int) {
        if (ScreenSystem* s = system()) s->pop_screen();  // the statistics
        statistics_closed();
    });
    stats->set_header(false, shown);
    stats->fill_table(false, player->statistics(), session.sub_level_statistics(id));
    ss->push_modal_screen(stats);
}

void GameScreen::Impl_::statistics_closed() {
    ScreenSystem* ss = system();
    SessionControllerBase* c = controller();
    if (!ss || !c) return;
    desktop.stop();
    ss->pop_screen();  // the game screen
    core::Session& session = c->session();
    const auto player = logged_player(session);
    if (!player || player->game_mode() != 0) return;
    const core::LevelPosition shown = shown_position();
    core::Levels& levels = session.levels();
    if (levels.size() == 0 || shown.level() != levels.size()) return;
    if (shown.sub_level() != levels.get(levels.size() - 1).size()) return;
    ss->pop_screen();
    ss->push_screen(c->best_results_screen());
}

void GameScreen::Impl_::show_mission_failed() {
    ScreenSystem* ss = system();
    SessionControllerBase* c = controller();
    if (!ss || !c || failed_open) return;
    desktop.pause_quietly();
    MissionFailedScreen* dialog = c->mission_failed_screen();
    dialog->set_callback([this](int result) { mission_failed_closed(result); });
    failed_open = true;
    ss->push_modal_screen(dialog);
}

void GameScreen::Impl_::mission_failed_closed(int result) {
    ScreenSystem* ss = system();
    if (!ss) return;
    failed_open = false;
    ss->pop_screen();
    desktop.stop();
    if (result == 0) {
        if (SessionControllerBase* c = controller())
            if (const auto player = logged_player(c->session())) player->medals_stats().clear_without_continue();
        started = false;
        desktop.resume();
    } else if (result == 1) {
        ss->pop_screen();
        ss->pop_screen();
    }
}

GameScreen::GameScreen(ScreenSystem& system)
    : BasicScreen(system, "menu/game"), impl_(std::make_unique<Impl_>(*this, system)) {
    GameDesktop& d = impl_->desktop;
    control().add_child(d);
    d.set_position({0, 0});
    d.set_size(control().size());
    Impl_* m = impl_.get();
    d.set_menu_callback([m] { m->open_break_menu(); });
    d.set_pause_callback([m] { m->open_pause(); });
    d.set_complete_callback([m] { m->show_statistics(); });
    d.set_failed_callback([m] { m->show_mission_failed(); });
    impl_->hud.set_on_menu([m] { m->open_break_menu(); });
}

GameScreen::~GameScreen() {
    impl_->write_autosave(false);
    // Written once: the desktop's own destructor finds nothing running.
    impl_->desktop.stop();
}

void GameScreen::update() { impl_->update(); }

int GameScreen::quiet_steps() const {
    const Impl_& d = *impl_;
    const ScreenSystem* ss = d.system();
    if (!d.started || !ss) return d.started ? quiet_forever : 0;
    const GameDesktop& desktop = d.desktop;
    // A focus change, or a pause or resume due, comes with the next update.
    if (ss->is_active() != d.had_focus || d.on_top() == desktop.is_paused()) return 0;
    if ((desktop.running() && !desktop.is_paused()) || !d.still_drawn) return 0;
    return desktop.standing_still() ? quiet_forever : 0;
}

void GameScreen::safe_point_now() {
    GameDesktop& d = impl_->desktop;
    if (!d.running()) return;
    d.safe_point();
    d.tell_save_failure();
}

void GameScreen::save_and_halt(bool tell) {
    impl_->write_autosave(tell, false);
    impl_->desktop.halt();
}

GameDesktop& GameScreen::desktop() const { return impl_->desktop; }
Interface& GameScreen::hud() const { return impl_->hud; }
bool GameScreen::started() const { return impl_->started; }

GameScreen* SessionControllerBase::game_screen() { return make<GameScreen>(game_slot); }

}  // namespace orvek::trelm::gui
