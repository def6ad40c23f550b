/*
 * Builds the heavy level by overwriting the busy level's fields in its constructor: five colours,
 * four winding ways from meander sharing one set of way settings, more frequent drops, a 600-ball
 * mission, and a count of the restarts after a lost life that reach on_action.
 */
#include "testkit/HeavyLevel.h"

#include <cmath>

#include "logic/basis/GameAction.h"

namespace logictest {

namespace lg = orvek::trelm::logic;
using orvek::trelm::Vector2;

std::vector<Vector2> meander(float y, float amplitude, int bends) {
    std::vector<Vector2> points;
    for (int i = 0; i <= bends * 4; ++i) {
        // Points are placed every quarter bend from x = -40 to 840, and the sine gives 0,
        // +amplitude, 0, -amplitude in turn; bends = 3 gives 13 points about 73.3 apart.
        const float x = -40.0f + 880.0f * float(i) / float(bends * 4);
        points.emplace_back(x, y + amplitude * float(std::sin(double(i) * 1.5707963)));
    }
    return points;
}

HeavyLevel::HeavyLevel() {
    // This replaces the busy level's empty handler, so on_action does nothing but count.
    on_action = [this](lg::GameAction a) {
        if (a.type == lg::action_restart_after_life_lost) ++actions_restart_after_life_lost;
    };
    colors = {1, 2, 3, 4, 6};
    params = busy_params(4, 3.0f, 6.0f, 6.0f, 10.0f);
    ways.clear();
    // The ways sit at heights 120, 220, 320 and 420, with 3 to 6 bends, so each lower way winds
    // more.
    for (int i = 0; i < 4; ++i) ways.push_back(meander(120.0f + 100.0f * float(i), 30.0f, 3 + i));
    settings.assign(4, way_settings({.size = 40,
                                     .uniformity = 3,
                                     .dtime = 10.0f,
                                     .path_roll_out = 150.0f,
                                     .path_for_next = 200.0f,
                                     .bonus_increment = 0.5f,
                                     .forward_limit = 30.0f,
                                     .slowing_limit = 12.0f}));
    contour_pieces = 32;
    platform = {560.0f, 40.0f, 760.0f};
    mission_balls = 600;
}

}  // namespace logictest
