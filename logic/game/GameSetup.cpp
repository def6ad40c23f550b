/*
 * Fills a Game's members directly for a creator during Game::start: ball colours, ways, the
 * contour with its lift shaft and branches, parameters, mission, callbacks, way settings and the
 * carried standing. set_contour reads storage and desktop_height from the parameters, so
 * set_params has to come before it. copy_level takes the level data from another game and leaves
 * the ways, contour, shaft and branches for a save to fill.
 */
#include "logic/game/GameSetup.h"

#include <cmath>

#include "logic/game/Ball.h"
#include "logic/basis/GameBonuses.h"
#include "logic/game/Lift.h"

namespace orvek::trelm::logic {

void GameSetup::set_ball_colors(std::vector<std::int32_t> colors) { game->ball_colors_ = std::move(colors); }

// With no bonuses object the weights are dropped.
void GameSetup::set_bonus_probabilities(const std::vector<std::pair<std::int32_t, float>>& weights) {
    if (GameBonuses* b = game->bonuses()) b->set_probabilities(weights);
}

// A null way is ignored; every stored way is marked unbounded.
void GameSetup::add_way(std::shared_ptr<Way> way) {
    if (!way) return;
    way->set_unbounded(true);
    game->ways_.push_back(std::move(way));
}

// Clears the old shaft and branches first, so a null contour or an out-of-range foot leaves none.
// The shaft runs from p to m, the midpoint of the contour's ends, with p.y = ball radius × (4 ×
// storage + 2) + desktop_height; radius 10, storage 3 and height 600 give 740. A negative storage
// counts as 0. An out-of-range p stops the function before anything is built. Otherwise each
// contour end gets a branch to m, and the lift moves to m.
void GameSetup::set_contour(std::shared_ptr<Way> contour) {
    game->contour_ = std::move(contour);
    game->shaft_.reset();
    game->first_branch_.reset();
    game->second_branch_.reset();
    game->level_has_contour_ = game->contour_ != nullptr;
    if (!game->contour_) return;
    const WayPosition s = game->contour_->first_position();
    const WayPosition e = game->contour_->last_position();
    const Vector2 m((s.point.x + e.point.x) / 2.0f, (s.point.y + e.point.y) / 2.0f);
    // A storage or desktop height that puts the shaft's foot out of range
    // never gets further: the level check refuses it by name.
    const float storage = game->params_.storage < 0 ? 0.0f : float(game->params_.storage);
    const Vector2 p(m.x, ball_radius() * (4.0f * storage + 2.0f) + game->params_.desktop_height);
    if (!(std::fabs(p.y) <= largest_plausible)) return;
    game->shaft_ = Way::make_segment(p, m);
    game->first_branch_ = Way::make_segment(s.point, m);
    game->second_branch_ = Way::make_segment(e.point, m);
    game->lift_position_ = m;
    game->lift_system_->set_position(m);
}

void GameSetup::expect_contour() { game->level_has_contour_ = true; }

void GameSetup::set_params(const GameParams& params) { game->params_ = params; }

void GameSetup::set_mission(std::shared_ptr<Mission> mission) {
    game->mission_ = std::move(mission);
    if (game->mission_) game->mission_->set_game(game);
}

void GameSetup::set_on_object_added(Game::AddedCallback cb) { game->on_added_ = std::move(cb); }
void GameSetup::set_on_object_changed(Game::ChangedCallback cb) { game->on_changed_ = std::move(cb); }
void GameSetup::set_on_object_removed(Game::RemovedCallback cb) { game->on_removed_ = std::move(cb); }
void GameSetup::set_on_game_action(Game::ActionCallback cb) { game->on_action_ = std::move(cb); }
void GameSetup::set_cursor_source(Game::CursorCallback cb) { game->cursor_ = std::move(cb); }

void GameSetup::set_contour_speed(const Float3& speed) { game->contour_speed_ = speed; }

void GameSetup::set_way_settings(std::size_t index, const WaySettings& settings) {
    // Index 2 on an empty list grows it to three records, the first two default-built.
    if (game->way_settings_.size() < index + 1) game->way_settings_.resize(index + 1);
    game->way_settings_[index] = settings;
}

// Letters reach the bonuses only when a bonuses object exists.
void GameSetup::set_stats(const GameStats& stats) {
    game->lives_ = stats.lives;
    game->coins_ = stats.coins;
    game->points_ = stats.points;
    if (GameBonuses* b = game->bonuses())
        for (std::uint8_t letter : stats.letters) b->collect_letter(letter);
}

void GameSetup::set_points_and_coins(int points, int coins) {
    game->points_ = points;
    game->coins_ = coins;
}

int GameSetup::coins() const { return game->coins_; }
int GameSetup::points() const { return game->points_; }
float GameSetup::time() const { return game->time_; }

void GameSetup::set_platform_line(float y, float x_left, float x_right) {
    game->platform_line_ = {y, x_left, x_right};
}

// lift_position_ is copied as well; the ways, contour, shaft and branches are not touched.
void GameSetup::copy_level(const Game& source) {
    game->params_ = source.params_;
    game->ball_colors_ = source.ball_colors_;
    game->way_settings_ = source.way_settings_;
    game->contour_speed_ = source.contour_speed_;
    game->level_has_contour_ = source.level_has_contour_;
    game->platform_line_ = source.platform_line_;
    game->lift_position_ = source.lift_position_;
}

}  // namespace orvek::trelm::logic
