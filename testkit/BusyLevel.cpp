/*
 * Builds a test level with two open ways, a half-circle contour and a platform line, and gives
 * helpers to inspect a running game. BusyLevel holds the level's data in fields and copies it into
 * a GameSetup through create; open_way turns a point list into a Way for both the ways and the
 * contour. nan_positions, save_of and reshape_way act on a game or way once play has begun.
 */
#include "testkit/BusyLevel.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "logic/game/ActiveBonuses.h"
#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"
#include "logic/basis/FlyingBall.h"
#include "logic/game/Platform.h"
#include "logic/game/Sequence.h"
#include "orvek/io/Stream.h"

namespace logictest {

namespace lg = orvek::trelm::logic;
using orvek::trelm::Vector2;

std::shared_ptr<lg::Way> open_way(const std::vector<Vector2>& points) {
    lg::WayGeometry g;
    for (const auto& p : points) g.points.emplace_back(p, 0, true);
    g.marks[lg::WayGeometry::start_mark] = lg::WayPosition(0, g.points.front().pos());
    // The finish mark uses segment index size - 2, the last segment, which starts at the
    // second-to-last point, placed at the last point; for four points that is segment 2.
    g.marks[lg::WayGeometry::finish_mark] = lg::WayPosition(int(g.points.size()) - 2, g.points.back().pos());
    return std::make_shared<lg::Way>(g);
}

lg::GameParams busy_params(std::int32_t storage, float bonus_min, float bonus_max, float coin_min, float coin_max) {
    lg::GameParams params;
    params.storage = storage;
    params.bonus_balls_min = bonus_min;
    params.bonus_balls_max = bonus_max;
    params.coin_balls_min = coin_min;
    params.coin_balls_max = coin_max;
    params.coins_for_life = 3;
    params.time_block_shoot = 0.3f;
    params.desktop_width = 800.0f;
    params.desktop_height = 600.0f;
    return params;
}

// Two four-point ways run off the 800-wide desktop on both sides. Each of the two is given the
// same way_settings.
BusyLevel::BusyLevel()
    : ways{{{-30, 140}, {830, 140}, {830, 300}, {-30, 300}}, {{830, 400}, {-30, 400}, {-30, 470}, {400, 470}}},
      settings(2, way_settings({.size = 14, .uniformity = 2, .dtime = 9.0f, .path_for_next = 150.0f,
                                .forward_limit = 45.0f})) {}

// Stats are applied only when set, and a mission only for a positive ball count; otherwise the
// setup keeps whatever it already has.
void BusyLevel::create(lg::GameSetup& s) {
    s.set_on_game_action(on_action);
    s.set_ball_colors(colors);
    s.set_params(params);
    for (const auto& points : ways) s.add_way(open_way(points));
    for (std::size_t i = 0; i < settings.size(); ++i) s.set_way_settings(i, settings[i]);
    s.set_contour(open_way(contour_points()));
    s.set_contour_speed(contour_speed);
    s.set_platform_line(platform.y, platform.left, platform.right);
    s.set_bonus_probabilities(bonus_weights());
    if (stats) s.set_stats(*stats);
    if (mission_balls > 0) s.set_mission(std::make_shared<lg::Mission>(mission_balls));
}

std::vector<Vector2> BusyLevel::contour_points() const {
    std::vector<Vector2> arc;
    for (int i = 0; i <= contour_pieces; ++i) {
        // Angle a runs from 0 to pi over contour_pieces + 1 points. That gives a half circle of
        // radius 540 around (400, 560), from (-140, 560) through (400, 20) to (940, 560).
        const double a = 3.14159265358979 * double(i) / double(contour_pieces);
        arc.emplace_back(float(400.0 - 540.0 * std::cos(a)), float(560.0 - 540.0 * std::sin(a)));
    }
    return arc;
}

// Each bonus kind whose row is marked drawn gets the same weight, 1.
std::vector<std::pair<std::int32_t, float>> BusyLevel::bonus_weights() {
    std::vector<std::pair<std::int32_t, float>> weights;
    for (const lg::BonusFallKindInfo& row : lg::bonus_fall_kinds())
        if (row.drawn) weights.emplace_back(row.kind, 1.0f);
    return weights;
}

// Counts the balls in sequences, flying balls, falling bonuses and the platform whose position has
// a non-finite x or y. Falling bonuses are counted only when the bonus holder is an ActiveBonuses.
int nan_positions(const lg::Game& game) {
    const auto finite = [](const Vector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    int n = 0;
    for (const auto& s : game.sequences())
        for (const auto& b : s->balls()) n += !finite(b->position());
    for (const auto& f : game.flying_balls())
        if (const auto b = f->ball()) n += !finite(b->position());
    if (const auto* holder = dynamic_cast<const lg::ActiveBonuses*>(game.bonuses()))
        for (const auto& b : holder->falling()) n += !finite(b->position());
    if (const lg::Platform* p = game.platform()) n += !finite(p->position());
    return n;
}

// The serialized bytes come back even when writing failed; *good reports the stream's state after
// the save.
std::string save_of(const lg::Game& game, bool* good) {
    std::stringbuf buf;
    orvek::io::OStream out(&buf);
    out.write_header();
    game.save(out);
    if (good) *good = out.good();
    return buf.str();
}

void reshape_way(lg::Way& way, const std::function<void(lg::WayGeometry&)>& change) {
    lg::WayGeometry g = way.geometry();
    change(g);
    std::stringbuf out_buf;
    orvek::io::OStream out(&out_buf);
    out.write_header();
    // The changed geometry goes through a save and then a load into the existing Way, so that same
    // object takes the new shape rather than a new Way replacing it.
    lg::Way(g).save(out);
    std::stringbuf in_buf(out_buf.str());
    orvek::io::IStream in(&in_buf);
    in.read_header();
    way.load(in);
}

}  // namespace logictest
