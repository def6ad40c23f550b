#include "logic/save/SweepForecast.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <stdexcept>

#include "logic/basis/LegacyRand.h"
#include "logic/game/ActiveBonuses.h"
#include "logic/game/Game.h"
#include "logic/game/GameSetup.h"
#include "logic/save/GameSave.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

// A sweep ends once its walk and the bonuses still falling are done, a few
// seconds; a copy that never ends stops here, as it then stands.
constexpr float longest_sweep = 600.0f;

bool in_sweep(const Game& game) {
    return game.started() && game.state() == Game::complete && game.mission() && !game.mission()->is_finished();
}

// The level of the game looked at, handed to its copy, whose actions go to
// `told` alone.
class SameLevel : public GameCreator {
public:
    SameLevel(const Game& source, Game::ActionCallback told) : source_(source), told_(std::move(told)) {}
    void create(GameSetup& setup) override {
        setup.copy_level(source_);
        setup.set_on_game_action(told_);
    }

private:
    const Game& source_;
    Game::ActionCallback told_;
};

}  // namespace

SweepForecast::Tally SweepForecast::tally_of(const Game& game) {
    const auto* holder = dynamic_cast<const ActiveBonuses*>(game.bonuses());
    return {game.points(), game.coins(), game.lives(), holder ? holder->falling().size() : 0};
}

bool SweepForecast::follow(const Game& game, float dt) {
    if (!in_sweep(game)) return false;
    // Once a look failed, the sweep goes unforeseen: tried at every step
    // whose tally differs, each failure would have the win recorded again.
    if (looked_ && !failure_.empty()) return false;
    if (looked_) {
        const Tally& expected = path_[std::min(steps_, path_.size() - 1)];
        ++steps_;
        if (tally_of(game) == expected) return false;
    }
    look(game, dt);
    return true;
}

std::vector<GameAction> SweepForecast::pending_actions() const {
    std::vector<GameAction> pending;
    for (const auto& [step, action] : actions_)
        if (step >= steps_) pending.push_back(action);
    return pending;
}

void SweepForecast::clear() {
    looked_ = false;
    path_.clear();
    steps_ = 0;
    actions_.clear();
    outcome_ = GameStats();
    failure_.clear();
}

void SweepForecast::look(const Game& game, float dt) {
    looked_ = true;
    path_.clear();
    steps_ = 0;
    actions_.clear();
    outcome_ = *game.stats();
    failure_.clear();
    // The game draws next what the copy draws first: the generator goes
    // back to where it was, however the look ends.
    LegacyRand& generator = LegacyRand::instance();
    struct Rewind {
        LegacyRand& generator;
        std::uint32_t state;
        ~Rewind() { generator.seed(state); }
    } rewind{generator, generator.state()};
    try {
        if (!(dt > 0.0f) || !std::isfinite(dt)) throw std::invalid_argument("no step length");
        std::stringbuf bytes;
        io::OStream out(&bytes);
        out.write_header();
        game.save(out);
        io::IStream in(&bytes);
        in.read_header();
        Game copy(Game::KeepGenerator{});
        SameLevel level(game, [this](GameAction action) {
            if (std::find(kept_.begin(), kept_.end(), action.type) != kept_.end())
                actions_.emplace_back(path_.size(), std::move(action));
        });
        if (!out.good() || !restore_game(copy, level, in)) throw std::runtime_error("the copy does not load");
        actions_.clear();  // what a load tells again, the game has told already
        for (auto steps = long(longest_sweep / dt); steps-- > 0 && in_sweep(copy);) {
            copy.update(dt);
            path_.push_back(tally_of(copy));
        }
        outcome_ = *copy.stats();
    } catch (const std::exception& e) {
        failure_ = e.what();
        path_.clear();
        actions_.clear();
    }
    // Without a path the forecast holds while the game stands as it does.
    if (path_.empty()) path_.push_back(tally_of(game));
}

}  // namespace orvek::trelm::logic
