// The game screen through the real application on the headless window: a
// player logged in, a starter screen beneath, the game screen pushed on a
// fixture level (data/levels-play, -mono, -long, -noway). Steering and
// shooting, a chain that costs a life, a won sub-level seen and heard
// (sounds, points pop-ups, a medal flying to the grid and counted in
// the trophy room, the statistics of the run), the win kept from the step
// that wins it and recorded once at the sweep's end, a medal grid kept by the
// autosave of an exit, the dialog flow as one table, any key ending the
// pause, focus loss, one break menu for two Escapes in a step, the best
// results after the campaign's last sub-level, a failed start, and the
// autosave of a screen destroyed during play, and one that cannot be written;
// nothing opened over a game over while its place medal flies, and a first
// game over placed among the shipped results.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <algorithm>
#include <memory>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/LevelResult.h"
#include "core/StatisticsRecord.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/image/MemoryImage.h"
#include "gui/play/GameDesktop.h"
#include "gui/play/Interface.h"
#include "gui/play/MedalFlyIn.h"
#include "gui/play/StageStart.h"
#include "gui/render/MedalRenderers.h"
#include "gui/render/TrophyRoomMedalControl.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/OptionsScreen.h"
#include "gui/screens/ResultsScreens.h"
#include "gui/screens/StatsScreen.h"
#include "gui/screens/TrophyScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/SaveFailures.h"
#include "gui/support/GameStage.h"
#include "gui/support/MedalStage.h"
#include "gui/support/ScriptedPlay.h"
#include "logic/basis/LegacyRand.h"
#include "logic/game/ActiveBonuses.h"
#include "logic/game/BonusFall.h"
#include "logic/game/Platform.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/Stream.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Spots.h"
#include "ostrel/gui/Statics.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"
#include "testkit/BusyLevel.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace gui = orvek::trelm::gui;
namespace core = orvek::trelm::core;
namespace lg = orvek::trelm::logic;
namespace fs = std::filesystem;

const std::map<std::string, std::string> kPlay = {
    {"levels/@dir", "data/levels-play"},
    {"levels/@sublevels_graphics_settings_dir", "data/levels-play/GraphicsSettings"}};
const std::map<std::string, std::string> kMono = {
    {"levels/@dir", "data/levels-mono"},
    {"levels/@sublevels_graphics_settings_dir", "data/levels-mono/GraphicsSettings"}};

// A stage with the player "Ann" logged in, the credits screen as the screen
// that started the game, and the game screen above it.
struct PlayStage : guitest::MenuStage {
    explicit PlayStage(const std::map<std::string, std::string>& config = kPlay, unsigned mode = 0,
                       core::LevelPosition position = {0, 0},
                       const std::function<void(PlayStage&)>& before_start = {})
        : MenuStage(config) {
        core::Session& session = controller().session();
        auto profile = std::make_shared<core::Profile>("Ann");
        controller().profiles().add(profile);
        session.set_profile(profile);
        player().set_game_mode(mode);
        player().set_position(position);
        starter = controller().credits_screen();
        ss().push_screen(starter);
        game = controller().game_screen();
        ss().push_screen(game);
        if (before_start) before_start(*this);
        // The same game every run: the model's generator is seeded after the
        // game is made and before the first step builds the sub-level.
        orvek::trelm::logic::seed_random(1);
        step();
    }
    core::CampaignPlayer& player() const {
        return *controller().session().profile()->property<core::CampaignPlayer>();
    }
    gui::GameDesktop& desktop() const { return game->desktop(); }
    std::string autosave() const { return controller().session().autosave_path(); }
    template <class T>
    int count() const {
        int n = 0;
        for (auto* s : ss().stack()) n += dynamic_cast<T*>(s) != nullptr;
        return n;
    }
    template <class T>
    T* top() const {
        return dynamic_cast<T*>(ss().top_screen());
    }
    // One frame as the window draws it: the renderers move, end and arrive.
    void draw() {
        Vant::WidgetManager* wm = app->mWidgetManager.get();
        if (canvas.width == 0) canvas.Create(800, 600);
        Vant::Image* old = wm->mImage;
        wm->mImage = &canvas;
        wm->MarkAllDirty();
        wm->DrawScreen();
        wm->mImage = old;
    }
    // The scripted shots across the field, each followed by ten drawn
    // steps, until `done` (asked after every step) or 600 shots; `watch`
    // sees every step.
    void shoot(const std::function<bool()>& done, const std::function<void()>& watch = {}) {
        for (int shot = 0; shot < 600; ++shot) {
            guitest::play::shot(ss(), guitest::play::shot_x(shot), guitest::play::kAimY);
            for (int i = 0; i < guitest::play::kStepsPerShot; ++i) {
                step();
                draw();
                if (watch) watch();
                if (done()) return;
            }
        }
    }
    template <class T>
    std::vector<std::shared_ptr<T>> renderers() const {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& r : game->desktop().renderers())
            if (auto t = std::dynamic_pointer_cast<T>(r)) found.push_back(t);
        return found;
    }

    Vant::MemoryImage canvas;
    gui::CreditsScreen* starter = nullptr;
    gui::GameScreen* game = nullptr;
};

TEST(GameScreen, StartsTheSubLevel) {
    PlayStage st;
    ASSERT_TRUE(st.top_is<gui::GameScreen>());
    EXPECT_TRUE(st.game->started());
    EXPECT_TRUE(st.desktop().running());
    EXPECT_FALSE(st.desktop().is_paused());
    EXPECT_TRUE(st.p.shell.boxes.empty());
    st.step(3);
    EXPECT_GT(st.desktop().game().time(), 0.0f);
}

TEST(GameScreen, MouseSteersAndShotsScore) {
    // One colour: a ball that reaches a chain makes a run that vanishes.
    PlayStage st({{"levels/@dir", "data/levels-mono"},
                  {"levels/@sublevels_graphics_settings_dir", "data/levels-mono/GraphicsSettings"}});
    ASSERT_TRUE(st.desktop().running());
    guitest::play::move(st.ss(), 300, guitest::play::kAimY);
    st.step();
    ASSERT_NE(st.desktop().game().platform(), nullptr);
    EXPECT_FLOAT_EQ(st.desktop().game().platform()->position().x, 300.0f);
    guitest::play::move(st.ss(), 5, guitest::play::kAimY);  // beyond the left limit
    st.step();
    EXPECT_FLOAT_EQ(st.desktop().game().platform()->position().x, 60.0f);

    st.step(150);  // the chains roll in
    EXPECT_EQ(st.game->hud().score_spot().text(), "0");
    for (int shot = 0; shot < 40 && st.desktop().run_score() == 0; ++shot) {
        guitest::play::shot(st.ss(), guitest::play::shot_x(shot), guitest::play::kAimY);
        st.step(guitest::play::kStepsPerShot);
    }
    EXPECT_GT(st.desktop().run_score(), 0u);
    EXPECT_EQ(st.game->hud().score_spot().text(), std::to_string(st.desktop().run_score()));
}

TEST(GameScreen, LeftAloneAChainCostsALife) {
    PlayStage st({{"levels/@dir", "data/levels-long"},
                  {"levels/@sublevels_graphics_settings_dir", "data/levels-long/GraphicsSettings"}});
    ASSERT_TRUE(st.desktop().running());
    const int lives = st.desktop().game().lives();
    // The mission cannot be won: left alone, a chain reaches its end.
    for (int i = 0; i < 6000 && st.top_is<gui::GameScreen>(); ++i) st.step();
    gui::LoseLifeScreen* dialog = st.top<gui::LoseLifeScreen>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(st.desktop().is_paused());
    // Standing still under the dialog, the game is drawn as it stands, and
    // not again every step.
    const Vant::Widget* field = st.game->control().widget();
    st.step();
    EXPECT_TRUE(field->mDirty);
    st.draw();
    st.step(5);
    EXPECT_FALSE(field->mDirty);
    // Nothing under the dialog is due: the program may sleep until input.
    EXPECT_EQ(st.ss().quiet_steps(), orvek::screens::Screen::quiet_forever);
    st.click(*dialog->button("/continue"));
    st.step(3);
    EXPECT_TRUE(st.top_is<gui::GameScreen>());
    EXPECT_FALSE(st.desktop().is_paused());
    EXPECT_TRUE(field->mDirty) << "playing, it is drawn every step";
    EXPECT_EQ(st.ss().quiet_steps(), 0) << "and every step is due";
    EXPECT_EQ(st.desktop().game().lives(), lives - 1);
    EXPECT_EQ(st.player().statistics().lifes_expend().value, 1u);
}

// The sounds asked for, by name.
std::vector<std::string> sound_names(const PlayStage& st) {
    std::vector<std::string> names;
    for (const std::string& path : st.app->sounds().asked) {
        const std::size_t cut = path.find_last_of("/\\");
        names.push_back(cut == std::string::npos ? path : path.substr(cut + 1));
    }
    return names;
}

bool is_number(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The medal the game model sends for the runs of red it takes out (the
// fixture gives it no norms, so every run earns it). One colour makes no
// chain reactions, and shots across the field rarely hit twice in a row,
// so this is the medal the scripted game earns.
bool consume_red(const lg::MedalAward& a) { return a.medal == 0; }

TEST(GameScreen, ScriptedShotsWinTheSubLevel) {
    PlayStage st(kMono);
    ASSERT_TRUE(st.desktop().running());
    st.app->sounds().asked.clear();
    // Watched along the way: points pop-ups; the grid places in the order
    // the medals first flew; the first run medal's flight.
    std::set<const void*> pop_ups;
    std::vector<int> placed_slots;
    std::shared_ptr<gui::MedalDynamicRenderer> flight;
    bool arrived_in_place = false;
    const auto watch = [&] {
        for (const auto& t : st.renderers<gui::TextRenderer>())
            if (!t->lines().empty() && is_number(t->lines()[0]) && !st.desktop().game().mission()->is_finished())
                pop_ups.insert(t.get());
        for (const auto& m : st.renderers<gui::MedalDynamicRenderer>()) {
            const int slot = gui::MedalFlyIn::slot_of(m->award());
            if (std::find(placed_slots.begin(), placed_slots.end(), slot) == placed_slots.end())
                placed_slots.push_back(slot);
            if (!flight && consume_red(m->award())) flight = m;
        }
        if (flight && flight->arrived() && !arrived_in_place) {
            const int slot = gui::MedalFlyIn::slot_of(flight->award());
            const auto& place = st.desktop().medal_fly_in().slot(unsigned(slot));
            ASSERT_NE(place.renderer, nullptr);
            // The grid (600, 40), 44 x 44 a place, four a row, filled in order.
            const int k = int(std::find(placed_slots.begin(), placed_slots.end(), slot) - placed_slots.begin());
            EXPECT_EQ(place.x, 600 + k % 4 * 44);
            EXPECT_EQ(place.y, 40 + k / 4 * 44);
            EXPECT_FLOAT_EQ(flight->target().x, float(place.x));
            EXPECT_FLOAT_EQ(flight->target().y, float(place.y));
            // The resting medal (40 x 40) is centred there, and drawn.
            EXPECT_EQ(place.renderer->top_left(), (orvek::ostrel::Point{place.x - 20, place.y - 20}));
            EXPECT_TRUE(std::count(st.desktop().renderers().begin(), st.desktop().renderers().end(),
                                   std::static_pointer_cast<gui::BasicRenderer>(place.renderer)));
            arrived_in_place = true;
        }
    };
    st.shoot([&] { return !st.top_is<gui::GameScreen>(); }, watch);
    // Shots (and chains of the one colour joining) complete the mission.
    gui::StatsScreen* stats = st.top<gui::StatsScreen>();
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(st.ss().contains(st.game));

    // Seen and heard: every shot, consumed balls, the medals' flight and
    // arrival, the sweep; points over the field; a medal in its place.
    const std::vector<std::string> heard = sound_names(st);
    for (const char* name : {"shoot", "ball_consuming", "medal_start_fly", "medal_arrive", "complete_effect_start",
                             "complete_effect"})
        EXPECT_TRUE(std::count(heard.begin(), heard.end(), name)) << name;
    EXPECT_FALSE(pop_ups.empty());
    ASSERT_NE(flight, nullptr);
    EXPECT_TRUE(arrived_in_place);
    const lg::MedalAward medal = flight->award();
    const std::uint32_t earned = st.player().medal_count(medal);
    EXPECT_GE(earned, 1u);

    // The statistics show the run's record, row by row.
    core::StatisticsRecord& run = st.player().statistics();
    const std::vector<std::uint32_t> counts = {
        run.score().value,        run.chain_num().value,  run.combo_num().value, run.indirect_num().value,
        run.sniper_num().value,   run.coins_num().value,  run.words_num().value, run.chain_max().value,
        run.combo_max().value,    run.indirect_max().value, run.lifes_expend().value};
    ASSERT_EQ(stats->table().size(), 3 * (counts.size() + 1));
    for (std::size_t row = 0; row < counts.size(); ++row)
        EXPECT_EQ(stats->table()[3 * row + 1]->text(), std::to_string(counts[row])) << row;
    EXPECT_EQ(stats->table()[3 * counts.size() + 1]->text(), gui::format_stats_time(run.time_expend().value));
    EXPECT_GT(run.score().value, 0u);

    // Closed, the result is stored, the position moves on, the profile is
    // saved and the game screen goes.
    st.click(stats->ok_button());
    st.step(2);
    EXPECT_FALSE(st.ss().contains(st.game));
    EXPECT_TRUE(st.top_is<gui::CreditsScreen>());
    EXPECT_EQ(st.player().position(), core::LevelPosition(0, 1));
    EXPECT_EQ(st.player().best_results().count("mono_1"), 1u);
    EXPECT_TRUE(fs::exists("saves/profiles.dat"));

    // The trophy room counts the medal.
    gui::TrophyScreen* trophies = st.controller().trophy_screen();
    st.ss().push_screen(trophies);
    st.step();
    const auto& control = trophies->medals().at(unsigned(gui::MedalFlyIn::slot_of(medal)));
    EXPECT_EQ(control->count(), earned);
}

// A statistics record as its file keeps it.
std::string bytes_of(const core::StatisticsRecord& record) {
    std::stringbuf buf;
    orvek::io::OStream out(&buf);
    record.save(out);
    return buf.str();
}

// Every medal's count, kind by kind and grade by grade.
std::vector<std::uint32_t> medal_counts(const core::CampaignPlayer& player) {
    std::vector<std::uint32_t> counts;
    for (int m = 0; m < int(core::CampaignPlayer::medal_kinds); ++m)
        for (int g = 0; g < int(core::CampaignPlayer::grades); ++g) counts.push_back(player.medal_count({m, g}));
    return counts;
}

// The step that wins records the win on disk at once, as the closing sweep
// will end it: the stage's result and the carried score with the points the
// sweep has still to add, the campaign's next stage, the run's statistics,
// no saved game left. The sweep's end records the win again as if it were
// the only record: one stage on, the result and the four best records made
// of the final run, medals counted once.
TEST(GameScreen, AWinIsKeptWhenWonAndRecordedOnceAtTheSweepsEnd) {
    PlayStage st(kMono);
    core::Session& session = st.controller().session();
    const auto bests = [&] {
        return std::vector<std::string>{bytes_of(session.best_statistics()),
                                        bytes_of(session.sub_level_statistics("mono_1")),
                                        bytes_of(st.player().best_statistics()),
                                        bytes_of(st.player().sub_level_statistics("mono_1"))};
    };
    // Nothing merges during play: what the bests are before the win.
    const core::StatisticsRecord before[] = {session.best_statistics(), session.sub_level_statistics("mono_1"),
                                             st.player().best_statistics(),
                                             st.player().sub_level_statistics("mono_1")};
    lg::Game& game = st.desktop().game();
    st.shoot([&] { return game.state() == lg::Game::complete; });
    ASSERT_EQ(game.state(), lg::Game::complete);
    ASSERT_FALSE(game.mission()->is_finished());
    ASSERT_TRUE(st.top_is<gui::GameScreen>());
    const int won = game.points();
    const std::vector<std::uint32_t> medals = medal_counts(st.player());

    const auto on_disk = [] {
        const auto ann = core::Profiles("./saves/profiles.dat").find("Ann");
        return ann ? ann->property<core::CampaignPlayer>() : nullptr;
    };
    const auto score_of = [](const core::CampaignPlayer& p) {
        const auto found = p.best_results().find("mono_1");
        const auto* r = found == p.best_results().end() ? nullptr
                                                        : dynamic_cast<const core::ScoreLevelResult*>(found->second.get());
        return r ? r->score() : -1;
    };
    auto kept = on_disk();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->position().to_string(), "0-1");
    const int kept_score = score_of(*kept), kept_carried = kept->carried_state().points;
    const std::string kept_statistics = bytes_of(kept->sub_level_statistics("mono_1"));
    EXPECT_EQ(kept->sub_level_statistics("mono_1").score().holder, "Ann");
    EXPECT_FALSE(fs::exists(st.autosave()));
    // The sweep runs on; a safe point now writes no saved game.
    st.step(5);
    EXPECT_FALSE(st.desktop().safe_point());
    EXPECT_FALSE(fs::exists(st.autosave()));

    for (int i = 0; i < 3000 && !st.top_is<gui::StatsScreen>(); ++i) st.step();
    ASSERT_TRUE(st.top_is<gui::StatsScreen>());
    const int final_points = game.points();
    EXPECT_GT(final_points, won) << "the sweep added no points: the test cannot tell the records apart";
    EXPECT_EQ(st.player().position().to_string(), "0-1");
    EXPECT_EQ(score_of(st.player()), final_points);
    EXPECT_EQ(st.player().carried_state().points, final_points);
    EXPECT_EQ(medal_counts(st.player()), medals);
    EXPECT_EQ(st.player().medals_stats().counter_c(), 1u);
    std::vector<std::string> expected;
    for (core::StatisticsRecord record : before) {
        record.merge_best(st.player().statistics());
        expected.push_back(bytes_of(record));
    }
    EXPECT_EQ(bests(), expected);
    // What the win kept is what the end recorded.
    EXPECT_EQ(kept_score, final_points);
    EXPECT_EQ(kept_carried, final_points);
    EXPECT_EQ(kept_statistics, expected[3]);
    kept = on_disk();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->position().to_string(), "0-1");
    EXPECT_EQ(score_of(*kept), final_points);
    EXPECT_EQ(bytes_of(kept->sub_level_statistics("mono_1")), expected[3]);
    EXPECT_FALSE(fs::exists(st.autosave()));
}

// A player who changes how the sweep ends has the win recorded again, over
// the first record: a coin dropped onto the standing platform is kept on
// disk at once; the player then runs off, and what the disk holds just
// before the end is what the end records, the stage's result and its
// statistics counted once.
TEST(GameScreen, AWinIsRecordedAgainWhenThePlayerChangesHowItsSweepEnds) {
    PlayStage st(kMono);
    lg::Game& game = st.desktop().game();
    st.shoot([&] { return game.state() == lg::Game::complete; });
    ASSERT_EQ(game.state(), lg::Game::complete);
    const auto on_disk = [] {
        const auto ann = core::Profiles("./saves/profiles.dat").find("Ann");
        return ann ? ann->property<core::CampaignPlayer>() : nullptr;
    };
    const lg::GameStats first = on_disk()->carried_state();
    auto* holder = dynamic_cast<lg::ActiveBonuses*>(game.bonuses());
    ASSERT_NE(holder, nullptr);
    const float x = game.platform()->position().x;
    holder->create_coin(orvek::trelm::Vector2(x, 300.0f));
    holder->falling().back()->set_velocity(orvek::trelm::Vector2(0.0f, 0.0f));  // straight down
    st.step();
    const lg::GameStats with_coin = on_disk()->carried_state();
    EXPECT_EQ(with_coin.coins, first.coins + 1);
    EXPECT_GT(with_coin.points, first.points);

    guitest::play::move(st.ss(), x < 400.0f ? 740 : 60, guitest::play::kAimY);
    std::shared_ptr<core::CampaignPlayer> before_end;
    for (int i = 0; i < 3000 && st.top_is<gui::GameScreen>(); ++i) {
        before_end = on_disk();
        st.step();
    }
    ASSERT_TRUE(st.top_is<gui::StatsScreen>());
    EXPECT_NE(game.stats()->points, with_coin.points) << "running off changed nothing";
    ASSERT_NE(before_end, nullptr);
    EXPECT_EQ(before_end->carried_state().points, game.points());
    EXPECT_EQ(before_end->carried_state().coins, game.coins());
    EXPECT_EQ(bytes_of(before_end->sub_level_statistics("mono_1")),
              bytes_of(st.player().sub_level_statistics("mono_1")));
    EXPECT_EQ(bytes_of(before_end->best_statistics()), bytes_of(st.player().best_statistics()));
    const auto result = before_end->best_results().find("mono_1");
    ASSERT_NE(result, before_end->best_results().end());
    EXPECT_EQ(dynamic_cast<const core::ScoreLevelResult&>(*result->second).score(), game.points());
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
    return text;
}

// What a won stage records of the player, but the play time: its result,
// the carried state, the run's and the best statistics, the medals and
// their counters.
std::string win_record_of(core::CampaignPlayer& p) {
    const auto found = p.best_results().find("mono_1");
    const auto* result =
        found == p.best_results().end() ? nullptr : dynamic_cast<const core::ScoreLevelResult*>(found->second.get());
    std::stringbuf medals_stats;
    orvek::io::OStream out(&medals_stats);
    p.medals_stats_of(0).save(out);
    std::ostringstream text;
    text << "position " << p.position().to_string() << " result " << (result ? result->score() : -1) << " carried "
         << p.carried_state().points << " " << p.carried_state().coins << "\nmedals stats "
         << hex(medals_stats.str()) << "\nmedals";
    for (const std::uint32_t count : medal_counts(p)) text << " " << count;
    for (unsigned m = 0; m < core::CampaignPlayer::medal_kinds; ++m) text << " " << p.medal_progress(m);
    text << "\nrun " << hex(bytes_of(p.statistics_of(0))) << "\nbest "
         << hex(bytes_of(p.best_statistics())) << "\nbest mono_1 "
         << hex(bytes_of(p.sub_level_statistics("mono_1"))) << "\n";
    return text.str();
}

// The win's record could not be saved (a full disk), when it was won nor
// when a coin dropped onto the standing platform changed how the sweep
// ends: the save key, before the coin is caught, writes the win's record
// with what the rest of the sweep will count, not the records in play, so
// the disk holds what the sweep's end then records.
TEST(GameScreen, TheSaveKeyInTheSweepWritesTheWinsRecord) {
    PlayStage st(kMono);
    lg::Game& game = st.desktop().game();
    bool disk_full = true;
    const orvek::io::SafeWriteFault old =
        orvek::io::set_safe_write_fault([&](const std::string& target, orvek::io::SafeWriteStep at) {
            const bool players = target.find("profiles.dat") != std::string::npos;
            const bool won = game.state() == lg::Game::complete;
            return disk_full && won && players && at == orvek::io::SafeWriteStep::write ? ENOSPC : 0;
        });
    st.shoot([&] { return game.state() == lg::Game::complete; });
    ASSERT_EQ(game.state(), lg::Game::complete);
    st.step();
    ASSERT_NE(st.top<gui::SaveFailedScreen>(), nullptr);
    st.key(13);
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::GameScreen>());
    auto* holder = dynamic_cast<lg::ActiveBonuses*>(game.bonuses());
    ASSERT_NE(holder, nullptr);
    holder->create_coin(orvek::trelm::Vector2(game.platform()->position().x, 300.0f));
    holder->falling().back()->set_velocity(orvek::trelm::Vector2(0.0f, 0.0f));  // straight down
    const std::uint32_t caught = st.player().medals_stats().counter_b();
    st.step();
    disk_full = false;
    orvek::io::set_safe_write_fault(old);
    const auto on_disk = [] {
        const auto ann = core::Profiles("./saves/profiles.dat").find("Ann");
        return ann ? ann->property<core::CampaignPlayer>() : nullptr;
    };
    ASSERT_EQ(on_disk()->best_results().count("mono_1"), 0u) << "the win's record was saved";

    st.key(113);
    st.step();
    ASSERT_EQ(st.player().medals_stats().counter_b(), caught) << "the coin was caught before the save";
    const std::uint32_t catching = st.player().medal_progress(lg::medal_catching_bonuses);
    const auto kept = on_disk();
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(fs::exists(st.autosave()));
    for (int i = 0; i < 3000 && !st.top_is<gui::StatsScreen>(); ++i) st.step();
    ASSERT_TRUE(st.top_is<gui::StatsScreen>());
    EXPECT_GT(st.player().medal_progress(lg::medal_catching_bonuses), catching) << "the coin was not caught";
    EXPECT_EQ(win_record_of(*kept), win_record_of(st.player()));
}

// The window closed in the closing sweep while a coin falls onto the
// standing platform: the program's end halts the game, leaving the sweep,
// before it saves the players, once; so the file keeps the win's record
// with the coin's catch counted, as a crash would keep it and as the
// sweep's end would count it, though the coin never lands.
TEST(GameScreen, ClosingTheWindowInTheSweepKeepsTheWinsRecordWithItsRest) {
    PlayStage st(kMono);
    lg::Game& game = st.desktop().game();
    st.shoot([&] { return game.state() == lg::Game::complete; });
    ASSERT_EQ(game.state(), lg::Game::complete);
    auto* holder = dynamic_cast<lg::ActiveBonuses*>(game.bonuses());
    ASSERT_NE(holder, nullptr);
    holder->create_coin(orvek::trelm::Vector2(game.platform()->position().x, 300.0f));
    holder->falling().back()->set_velocity(orvek::trelm::Vector2(0.0f, 0.0f));  // straight down
    const std::uint32_t catching = st.player().medal_progress(lg::medal_catching_bonuses);
    st.step();
    const auto on_disk = [] {
        const auto ann = core::Profiles("./saves/profiles.dat").find("Ann");
        return ann ? ann->property<core::CampaignPlayer>() : nullptr;
    };
    const auto kept = on_disk();
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(st.player().medal_progress(lg::medal_catching_bonuses), catching) << "the coin was caught";
    ASSERT_EQ(kept->medal_progress(lg::medal_catching_bonuses), catching + 1) << "the win's record lacks the coin";
    const std::string record = win_record_of(*kept);
    const std::string autosave = st.autosave();

    EXPECT_FALSE(st.app->on_close_request());
    st.step(2);
    auto* confirm = st.top<gui::ConfirmCloseGameScreen>();
    ASSERT_NE(confirm, nullptr);
    st.click(*confirm->button("/ok"));
    ASSERT_TRUE(st.step(2));
    EXPECT_EQ(st.player().medal_progress(lg::medal_catching_bonuses), catching + 1);
    st.app.reset();
    const auto saved = on_disk();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(win_record_of(*saved), record);
    EXPECT_FALSE(fs::exists(autosave));
}

// A game over that wins a place: "Game over" waits while the place medal
// flies to the grid, the game standing as it ended (its time, its points,
// no shot), and shows once the medal has rested there a moment; the best
// results keep the score the game ended with. Under the dialog the paused
// game would never move the medal.
TEST(GameScreen, AGameOverShowsItsPlaceMedalArriveBeforeItsDialog) {
    PlayStage st;
    core::Session& session = st.controller().session();
    session.clear_results();
    st.step(30);
    lg::Game& game = st.desktop().game();
    game.add_points(6000);  // above the fixture's shipped results
    st.step();
    st.draw();
    const float ended_at = game.time();
    st.desktop().end_sub_level(2);
    const auto flights = st.renderers<gui::MedalDynamicRenderer>();
    ASSERT_EQ(flights.size(), 1u);
    const std::shared_ptr<gui::MedalDynamicRenderer> flight = flights[0];
    EXPECT_EQ(flight->award().medal, lg::medal_prize_place);
    EXPECT_EQ(flight->award().grade, 0);
    ASSERT_GT(flight->flight_time(), 0.2f);
    guitest::play::shot(st.ss(), 400, guitest::play::kAimY);  // taken by nothing
    int steps = 0, arrived_at = -1, asked_at = -1;
    std::vector<orvek::trelm::Vector2> seen;
    for (; steps < 300 && !st.top_is<gui::MissionFailedScreen>(); ++steps) {
        st.step();
        st.draw();
        seen.push_back(flight->position());
        if (flight->arrived() && arrived_at < 0) arrived_at = steps;
        if (!st.desktop().awaits_game_over() && asked_at < 0) asked_at = steps;
    }
    ASSERT_TRUE(st.top_is<gui::MissionFailedScreen>());
    ASSERT_TRUE(flight->arrived()) << "the medal was still flying after " << steps << " steps";
    // The game's time from the arrival to the step that asks for the
    // dialog is the medal's rest, within a step; the next puts it up.
    const float step_time = float(st.app->update_interval()) * 0.001f;
    EXPECT_NEAR(float(asked_at - arrived_at) * step_time, 0.5f, step_time * 1.01f)
        << "the medal arrived in step " << arrived_at << ", the dialog was asked for in step " << asked_at;
    EXPECT_EQ(asked_at, steps - 2);
    EXPECT_NE(seen.front().x, seen[std::size_t(arrived_at)].x);
    const gui::MedalFlyIn::Slot& place =
        st.desktop().medal_fly_in().slot(unsigned(gui::MedalFlyIn::slot_of(flight->award())));
    ASSERT_NE(place.renderer, nullptr);
    EXPECT_FLOAT_EQ(game.time(), ended_at);
    EXPECT_TRUE(game.flying_balls().empty());
    const std::vector<core::ResultEntry> results = session.best_results(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name(), "Ann");
    EXPECT_EQ(dynamic_cast<const core::ScoreLevelResult&>(*results[0].result()).score(), game.points());
    EXPECT_EQ(st.game->hud().score_spot().text(), std::to_string(game.points()));
}

// A new player's first game over (no results file yet) takes its place
// among the shipped results (the fixture's Mira 5000 and Tomo 2500, and a
// third of 1500 here), below one of equal score: the medal that flies is
// that place's, none below the third, and Results and the Trophy room show
// the same place afterwards.
TEST(GameScreen, AFirstGameOverIsPlacedAmongTheShippedResults) {
    const std::string third = "menu/best-results/default/player3";  // no text: named by its key
    const struct {
        int points;
        int grade;  // of the place medal; -1 for none
        std::vector<std::string> rows;
    } cases[] = {
        {6000, 0, {"Ann", "Mira", "Tomo", third}},
        {3000, 1, {"Mira", "Ann", "Tomo", third}},
        {2500, 2, {"Mira", "Tomo", "Ann", third}},
        {1500, -1, {"Mira", "Tomo", third, "Ann"}},
        {700, -1, {"Mira", "Tomo", third, "Ann"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        PlayStage st;
        const guitest::SkinValue third_score(third + "/@score", "1500");
        ASSERT_TRUE(st.controller().session().best_results(10).empty());
        st.step(30);
        st.desktop().game().add_points(c.points);
        st.step();
        st.desktop().end_sub_level(2);
        std::vector<int> flown;
        for (const auto& m : st.renderers<gui::MedalDynamicRenderer>())
            if (m->award().medal == lg::medal_prize_place) flown.push_back(m->award().grade);
        EXPECT_EQ(flown, c.grade < 0 ? std::vector<int>{} : std::vector<int>{c.grade});
        for (int i = 0; i < 300 && !st.top_is<gui::MissionFailedScreen>(); ++i) st.step();
        ASSERT_TRUE(st.top_is<gui::MissionFailedScreen>());
        st.click(*st.top<gui::MissionFailedScreen>()->button("/quit"));
        st.step(2);

        gui::BestResultsScreen* results = st.controller().best_results_screen();
        st.ss().push_screen(results);
        st.step(2);
        std::vector<std::string> rows;
        for (std::size_t i = 0; i + 1 < results->spots().size(); i += 2) rows.push_back(results->spots()[i]->text());
        EXPECT_EQ(rows, c.rows);
        st.ss().pop_screen();
        st.step(2);

        gui::TrophyScreen* trophies = st.controller().trophy_screen();
        st.ss().push_screen(trophies);
        st.step(2);
        for (int place = 0; place < 3; ++place) {
            const std::uint32_t held = place == c.grade ? 1 : 0;
            EXPECT_EQ(trophies->medals()[std::size_t(69 + place)]->count(), held) << place;
            EXPECT_EQ(st.player().medal_count(lg::MedalAward(lg::medal_prize_place, place)), held) << place;
        }
    }
}

// While a game over waits for its place medal, nothing opens over the
// game that is over: no break menu (Escape, the bar's Menu button), no
// pause (Space, a lost focus). The window's question may come, and once it
// is cancelled the wait goes on. "Game over" follows in its time, with its
// Restart.
TEST(GameScreen, NothingOpensOverAGameOverWaitingForItsMedal) {
    const std::pair<const char*, std::function<void(PlayStage&)>> ways[] = {
        {"Escape", [](PlayStage& st) { st.key(27); }},
        {"Space", [](PlayStage& st) { st.key(32); }},
        {"the bar's Menu button", [](PlayStage& st) { st.click(st.game->hud().menu_button()); }},
        {"focus lost", [](PlayStage& st) { st.ss().set_inactive(); }},
        {"the window closed, the question cancelled",
         [](PlayStage& st) {
             EXPECT_FALSE(st.app->on_close_request());
             st.step(2);
             auto* question = st.top<gui::ConfirmCloseGameScreen>();
             ASSERT_NE(question, nullptr);
             st.click(*question->button("/cancel"));
         }},
    };
    for (const auto& [name, act] : ways) {
        SCOPED_TRACE(name);
        PlayStage st;
        st.controller().session().clear_results();
        st.step(30);
        st.desktop().game().add_points(500);
        st.step();
        st.desktop().end_sub_level(2);
        ASSERT_TRUE(st.desktop().awaits_game_over());
        act(st);
        int opened = 0;
        for (int i = 0; i < 300 && !st.top_is<gui::MissionFailedScreen>(); ++i) {
            st.step();
            opened += st.count<gui::GameBreakScreen>() + st.count<gui::GamePauseScreen>();
        }
        EXPECT_EQ(opened, 0) << "a menu or the pause over the game that is over";
        EXPECT_TRUE(st.top_is<gui::MissionFailedScreen>());
        EXPECT_FALSE(st.desktop().awaits_game_over());
    }
}

TEST(GameScreen, AnExitDuringAMedalsFlightKeepsTheGridForTheNextStart) {
    PlayStage st(kMono);
    std::shared_ptr<gui::MedalDynamicRenderer> flight;
    st.shoot([&] {
        for (const auto& m : st.renderers<gui::MedalDynamicRenderer>())
            if (consume_red(m->award())) flight = m;
        return flight != nullptr;
    });
    ASSERT_NE(flight, nullptr);
    ASSERT_FALSE(flight->arrived());
    const gui::MedalGridRecord before = st.desktop().medal_fly_in().record();
    const unsigned slot = unsigned(gui::MedalFlyIn::slot_of(flight->award()));
    st.key(27);
    st.step();
    st.click(*st.top<gui::GameBreakScreen>()->button("/exit"));
    st.step(2);
    ASSERT_TRUE(fs::exists(st.autosave()));
    EXPECT_EQ(std::uint8_t(testsupport::read_file(st.autosave())[orvek::io::Stream::header_bytes]), 2u);

    // Started again: the medal rests in its place, counted, and flies no more.
    st.ss().push_screen(st.starter = st.controller().credits_screen());
    st.ss().push_screen(st.game = st.controller().game_screen());
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::GamePauseScreen>());
    EXPECT_TRUE(st.renderers<gui::MedalDynamicRenderer>().empty());
    const gui::MedalFlyIn& grid = st.desktop().medal_fly_in();
    EXPECT_EQ(grid.placed(), before.placed);
    ASSERT_GT(before.slots[slot].awards, 0u);
    for (unsigned i = 0; i < gui::MedalFlyIn::slot_count; ++i) {
        SCOPED_TRACE(i);
        const gui::MedalFlyIn::Slot& after = grid.slot(i);
        EXPECT_EQ(after.awards, before.slots[i].awards);
        if (!after.awards) continue;
        EXPECT_EQ(after.x, before.slots[i].x);
        EXPECT_EQ(after.y, before.slots[i].y);
        ASSERT_NE(after.renderer, nullptr);
        EXPECT_EQ(after.renderer->count(), after.awards);
    }
}

TEST(GameScreen, TheAutosaveOfAnExitComesBackOnTheNextStart) {
    PlayStage st;
    st.step(60);
    const std::string saved = logictest::save_of(st.desktop().game());
    const float time = st.desktop().game().time();
    const auto shown = [&] {
        const gui::Interface& hud = st.game->hud();
        return std::vector<std::string>{hud.stage_spot().text(), hud.score_spot().text(), hud.lives_spot().text(),
                                        hud.coins_spot().text()};
    };
    const std::vector<std::string> hud_before = shown();
    ASSERT_NE(hud_before[0], "");
    ASSERT_NE(hud_before[2], "0");
    st.key(27);
    st.step();
    st.click(*st.top<gui::GameBreakScreen>()->button("/exit"));
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
    ASSERT_TRUE(fs::exists(st.autosave()));

    const std::string file = testsupport::read_file(st.autosave());

    // Started again from a starter screen: the game comes back as it was,
    // waiting behind the pause screen, and the file stays as it was.
    st.ss().push_screen(st.starter = st.controller().credits_screen());
    st.ss().push_screen(st.game = st.controller().game_screen());
    st.step(2);
    EXPECT_TRUE(st.top_is<gui::GamePauseScreen>());
    EXPECT_TRUE(st.desktop().running());
    EXPECT_TRUE(st.desktop().is_paused());
    EXPECT_EQ(testsupport::read_file(st.autosave()), file);
    EXPECT_EQ(st.desktop().game().time(), time);
    EXPECT_EQ(logictest::save_of(st.desktop().game()), saved);
    // The display shows the loaded game before the pause ends.
    EXPECT_EQ(shown(), hud_before);
    st.key(32);
    st.step(3);
    EXPECT_TRUE(st.top_is<gui::GameScreen>());
    EXPECT_FALSE(st.desktop().is_paused());
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GameScreen, AKilledAutosaveWriteLeavesTheOldFileOrTheNewOne) {
    PlayStage st;
    st.step(30);
    st.desktop().write_autosave();
    const std::string file = st.autosave();
    const std::string old_bytes = file_bytes(file);
    st.step(30);
    st.desktop().write_autosave();
    const std::string new_bytes = file_bytes(file);
    ASSERT_NE(old_bytes, new_bytes);
    // The kills follow the time a child takes from its start to the end of
    // one write here, which a sanitizer, valgrind or a loaded machine
    // make many times longer than a quiet optimised run.
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << old_bytes; }
    const auto started = std::chrono::steady_clock::now();
    const pid_t timed = fork();
    ASSERT_GE(timed, 0);
    if (timed == 0) {
        try {
            st.desktop().write_autosave();
        } catch (...) {
        }
        _exit(0);
    }
    waitpid(timed, nullptr, 0);
    const long write_us = std::max<long>(
        200, long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                      .count()));
    // Kills land before and after the rename; some must find the new file.
    int seen_new = 0;
    // Forty kills spread over two such writes; on a loaded machine more,
    // later and later, until one lands after a whole write.
    for (int i = 0; i < 40 || (seen_new == 0 && i < 120); ++i) {
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << old_bytes; }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child only writes until it is killed; it never returns
            // into the test program.
            try {
                for (;;) st.desktop().write_autosave();
            } catch (...) {
            }
            _exit(1);
        }
        usleep(useconds_t(write_us * i / 20 + (i >= 40 ? write_us * (i - 40) / 4 : 0)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = file_bytes(file);
        EXPECT_TRUE(now == old_bytes || now == new_bytes) << "kill " << i << ": " << now.size() << " bytes";
        seen_new += now == new_bytes;
    }
    EXPECT_GT(seen_new, 0);
}

TEST(GameScreen, TwoRunsWithTheSameSeedGiveTheSameTrace) {
    auto run = [] {
        PlayStage st({{"levels/@dir", "data/levels-mono"},
                      {"levels/@sublevels_graphics_settings_dir", "data/levels-mono/GraphicsSettings"}},
                     0, {0, 0}, [](PlayStage&) { orvek::trelm::logic::seed_random(1234); });
        std::vector<std::string> trace;
        for (int shot = 0; shot < 30 && st.ss().contains(st.game); ++shot) {
            guitest::play::shot(st.ss(), guitest::play::shot_x(shot), guitest::play::kAimY);
            st.step(guitest::play::kStepsPerShot);
            if (st.ss().contains(st.game)) trace.push_back(logictest::save_of(st.desktop().game()));
        }
        return trace;
    };
    const std::vector<std::string> first = run();
    ASSERT_GT(first.size(), 5u);
    const std::vector<std::string> second = run();
    for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
        if (first[i] == second[i]) continue;
        std::size_t k = 0;
        while (k < first[i].size() && k < second[i].size() && first[i][k] == second[i][k]) ++k;
        ADD_FAILURE() << "trace entry " << i << " differs at byte " << k << " of " << first[i].size() << " / " << second[i].size();
        break;
    }
    EXPECT_TRUE(first == second);
}

TEST(GameScreen, DialogFlow) {
    enum Top { game, starter, main_menu, break_menu, pause, failed, best, stats };
    struct Case {
        const char* name;
        std::function<void(PlayStage&)> act;
        Top top;
        bool paused;
        bool autosave;
        bool running;
    };
    auto click = [](PlayStage& st, gui::GameDialog* d, const char* suffix) {
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->button(suffix), nullptr) << suffix;
        st.click(*d->button(suffix));
        st.step(2);
    };
    auto open_break = [](PlayStage& st) {
        st.key(27);
        st.step();
    };
    const Case cases[] = {
        {"escape opens the break menu", open_break, break_menu, true, true, true},
        {"break menu exit", [&](PlayStage& st) {
             open_break(st);
             click(st, st.top<gui::GameBreakScreen>(), "/exit");
         }, main_menu, false, true, false},
        {"break menu continue", [&](PlayStage& st) {
             open_break(st);
             click(st, st.top<gui::GameBreakScreen>(), "/continue");
         }, game, false, true, true},
        {"escape in the break menu continues", [&](PlayStage& st) {
             open_break(st);
             st.key(27);
             st.step(2);
         }, game, false, true, true},
        {"break menu options opens the options", [&](PlayStage& st) {
             open_break(st);
             click(st, st.top<gui::GameBreakScreen>(), "/options");
             EXPECT_TRUE(st.top_is<gui::OptionsScreen>());
             EXPECT_TRUE(st.desktop().is_paused());
             st.key(27);  // the options closed
             st.step(2);
         }, game, false, true, true},
        {"space pauses", [](PlayStage& st) {
             st.key(32);
             st.step();
         }, pause, true, true, true},
        {"space again resumes", [](PlayStage& st) {
             st.key(32);
             st.step();
             st.key(32);
             st.step(3);
         }, game, false, true, true},
        {"sub-level won: the statistics over the paused game", [](PlayStage& st) {
             st.desktop().end_sub_level(1);
             st.step();
         }, stats, true, false, true},
        {"statistics closed: back to the starter", [](PlayStage& st) {
             st.desktop().end_sub_level(1);
             st.step();
             ASSERT_TRUE(st.top_is<gui::StatsScreen>());
             st.click(st.top<gui::StatsScreen>()->ok_button());
             st.step(2);
         }, starter, false, false, false},
        {"mission failed shows its dialog", [](PlayStage& st) {
             st.desktop().end_sub_level(2);
             st.step();
         }, failed, true, false, true},
        {"mission failed, restart", [&](PlayStage& st) {
             st.desktop().end_sub_level(2);
             st.step();
             click(st, st.top<gui::MissionFailedScreen>(), "/restart");
         }, game, false, true, true},
        {"mission failed, quit", [&](PlayStage& st) {
             st.desktop().end_sub_level(2);
             st.step();
             click(st, st.top<gui::MissionFailedScreen>(), "/quit");
         }, main_menu, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayStage st;
        ASSERT_TRUE(st.desktop().running());
        c.act(st);
        switch (c.top) {
        case game: EXPECT_TRUE(st.top_is<gui::GameScreen>()); break;
        case starter: EXPECT_TRUE(st.top_is<gui::CreditsScreen>()); break;
        case main_menu: EXPECT_TRUE(st.top_is<gui::MainMenuScreen>()); break;
        case break_menu: EXPECT_TRUE(st.top_is<gui::GameBreakScreen>()); break;
        case pause: EXPECT_TRUE(st.top_is<gui::GamePauseScreen>()); break;
        case failed: EXPECT_TRUE(st.top_is<gui::MissionFailedScreen>()); break;
        case best: EXPECT_TRUE(st.top_is<gui::BestResultsScreen>()); break;
        case stats: EXPECT_TRUE(st.top_is<gui::StatsScreen>()); break;
        }
        if (st.ss().contains(st.game)) {
            EXPECT_EQ(st.desktop().is_paused(), c.paused);
            EXPECT_EQ(st.desktop().running(), c.running);
        }
        EXPECT_EQ(fs::exists(st.autosave()), c.autosave);
        EXPECT_FALSE(st.app->quit_now());
    }
}

// Paused, the game stands still and nothing is due until a key; the key
// that goes on is due at once, and playing so is every step.
TEST(GameScreen, APausedGameHasNothingDueUntilAKey) {
    PlayStage st;
    EXPECT_EQ(st.ss().quiet_steps(), 0);
    st.key(32);
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::GamePauseScreen>());
    EXPECT_EQ(st.ss().quiet_steps(), orvek::screens::Screen::quiet_forever);
    st.key(32);
    st.step(3);
    ASSERT_TRUE(st.top_is<gui::GameScreen>());
    EXPECT_EQ(st.ss().quiet_steps(), 0);
}

// Any key or a click of any button ends the pause, whether Space paused
// the game or a loaded game waits behind it; the key goes no further
// (Escape opens no break menu). A modifier alone leaves the game waiting,
// and so do the keys the window handles itself: Alt+Enter switches the
// screen mode through the window (where the screens never see it, as a demo
// never records it), and Alt+Tab is the desktop's. Alt held when the
// window lost the focus is let go with it.
TEST(GameScreen, AnyKeyOrClickEndsThePause) {
    using namespace plat::msg;
    const auto key = [](std::uint32_t k) { return [k](PlayStage& st) { st.key(k); }; };
    const auto button = [](std::uint32_t down, std::uint32_t up) {
        return [down, up](PlayStage& st) {
            const auto at = static_cast<std::int32_t>(plat::MakePointParam(400, 300));
            st.ss().post_message(kMouseMove, 0, at);
            st.ss().post_message(down, 0, at);
            st.ss().post_message(up, 0, at);
        };
    };
    const auto alt_enter = [](PlayStage& st) {
        st.p.queue(kSysKeyDown, plat::vk::kMenu, kKeyAltHeld);
        st.p.queue(kSysKeyDown, plat::vk::kReturn, kKeyAltHeld);
        st.p.queue(kSysKeyUp, plat::vk::kReturn, kKeyAltHeld);
        st.p.queue(kKeyUp, plat::vk::kMenu);
        st.p.host.PumpMessages(st.app.get());
        st.p.clock.Advance(st.app->update_interval());
        st.app->step_clock();
        EXPECT_FALSE(st.app->mIsWindowed);
    };
    const auto alt_tab = [](PlayStage& st) {
        st.ss().post_message(kSysKeyDown, plat::vk::kMenu, kKeyAltHeld);
        st.ss().post_message(kSysKeyDown, plat::vk::kTab, kKeyAltHeld);
    };
    const auto alt_away_and_back = [](PlayStage& st) {
        st.ss().post_message(kSysKeyDown, plat::vk::kMenu, kKeyAltHeld);
        st.app->LostFocus();
        st.app->GotFocus();
        st.key(32);
    };
    const struct {
        const char* name;
        std::function<void(PlayStage&)> press;
        bool resumes;
        bool after_load;
    } cases[] = {
        {"space", key(32), true, false},
        {"return", key(13), true, false},
        {"escape", key(27), true, false},
        {"letter", key('P'), true, false},
        {"F3", key(0x72), true, false},
        {"click", [](PlayStage& st) { guitest::play::shot(st.ss(), 400, 300); }, true, false},
        {"right click", button(kRButtonDown, kRButtonUp), true, false},
        {"middle click", button(kMButtonDown, kMButtonUp), true, false},
        {"space after Alt went with the focus", alt_away_and_back, true, false},
        {"shift", key(0x10), false, false},
        {"alt", key(0x12), false, false},
        {"alt+enter", alt_enter, false, false},
        {"alt+tab", alt_tab, false, false},
        {"return", key(13), true, true},
        {"letter", key('P'), true, true},
        {"ctrl", key(0x11), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.after_load ? " after a load" : ""));
        PlayStage st;
        st.step(20);
        if (c.after_load) {
            st.key(27);
            st.step();
            st.click(*st.top<gui::GameBreakScreen>()->button("/exit"));
            st.step(2);
            st.ss().push_screen(st.starter = st.controller().credits_screen());
            st.ss().push_screen(st.game = st.controller().game_screen());
        } else {
            st.key(32);
        }
        st.step(2);
        ASSERT_TRUE(st.top_is<gui::GamePauseScreen>());
        const float time = st.desktop().game().time();
        c.press(st);
        st.step(3);
        EXPECT_EQ(st.top_is<gui::GameScreen>(), c.resumes);
        EXPECT_EQ(st.top_is<gui::GamePauseScreen>(), !c.resumes);
        EXPECT_EQ(st.desktop().is_paused(), !c.resumes);
        EXPECT_EQ(st.desktop().game().time() > time, c.resumes);
        EXPECT_EQ(st.count<gui::GameBreakScreen>(), 0);
    }
}

// A tooltip of the game screen that shows when the stage-complete dialog
// comes up goes, and none of what lies beneath shows over the dialog.
TEST(GameScreen, NoTooltipFromBeneathOverTheStageCompleteDialog) {
    PlayStage st;
    st.step(5);
    gui::Interface& hud = st.game->hud();
    hud.set_tooltip(std::make_shared<orvek::ostrel::TextTooltip>("menu/mission-complete/table/tooltip"));
    const orvek::ostrel::Point at = hud.screen_position();
    const auto on_hud = static_cast<std::int32_t>(plat::MakePointParam(at.x + 5, at.y + 5));
    auto rest_on_hud = [&] {
        st.ss().post_message(plat::msg::kMouseMove, 0, on_hud);
        st.ss().post_message(plat::msg::kMouseHover, 0, on_hud);
    };
    rest_on_hud();
    ASSERT_EQ(st.ss().shown_tooltip(), hud.tooltip());
    st.desktop().end_sub_level(1);
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::StatsScreen>());
    EXPECT_FALSE(st.tooltip_shown());
    rest_on_hud();
    EXPECT_FALSE(st.tooltip_shown());
}

TEST(GameScreen, WonSubLevelMergesTheStatistics) {
    PlayStage st;
    core::Session& session = st.controller().session();
    st.step(5);
    // The records table merged at the main menu's start may seed it.
    const core::StatisticsRecord other = session.sub_level_statistics("play_2");
    st.desktop().end_sub_level(1);
    // Each of the four best records took the run's, named and placed.
    for (const core::StatisticsRecord* r :
         {&session.best_statistics(), &session.sub_level_statistics("play_1"), &st.player().best_statistics(),
          &st.player().sub_level_statistics("play_1")}) {
        EXPECT_EQ(r->score().holder, "Ann");
        EXPECT_EQ(r->score().position, core::LevelPosition(1, 1));
    }
    EXPECT_EQ(session.sub_level_statistics("play_2").score().holder, other.score().holder);
    EXPECT_EQ(session.sub_level_statistics("play_2").score().value, other.score().value);
}

TEST(GameScreen, LastSubLevelLeadsToBestResultsInTheCampaignOnly) {
    for (unsigned mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        PlayStage st(kPlay, mode, {0, 1});
        ASSERT_TRUE(st.desktop().running());
        st.desktop().end_sub_level(1);
        st.step();
        ASSERT_TRUE(st.top_is<gui::StatsScreen>());
        st.click(st.top<gui::StatsScreen>()->ok_button());
        st.step(2);
        if (mode == 0) {
            EXPECT_TRUE(st.top_is<gui::BestResultsScreen>());
            EXPECT_FALSE(st.ss().contains(st.starter));
        } else {
            EXPECT_TRUE(st.top_is<gui::CreditsScreen>());
        }
        EXPECT_FALSE(st.ss().contains(st.game));
    }
}

TEST(GameScreen, FocusLossPausesOnlyDuringPlay) {
    {
        PlayStage st;
        st.ss().set_inactive();
        st.step(2);
        EXPECT_TRUE(st.top_is<gui::GamePauseScreen>());
        EXPECT_TRUE(st.desktop().is_paused());
    }
    {
        PlayStage st;
        st.key(27);
        st.step();
        ASSERT_TRUE(st.top_is<gui::GameBreakScreen>());
        st.ss().set_inactive();
        st.step(2);
        EXPECT_TRUE(st.top_is<gui::GameBreakScreen>());
        EXPECT_EQ(st.count<gui::GamePauseScreen>(), 0);
    }
}

// Each writes the game as it stands, once.
TEST(GameScreen, PausesAndALostFocusAreSafePoints) {
    const std::pair<const char*, std::function<void(PlayStage&)>> cases[] = {
        {"break menu", [](PlayStage& st) { st.key(27); }},
        {"pause", [](PlayStage& st) { st.key(32); }},
        {"focus lost", [](PlayStage& st) { st.ss().set_inactive(); }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        PlayStage st;
        ASSERT_TRUE(fs::exists(st.autosave()));  // the start's
        st.step(40);
        const unsigned before = st.desktop().autosaves_written();
        act(st);
        st.step(3);
        EXPECT_TRUE(st.desktop().is_paused());
        EXPECT_EQ(st.desktop().autosaves_written(), before + 1);
        EXPECT_EQ(guitest::play::autosave_game(testsupport::read_file(st.autosave())),
                  logictest::save_of(st.desktop().game()));
    }
}

TEST(GameScreen, OneDialogPerOpenerInAStep) {
    PlayStage st;
    st.key(27);
    st.key(27);
    st.step(2);
    EXPECT_EQ(st.count<gui::GameBreakScreen>(), 1);

    PlayStage failed;
    failed.desktop().end_sub_level(2);
    failed.desktop().end_sub_level(2);
    failed.step(2);
    EXPECT_EQ(failed.count<gui::MissionFailedScreen>(), 1);
}

TEST(GameScreen, MissingWayFileGoesBackWithAnErrorBox) {
    PlayStage st(std::map<std::string, std::string>{
        {"levels/@dir", "data/levels-noway"},
        {"levels/@sublevels_graphics_settings_dir", "data/levels-noway/GraphicsSettings"}});
    st.step(2);
    int way_errors = 0;
    // The box names the file and what is wrong with it.
    for (const auto& box : st.p.shell.boxes)
        way_errors += box.text.rfind("Way file ", 0) == 0 && box.text.find("ways/noway_1.way not found") != std::string::npos;
    EXPECT_EQ(way_errors, 1);
    EXPECT_TRUE(st.top_is<gui::CreditsScreen>());
    EXPECT_FALSE(st.desktop().running());
    EXPECT_FALSE(st.step(5));
    EXPECT_TRUE(st.top_is<gui::CreditsScreen>());
}

TEST(GameScreen, DestroyedDuringPlayWritesTheAutosave) {
    PlayStage st;
    st.step(3);
    const std::string saved = logictest::save_of(st.desktop().game());
    st.controller().destroy_game_screen();
    EXPECT_EQ(guitest::play::autosave_game(testsupport::read_file(st.autosave())), saved);
    st.step(2);
    EXPECT_TRUE(st.top_is<gui::CreditsScreen>());
}

// A file where the autosave's folder should be, which stops root too, and
// which the player is told of by name; the configuration names it while the
// blocker lives (the registry outlives each stage).
struct AutosaveBlocker {
    AutosaveBlocker() {
        fs::remove_all("blocker");
        std::ofstream("blocker") << "x";
        config["saves/@autosave"] = "blocker/autosave";
    }
    ~AutosaveBlocker() {
        fs::remove_all("blocker");
        orvek::ostrel::ConfigRegistry::instance().set_string("saves/@autosave", "saves/autosave");
    }
    std::map<std::string, std::string> config = kPlay;
};

TEST(GameScreen, AnAutosaveThatCannotBeWrittenIsLoggedNotThrown) {
    const AutosaveBlocker blocker;
    const auto& config = blocker.config;
    {
        PlayStage st(config);
        ASSERT_TRUE(st.desktop().running());
        st.step();
        st.key(13);  // the start's notice
        st.step(2);
        EXPECT_NO_THROW(st.controller().destroy_game_screen());
        EXPECT_NO_THROW(st.step(2));
        EXPECT_TRUE(st.top_is<gui::CreditsScreen>());
    }
    {
        // The break menu's exit tells again, over the break menu, and the
        // player stays in the game.
        PlayStage st(config);
        st.step();
        st.key(13);
        st.step(2);
        st.key(27);
        st.step();
        gui::GameBreakScreen* menu = st.top<gui::GameBreakScreen>();
        ASSERT_NE(menu, nullptr);
        st.click(*menu->button("/exit"));
        EXPECT_NO_THROW(st.step(2));
        auto* told = st.top<gui::SaveFailedScreen>();
        ASSERT_NE(told, nullptr);
        EXPECT_EQ(told->text(), "Could not save the game (blocker): not a directory");
        EXPECT_EQ(st.ss().stack()[st.ss().stack().size() - 2], menu);
        EXPECT_TRUE(st.desktop().running());
    }
}


// A failed attempt's Restart starts from the score and coins the stage began
// with (here carried in from the stage before), whatever the attempt earned,
// whether the stage was started, restored, or restored from a save written
// before the stage's start was kept with it or with that record damaged.
TEST(GameScreen, ARestartAfterAFailedAttemptStartsFromTheStagesStart) {
    enum How { started, restored, restored_from_older, restored_damaged_start };
    for (How how : {started, restored, restored_from_older, restored_damaged_start}) {
        SCOPED_TRACE(how == started                ? "started"
                     : how == restored             ? "restored"
                     : how == restored_from_older  ? "restored from an older save"
                                                   : "restored with the stage's start damaged");
        PlayStage st(kPlay, 0, {0, 1}, [](PlayStage& s) {
            s.player().set_has_carried_state(true);
            s.player().set_carried_state(lg::GameStats{3, 3, 5000, {}});
        });
        ASSERT_EQ(st.desktop().game().points(), 5000);
        ASSERT_EQ(st.desktop().game().coins(), 3);
        st.step(20);
        st.desktop().game().add_points(777);
        st.desktop().game().add_coin();
        st.step(2);
        if (how != started) {
            st.key(27);
            st.step();
            st.click(*st.top<gui::GameBreakScreen>()->button("/exit"));
            st.step(2);
            ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
            if (how == restored_from_older || how == restored_damaged_start) {
                std::string file = testsupport::read_file(st.autosave());
                const std::size_t name = std::char_traits<char>::length(gui::StageStart::type_key);
                const std::size_t record = 4 + 8 + name + 4 + 9;
                const std::size_t at = file.size() - gui::MedalGridRecord::bytes - record;
                if (how == restored_from_older)
                    // The same file as the writer before wrote it: no stage's
                    // start between the game and the medal grid.
                    file.erase(at, record);
                else
                    // A length that runs past the file: the record fails to
                    // read, and the game restores as if it were not there.
                    file.replace(at + 4 + 8 + name, 4, "\xff\xff\xff\x7f");
                testsupport::write_file(st.autosave(), file);
            }
            st.ss().push_screen(st.starter = st.controller().credits_screen());
            st.ss().push_screen(st.game = st.controller().game_screen());
            st.step(2);
            ASSERT_TRUE(st.top_is<gui::GamePauseScreen>());
            ASSERT_EQ(st.desktop().game().points(), 5777);
            st.key(32);
            st.step(3);
        }
        st.desktop().game().add_points(1234);
        st.step(2);
        st.desktop().end_sub_level(2);
        // Its place medal comes to rest first.
        for (int i = 0; i < 300 && !st.top_is<gui::MissionFailedScreen>(); ++i) st.step();
        gui::MissionFailedScreen* failed = st.top<gui::MissionFailedScreen>();
        ASSERT_NE(failed, nullptr);
        st.click(*failed->button("/restart"));
        st.step(3);
        ASSERT_TRUE(st.top_is<gui::GameScreen>());
        EXPECT_EQ(st.desktop().game().points(), 5000);
        EXPECT_EQ(st.desktop().game().coins(), 3);
        EXPECT_EQ(st.game->hud().score_spot().text(), "5000");
        EXPECT_EQ(st.game->hud().coins_spot().text(), "3");
        EXPECT_EQ(st.player().statistics().score_at_start(), 5000u);
    }
}


// An autosave folder that cannot be made (its parent is a file, which stops
// root too): the stage's first safe point is told at once, and play goes on
// once the dialog is closed. Once the folder could be written, the next
// failure (the 30-second safe point) is told when the game next stands
// still, not during play; failing again, it is not told again.
TEST(GameScreen, FailedSafePointsAreToldOnceAndNotDuringPlay) {
    const AutosaveBlocker blocker;
    PlayStage st(blocker.config);
    st.step();
    auto* told = st.top<gui::SaveFailedScreen>();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(), "Could not save the game (blocker): not a directory");
    EXPECT_NE(told->text().find("not a directory"), std::string::npos) << told->text();
    st.key(13);
    st.step(3);
    ASSERT_TRUE(st.top_is<gui::GameScreen>());
    EXPECT_FALSE(st.desktop().is_paused());

    fs::remove("blocker");
    EXPECT_TRUE(st.desktop().safe_point());
    fs::remove_all("blocker");
    { std::ofstream("blocker") << "x"; }
    for (int i = 0; i < 31 * 1000 / 33; ++i) {
        st.step();
        ASSERT_TRUE(st.top_is<gui::GameScreen>()) << "step " << i;
    }
    EXPECT_EQ(st.desktop().autosaves_written(), 1u);
    st.key(27);
    st.step(2);
    ASSERT_NE(st.top<gui::SaveFailedScreen>(), nullptr);
    EXPECT_EQ(st.count<gui::GameBreakScreen>(), 1);
    st.key(13);
    st.step(2);
    st.key(27);  // the break menu goes on
    st.step(3);
    ASSERT_TRUE(st.top_is<gui::GameScreen>());
    st.step(5);
    EXPECT_FALSE(st.desktop().safe_point());
    st.key(32);
    st.step(2);
    EXPECT_TRUE(st.top_is<gui::GamePauseScreen>());
}

// Closing the window during play keeps the game first, then asks; a failed
// safe point is told before the question, once.
TEST(GameScreen, ClosingTheWindowDuringPlayWritesASafePointFirst) {
    {
        PlayStage st;
        st.step(40);
        const std::string playing = logictest::save_of(st.desktop().game());
        EXPECT_FALSE(st.app->on_close_request());
        EXPECT_EQ(guitest::play::autosave_game(testsupport::read_file(st.autosave())), playing);
        st.step(2);
        EXPECT_TRUE(st.top_is<gui::ConfirmCloseGameScreen>());
    }
    const AutosaveBlocker blocker;
    PlayStage st(blocker.config);
    st.step();
    st.key(13);  // the start's notice
    st.step(40);
    ASSERT_TRUE(st.top_is<gui::GameScreen>());
    st.app->on_close_request();
    st.step(2);
    auto* told = st.top<gui::SaveFailedScreen>();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(), "Could not save the game (blocker): not a directory");
    st.key(13);
    st.step(2);
    EXPECT_TRUE(st.top_is<gui::ConfirmCloseGameScreen>());
    // Confirmed: the end's save fails the same way and is not told twice.
    st.key(13);
    EXPECT_TRUE(st.step(3));
}

// The window closed as a stage comes up behind the campaign map (asked in
// the step that shows the map, put up in the next): the question is made
// before the game screen shows, and the safe point at the stage's start
// fails and is told over it. Once that is answered, the question shades
// the game as any dialog over it does.
TEST(GameScreen, TheQuitQuestionAskedAsTheStageComesUpShadesTheGame) {
    const AutosaveBlocker blocker;
    PlayStage st(blocker.config, 0, {0, 0}, [](PlayStage& s) { EXPECT_FALSE(s.app->on_close_request()); });
    st.step();
    auto* told = st.top<gui::SaveFailedScreen>();
    ASSERT_NE(told, nullptr);
    st.key(13);
    st.step(2);
    auto* question = st.top<gui::ConfirmCloseGameScreen>();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->shade().is_visible());
    EXPECT_TRUE(st.app->mWidgetManager->IsBelow(st.game->control().widget(), question->shade().widget()))
        << "the game lies over the question's shade";
}

// The window closed under the break menu while the game cannot be saved:
// once "Not saved" is answered, the quit question comes over the menu and
// shades what lies under it as a dialog alone shades the game, by half
// (the shipped menu is wider, and its buttons at the sides showed almost as
// bright); cancelled, the menu is back as it was.
TEST(GameScreen, TheQuitQuestionShadesTheBreakMenuUnderIt) {
    const AutosaveBlocker blocker;
    PlayStage st(blocker.config);
    st.step();
    st.key(13);  // the start's notice
    st.step(40);
    st.key(27);
    st.step(2);
    auto* menu = st.top<gui::GameBreakScreen>();
    ASSERT_NE(menu, nullptr);
    // Beside the menu, under its shade alone.
    const orvek::ostrel::Point m = menu->control().screen_position();
    const orvek::ostrel::Point at{m.x - 10, m.y + menu->control().size().height / 2};
    ASSERT_GT(at.x, 0);
    const auto pixel = [&] { return st.canvas.GetBits()[at.y * st.canvas.width + at.x]; };
    st.draw();
    const std::uint32_t under_menu = pixel();

    EXPECT_FALSE(st.app->on_close_request());
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::SaveFailedScreen>());
    st.key(13);
    st.step(2);
    auto* question = st.top<gui::ConfirmCloseGameScreen>();
    ASSERT_NE(question, nullptr);
    ASSERT_LT(at.x, question->control().screen_position().x);
    EXPECT_TRUE(st.app->mWidgetManager->IsBelow(menu->control().widget(), question->shade().widget()));
    st.draw();
    const std::uint32_t under_both = pixel();
    for (int shift : {0, 8, 16}) {
        const int was = int((under_menu >> shift) & 0xFF), now = int((under_both >> shift) & 0xFF);
        EXPECT_NEAR(now, was * 127 / 255, 2) << std::hex << under_menu << " became " << under_both;
    }

    st.click(*question->button("/cancel"));
    st.step(2);
    EXPECT_EQ(st.top<gui::GameBreakScreen>(), menu);
    st.draw();
    EXPECT_EQ(pixel(), under_menu);
}

}  // namespace
