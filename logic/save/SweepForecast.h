#pragma once
// How a won game's closing sweep will end, known when it starts: a copy of
// the game, made through its save, is stepped to the sweep's end with the
// platform left where it stands. The copy tells no callback of what it does
// and leaves the process-wide generator as it found it, so the game goes on
// as if nothing had looked; the copy draws what the game will draw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "logic/basis/GameAction.h"
#include "logic/basis/GameRecords.h"

namespace orvek::trelm::logic {

class Game;

class SweepForecast {
public:
    // The actions of these types that the copy makes are kept, step by
    // step: the records they count are the caller's.
    explicit SweepForecast(std::vector<std::int32_t> kept_actions = {}) : kept_(std::move(kept_actions)) {}

    // Called after each step of the game. Outside a closing sweep it does
    // nothing. In one, it looks ahead on its first call and again on a step
    // where the game parts from the copy's path (its points, coins, lives
    // or falling bonuses differ): the player changes how a sweep ends only
    // by catching a bonus the copy missed, or missing one it caught. A look
    // that failed is not tried again in the same sweep. True when it
    // looked, so that the outcome is new.
    bool follow(const Game& game, float dt);
    // What the game will hold when its sweep has run out, as last looked
    // ahead; the game as it stood when the look failed.
    const GameStats& outcome() const { return outcome_; }
    // The kept actions the game has still to make: the copy's, from the
    // step after the game's last one on.
    std::vector<GameAction> pending_actions() const;
    // Why the last look failed; empty when it did not.
    const std::string& failure() const { return failure_; }
    // Forgets the sweep: the next one is looked at afresh.
    void clear();

private:
    struct Tally {
        int points = 0, coins = 0, lives = 0;
        std::size_t falling = 0;
        bool operator==(const Tally&) const = default;
    };
    static Tally tally_of(const Game& game);
    void look(const Game& game, float dt);

    bool looked_ = false;
    // The copy's tally after each of its steps, and the game's steps since
    // the look: while they agree, the outcome holds.
    std::vector<Tally> path_;
    std::size_t steps_ = 0;
    std::vector<std::int32_t> kept_;
    // The copy's kept actions, each with the index of its step in path_.
    std::vector<std::pair<std::size_t, GameAction>> actions_;
    GameStats outcome_;
    std::string failure_;
};

}  // namespace orvek::trelm::logic
