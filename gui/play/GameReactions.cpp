/*
 * Turns each game action the desktop passes on into sounds, effect renderers, heads-up display
 * changes and updates of the campaign player's records. dispatch is the live path: it reacts to
 * every action type, and sends the types listed by counted_types through records, which keeps
 * statistics, medal progress and medals. count runs records alone with counting_ set for the
 * length of the call. While counting_ is set, award adds a medal straight to the player instead of
 * flying it in. The lost-life dialog, the completion medals and the best-results place of a game
 * over are handled here too.
 */
#include "gui/play/GameReactions.h"

#include <algorithm>
#include <memory>

#include "core/CampaignPlayer.h"
#include "core/LevelDescriptor.h"
#include "core/LevelResult.h"
#include "core/Levels.h"
#include "core/Profile.h"
#include "core/Session.h"
#include "gui/play/GameDesktop.h"
#include "gui/play/MedalFlyIn.h"
#include "gui/render/Effects.h"
#include "gui/session/Dialogs.h"
#include "gui/session/LoggedInPlayer.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "logic/game/Ball.h"
#include "logic/basis/GameAction.h"
#include "logic/basis/Medals.h"
#include "logic/basis/Way.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/Sound.h"
#include "ostrel/gui/ColorNames.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

namespace {

namespace lg = logic;

// Read through setting(), so each pop-up shows the current configured value; 20 when the
// configuration gives none.
ostrel::ConfigValueReadOnly<std::uint32_t> high_speed_increment("bonuses/@high_speed_bonus_increment", 20u);

// A counter of the pop-up counts when it is set and above 0.
bool counts(const lg::ActionCounter& c) { return c.set && c.value > 0; }

// Brings the registry up to date before every read, so a changed configuration shows in the next
// pop-up without a restart.
std::uint32_t setting(const ostrel::ConfigValueReadOnly<std::uint32_t>& value) {
    ostrel::ConfigRegistry::instance().ensure_updated();
    return value.get();
}

}  // namespace

// Returns 0 when there is no skin or the sound's node has no path attribute; otherwise it returns
// the handle play_sound gives, which level_complete_start passes on to the desktop's completion
// fade.
std::uint32_t play_game_sound(const std::string& name) {
    const ostrel::Skin* s = ostrel::Skin::instance();
    const std::string node = "menu/game/sounds/" + name;
    if (!s || !s->has_attribute(node, "path")) return 0;
    return ostrel::play_sound(s->get_path(node));
}

// The first line is always the points. Each counter that counts follows in a fixed order: chain,
// combo, indirect. For example, a chain of 3 adds the skin's chain text followed by " x3". Then
// the sniper line, and the high-speed line with the configured increment.
std::vector<std::string> points_lines(const lg::GameActionPoints& p) {
    const ostrel::Skin& s = skin();
    std::vector<std::string> lines{std::to_string(p.points)};
    const auto counted = [&](const lg::ActionCounter& c, const char* key) {
        if (counts(c)) lines.push_back(s.get_text(std::string("menu/points/") + key) + " x" + std::to_string(c.value));
    };
    counted(p.chain(), "chain");
    counted(p.combo(), "combo");
    counted(p.indirect(), "indirect");
    if (p.sniper_shot()) lines.push_back(s.get_text("menu/points/sniper_shot"));
    if (p.high_speed())
        lines.push_back(s.get_text("menu/points/high-speed") + " +" + std::to_string(setting(high_speed_increment)));
    return lines;
}

// An action whose payload is missing skips everything that needs the payload; a sound the case
// plays first is still heard. Types not listed here are ignored.
void GameReactions::dispatch(const lg::GameAction& action) {
    GameDesktop& d = desktop_;
    switch (action.type) {
    case lg::action_points:
        records(action);
        if (const auto* p = action.payload<lg::GameActionPoints>()) points_text(*p);
        break;
    case lg::action_consuming_balls:
        play_game_sound("ball_consuming");
        if (const auto* p = action.payload<lg::GameActionConsumingBalls>())
            for (const auto& ball : p->balls)
                // A ball of no colour has no effect, and nothing goes in the list.
                if (ball) d.add_renderer(make_ball_consuming_effect(&d, ball->position(), ball->color()));
        break;
    case lg::action_catch_bonus:
        play_game_sound("catch_bonus");
        if (const auto* p = action.payload<lg::GameActionCatchBonus>()) {
            d.add_renderer(make_catch_bonus_effect(&d, p->position));
            d.add_bonus_name(p->name);
        }
        break;
    case lg::action_restart: {
        // The record's time is brought up to the last draw's time mark, then both marks move to
        // the current game time, so the new attempt counts its time from here.
        core::StatisticsRecord& record = campaign_player(d.session()).statistics();
        record.update_time(d.time_mark());
        record.set_time_mark(d.game_time());
        d.set_time_mark(d.game_time());
        break;
    }
    case lg::action_restart_after_life_lost:
        // lose_life ignores a second such action while its dialog is still open.
        lose_life();
        break;
    case lg::action_sequence_roll_in_complete:
        play_game_sound("sequence_roll_in_complete");
        if (const auto* p = action.payload<lg::GameActionSequenceRollInComplete>())
            // The way may be gone by now, or have no finish mark: the sound alone then.
            if (const auto way = p->way.lock())
                if (way->geometry().has_mark(lg::WayGeometry::finish_mark))
                    d.add_renderer(
                        make_roll_in_effect(&d, way->geometry().marks[lg::WayGeometry::finish_mark].point));
        break;
    case lg::action_lightning:
        if (const auto* p = action.payload<lg::GameActionLightning>()) {
            play_game_sound(p->intensive ? "lightning_intensive" : "lightning");
            d.add_renderer(make_lightning_effect(&d, p->position, p->intensive != 0));
        }
        break;
    case lg::action_intensify:
        play_game_sound("intensify");
        if (const auto* p = action.payload<lg::GameActionIntensify>())
            d.add_renderer(make_intensify_effect(&d, p->position));
        break;
    case lg::action_flying_ball_hit:
        play_game_sound("ballfree_hit");
        break;
    case lg::action_explosion:
        if (const auto* p = action.payload<lg::GameActionExplosion>()) {
            play_game_sound(p->intensive ? "bomb_intensive" : "bomb");
            d.add_renderer(make_explosion_effect(&d, p->position, p->intensive != 0));
        }
        break;
    case lg::action_sequences_connection:
        play_game_sound("sequences_connection");
        break;
    case lg::action_sequence_roll:
        // Each roll action keeps the rolling sound on for half a second of game time past now, so
        // a steady run of them keeps it heard.
        if (const auto* p = action.payload<lg::GameActionSequenceRoll>()) d.roll(p->speed, d.game_time() + 0.5f);
        break;
    case lg::action_shoot:
        play_game_sound("shoot");
        break;
    case lg::action_bonus_word_complete:
        records(action);
        d.hud().clear_letters();
        break;
    case lg::action_letter_activate:
        if (const auto* p = action.payload<lg::GameActionLetterActivate>()) d.hud().activate_letter(p->letter);
        break;
    case lg::action_level_complete_effect:
        if (const auto* p = action.payload<lg::GameActionLevelCompleteEffect>()) {
            // Only the last effect of the series plays the sound and shows the points text.
            if (p->last) play_game_sound("complete_effect");
            d.add_renderer(make_level_complete_effect(&d, p->draw_order, p->position, p->last != 0));
            if (p->last) d.add_renderer(make_level_complete_points_text(&d, p->position, p->points));
        }
        break;
    case lg::action_level_complete_effect_start:
        if (const auto* p = action.payload<lg::GameActionLevelCompleteEffectStart>())
            level_complete_start(p->duration);
        break;
    case lg::action_head_and_tail_destroing:
        if (const auto* p = action.payload<lg::GameActionHeadAndTailDestroing>()) {
            d.add_renderer(make_head_and_tail_destroying_effect(&d, p->head));
            d.add_renderer(make_head_and_tail_destroying_effect(&d, p->tail));
        }
        break;
    case lg::action_aiming_hit:
        if (const auto* p = action.payload<lg::GameActionAimingHit>()) {
            play_game_sound(p->intensive ? "aiming_hit_intensive" : "aiming_hit");
            // This effect is drawn at the cursor, not at any position from the payload.
            const auto [x, y] = d.cursor();
            d.add_renderer(make_explosion_effect(&d, Vector2(float(x), float(y)), p->intensive != 0));
        }
        break;
    case lg::action_teleportation:
        if (const auto* p = action.payload<lg::GameActionTeleportation>()) {
            // The index comes from the way file's links: one naming no pair does nothing.
            const auto& pairs = d.portal_pairs();
            // Both a link out of range and an empty pair slot are ignored.
            if (p->link >= 0 && std::size_t(p->link) < pairs.size() && pairs[std::size_t(p->link)])
                start_portals(pairs[std::size_t(p->link)]);
        }
        break;
    case lg::action_medal:
    case lg::action_medals_stats:
        records(action);
        break;
    case lg::action_game_lost:
        // Not the game's end: points still come while the last chains roll
        // in (a coin caught), and the bar counts them. The best results take
        // the score the game ends with (game_over).
        break;
    default:
        break;
    }
}

// Built once on first call; it lists exactly the types records handles. GameDesktop's sweep
// forecast is built from it.
const std::vector<std::int32_t>& GameReactions::counted_types() {
    static const std::vector<std::int32_t> types{lg::action_points, lg::action_bonus_word_complete, lg::action_medal,
                                                 lg::action_medals_stats};
    return types;
}

void GameReactions::count(const lg::GameAction& action) {
    // Sets counting_ on construction and clears it on destruction, so counting_ is cleared again
    // whether records returns or throws.
    struct Counting {
        bool& on;
        explicit Counting(bool& flag) : on(flag) { on = true; }
        ~Counting() { on = false; }
    } counting(counting_);
    records(action);
}

void GameReactions::records(const lg::GameAction& action) {
    switch (action.type) {
    case lg::action_points:
        if (const auto* p = action.payload<lg::GameActionPoints>()) count_points(*p);
        break;
    case lg::action_bonus_word_complete:
        campaign_player(desktop_.session()).statistics().add_word();
        break;
    case lg::action_medal:
        if (const auto* p = action.payload<lg::GameActionMedal>()) medal(*p);
        break;
    case lg::action_medals_stats:
        if (const auto* p = action.payload<lg::GameActionMedalsStats>()) medals_stats(p->code);
        break;
    default:
        break;
    }
}

void GameReactions::award(const lg::MedalAward& won) {
    // Live play flies the medal in; counting only adds medals that have a slot, and only when
    // there is a profile with a campaign player; otherwise nothing is recorded.
    if (!counting_) {
        desktop_.medal_fly_in().award(won);
    } else if (MedalFlyIn::slot_of(won) >= 0) {
        if (const auto profile = desktop_.session().profile())
            if (const auto player = profile->property<core::CampaignPlayer>()) player->add_medal(won);
    }
}

void GameReactions::medal(const lg::GameActionMedal& p) {
    // A medal with no slot is dropped whole: no fly-in and no progress update.
    if (MedalFlyIn::slot_of(p.award) < 0) return;
    award(p.award);
    campaign_player(desktop_.session())
        .update_medal_progress(std::uint32_t(p.award.medal), std::uint32_t(std::max(p.value, 0)));
}

void GameReactions::award_at_norm(int medal, std::uint32_t count) {
    // A negative grade means the count has reached no grade yet, so nothing is awarded.
    const int grade = lg::medal_grade_for_value(medal, count, 0);
    if (grade >= 0) award(lg::MedalAward(medal, grade));
}

void GameReactions::points_text(const lg::GameActionPoints& p) {
    GameDesktop& d = desktop_;
    ostrel::Skin& s = skin();
    // The colour names stop at 9; anything else shows white.
    const char* name = ostrel::color_name(p.color);
    d.add_renderer(std::make_shared<TextRenderer>(&d, points_lines(p), p.position, s.get_font("Points"),
                                                  s.get_color(std::string("menu/game/text_colors/") +
                                                              (name ? name : "white"))));
}

// Chains and combos each add a count, raise the maximum, may award a medal and update its
// progress. Indirect hits only update the count and the maximum, with no medal. counts() has
// already ensured the value is above 0 before the casts to unsigned.
void GameReactions::count_points(const lg::GameActionPoints& p) {
    core::CampaignPlayer& player = campaign_player(desktop_.session());
    core::StatisticsRecord& record = player.statistics();
    if (counts(p.chain())) {
        const auto n = std::uint32_t(p.chain().value);
        record.add_chain();
        record.update_chain_max(n);
        award_at_norm(lg::medal_chain, n);
        player.update_medal_progress(lg::medal_chain, n);
    }
    if (counts(p.combo())) {
        const auto n = std::uint32_t(p.combo().value);
        record.add_combo();
        record.update_combo_max(n);
        award_at_norm(lg::medal_combo, n);
        player.update_medal_progress(lg::medal_combo, n);
    }
    if (counts(p.indirect())) {
        record.add_indirect();
        record.update_indirect_max(std::uint32_t(p.indirect().value));
    }
    if (p.sniper_shot()) record.add_sniper();
}

// go_on charges the lost life in the statistics and clears the run's medal statistics. It releases
// the guard, and restarts the game only if the desktop still runs, so a desktop stopped while the
// dialog was open is not restarted.
void GameReactions::lose_life() {
    if (lose_life_pending_) return;
    GameDesktop& d = desktop_;
    auto go_on = [this] {
        GameDesktop& desk = desktop_;
        core::CampaignPlayer& player = campaign_player(desk.session());
        player.statistics().add_life_expend();
        player.medals_stats().clear_run();
        lose_life_pending_ = false;
        if (!desk.running()) return;
        desk.game().restart();
        desk.want_safe_point();
    };
    SessionControllerBase* controller = d.controller();
    ScreenSystem* system = d.owner_screen_system();
    // Without a controller or a screen system there is no dialog: the life is taken and the game
    // restarts at once.
    if (!controller || !system) {
        go_on();
        return;
    }
    lose_life_pending_ = true;
    // The game has taken the life: saved as it stands, with the dialog
    // still to come, a crash now brings the dialog back, not the life.
    d.want_safe_point();
    LoseLifeScreen* dialog = controller->lose_life_screen();
    // The callback copies system and go_on. It pops the dialog before go_on runs, so the restart
    // happens with the dialog gone.
    dialog->set_callback([system, go_on] {
        system->pop_screen();
        go_on();
    });
    system->push_modal_screen(dialog);
}

// Called once the closing effect starts: it records the time used, counts the completion medals
// and starts the completion sound's fade.
void GameReactions::level_complete_start(float duration) {
    GameDesktop& d = desktop_;
    core::CampaignPlayer& player = campaign_player(d.session());
    core::StatisticsRecord& record = player.statistics();
    core::MedalsStats& stats = player.medals_stats();
    const float now = d.game_time();
    record.update_time(now);

    // Quick completion counts for its grade and every slower one.
    const int first = lg::medal_grade_for_time(lg::medal_quick_complete_sublevels, record.time_expend().value);
    if (first >= 0)
        for (int grade = first; grade <= 2; ++grade) {
            const std::uint32_t c = stats.add_quick_complete(std::uint32_t(grade));
            if (lg::medal_grade_for_value(lg::medal_quick_complete_sublevels, c, 0) == grade)
                d.medal_fly_in().award(lg::MedalAward(lg::medal_quick_complete_sublevels, grade));
            player.update_grade_record(std::uint32_t(grade), c);
        }

    const std::uint32_t completed = stats.increment_counter_c();
    award_at_norm(lg::medal_completing_sublevels, completed);
    player.update_medal_progress(lg::medal_completing_sublevels, completed);

    // Only game mode 0 can award the game-complete medals. They are given when the player's
    // position is the last sub-level of the last level. An empty level list awards none.
    if (player.game_mode() == 0) {
        core::Levels& levels = d.session().levels();
        const core::LevelPosition at = player.position();
        if (levels.size() > 0 && at.level() + 1 == levels.size() &&
            at.sub_level() + 1 == levels.get(at.level()).size()) {
            d.medal_fly_in().award(lg::MedalAward(lg::medal_game_complete, 0));
            if (stats.without_continue())
                d.medal_fly_in().award(lg::MedalAward(lg::medal_game_complete_without_continues, 0));
            if (stats.without_lose_life())
                d.medal_fly_in().award(lg::MedalAward(lg::medal_game_complete_without_lost_life, 0));
        }
    }

    // The completion sound fades out over the effect's duration, from now to now plus duration.
    d.start_completion_sound(play_game_sound("complete_effect_start"), now, now + duration);
}

void GameReactions::medals_stats(std::int32_t kind) {
    GameDesktop& d = desktop_;
    core::CampaignPlayer& player = campaign_player(d.session());
    core::MedalsStats& stats = player.medals_stats();
    switch (kind) {
    // Counter a grows with each creature destroyed and is reset when head and tail meet, so the
    // medal measures destruction without such a meeting in between.
    case lg::medals_stats_creature_destroyed: {
        const std::uint32_t c = stats.increment_counter_a();
        award_at_norm(lg::medal_zelkors_destroying_global, c);
        player.update_medal_progress(lg::medal_zelkors_destroying_global, c);
        break;
    }
    case lg::medals_stats_head_and_tail_met:
        stats.reset_counter_a();
        break;
    // Counter b grows with each bonus caught and is reset by a missed bonus, in the same way.
    case lg::medals_stats_bonus_caught: {
        const std::uint32_t c = stats.increment_counter_b();
        award_at_norm(lg::medal_catching_bonuses, c);
        player.update_medal_progress(lg::medal_catching_bonuses, c);
        break;
    }
    case lg::medals_stats_bonus_missed:
        stats.reset_counter_b();
        break;
    default:
        break;
    }
}

// Returns what the fly-in's award returns for a place medal; the desktop waits on that before its
// failed callback. It returns nothing when the game has no points, there is no profile, or the
// place is not one of the first three.
std::optional<float> GameReactions::game_over() {
    GameDesktop& d = desktop_;
    if (d.game().points() <= 0) return std::nullopt;
    core::Session& session = d.session();
    const auto profile = session.profile();
    if (!profile) return std::nullopt;
    const auto [level, sub_level] = d.display_position();
    auto result = std::make_shared<core::ScoreLevelResult>(std::uint32_t(d.game().points()),
                                                           core::LevelPosition(level, sub_level));
    // The place is taken among the shipped results, as Results lists them,
    // also before Results was first opened.
    session.fill_default_best_results();
    // add_best_result gives a one-based place, so a result that took no place becomes -1 here and
    // wins no medal.
    const int p = session.add_best_result(core::ResultEntry(profile->name(), result)) - 1;
    if (p >= 0 && p < 3) return d.medal_fly_in().award(lg::MedalAward(lg::medal_prize_place, p));
    return std::nullopt;
}

}  // namespace orvek::trelm::gui
