// Every sub-level, filled into a game from the generated files the way the
// level builder does it and left alone, must cost its first life neither
// at once nor never, and sooner on later levels; its saved game, at its
// largest then, stays well within the bound its readers keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/Levels.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "core/SubLevelDescriptor.h"
#include "core/SubLevelGraphics.h"
#include "core/SubLevelSettings.h"
#include "gui/play/Autosave.h"
#include "gui/session/LoggedInPlayer.h"
#include "logic/game/Game.h"
#include "logic/basis/GameAction.h"
#include "logic/game/GameSetup.h"
#include "logic/basis/LegacyRand.h"
#include "logic/basis/Obj.h"
#include "logic/basis/Way.h"
#include "orvek/io/Stream.h"
#include "support/DataTree.h"
#include "tools/waypack/WayText.h"

using namespace orvek::trelm;
namespace gui = orvek::trelm::gui;
using datalint::Config;
using datalint::DataTree;

namespace {

constexpr float kScale = 0.78125f;
// The skin's background shift: the background's top-left in the window.
constexpr float kShiftX = 14.0f;
constexpr float kShiftY = 10.0f;

// Fills a game from a sub-level's settings and its way and contour files,
// in the level builder's order, without any scene.
class FileCreator : public logic::GameCreator {
public:
    FileCreator(const core::SubLevelDescriptor& sub, std::string data_path)
        : sub_(sub), data_path_(std::move(data_path)) {}

    bool life_lost = false;

    void create(logic::GameSetup& s) override {
        const auto& st = sub_.settings();
        const auto& gr = sub_.graphics();
        s.set_on_game_action([this](logic::GameAction a) {
            life_lost |= a.type == logic::action_restart_after_life_lost;
        });
        logic::GameParams p;
        p.storage = st.storage();
        p.bonus_balls_min = st.num_balls_for_bonus().first;
        p.bonus_balls_max = st.num_balls_for_bonus().second;
        p.coin_balls_min = st.num_balls_for_coin().first;
        p.coin_balls_max = st.num_balls_for_coin().second;
        p.coins_for_life = st.num_coins_for_life();
        p.time_block_shoot = st.time_block_shoot();
        p.desktop_width = gr.desktop_lx();
        p.desktop_height = gr.desktop_ly();
        s.set_params(p);
        std::vector<std::uint32_t> codes(st.colors_count());
        st.colors(codes.data(), unsigned(codes.size()));
        s.set_ball_colors(std::vector<std::int32_t>(codes.begin(), codes.end()));
        for (unsigned i = st.ways_count(); i-- > 0;) {
            logic::WaySettings w = st.way_settings(i);
            w.scale(kScale);
            s.set_way_settings(i, w);
        }
        logic::Float3 contour_speed = st.contour_settings();
        contour_speed.scale(kScale);
        s.set_contour_speed(contour_speed);
        s.set_mission(std::make_shared<logic::Mission>(st.num_balls_for_complete_level()));
        s.set_platform_line(gr.platform_position_y() + kShiftY, gr.platform_limit_left(), gr.platform_limit_right());
        std::vector<core::SubLevelSettings::BonusProbability> weights(st.bonus_probabilities_count());
        st.bonus_probabilities(weights.data(), unsigned(weights.size()));
        std::vector<std::pair<std::int32_t, float>> pairs;
        for (const auto& [kind, weight] : weights) pairs.emplace_back(std::int32_t(kind), weight);
        s.set_bonus_probabilities(pairs);
        for (auto g : zelkor_tools::load_way_file(false, data_path_ + gr.way_file()))
            s.add_way(std::make_shared<logic::Way>(placed(g)));
        auto contour = zelkor_tools::load_way_file(true, data_path_ + gr.contour_file());
        s.set_contour(std::make_shared<logic::Way>(placed(contour.at(0))));
    }

private:
    static logic::WayGeometry placed(logic::WayGeometry g) {
        g.scale(kScale, kScale);
        g.translate(kShiftX, kShiftY);
        return g;
    }

    const core::SubLevelDescriptor& sub_;
    std::string data_path_;
};

TEST(IdlePlay, EverySubLevelLosesItsFirstLifeInTimeAndFasterLater) {
    DataTree tree(Config::shipped);
    core::Levels levels("data/levels-xml");
    ASSERT_EQ(levels.size(), 3u);
    constexpr float dt = 0.032f;
    std::vector<float> mean(levels.size(), 0.0f);
    for (unsigned l = 0; l < levels.size(); ++l) {
        for (unsigned s = 0; s < levels.get(l).size(); ++s) {
            const auto& sub = levels.get(l).get(s);
            FileCreator creator(sub, tree.data_path());
            logic::Game game;
            logic::seed_random(1000 + 10 * l + s);
            game.start(creator);
            while (!creator.life_lost && game.time() < 300.0f) game.update(dt);
            ASSERT_TRUE(creator.life_lost) << sub.id() << ": no life lost in 300 s";
            EXPECT_GE(game.time(), 20.0f) << sub.id();
            EXPECT_LE(game.time(), 240.0f) << sub.id();
            mean[l] += game.time() / float(levels.get(l).size());
            std::printf("%s: first life lost after %.1f s\n", sub.id().c_str(), double(game.time()));
        }
    }
    for (unsigned l = 1; l < levels.size(); ++l)
        EXPECT_LT(mean[l], mean[l - 1]) << "level " << l + 1 << " is not faster than level " << l;
}

// The saved game has a bound (largest_autosave): 16 times the largest the
// game writes. A game is largest with its ways full of balls: every
// sub-level left alone until its first life is lost, its chains at their
// longest then, is saved whenever its game grew, and the largest such file
// stays within a 16th of the bound, and above a 64th: a bound far above
// what the game writes would have a far larger file read.
TEST(IdlePlay, AFullSavedGameFitsWellWithinItsBound) {
    DataTree tree(Config::shipped);
    core::Profiles profiles("saves/profiles.dat");
    core::SingleSession session(&profiles);
    const auto profile = std::make_shared<core::Profile>("Full");
    profiles.add(profile);
    session.set_profile(profile);
    core::Levels& levels = session.levels();
    constexpr float dt = 0.032f;
    std::size_t largest = 0;
    std::string where;
    for (unsigned l = 0; l < levels.size(); ++l) {
        for (unsigned s = 0; s < levels.get(l).size(); ++s) {
            const auto& sub = levels.get(l).get(s);
            gui::campaign_player(session).set_position(core::LevelPosition(l, s));
            FileCreator creator(sub, tree.data_path());
            logic::Game game;
            logic::seed_random(1000 + 10 * l + s);
            game.start(creator);
            std::size_t game_largest = 0;
            for (int step = 0; !creator.life_lost && game.time() < 300.0f; ++step) {
                game.update(dt);
                if (step % 8 != 0) continue;
                std::stringbuf bytes;
                orvek::io::OStream out(&bytes);
                game.save(out);
                if (bytes.str().size() <= game_largest) continue;
                game_largest = bytes.str().size();
                gui::write_autosave(session, game, gui::MedalGridRecord{}, gui::StageStart(), false);
                const std::size_t file = std::filesystem::file_size(session.autosave_path());
                if (file > largest) {
                    largest = file;
                    where = sub.id() + " at " + std::to_string(game.time()) + " s";
                }
            }
        }
    }
    std::printf("the largest saved game: %zu bytes (%s)\n", largest, where.c_str());
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest * 16, gui::largest_autosave) << where;
    EXPECT_GT(largest * 64, gui::largest_autosave) << where;
}

}  // namespace
