// The end of a won game's closing sweep, looked ahead in a copy: the end it
// foresees is the end the game reaches, and the game, its callbacks and the
// generator go on as if nothing had looked; a player who changes that end by
// missing a bonus the copy caught is foreseen again; a copy that does not
// load is tried once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "logic/basis/LegacyRand.h"
#include "logic/game/ActiveBonuses.h"
#include "logic/game/BonusFall.h"
#include "logic/game/Game.h"
#include "logic/game/Platform.h"
#include "logic/save/SweepForecast.h"
#include "logic/support/GameHarness.h"
#include "testkit/BusyLevel.h"

namespace {

namespace lg = orvek::trelm::logic;
using logictest::Recorder;

constexpr float forecast_dt = 0.032f;

// The busy level with a short mission, everything it does told to a recorder.
struct ForecastLevel : logictest::BusyLevel {
    explicit ForecastLevel(Recorder& recorder) : rec(recorder) { mission_balls = 12; }
    Recorder& rec;
    void create(lg::GameSetup& s) override {
        BusyLevel::create(s);
        logictest::install(rec, s);
    }
};

// One game from a fixed seed, played by a player who shoots and moves by
// the step number until the win, then stands still.
struct WonGame {
    logictest::FakeSkin skin;
    Recorder rec;
    ForecastLevel level{rec};
    lg::Game game;
    int step = 0;
    std::vector<std::string> trace;  // after each step of the sweep

    WonGame() {
        logictest::ensure_config_defaults();
        skin.text("menu/bonus_word", "ZELKOR");
        lg::seed_random(7);
        game.start(level);
        while (game.state() != lg::Game::complete && step < 5000) {
            ++step;
            if (step % 5 == 0) game.move_platform(60.0f + float((step * 137) % 680));
            if (step % 11 == 0) game.shoot();
            const std::size_t before = rec.events().size();
            game.update(forecast_dt);
            for (std::size_t i = before; i < rec.events().size(); ++i)
                if (rec.events()[i].kind == Recorder::action &&
                    rec.events()[i].act.type == lg::action_restart_after_life_lost)
                    game.restart();
        }
    }

    bool sweeping() const { return game.state() == lg::Game::complete && !game.mission()->is_finished(); }
    // One step of the sweep; the forecast, when given, follows it.
    bool advance(lg::SweepForecast* forecast = nullptr) {
        game.update(forecast_dt);
        trace.push_back(std::to_string(game.points()) + " " + std::to_string(game.coins()) + " " +
                        std::to_string(game.lives()) + " " + std::to_string(lg::LegacyRand::instance().state()));
        return forecast && forecast->follow(game, forecast_dt);
    }
};

const std::vector<std::int32_t> kept_types{lg::action_level_complete_effect, lg::action_medals_stats,
                                           lg::action_catch_bonus};

// An action as a line: its type and the points or code it carries.
std::string line_of(const lg::GameAction& a) {
    std::string line = std::to_string(a.type);
    if (const auto* p = a.payload<lg::GameActionLevelCompleteEffect>()) line += " points " + std::to_string(p->points);
    if (const auto* p = a.payload<lg::GameActionMedalsStats>()) line += " code " + std::to_string(p->code);
    return line;
}

std::vector<std::string> lines_of(const std::vector<lg::GameAction>& actions) {
    std::vector<std::string> lines;
    for (const auto& a : actions) lines.push_back(line_of(a));
    return lines;
}

// The kept actions the recorder heard from event `from` on.
std::vector<std::string> heard(const Recorder& rec, std::size_t from) {
    std::vector<std::string> lines;
    for (std::size_t i = from; i < rec.events().size(); ++i) {
        const auto& e = rec.events()[i];
        if (e.kind == Recorder::action &&
            std::find(kept_types.begin(), kept_types.end(), e.act.type) != kept_types.end())
            lines.push_back(line_of(e.act));
    }
    return lines;
}

bool same(const lg::GameStats& a, const lg::GameStats& b) {
    return a.points == b.points && a.coins == b.coins && a.lives == b.lives && a.letters == b.letters;
}

TEST(SweepForecast, ForeseesTheEndTheGameReachesAndLeavesTheGameAsItWas) {
    WonGame alone;
    ASSERT_TRUE(alone.sweeping()) << "the game was not won";
    while (alone.sweeping()) alone.advance();

    WonGame looked;
    ASSERT_EQ(looked.step, alone.step);
    lg::SweepForecast forecast(kept_types);
    const int won = looked.game.points();
    const std::size_t told = looked.rec.events().size();
    const std::uint32_t drawn = lg::LegacyRand::instance().state();
    const std::string saved = logictest::save_of(looked.game);
    // A demo's source of new games' seeds is not asked for one.
    int seeds_asked = 0;
    lg::set_new_game_seed_source([&] { return std::uint32_t(++seeds_asked); });
    const bool first = forecast.follow(looked.game, forecast_dt);
    lg::set_new_game_seed_source(nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(forecast.failure(), "");
    EXPECT_EQ(seeds_asked, 0);
    EXPECT_EQ(looked.rec.events().size(), told);
    EXPECT_EQ(lg::LegacyRand::instance().state(), drawn);
    EXPECT_EQ(logictest::save_of(looked.game), saved);
    EXPECT_GT(forecast.outcome().points, won) << "the sweep adds no points: the test cannot tell the ends apart";

    // The copy makes the actions the game makes, step by step.
    const std::vector<std::string> foreseen = lines_of(forecast.pending_actions());
    EXPECT_FALSE(foreseen.empty());
    int looked_again = 0;
    std::vector<std::string> halfway;
    std::size_t heard_halfway = 0;
    for (std::size_t n = 0; looked.sweeping(); ++n) {
        if (n == alone.trace.size() / 2) {
            halfway = lines_of(forecast.pending_actions());
            heard_halfway = looked.rec.events().size();
        }
        looked_again += looked.advance(&forecast);
    }
    EXPECT_EQ(looked_again, 0);
    EXPECT_EQ(heard(looked.rec, told), foreseen);
    EXPECT_EQ(heard(looked.rec, heard_halfway), halfway);
    EXPECT_EQ(looked.trace, alone.trace);
    EXPECT_EQ(looked.rec.trace(), alone.rec.trace());
    EXPECT_TRUE(same(forecast.outcome(), *looked.game.stats())) << forecast.outcome().points << " foreseen, "
                                                                << looked.game.points() << " reached";
    // Outside a sweep it does nothing.
    EXPECT_FALSE(forecast.follow(looked.game, forecast_dt));
}

TEST(SweepForecast, APlayerWhoMissesABonusTheCopyCaughtIsForeseenAgain) {
    WonGame run;
    ASSERT_TRUE(run.sweeping()) << "the game was not won";
    auto* holder = dynamic_cast<lg::ActiveBonuses*>(run.game.bonuses());
    ASSERT_NE(holder, nullptr);
    const float x = run.game.platform()->position().x;
    holder->create_coin(orvek::trelm::Vector2(x, 300.0f));
    holder->falling().back()->set_velocity(orvek::trelm::Vector2(0.0f, 0.0f));  // straight down
    lg::SweepForecast forecast(kept_types);
    ASSERT_TRUE(forecast.follow(run.game, forecast_dt));
    const lg::GameStats standing = forecast.outcome();
    EXPECT_GT(standing.coins, run.game.coins()) << "the platform standing still does not catch the coin";

    // The player steps aside from the coin.
    run.game.move_platform(x < 400.0f ? x + 150.0f : x - 150.0f);
    int looked_again = 0;
    while (run.sweeping()) looked_again += run.advance(&forecast);
    EXPECT_GE(looked_again, 1);
    EXPECT_FALSE(same(*run.game.stats(), standing)) << "stepping aside changed nothing";
    EXPECT_TRUE(same(forecast.outcome(), *run.game.stats())) << forecast.outcome().points << " foreseen, "
                                                             << run.game.points() << " reached";
}

// A copy that does not load (a falling bonus flying at no sound speed,
// which a save refuses) leaves the outcome at the game as it stood, and
// is tried once: the sweep's later steps, whose tallies part from it, look
// no more.
TEST(SweepForecast, ACopyThatDoesNotLoadIsTriedOnce) {
    WonGame run;
    ASSERT_TRUE(run.sweeping()) << "the game was not won";
    auto* holder = dynamic_cast<lg::ActiveBonuses*>(run.game.bonuses());
    ASSERT_NE(holder, nullptr);
    holder->create_coin(orvek::trelm::Vector2(400.0f, 300.0f));
    holder->falling().back()->set_velocity(orvek::trelm::Vector2(0.0f, 2.0e7f));
    lg::SweepForecast forecast(kept_types);
    ASSERT_TRUE(forecast.follow(run.game, forecast_dt));
    const std::string failure = forecast.failure();
    EXPECT_NE(failure.find("falling bonus"), std::string::npos) << failure;
    EXPECT_TRUE(same(forecast.outcome(), *run.game.stats()));
    EXPECT_TRUE(forecast.pending_actions().empty());
    const int won = run.game.points();
    int looked_again = 0;
    while (run.sweeping()) looked_again += run.advance(&forecast);
    EXPECT_GT(run.game.points(), won) << "the sweep's tally never parted from the game's at the look";
    EXPECT_EQ(looked_again, 0);
    EXPECT_EQ(forecast.failure(), failure);
    // A new sweep is looked at afresh.
    forecast.clear();
    EXPECT_EQ(forecast.failure(), "");
}

}  // namespace
