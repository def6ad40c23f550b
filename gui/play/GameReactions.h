#pragma once
// What the player sees and hears of the game's actions: each action code
// becomes sounds, effects, a points pop-up, changes of the heads-up
// display, the player's statistics and medal bookkeeping, medals sent to
// the fly-in, or the lost-life dialog.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvek::trelm::logic {
struct GameAction;
class GameActionMedal;
class GameActionPoints;
struct MedalAward;
}  // namespace orvek::trelm::logic

namespace orvek::trelm::gui {

class GameDesktop;

// Plays "menu/game/sounds/<name>" once; 0 when the skin has no such sound.
std::uint32_t play_game_sound(const std::string& name);

// The lines of a points pop-up: the points, then the chain, combo and
// indirect counts that are set and above 0, the sniper shot and the high
// speed with its bonus.
std::vector<std::string> points_lines(const logic::GameActionPoints& points);

class GameReactions {
public:
    explicit GameReactions(GameDesktop& desktop) : desktop_(desktop) {}

    // Codes outside 0..22 and payloads of another class do nothing.
    void dispatch(const logic::GameAction& action);
    // Only the records that dispatch makes of an action of counted_types
    // (the run's statistics, medal counters and progress, medals), with no
    // sound, effect, display or flight: a medal goes to the player at once.
    // What a foreseen sweep will count is counted so.
    void count(const logic::GameAction& action);
    static const std::vector<std::int32_t>& counted_types();
    // A new sub-level: no lost-life dialog is waiting any more.
    void reset() { lose_life_pending_ = false; }
    // The lost-life dialog is up, or asked for.
    bool lose_life_pending() const { return lose_life_pending_; }
    // The game ended with no life left: its points, as it ends with them,
    // enter the best results, and a place among the first three wins its
    // medal: the seconds that medal's flight takes. Nothing without points.
    std::optional<float> game_over();

private:
    // The records an action of counted_types makes.
    void records(const logic::GameAction& action);
    void count_points(const logic::GameActionPoints& points);
    void points_text(const logic::GameActionPoints& points);
    // A medal won: to the fly-in, or while counting, to the player alone.
    void award(const logic::MedalAward& won);
    void medal(const logic::GameActionMedal& medal);
    void lose_life();
    void level_complete_start(float duration);
    void medals_stats(std::int32_t kind);
    // Sends the grade of the medal whose value norm equals count, if any.
    void award_at_norm(int medal, std::uint32_t count);

    GameDesktop& desktop_;
    // One lost life, one dialog: a second code 4 before it closes would
    // count the life twice.
    bool lose_life_pending_ = false;
    bool counting_ = false;
};

}  // namespace orvek::trelm::gui
