// The campaign map on the fixture's four levels of two sub-levels: which
// buttons open and which position is selected, what clicks do, what a
// start stores, the help page first, the statistics, start at once, the record image, profiles past the levels
// and a level set without any, the dynamic-shine switch, and the map as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CampaignPlayer.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "core/Session_Impl_.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/image/MemoryImage.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/StatsScreen.h"
#include "gui/support/GameStage.h"
#include "gui/support/RenderFixture.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"
#include "platform/Messages.h"

namespace {

namespace gui = orvek::trelm::gui;
namespace core = orvek::trelm::core;
using core::LevelPosition;

const std::map<std::string, std::string> kCampaignLevels{
    {"levels/@dir", "data/levels-campaign"},
    {"levels/@sublevels_graphics_settings_dir", "data/levels-campaign/GraphicsSettings"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> config, const std::string& key,
                                        const std::string& value) {
    config[key] = value;
    return config;
}

// The main menu with "Ana" logged in on the given levels.
struct MapStage : guitest::MenuStage {
    explicit MapStage(const std::map<std::string, std::string>& config = kCampaignLevels) : MenuStage(config) {
        profile = std::make_shared<core::Profile>("Ana");
        controller().profiles().add(profile);
        session().set_profile(profile);
    }
    core::Session& session() const { return controller().session(); }
    core::CampaignPlayer& player() const { return *profile->property<core::CampaignPlayer>(); }
    // A campaign player at a position with a highest level (reached first).
    void campaign_at(unsigned highest, LevelPosition at, unsigned mode = 0) {
        *profile->property<core::CampaignPlayer>() = core::CampaignPlayer();
        player().set_game_mode(0);
        player().set_position(LevelPosition(highest, 0));
        player().set_game_mode(mode);
        player().set_position(at);
        player().set_show_help(false);
    }
    gui::CampaignScreen* open(bool at_once = false, bool resume = false) {
        gui::CampaignScreen* map = controller().campaign_screen(at_once, resume);
        ss().push_screen(map);
        step();
        return map;
    }
    // Game screens started: the map's levels have no way files, so each
    // start ends in an error box and the game screen goes back to the map.
    // The players here have seen the help page; the help step has its own test.
    std::size_t games_started() const { return p.shell.boxes.size(); }
    // Back to the main menu alone.
    void close_all() {
        while (!top_is<gui::MainMenuScreen>() && ss().top_screen()) {
            ss().pop_screen();
            step();
        }
    }
    std::shared_ptr<core::Profile> profile;
};

// The map on the first stage, for a player who has the help page shown,
// and Start pressed: the map and the games started before the press.
std::pair<gui::CampaignScreen*, std::size_t> start_with_help(MapStage& st) {
    st.campaign_at(0, {0, 0});
    st.player().set_show_help(true);
    gui::CampaignScreen* m = st.open();
    const std::size_t started = st.games_started();
    st.click(m->start_button());
    st.step(2);
    return {m, started};
}

// One character per button: "1" open, "0" closed; sub-levels level by level.
std::string level_flags(const gui::CampaignScreen& m, bool (gui::LevelButton::*flag)() const) {
    std::string s;
    for (const auto& b : m.level_buttons()) s += ((*b).*flag)() ? '1' : '0';
    return s;
}

std::string sub_flags(const gui::CampaignScreen& m, bool (*flag)(const gui::SubLevelButton&)) {
    std::string s;
    for (const auto& level : m.sub_level_buttons()) {
        if (!s.empty()) s += ' ';
        for (const auto& b : level) s += flag(*b) ? '1' : '0';
    }
    return s;
}

bool sub_open(const gui::SubLevelButton& b) { return b.is_open(); }
bool sub_tip(const gui::SubLevelButton& b) { return b.tooltip() != nullptr; }
bool sub_selected(const gui::SubLevelButton& b) { return b.is_selected(); }
bool sub_record(const gui::SubLevelButton& b) { return b.shows_record(); }

TEST(CampaignMap, OpensWhatThePlayerReachedAndSelectsWhereToGoOn) {
    struct Case {
        const char* name;
        unsigned highest, mode;
        LevelPosition at;
        bool resume;
        std::string levels_open, passive, subs_open, tooltips;
        LevelPosition selection;
    };
    const std::vector<Case> cases{
        // Every open stage has a tooltip: its scores, or its name until it is played.
        {"campaign reached level 2", 2, 0, {2, 0}, false, "1110", "0000", "11 11 10 00", "11 11 10 00", {2, 0}},
        {"campaign resuming at 1-1", 2, 0, {1, 1}, true, "1100", "1111", "11 11 00 00", "11 11 00 00", {1, 1}},
        {"campaign resuming at 0-0", 0, 0, {0, 0}, true, "1000", "1111", "10 00 00 00", "10 00 00 00", {0, 0}},
        {"single mode at 3-1", 0, 1, {3, 1}, false, "1111", "1111", "11 11 11 11", "11 11 11 11", {3, 1}},
    };
    MapStage st;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.campaign_at(c.highest, c.at, c.mode);
        gui::CampaignScreen* m = st.open(false, c.resume);
        ASSERT_EQ(m->level_buttons().size(), 4u);
        EXPECT_EQ(level_flags(*m, &gui::LevelButton::is_open), c.levels_open);
        EXPECT_EQ(level_flags(*m, &gui::LevelButton::is_passive), c.passive);
        EXPECT_EQ(sub_flags(*m, sub_open), c.subs_open);
        EXPECT_EQ(sub_flags(*m, sub_tip), c.tooltips);
        EXPECT_EQ(m->selection(), c.selection);
        // Exactly the selected level and sub-level are highlighted.
        std::string expect_sel;
        for (unsigned i = 0; i < 4; ++i) {
            if (i) expect_sel += ' ';
            for (unsigned j = 0; j < 2; ++j) expect_sel += (LevelPosition(i, j) == c.selection) ? '1' : '0';
        }
        EXPECT_EQ(sub_flags(*m, sub_selected), expect_sel);
        EXPECT_EQ(level_flags(*m, &gui::LevelButton::is_selected),
                  std::string(c.selection.level(), '0') + "1" + std::string(3 - c.selection.level(), '0'));
        st.close_all();
    }
}

TEST(CampaignMap, TooltipsGiveTheOwnScoreAndTheRecordWithItsHolder) {
    MapStage st;
    st.campaign_at(1, {1, 0});
    st.player().sub_level_statistics("camp1-2").score().value = 40;
    core::StatisticsRecord& best = st.session().sub_level_statistics("camp1-2");
    best.set_score(900);
    best.set_holder("Mira");
    gui::CampaignScreen* m = st.open();
    auto tip = std::dynamic_pointer_cast<orvek::ostrel::TextTooltip>(m->sub_level_buttons()[0][1]->tooltip());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text().spot().text(), "Yours 40\nBest 900 (Mira)");
    // The stage to play next names itself.
    auto next = std::dynamic_pointer_cast<orvek::ostrel::TextTooltip>(m->sub_level_buttons()[1][0]->tooltip());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->text().spot().text(), "Tooltip 2-1");
    // Showing the map adds no record to the player's profile.
    EXPECT_EQ(st.player().all_sub_level_statistics().size(), 1u);
}

TEST(CampaignMap, ClicksMoveTheSelectionOrStart) {
    struct Case {
        const char* name;
        unsigned mode;
        bool resume;
        std::vector<std::pair<int, int>> clicks;  // (level, -1) a level button, (level, sub) a sub-level
        LevelPosition selection;
        bool started;
    };
    const std::vector<Case> cases{
        {"level 1", 0, false, {{1, -1}}, {1, 0}, false},
        {"level 3 is closed", 0, false, {{3, -1}}, {2, 0}, false},
        {"an earlier level's sub-level", 0, false, {{0, 1}}, {0, 0}, false},
        {"a closed sub-level", 0, false, {{2, 1}}, {2, 0}, false},
        {"the selected sub-level", 0, false, {{2, 0}}, {2, 0}, true},
        {"single mode selects", 1, false, {{1, 1}}, {1, 1}, false},
        {"single mode starts on the second click", 1, false, {{1, 1}, {1, 1}}, {1, 1}, true},
        {"levels ignored while resuming", 0, true, {{0, -1}}, {2, 0}, false},
    };
    MapStage st;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.campaign_at(2, c.mode == 0 ? LevelPosition(2, 0) : LevelPosition(3, 0), c.mode);
        gui::CampaignScreen* m = st.open(false, c.resume);
        const std::size_t started = st.games_started();
        for (const auto& [level, sub] : c.clicks) {
            if (sub < 0) st.click(*m->level_buttons()[level]);
            else st.click(*m->sub_level_buttons()[level][sub]);
            st.step();
        }
        st.step(2);
        EXPECT_EQ(st.games_started() - started, c.started ? 1u : 0u);
        if (!c.started) EXPECT_EQ(m->selection(), c.selection);
        else EXPECT_EQ(st.player().position(), c.selection);
        st.close_all();
    }
}

TEST(CampaignMap, StartStoresThePositionAndResetsTheMedalBookkeepingOfAFreshRun) {
    struct Case {
        const char* name;
        unsigned highest;
        bool resume;
        LevelPosition at;
        bool flags_after, counters_reset, carried_after;
    };
    const std::vector<Case> cases{
        {"fresh at 0-0 keeps both flags", 0, false, {0, 0}, true, true, false},
        {"fresh at 1-0 clears them", 1, false, {1, 0}, false, true, false},
        {"resuming at 1-1 keeps everything", 1, true, {1, 1}, false, false, true},
    };
    MapStage st;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.campaign_at(c.highest, c.at);
        core::CampaignPlayer& p = st.player();
        p.set_has_carried_state(true);
        p.medals_stats().increment_counter_a();
        p.medals_stats().clear_flags();
        // An autosave to be removed by the start.
        const std::string autosave = st.session().autosave_path();
        ASSERT_FALSE(autosave.empty());
        std::filesystem::create_directories(std::filesystem::path(autosave).parent_path());
        std::ofstream(autosave) << "saved";
        ASSERT_TRUE(st.session().has_autosave());

        gui::CampaignScreen* m = st.open(false, c.resume);
        p.set_position(LevelPosition(0, 0));  // the start stores the selection
        // Two clicks in one step push one game screen.
        const std::size_t started = st.games_started();
        st.click(m->start_button());
        st.click(m->start_button());
        st.step(3);
        EXPECT_EQ(st.games_started() - started, 1u);
        EXPECT_FALSE(st.session().has_autosave());
        EXPECT_EQ(p.position(), c.at);
        EXPECT_EQ(p.has_carried_state(), c.carried_after);
        EXPECT_EQ(p.medals_stats().without_lose_life(), c.flags_after);
        EXPECT_EQ(p.medals_stats().without_continue(), c.flags_after);
        EXPECT_EQ(p.medals_stats().counter_a(), c.counters_reset ? 0u : 1u);
        EXPECT_TRUE(m->resuming());
        EXPECT_EQ(st.ss().top_screen(), m);
        st.close_all();
    }
}

TEST(CampaignMap, StartAtOncePushesTheGameScreenOnShowAndShowsTheMapAfter) {
    MapStage st;
    st.campaign_at(1, {1, 1});
    gui::CampaignScreen* m = st.open(true, true);
    st.step(3);
    EXPECT_EQ(st.games_started(), 1u);
    ASSERT_EQ(st.ss().top_screen(), m);
    EXPECT_EQ(m->selection(), LevelPosition(1, 1));
    EXPECT_TRUE(m->level_buttons()[1]->is_open());
    EXPECT_FALSE(st.top_is<gui::GameScreen>());
}

TEST(CampaignMap, EscapeAndBackPopTheMapOnce) {
    MapStage st;
    st.campaign_at(0, {0, 0});
    gui::CampaignScreen* m = st.open();
    st.key(27);
    st.click(m->back_button());
    st.step(2);
    EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
}

TEST(CampaignMap, StatsShowsThePlayersBestBesideEveryonesAndOkAloneGoesBackToTheMap) {
    MapStage st;
    st.campaign_at(1, {1, 0});
    core::StatisticsRecord& own = st.player().best_statistics();
    own.set_score(120);
    own.update_time(61.0f);
    core::StatisticsRecord& best = st.session().best_statistics();
    best.set_score(4500);
    best.set_holder("Mira");
    best.update_time(30.0f);
    gui::CampaignScreen* m = st.open();
    ASSERT_TRUE(m->stats_button().is_enabled());
    // Two clicks in one step push one statistics screen.
    st.click(m->stats_button());
    st.click(m->stats_button());
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::StatsScreen>());
    auto* stats = static_cast<gui::StatsScreen*>(st.ss().top_screen());
    EXPECT_EQ(stats->header().text(), "Statistics");
    // The score row: label, the player's best, everyone's best.
    ASSERT_GE(stats->table().size(), 3u);
    EXPECT_EQ(stats->table()[1]->text(), "120");
    EXPECT_EQ(stats->table()[2]->text(), "4500");
    EXPECT_EQ(stats->table().back()->text(), "00:30");
    EXPECT_EQ(stats->table()[stats->table().size() - 2]->text(), "01:01");
    EXPECT_NE(stats->tooltip_text(1).find("Mira"), std::string::npos);  // the score's best
    st.click(stats->ok_button());
    st.step(2);
    EXPECT_EQ(st.ss().top_screen(), m);
    EXPECT_EQ(st.games_started(), 0u);
    // The map answers again once it shows; Escape and Enter leave the
    // statistics up, and the map beneath them, until OK.
    st.click(m->stats_button());
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::StatsScreen>());
    stats = static_cast<gui::StatsScreen*>(st.ss().top_screen());
    st.key(27);
    st.key(13);
    st.step(2);
    EXPECT_EQ(st.ss().top_screen(), stats);
    st.click(stats->ok_button());
    st.step(2);
    EXPECT_EQ(st.ss().top_screen(), m);
}

TEST(CampaignMap, NoStageTooltipShowsUnderTheStatistics) {
    MapStage st;
    st.campaign_at(1, {1, 0});
    gui::CampaignScreen* m = st.open();
    const gui::SubLevelButton& first = *m->sub_level_buttons()[0][0];
    ASSERT_NE(first.tooltip(), nullptr);
    auto param = [](orvek::ostrel::Point p) {
        return static_cast<std::int32_t>(plat::MakePointParam(p.x + 10, p.y + 10));
    };
    const std::int32_t on_stage = param(first.screen_position());
    auto rest_on_stage = [&] {
        st.ss().post_message(plat::msg::kMouseMove, 0, on_stage);
        st.ss().post_message(plat::msg::kMouseHover, 0, on_stage);
        st.step(2);
    };
    rest_on_stage();
    ASSERT_EQ(st.ss().shown_tooltip(), first.tooltip());
    // A hover reaches the screens at once, ahead of input still queued for
    // the next step: here a click on Statistics whose move it overtook.
    const std::int32_t on_stats = param(m->stats_button().screen_position());
    st.ss().post_message(plat::msg::kLButtonDown, 0, on_stats);
    st.ss().post_message(plat::msg::kLButtonUp, 0, on_stats);
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::StatsScreen>());
    EXPECT_FALSE(st.tooltip_shown());
    // And resting on the stage while the dialog is up shows nothing either.
    rest_on_stage();
    EXPECT_FALSE(st.tooltip_shown());
}

TEST(CampaignMap, APlayerWhoWantsHelpSeesTheHelpPageBeforeTheGame) {
    struct Case {
        const char* name;
        int close_key;  // 0: the OK button
        bool box_checked, help_after;
    };
    const std::vector<Case> cases{
        {"OK with the box checked", 0, true, false},
        {"OK with the box clear", 0, false, true},
        {"Escape", 27, false, true},
    };
    MapStage st;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [m, started] = start_with_help(st);
        ASSERT_TRUE(st.top_is<gui::HelpScreen>());
        EXPECT_EQ(st.games_started(), started);  // no game beneath the help yet
        auto* help = static_cast<gui::HelpScreen*>(st.ss().top_screen());
        help->show_again_box().set_checked(c.box_checked);
        if (c.close_key) st.key(c.close_key);
        else st.click(help->ok_button());
        st.step(3);
        EXPECT_EQ(st.games_started() - started, 1u);
        EXPECT_EQ(st.ss().top_screen(), m);
        EXPECT_EQ(st.player().show_help(), c.help_after);
        st.close_all();
    }
}

// Alt+F4 over the help page and Return at once, both before the next step
// (a quick player, or a loaded machine): Return answers the close question,
// and no game starts under it.
TEST(CampaignMap, ReturnRightAfterAltF4OverTheHelpPageAnswersTheCloseQuestion) {
    MapStage st;
    const auto [m, started] = start_with_help(st);
    ASSERT_TRUE(st.top_is<gui::HelpScreen>());
    using namespace plat::msg;
    st.p.queue(kSysKeyDown, plat::vk::kF1 + 3, kKeyAltHeld);
    st.p.queue(kKeyDown, plat::vk::kReturn);
    st.p.queue(kChar, '\r');
    st.p.host.PumpMessages(st.app.get());
    for (int i = 0; i < 4 && !st.app->mShutdown; ++i) {
        st.p.clock.Advance(st.app->update_interval());
        st.app->step_clock();
    }
    EXPECT_TRUE(st.app->close_confirmed());
    EXPECT_TRUE(st.app->mShutdown);
    EXPECT_EQ(st.games_started(), started);
}

TEST(CampaignMap, OnlyTheExactHolderNameShowsTheRecordImage) {
    MapStage st;
    st.campaign_at(1, {1, 0});
    const std::pair<const char*, const char*> holders[] = {
        {"camp1-1", "ana"}, {"camp1-2", "Ana"}, {"camp2-1", "ANA"}, {"camp2-2", "Ana "}};
    for (const auto& [id, holder] : holders) {
        core::StatisticsRecord& r = st.session().sub_level_statistics(id);
        r.set_holder(holder);
        r.update_time(1.0f);
    }
    gui::CampaignScreen* m = st.open();
    EXPECT_EQ(sub_flags(*m, sub_record), "01 00 00 00");
}

TEST(CampaignMap, ProfilesPastTheLevelsAndNoLevelsDrawAndClickSafely) {
    struct Case {
        const char* name;
        bool no_levels;
        unsigned mode;
        LevelPosition at;
        unsigned highest;
        bool resume;
        LevelPosition selection;
    };
    const std::vector<Case> cases{
        {"position past the levels, resuming", false, 0, {9, 5}, 9, true, {3, 1}},
        {"highest level past the levels", false, 0, {1, 0}, 40, false, {3, 0}},
        {"sub-level past its level, single mode", false, 1, {1, 7}, 0, false, {1, 1}},
        {"huge level index", false, 1, {0xFFFFFFFFu, 0xFFFFFFFFu}, 0, false, {3, 1}},
        {"no levels", true, 0, {2, 1}, 2, false, {0, 0}},
        {"no levels, resuming", true, 0, {2, 1}, 2, true, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapStage st(c.no_levels ? std::map<std::string, std::string>{{"levels/@dir", "data/levels-none"}}
                                : kCampaignLevels);
        st.campaign_at(c.highest, c.at, c.mode);
        gui::CampaignScreen* m = st.open(false, c.resume);
        EXPECT_EQ(m->level_buttons().size(), c.no_levels ? 0u : 4u);
        EXPECT_EQ(m->selection(), c.selection);
        // Every button clicked, drawn between.
        Vant::WidgetManager* wm = st.app->mWidgetManager.get();
        Vant::MemoryImage picture;
        picture.Create(800, 600);
        Vant::Image* old = wm->mImage;
        wm->mImage = &picture;
        for (std::size_t i = 0; i < m->level_buttons().size() && st.top_is<gui::CampaignScreen>(); ++i) {
            st.click(*m->level_buttons()[i]);
            st.step();
            wm->MarkAllDirty();
            wm->DrawScreen();
            for (const auto& b : m->sub_level_buttons()[i]) {
                if (!st.top_is<gui::CampaignScreen>()) break;
                st.click(*b);
                st.step();
            }
        }
        wm->MarkAllDirty();
        wm->DrawScreen();
        wm->mImage = old;
        if (c.no_levels) {
            st.click(m->start_button());
            st.step(2);
            EXPECT_EQ(st.ss().top_screen(), m);  // nothing to start
        }
    }
}

TEST(CampaignMap, OpenAllLevelsSwitchMovesThePositionButWritesNoPlayTimes) {
    MapStage st(with(kCampaignLevels, "debug/@open_all_levels", "true"));
    st.campaign_at(0, {0, 0});
    const auto before = st.session().impl().sub_level_statistics;
    gui::CampaignScreen* m = st.open();
    EXPECT_EQ(st.player().position(), LevelPosition(3, 0));
    EXPECT_EQ(m->selection(), LevelPosition(3, 0));
    const auto& after = st.session().impl().sub_level_statistics;
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [key, record] : after) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(before.count(key));
        EXPECT_EQ(record.is_set(), before.at(key).is_set());
        EXPECT_EQ(record.time_expend().value, before.at(key).time_expend().value);
    }
    EXPECT_TRUE(st.player().all_sub_level_statistics().empty());
}

// The dynamic-shine switch trades the shines: off, the selected level
// shows its static shine and an open, unselected one the first cel of its
// dynamic strip added on; on, the selected level plays the dynamic strip
// over its light and the other open levels show the static shine. The
// static shine is 10 rows high, the dynamic strip 6.
TEST(CampaignMap, DynamicShineSwitchTradesTheShinesOfTheSelectedAndTheOtherOpenLevels) {
    const std::string buttons = "menu/campaign/level-button/";
    auto colour = [&](int level, const char* image) {
        const std::string file = "data/images/" + buttons + "stage" + std::to_string(level) + "/" + image + ".png";
        ImageLib::ImagePtr picture = ImageLib::GetImage(file, false);
        EXPECT_TRUE(picture) << file;
        return picture ? picture->bits[0] & 0xFFFFFFu : 0u;
    };
    auto added = [](std::uint32_t a, std::uint32_t b) {
        std::uint32_t sum = 0;
        for (int shift : {0, 8, 16})
            sum |= std::uint32_t(std::min(255u, ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF))) << shift;
        return sum;
    };
    for (const bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "dynamic shine" : "static shine");
        MapStage st(with(kCampaignLevels, "campaign_screen/@draw_level_dynamic_shine", dynamic ? "true" : "false"));
        st.campaign_at(2, {2, 0});
        gui::CampaignScreen* m = st.open();
        ASSERT_TRUE(m->level_buttons()[2]->is_selected());
        ASSERT_FALSE(m->level_buttons()[0]->is_selected());
        ASSERT_TRUE(m->level_buttons()[0]->is_open());
        const ImageLib::Image picture = st.picture();
        auto at = [&](int level, int row) {
            const auto [x, y] = orvek::ostrel::Skin::instance()->get_position(buttons + "stage" +
                                                                              std::to_string(level) + "/image");
            return picture.bits[(y + row) * 800 + x + 5] & 0xFFFFFFu;
        };
        // The selected level 2, over its light.
        const std::uint32_t light = colour(2, "light_on"), shine = colour(2, "shine_static");
        const std::uint32_t strip = colour(2, "shine_dynamic");
        EXPECT_TRUE(guitest::same_colour(at(2, 2), dynamic ? added(light, strip) : shine));
        EXPECT_TRUE(guitest::same_colour(at(2, 8), dynamic ? light : shine));
        // The open level 0, neither selected nor lit: what lies under it shows
        // below the strip when the switch is off.
        const std::uint32_t shine0 = colour(0, "shine_static"), strip0 = colour(0, "shine_dynamic");
        if (dynamic) {
            EXPECT_TRUE(guitest::same_colour(at(0, 2), shine0));
            EXPECT_TRUE(guitest::same_colour(at(0, 8), shine0));
        } else {
            const std::uint32_t under = at(0, 8);
            EXPECT_FALSE(guitest::same_colour(under, shine0));
            EXPECT_TRUE(guitest::same_colour(at(0, 2), added(under, strip0)));
        }
    }
}

TEST(CampaignMap, PictureOfOpenClosedSelectedAndRecordButtonsWithATooltip) {
    MapStage st;
    st.campaign_at(2, {2, 0});
    core::StatisticsRecord& r = st.session().sub_level_statistics("camp1-2");
    r.set_holder("Ana");
    r.update_time(1.0f);
    gui::CampaignScreen* m = st.open();
    // The pointer rests on sub-level 1-1 until its tooltip shows, above the
    // button, clear of it.
    const orvek::ostrel::Point p = m->sub_level_buttons()[1][0]->screen_position();
    const auto at = static_cast<std::int32_t>(plat::MakePointParam(p.x + 10, p.y + 10));
    st.ss().post_message(plat::msg::kMouseMove, 0, at);
    st.ss().post_message(plat::msg::kMouseHover, 0, at);
    st.step(3);

    guitest::compare_with_kept(st.picture(), "campaign_map.png", true);
}

}  // namespace
