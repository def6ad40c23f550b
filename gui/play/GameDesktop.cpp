#include "gui/play/GameDesktop.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <sstream>
#include <utility>

#include "core/CampaignPlayer.h"
#include "core/LevelResult.h"
#include "core/Levels.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "framework/graphics/image/Image.h"
#include "gui/play/Autosave.h"
#include "gui/render/Effects.h"
#include "gui/render/RendererFactory.h"
#include "gui/session/LoggedInPlayer.h"
#include "gui/session/SaveFailures.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "logic/game/Ball.h"
#include "logic/basis/GameAction.h"
#include "logic/basis/Medals.h"
#include "logic/game/Platform.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/FileStream.h"
#include "ostrel/App.h"
#include "ostrel/Events.h"
#include "ostrel/Sound.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

namespace {

namespace ev = ostrel::events;

ostrel::ConfigValueReadOnly<float> roll_sound_speed("sequence/@speed_for_sound_rolling", 100.0f);
ostrel::ConfigValueReadOnly<float> bonus_name_dtime("bonus_name/@dtime", 2.0f);
ostrel::ConfigValueReadOnly<float> bonus_name_dh("bonus_name/@dh", -10.0f);

constexpr std::uint32_t key_escape = 27, key_space = 32, key_f2 = 113, key_f3 = 114;
constexpr int aiming_cursor = 5;
// Play between two safe points: a crash costs at most this much.
constexpr float autosave_interval = 30.0f;
// "Game over" waits for its place medal at most this long, and shows this
// long after the medal came to rest, so that it is seen there.
constexpr float longest_medal_wait = 4.0f, medal_rest_shown = 0.5f;

const LogChannel& desktop_log() {
    static const LogChannel channel("Trelm.GameDesktop", log_error_flag);
    return channel;
}

float setting(const ostrel::ConfigValueReadOnly<float>& value) {
    ostrel::ConfigRegistry::instance().ensure_updated();
    return value.get();
}


bool is_free(const ev::Event& e) { return e.handled_by() == nullptr; }

}  // namespace

GameHud::~GameHud() = default;
DesktopOverlay::~DesktopOverlay() = default;

GameDesktop::GameDesktop(core::Session& session, SessionControllerBase* controller, ScreenSystem* system)
    : Control(""), session_(session), controller_(controller), system_(system) {
    if (const ostrel::Skin* skin = ostrel::Skin::instance(); skin && skin->has_attribute("menu/game/sounds/sequence_roll", "path"))
        roll_sound_ = ostrel::play_sound(skin->get_path("menu/game/sounds/sequence_roll"), true);
    set_roll_volume(0);
}

GameDesktop::~GameDesktop() {
    ostrel::stop_sound(roll_sound_);
    autosave_logged();
    stop();
}

void GameDesktop::set_hud(GameHud* hud) { hud_ = hud ? hud : &default_hud_; }

// ---------------------------------------------------------------- input

ostrel::EventResult GameDesktop::accepts(const ev::Event& e) {
    using namespace ostrel;
    const bool yes = dynamic_cast<const PositionEvent*>(&e) || dynamic_cast<const SelectPressEvent*>(&e) ||
                     dynamic_cast<const SelectReleaseEvent*>(&e) || dynamic_cast<const ContextPressEvent*>(&e) ||
                     dynamic_cast<const ContextReleaseEvent*>(&e) || dynamic_cast<const WheelEvent*>(&e) ||
                     dynamic_cast<const MiddlePressEvent*>(&e) || dynamic_cast<const MiddleReleaseEvent*>(&e) ||
                     dynamic_cast<const CharEvent*>(&e) || dynamic_cast<const KeyPressEvent*>(&e) ||
                     dynamic_cast<const KeyReleaseEvent*>(&e);
    return EventResult(yes);
}

ostrel::EventResult GameDesktop::handle(const ev::Event& e) {
    using namespace ostrel;
    if (const auto* c = dynamic_cast<const CursorEvent*>(&e)) cursor_ = {c->position().x, c->position().y};
    // Over, the game only shows its medal arriving.
    if (!is_free(e) || medal_wait_) return EventResult(false);
    if (const auto* k = dynamic_cast<const KeyPressEvent*>(&e)) {
        switch (k->key()) {
        case key_escape:
            if (!on_menu_) return EventResult(false);
            on_menu_();
            return EventResult(true);
        case key_space:
            if (on_pause_) on_pause_();
            return EventResult(false);
        case key_f2:
            try {
                write_autosave();
            } catch (const std::exception& ex) {
                report_save_failure(system_, autosave_failure(session_, ex));
            }
            return EventResult(false);
        case key_f3:
            load_autosave();
            return EventResult(false);
        default:
            return EventResult(false);
        }
    }
    if (game_.is_paused()) return EventResult(false);
    if (const auto* p = dynamic_cast<const PositionEvent*>(&e)) {
        game_.move_platform(float(p->position().x));
        moved();
        return EventResult(true);
    }
    if (dynamic_cast<const SelectPressEvent*>(&e)) {
        game_.shoot();
        moved();
        return EventResult(true);
    }
    if (dynamic_cast<const ContextPressEvent*>(&e)) {
        game_.take_ball();
        moved();
        return EventResult(true);
    }
    return EventResult(false);
}

// ---------------------------------------------------------------- play

void GameDesktop::start_sub_level() {
    renderers_.clear();
    bonus_names_.clear();
    bonus_name_shown_.reset();
    if (ostrel::Skin* skin = ostrel::Skin::instance()) hud_->set_word(skin->get_text("menu/bonus_word"));
    fly_in_.reset();
    restored_ = false;
    medal_wait_.reset();
    waited_ = 0.0f;
    forget_win();
    reactions_.reset();
    game_.start(builder_);
    restart_from_.reset();
    if (!restored_) stage_start_ = StageStart(std::uint32_t(game_.points()), std::uint32_t(game_.coins()));
    after_start();
    // A restored game is the file's own state; a fresh one is its first
    // safe point. Its failure is told at once: nothing is in play yet.
    unsaved_ = !restored_;
    tried_ = false;
    safe_point_wanted_ = false;
    since_autosave_ = 0.0f;
    if (!restored_) {
        safe_point();
        tell_save_failure();
    } else if (on_pause_ && !reactions_.lose_life_pending()) {
        // A game saved under "Life lost" brings that dialog back (its load
        // sends the action again): the game waits behind it, not behind a
        // pause drawn over it.
        on_pause_();
    }
}

void GameDesktop::after_start() {
    core::CampaignPlayer& player = campaign_player(session_);
    const core::LevelPosition position = player.position();
    display_position_ = {position.level() + 1, position.sub_level() + 1};
    time_mark_ = game_.time();
    running_ = true;
    // The game left takes its points with it: the one now started (a saved
    // game that F3 loaded, say) brings its own.
    run_score_ -= points_seen_;
    points_seen_ = 0;
    run_score_at_start_ = run_score_;
    hud_->set_score(run_score_);
    // A restored game waits behind the pause dialog: its display must not
    // wait for the first step.
    show_game_state();
    roll_reference_speed_ = std::numeric_limits<float>::infinity();
    const core::SubLevelSettings& settings =
        session_.levels().get(position.level()).get(position.sub_level()).settings();
    for (unsigned i = 0; i < settings.ways_count(); ++i) {
        const logic::WaySettings& ws = settings.way_settings(i);
        roll_reference_speed_ =
            std::min(roll_reference_speed_, std::max(ws.speed_roll_in.max_speed, ws.speed_roll_out.max_speed));
    }
}

void GameDesktop::show_game_state() {
    hud_->set_coins(game_.coins());
    hud_->set_lives(game_.lives());
    hud_->set_progress(int(game_.mission_progress()));
    hud_->set_stage(display_position_.first, display_position_.second);
    if (std::uint32_t(game_.points()) != points_seen_) {
        run_score_ += std::uint32_t(game_.points()) - points_seen_;
        points_seen_ = std::uint32_t(game_.points());
        hud_->set_score(run_score_);
    }
}

void GameDesktop::update() {
    // A safe point that failed during play is told when the game next
    // stands still: a dialog that came up under the player's aim would take
    // the next shot's click and go unread.
    if (game_.is_paused() || !running_) tell_save_failure();
    const auto* app = dynamic_cast<ostrel::App*>(Vant::VantAppBase::gApp);
    const float dt = float(app ? app->update_interval() : 33) * 0.001f;
    if (!game_.is_paused() && running_ && medal_wait_) {
        wait_for_medal(dt);
    } else if (!game_.is_paused() && running_) {
        game_.update(dt);
        moved();
        since_autosave_ += dt;
        show_game_state();
        const float t0 = session_.play_time();
        const float t1 = session_.add_play_time(dt);
        if (const int grade = logic::medal_grade_crossed(logic::medal_play_time, t0, t1); grade >= 0)
            fly_in_.award(logic::MedalAward(logic::medal_play_time, grade));
        if (auto profile = session_.profile())
            if (auto player = profile->property<core::CampaignPlayer>()) player->update_best_time(t1);
        const auto& mission = game_.mission();
        const bool finished = mission && mission->is_finished();
        // Won: the closing sweep takes its time, and the win must not wait
        // for it. It is recorded as the sweep will end, and again when the
        // player changes that end or catches a bonus in it. A game restored
        // during its sweep is recorded at once too.
        if (running_ && !finished) {
            const bool foreseen = forecast_.follow(game_, dt);
            if (foreseen && !forecast_.failure().empty())
                desktop_log() << "The closing sweep's end was not foreseen: " << forecast_.failure() << std::endl;
            if (foreseen || std::exchange(caught_in_sweep_, false)) record_win();
        }
        if (running_ && finished) end_sub_level(int(mission->state()));
        if (safe_point_wanted_ || since_autosave_ >= autosave_interval) {
            safe_point_wanted_ = false;
            safe_point();
        }
    }
    rolling_rule();
    completion_fade();
    cursor_rule();
    bonus_name_rule();
}

core::LevelPosition GameDesktop::stage_position() const {
    return core::LevelPosition(display_position_.first - 1, display_position_.second - 1);
}

void GameDesktop::record_result(core::CampaignPlayer& player, const logic::GameStats& outcome) {
    // From the sub-level's own position: a recorded win has moved the
    // player's on already.
    const core::LevelPosition position = stage_position();
    core::Levels& levels = session_.levels();
    const core::LevelDescriptor& level = levels.get(position.level());
    const std::string id = level.get(position.sub_level()).id();
    player.store_result(id, std::make_shared<core::ScoreLevelResult>(
                                outcome.points, core::LevelPosition(display_position_.first, display_position_.second)));
    core::StatisticsRecord& stats = player.statistics();
    stats.set_coins(std::uint32_t(outcome.coins));
    stats.set_score(std::uint32_t(outcome.points));
    if (player.game_mode() == 0) {
        core::LevelPosition next = position;
        bool complete = false;
        if (position.sub_level() + 1 < level.size()) {
            next.set(position.level(), position.sub_level() + 1);
        } else {
            player.store_result(level.id(), std::make_shared<core::ScoreLevelResult>());
            if (position.level() + 1 >= levels.size()) {
                complete = true;
                player.set_campaign_completed(true);
            } else {
                next.set(position.level() + 1, 0);
            }
        }
        if (!complete) {
            player.set_has_carried_state(true);
            player.set_carried_state(outcome);
        }
        player.set_position(next);
    }
    // The bests go into the same save as the profile, and the session's
    // statistics file is written with it, not only at the program's end.
    merge_run_statistics();
}

void GameDesktop::record_win() {
    core::CampaignPlayer& player = campaign_player(session_);
    if (!win_) {
        const core::LevelPosition position = stage_position();
        const core::LevelDescriptor& level = session_.levels().get(position.level());
        WinBaseline base;
        base.sub_level_id = level.get(position.sub_level()).id();
        base.level_id = level.id();
        const auto kept = [&](const std::string& key) {
            const auto found = player.best_results().find(key);
            return found == player.best_results().end() ? nullptr : found->second;
        };
        base.sub_level_result = kept(base.sub_level_id);
        base.level_result = kept(base.level_id);
        base.session_best = session_.best_statistics();
        base.player_best = player.best_statistics();
        base.session_sub_level = session_.sub_level_statistics(base.sub_level_id);
        base.player_sub_level = player.sub_level_statistics(base.sub_level_id);
        win_ = std::move(base);
    }
    with_win_record([&] { win_saved_ = save_records(true); });
}

const logic::GameStats& GameDesktop::win_outcome() const {
    // Unforeseen, the sweep is recorded as far as it has come.
    return forecast_.failure().empty() ? forecast_.outcome() : *game_.stats();
}

void GameDesktop::put_win_record(core::CampaignPlayer& player) {
    for (const logic::GameAction& action : forecast_.pending_actions()) reactions_.count(action);
    // Over what an earlier record replaced, so that nothing counts twice.
    restore(*win_, player);
    record_result(player, win_outcome());
}

void GameDesktop::with_win_record(const std::function<void()>& save) {
    core::CampaignPlayer& player = campaign_player(session_);
    // The records in play count the rest of the sweep as it happens: they
    // take the win's record for the save alone.
    std::optional<core::CampaignPlayer> in_play;
    if (!forecast_.pending_actions().empty()) in_play = player;
    put_win_record(player);
    const auto put_back = [&] {
        if (!in_play) return;
        player = *in_play;
        restore(*win_, player);
        record_result(player, win_outcome());
    };
    try {
        save();
    } catch (...) {
        put_back();
        throw;
    }
    put_back();
}

void GameDesktop::halt() {
    const auto& mission = game_.mission();
    if (running_ && win_ && mission && !mission->is_finished()) put_win_record(campaign_player(session_));
    // Stepped on, a sweep left would count again what the records now hold.
    running_ = false;
    forget_win();
}

void GameDesktop::forget_win() {
    win_.reset();
    win_saved_ = false;
    forecast_.clear();
    caught_in_sweep_ = false;
}

void GameDesktop::restore(const WinBaseline& base, core::CampaignPlayer& player) {
    player.restore_result(base.sub_level_id, base.sub_level_result);
    player.restore_result(base.level_id, base.level_result);
    session_.best_statistics() = base.session_best;
    player.best_statistics() = base.player_best;
    session_.sub_level_statistics(base.sub_level_id) = base.session_sub_level;
    player.sub_level_statistics(base.sub_level_id) = base.player_sub_level;
}

bool GameDesktop::save_records(bool statistics) noexcept {
    bool profiles_saved = true;
    if (core::Profiles* profiles = session_.profiles())
        profiles_saved = save_or_report(system_, SavedData::players, profiles->path(), [&] { profiles->save(); });
    if (statistics && system_ && system_->host()) system_->host()->save_statistics();
    // Won or lost, the sub-level is over: a restart or the next one starts
    // afresh. Its last safe point stays only while the progress that
    // replaces it could not be written.
    if (profiles_saved) session_.remove_autosave();
    return profiles_saved;
}

void GameDesktop::end_sub_level(int result) {
    core::CampaignPlayer& player = campaign_player(session_);
    std::optional<float> medal_flight;
    if (result == 2) {
        // The game is over, with the score the bar shows.
        medal_flight = reactions_.game_over();
        run_score_ = run_score_at_start_;
        points_seen_ = 0;
        restart_from_ = stage_start_;
        player.set_has_carried_state(false);
        player.medals_stats().clear_run();
    } else if (result == 1) {
        if (win_) restore(*win_, player);
        record_result(player, *game_.stats());
    }
    if (result == 1 && on_complete_) on_complete_();
    if (result == 2 && medal_flight) {
        // The game stands as it ended from here, its time too: its rolling
        // sound would never run out.
        medal_wait_ = std::min(*medal_flight, longest_medal_wait) + medal_rest_shown;
        stop_rolling();
    } else if (result == 2 && on_failed_) {
        on_failed_();
    }
    save_records(result == 1);
}

void GameDesktop::merge_run_statistics() {
    core::CampaignPlayer& player = campaign_player(session_);
    core::StatisticsRecord& run = player.statistics();
    if (auto profile = session_.profile()) run.set_holder(profile->name());
    run.set_position(core::LevelPosition(display_position_.first, display_position_.second));
    const std::string id =
        session_.levels().get(display_position_.first - 1).get(display_position_.second - 1).id();
    session_.best_statistics().merge_best(run);
    player.best_statistics().merge_best(run);
    session_.sub_level_statistics(id).merge_best(run);
    player.sub_level_statistics(id).merge_best(run);
}

void GameDesktop::stop() {
    halt();
    game_.clear();
    medal_wait_.reset();
    waited_ = 0.0f;
    stop_rolling();
    if (complete_sound_ != std::uint32_t(-1)) {
        ostrel::stop_sound(complete_sound_);
        complete_sound_ = std::uint32_t(-1);
    }
}

void GameDesktop::pause_quietly() {
    game_.pause();
    stop_rolling();
}

void GameDesktop::stop_rolling() {
    if (!rolling_) return;
    rolling_ = false;
    roll_until_ = 0.0f;
    roll_speeds_.clear();
    set_roll_volume(0);
}

void GameDesktop::wait_for_medal(float dt) {
    waited_ += dt;
    *medal_wait_ -= dt;
    if (*medal_wait_ > 0.0f) return;
    medal_wait_.reset();
    if (on_failed_) on_failed_();
}

// ---------------------------------------------------------------- rules

void GameDesktop::set_roll_volume(int percent) {
    roll_volume_ = percent;
    ostrel::set_sound_volume_percent(roll_sound_, percent);
}

void GameDesktop::roll(float speed, float until) {
    rolling_ = true;
    roll_until_ = std::max(roll_until_, until);
    roll_speeds_.push_back(speed);
}

void GameDesktop::rolling_rule() {
    if (rolling_ && !roll_speeds_.empty()) {
        const float s = setting(roll_sound_speed);
        const float largest = *std::max_element(roll_speeds_.begin(), roll_speeds_.end());
        // A reference speed at or below S would divide by zero or turn the
        // scale around: the sound stays silent then.
        float v = roll_reference_speed_ > s ? (largest - s) / (roll_reference_speed_ - s) : 0.0f;
        if (!(v > 0.0f)) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        set_roll_volume(int(v * 100.0f));
        roll_speeds_.clear();
    }
    if (game_.time() > roll_until_) stop_rolling();
}

void GameDesktop::start_completion_sound(std::uint32_t handle, float start, float end) {
    if (complete_sound_ != std::uint32_t(-1) && complete_sound_ != handle) ostrel::stop_sound(complete_sound_);
    complete_sound_ = handle;
    complete_start_ = start;
    complete_end_ = end;
}

void GameDesktop::completion_fade() {
    if (complete_sound_ == std::uint32_t(-1)) return;
    const float now = game_.time();
    // A fade of no length ends at once rather than dividing by zero.
    if (now >= complete_end_ || !(complete_end_ > complete_start_)) {
        ostrel::stop_sound(complete_sound_);
        complete_sound_ = std::uint32_t(-1);
        return;
    }
    const double v = game_.is_paused() ? 0.0 : double(complete_end_ - now) / double(complete_end_ - complete_start_);
    ostrel::set_sound_volume(complete_sound_, std::clamp(v, 0.0, 1.0));
}

void GameDesktop::cursor_rule() {
    Vant::VantAppBase* app = Vant::VantAppBase::gApp;
    if (!app) return;
    const logic::Platform* platform = game_.platform();
    const bool aiming = !game_.is_paused() && !medal_wait_ && platform && platform->ball() &&
                        platform->ball()->kind() == logic::ball_aiming_hit &&
                        !hud_->contains(cursor_.first, cursor_.second);
    if (aiming) app->SetCursor(aiming_cursor);
    else if (app->GetCursor() == aiming_cursor) app->SetCursor(0);
}

void GameDesktop::bonus_name_rule() {
    if (bonus_names_.empty()) return;
    const auto shown = bonus_name_shown_.lock();
    if (shown && shown->elapsed() < setting(bonus_name_dtime)) return;
    const logic::Platform* platform = game_.platform();
    Vector2 at = platform ? platform->position() : Vector2(0.0f, 0.0f);
    at.y += setting(bonus_name_dh);
    const RendererPtr text = make_bonus_name_text(this, at, bonus_names_.front());
    bonus_names_.pop_front();
    bonus_name_shown_ = std::dynamic_pointer_cast<TextRenderer>(text);
    add_renderer(text);
}

// ---------------------------------------------------------------- drawing

void GameDesktop::draw(Vant::Graphics* g) {
    if (!g) return;
    if (background_) background_->draw(*g);
    const float dt = game_.time() - time_mark_ + std::exchange(waited_, 0.0f);
    run_renderers(renderers_, dt, game_.is_paused(), *g);
    time_mark_ = game_.time();
    hud_->draw(*g);
    if (overlay_) overlay_->draw(*g, *this);
}

void GameDesktop::set_background(std::shared_ptr<Vant::Image> image) {
    background_image_ = std::move(image);
    background_.reset();
    if (!background_image_) return;
    Vant::SharedImageRef ref;
    ref.AssignUnshared(background_image_.get(), false);
    background_ = std::make_shared<ImageRenderer>(this, ref, 0, background_x, background_y);
}

void GameDesktop::set_portal_pairs(std::vector<std::shared_ptr<PortalRenderManager>> pairs) {
    portal_pairs_ = std::move(pairs);
    for (const auto& pair : portal_pairs_) {
        if (!pair) continue;
        add_renderer(pair->first());
        add_renderer(pair->second());
    }
}

// ---------------------------------------------------------------- game callbacks

void GameDesktop::object_added(std::weak_ptr<logic::Obj> object) { RendererFactory(this).create_renderers(object); }

void GameDesktop::object_changed(logic::Obj* object) { RendererFactory(this).rebuild_renderers(object); }

void GameDesktop::game_action(const logic::GameAction& action) {
    if (action.type == logic::action_catch_bonus && win_) caught_in_sweep_ = true;
    reactions_.dispatch(action);
}

// ---------------------------------------------------------------- autosave

bool GameDesktop::write_autosave_if_running(bool players_too) {
    const auto& mission = game_.mission();
    if (!running_ || (mission && mission->is_finished()) || (win_ && win_saved_)) return false;
    write_autosave(players_too);
    return true;
}

void GameDesktop::write_autosave(bool players_too) {
    if (win_) {
        // The player's position has moved on: an autosave now would put
        // the won sub-level's game at the next one's place. What is saved
        // instead is the win's record, not the records in play.
        if (win_saved_) return;
        with_win_record([&] {
            if (core::Profiles* profiles = session_.profiles()) profiles->save();
            if (system_ && system_->host()) system_->host()->save_statistics();
        });
        session_.remove_autosave();
        win_saved_ = true;
        return;
    }
    gui::write_autosave(session_, game_, fly_in_.record(), stage_start_, players_too);
    unsaved_ = false;
    since_autosave_ = 0.0f;
    ++autosaves_written_;
}

bool GameDesktop::autosave_logged() noexcept {
    try {
        if (!write_autosave_if_running()) return false;
        // Written: a later failure of either file is told again.
        untold_failure_.reset();
        saved(system_, session_.autosave_path());
        if (const core::Profiles* profiles = session_.profiles()) saved(system_, profiles->path());
        return true;
    } catch (const std::exception& e) {
        // Named as the player is told of it: the saved game's file, or the
        // players' that is saved with it.
        try {
            untold_failure_ = autosave_failure(session_, e);
            log_save_failure(*untold_failure_);
        } catch (...) {
            desktop_log() << "Saving the game failed: " << e.what() << std::endl;
        }
    } catch (...) {
        desktop_log() << "Saving the game failed." << std::endl;
    }
    return false;
}

bool GameDesktop::safe_point() noexcept {
    if (!unsaved_) return false;
    const bool written = autosave_logged();
    tried_ = true;
    if (written) return true;
    // A failed write is tried again after another interval, not every step.
    since_autosave_ = 0.0f;
    return false;
}

bool GameDesktop::standing_still() const {
    if ((running_ && !game_.is_paused()) || untold_failure_) return false;
    if (bonus_names_.empty()) return true;
    const auto shown = bonus_name_shown_.lock();
    return shown && shown->elapsed() < setting(bonus_name_dtime);
}

void GameDesktop::tell_save_failure() {
    if (!untold_failure_) return;
    const SaveFailure failure = std::move(*untold_failure_);
    untold_failure_.reset();
    // Logged when it happened; the screen system tells each file once
    // until it is written again.
    if (system_) system_->tell_save_failure(failure.file, save_failure_text(failure));
}

void GameDesktop::restore_stage_start(const std::optional<StageStart>& start) {
    if (start) {
        stage_start_ = *start;
        return;
    }
    // A file from before the start was kept: the run's record holds it,
    // set when this sub-level began and saved with every autosave.
    const core::StatisticsRecord& run = campaign_player(session_).statistics();
    stage_start_ = StageStart(run.score_at_start(), run.coins_at_start());
}

void GameDesktop::restore_medals(const MedalGridRecord* medals) {
    if (medals) fly_in_.restore(*medals);
    else fly_in_.reset();
}

bool GameDesktop::restore_autosave(SimpleGameCreator& builder, logic::GameSetup& setup) {
    renderers_.clear();
    if (!LevelBuilderOwner::restore_autosave(builder, setup)) return false;
    restored_ = true;
    return true;
}

bool GameDesktop::load_autosave() {
    const std::string path = session_.autosave_path();
    if (path.empty()) return false;
    orvek::io::remove_leftover(path);
    if (!orvek::file_exists(path)) return false;
    // A trial restore into a scratch game first: the running game is
    // replaced only by a save that loads.
    std::string bytes, why;
    if (!read_autosave(path, bytes, why) || !autosave_restores(session_, bytes, why)) {
        desktop_log() << "The autosave " << path << " does not load: " << why << std::endl;
        return false;
    }
    stop();
    try {
        start_sub_level();
    } catch (const std::exception& e) {
        desktop_log() << "The sub-level did not start again from " << path << ": " << e.what() << std::endl;
    }
    return restored_;
}

}  // namespace orvek::trelm::gui
