#pragma once
// The play field: owns the game model, the level builder and the renderers
// of a running sub-level; turns mouse and keys into game operations,
// advances the game once per fixed step, records the sub-level's end,
// draws the renderers in layers under the heads-up display, and writes and
// reads the autosave.
//
// The heads-up display and the debug overlay plug in through GameHud and
// DesktopOverlay (set_hud, set_overlay); without them the desktop plays and
// draws the field alone.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/LevelPosition.h"
#include "core/LevelResult.h"
#include "core/StatisticsRecord.h"
#include "gui/play/GameReactions.h"
#include "gui/play/LevelBuilder.h"
#include "gui/play/MedalFlyIn.h"
#include "gui/session/SaveFailures.h"
#include "logic/game/Game.h"
#include "logic/save/SweepForecast.h"
#include "ostrel/Control.h"

namespace orvek::trelm::core {
class CampaignPlayer;
}

namespace orvek::trelm::gui {

class GameDesktop;
class ScreenSystem;
class SessionControllerBase;
class TextRenderer;

// What the desktop tells the heads-up display; every call does nothing by
// default.
class GameHud {
public:
    virtual ~GameHud();
    virtual void set_score(std::uint32_t) {}
    virtual void set_lives(int) {}
    virtual void set_coins(int) {}
    virtual void set_progress(int) {}
    // One-based level and sub-level numbers.
    virtual void set_stage(std::uint32_t, std::uint32_t) {}
    virtual void set_word(const std::string&) {}
    virtual void activate_letter(int) {}
    virtual void clear_letters() {}
    // Whether the point lies over the display: no aiming cursor there.
    virtual bool contains(int, int) const { return false; }
    virtual void draw(Vant::Graphics&) {}
};

// Drawn over everything (the debug drawings).
class DesktopOverlay {
public:
    virtual ~DesktopOverlay();
    virtual void draw(Vant::Graphics& g, GameDesktop& desktop) = 0;
};

class GameDesktop : public ostrel::Control, public LevelBuilderOwner {
public:
    using Callback = std::function<void()>;

    // The controller and screen system may be absent (tests): the lost-life
    // dialog is then not shown and the game restarts at once; resting
    // medals then show no tooltip.
    GameDesktop(core::Session& session, SessionControllerBase* controller = nullptr, ScreenSystem* system = nullptr);
    // Stops the rolling sound, writes the autosave when a sub-level runs
    // (a failure is logged), stops the game.
    ~GameDesktop() override;

    ostrel::EventResult accepts(const ostrel::events::Event& event) override;
    ostrel::EventResult handle(const ostrel::events::Event& event) override;
    void draw(Vant::Graphics* g) override;

    void set_hud(GameHud* hud);
    void set_overlay(DesktopOverlay* overlay) { overlay_ = overlay; }
    void set_menu_callback(Callback cb) { on_menu_ = std::move(cb); }
    void set_pause_callback(Callback cb) { on_pause_ = std::move(cb); }
    void set_complete_callback(Callback cb) { on_complete_ = std::move(cb); }
    void set_failed_callback(Callback cb) { on_failed_ = std::move(cb); }

    // Builds (or restores) the player's current sub-level and starts it;
    // a fresh one is written as the autosave at once (a failure told at
    // once), a restored one waits behind the pause callback. A restart after
    // a failed attempt begins from the score and coins the sub-level began
    // with. What the builder or the game throws passes to the caller.
    void start_sub_level();
    // One fixed step.
    void update();
    void stop();
    void pause_quietly();
    void resume() { game_.resume(); }
    bool is_paused() const { return game_.is_paused(); }
    // The game is over and its place medal flies before the failed
    // callback: it takes no input, and nothing may pause it or open a menu
    // over it.
    bool awaits_game_over() const { return medal_wait_.has_value(); }
    // Paused or stopped, whether an update would still do anything: tell
    // a failed save, or show a bonus's name.
    bool standing_still() const;
    bool running() const { return running_; }
    // The autosave rule: written only while running and the mission has no
    // result. A won sub-level has no autosave: its record, made when it was
    // won, stands in for it, and only a record that could not be saved
    // then is saved here. True when something was written. Without
    // players_too the profile store is left to the caller's save that
    // follows (a won sub-level's record saves it all the same).
    bool write_autosave_if_running(bool players_too = true);
    // F2: writes the autosave (a won sub-level's unsaved record instead).
    // Throws io::Failure.
    void write_autosave(bool players_too = true);
    // A safe point, between steps: the autosave rule, skipped when nothing
    // changed since the last autosave. A failure is logged and kept to be
    // told (tell_save_failure). True when written.
    bool safe_point() noexcept;
    // Nothing moved since a safe point saved the game, or tried to and
    // logged and kept its failure: saved again it would write the same
    // bytes, or fail alike.
    bool kept() const { return !unsaved_ || tried_; }
    // Tells the player of a safe point that failed, once, in the game's
    // message dialog; nothing when none is waiting.
    void tell_save_failure();
    // The end of the next step writes a safe point: a lost life taken, or
    // the restart after it, so a crash never gives the life back.
    void want_safe_point() { safe_point_wanted_ = true; }
    // Autosaves written since the desktop was made.
    unsigned autosaves_written() const { return autosaves_written_; }
    // F3: restarts the sub-level from the autosave; a file
    // that would be refused leaves the running game as it is. True when
    // the game was restored.
    bool load_autosave();

    // Hooks of the game-action reactions.
    // A rolling chain's speed; the rolling sound is heard until game time `until`.
    void roll(float speed, float until);
    // Fades the completion sound out from game time start to end; one
    // still playing stops.
    void start_completion_sound(std::uint32_t handle, float start, float end);
    void add_bonus_name(const std::string& name) { bonus_names_.push_back(name); }
    // The results of the running sub-level's end: 1 complete, 2 failed
    // (the game over: its points enter the best results, and the failed
    // callback waits while a place medal it won flies to its place, the
    // game standing as it ended and taking no input). The profile
    // store is saved, and on completion the run's statistics
    // are merged first and the statistics file is written too; a failed
    // save is told, and play goes on. The autosave is removed once the
    // profiles are saved. A win recorded when the sub-level was won gives
    // way to this record, made as the closing sweep ended, so nothing
    // counts twice.
    void end_sub_level(int result);
    // The sub-level was won and its closing sweep runs: its result, the
    // campaign's next position and the merged statistics are recorded with
    // the points, coins and lives the sweep will end with (its forecast, or
    // the game as it stands when none could be made), the medals and
    // statistics its rest will count are added on disk only, and the
    // autosave is removed, so that a crash before the sweep ends keeps the
    // win as the end would have recorded it. Done by the step that wins,
    // and again, over the first record, when the player changes how the
    // sweep ends or catches a bonus in it. Every other save during the
    // sweep writes the same record.
    void record_win();
    // The win was recorded (record_win) and not yet replaced by the end.
    bool win_recorded() const { return win_.has_value(); }
    // The player leaves the game (Exit, the window closed, the program's
    // end): it steps no more, standing as drawn until a stop clears it, so
    // that nothing writes it or counts in it again. Left during the closing
    // sweep of a recorded win, the records in memory become the win's
    // record, the rest of the sweep counted, so that whatever saves them
    // later writes what a crash keeps. A stop does this first.
    void halt();

    // The statistics step of a completed sub-level: the run's record takes
    // the player's name and the displayed position and is merged into the
    // four best records (the session's and the player's, over all
    // sub-levels and for this sub-level).
    void merge_run_statistics();
    // One-based level and sub-level numbers of the running sub-level.
    std::pair<std::uint32_t, std::uint32_t> display_position() const { return display_position_; }

    logic::Game& game() { return game_; }
    GameHud& hud() { return *hud_; }
    MedalFlyIn& medal_fly_in() { return fly_in_; }
    GameReactions& reactions() { return reactions_; }
    SessionControllerBase* controller() const { return controller_; }
    // The game time of the last draw.
    float time_mark() const { return time_mark_; }
    void set_time_mark(float t) { time_mark_ = t; }
    std::uint32_t run_score() const { return run_score_; }
    std::uint32_t roll_sound() const { return roll_sound_; }
    int roll_volume() const { return roll_volume_; }
    std::uint32_t completion_sound() const { return complete_sound_; }
    float roll_reference_speed() const { return roll_reference_speed_; }
    const std::vector<std::shared_ptr<PortalRenderManager>>& portal_pairs() const { return portal_pairs_; }
    std::pair<int, int> cursor() const { return cursor_; }

    // Renderer owner and level-builder owner.
    float game_time() const override { return game_.time(); }
    RendererList& renderers() override { return renderers_; }
    core::Session& session() override { return session_; }
    void set_background(std::shared_ptr<Vant::Image> image) override;
    Vant::Image* background_image() const override { return background_image_.get(); }
    void set_portal_pairs(std::vector<std::shared_ptr<PortalRenderManager>> pairs) override;
    void object_added(std::weak_ptr<logic::Obj> object) override;
    void object_changed(logic::Obj* object) override;
    void game_action(const logic::GameAction& action) override;
    std::pair<float, float> cursor_source() const override { return {float(cursor_.first), float(cursor_.second)}; }
    bool restore_autosave(SimpleGameCreator& builder, logic::GameSetup& setup) override;
    void restore_medals(const MedalGridRecord* medals) override;
    void restore_stage_start(const std::optional<StageStart>& start) override;
    StageStart fresh_start() const override { return restart_from_.value_or(StageStart()); }
    // The score and coins the running sub-level began with.
    const StageStart& stage_start() const { return stage_start_; }
    ostrel::Control* owner_control() override { return this; }
    core::Session* owner_session() override { return &session_; }
    ScreenSystem* owner_screen_system() override { return system_; }
    ostrel::Point owner_cursor_position() const override { return {cursor_.first, cursor_.second}; }

private:
    void set_roll_volume(int percent);
    // The rolling sound stops, whatever was queued.
    void stop_rolling();
    // A step of the game over's wait for its medal: only the renderers'
    // time goes on, and at its end the failed callback.
    void wait_for_medal(float dt);
    void rolling_rule();
    void completion_fade();
    void cursor_rule();
    void bonus_name_rule();
    void after_start();
    // The display follows the game; points made since the last call join
    // the run's score.
    void show_game_state();
    // The autosave rule; a failure is logged and kept to be told.
    bool autosave_logged() noexcept;
    // The sub-level's own position, zero-based.
    core::LevelPosition stage_position() const;
    // Stores the won sub-level's result, the campaign's progress and the
    // run's statistics in the player's and the session's records, with the
    // points, coins, lives and letters of outcome.
    void record_result(core::CampaignPlayer& player, const logic::GameStats& outcome);
    // Saves the profile store, the statistics file when asked, and removes
    // the autosave once the profiles are saved; failures are told. True
    // when the profiles were saved.
    bool save_records(bool statistics) noexcept;

    // What a recorded win replaced, put back before the end records it
    // again: the records then change once, as without the win's record.
    struct WinBaseline {
        std::string sub_level_id, level_id;
        std::shared_ptr<core::LevelResultI> sub_level_result, level_result;
        core::StatisticsRecord session_best, player_best, session_sub_level, player_sub_level;
    };
    void restore(const WinBaseline& baseline, core::CampaignPlayer& player);
    // The points, coins, lives and letters the win is recorded with.
    const logic::GameStats& win_outcome() const;
    // The player's records become the win's: the rest of the sweep
    // counted, and the result recorded over the baseline.
    void put_win_record(core::CampaignPlayer& player);
    // Runs save with the win's record in memory, then puts the records in
    // play back, whether save returns or throws.
    void with_win_record(const std::function<void()>& save);
    // No win recorded, no sweep foreseen.
    void forget_win();
    // The game stepped, or took the player's input: unsaved, and untried.
    void moved() {
        unsaved_ = true;
        tried_ = false;
    }

    core::Session& session_;
    SessionControllerBase* controller_;
    ScreenSystem* system_;
    GameHud default_hud_;
    GameHud* hud_ = &default_hud_;
    DesktopOverlay* overlay_ = nullptr;
    Callback on_menu_, on_pause_, on_complete_, on_failed_;
    bool running_ = false;
    bool restored_ = false;
    // The game changed since the last autosave; play time since then.
    bool unsaved_ = false;
    // A safe point tried to save the game as it stands.
    bool tried_ = false;
    bool safe_point_wanted_ = false;
    float since_autosave_ = 0.0f;
    // A safe point that failed and has not been told yet.
    std::optional<SaveFailure> untold_failure_;
    // Set by record_win; cleared by a start, a halt or a stop.
    std::optional<WinBaseline> win_;
    // The recorded win is on disk (profile store saved, autosave removed).
    bool win_saved_ = false;
    // How the running sweep will end; cleared with win_.
    logic::SweepForecast forecast_{GameReactions::counted_types()};
    // A bonus was caught in the sweep: what it counted is recorded again.
    bool caught_in_sweep_ = false;
    // The game is over and its place medal flies: the seconds left until
    // the failed callback. Under its dialog the paused game would never
    // move the medal.
    std::optional<float> medal_wait_;
    // The renderers' time of the steps of that wait, for the next draw.
    float waited_ = 0.0f;
    unsigned autosaves_written_ = 0;
    logic::Game game_;
    float time_mark_ = 0.0f;
    float roll_reference_speed_ = 0.0f;
    SimpleGameCreator builder_{this};
    RendererList renderers_;
    float roll_until_ = 0.0f;
    bool rolling_ = false;
    std::uint32_t roll_sound_ = 0;
    int roll_volume_ = 0;
    std::vector<float> roll_speeds_;
    float complete_start_ = 0.0f, complete_end_ = 0.0f;
    std::uint32_t complete_sound_ = std::uint32_t(-1);
    std::shared_ptr<Vant::Image> background_image_;
    RendererPtr background_;
    std::vector<std::shared_ptr<PortalRenderManager>> portal_pairs_;
    std::pair<std::uint32_t, std::uint32_t> display_position_{0, 0};
    std::uint32_t points_seen_ = 0, run_score_ = 0, run_score_at_start_ = 0;
    StageStart stage_start_;
    // Set by a failed attempt: the restart begins from the stage's start.
    std::optional<StageStart> restart_from_;
    std::list<std::string> bonus_names_;
    std::weak_ptr<TextRenderer> bonus_name_shown_;
    std::pair<int, int> cursor_{0, 0};
    MedalFlyIn fly_in_{this};
    GameReactions reactions_{*this};
};

}  // namespace orvek::trelm::gui
