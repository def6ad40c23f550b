// The game desktop on the play tree: input to the game, the end of a
// sub-level, the rolling and completion sounds, the aiming cursor, bonus
// names, the best play time, and the autosave written, restored,
// refused and written at the safe points of play.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/stat.h>

#include "core/CampaignPlayer.h"
#include "core/Profiles.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/play/Autosave.h"
#include "gui/play/GameDesktop.h"
#include "gui/support/PlayTree.h"
#include "gui/support/ScriptedPlay.h"
#include "logic/game/Ball.h"
#include "logic/basis/GameAction.h"
#include "logic/basis/LegacyRand.h"
#include "logic/game/Platform.h"
#include "logic/game/Sequence.h"
#include "logic/basis/Way.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/Stream.h"
#include "ostrel/Events.h"
#include "orvek/support/LogCapture.h"
#include "testkit/BusyLevel.h"

namespace {

namespace fs = std::filesystem;
namespace lg = orvek::trelm::logic;
namespace gui = orvek::trelm::gui;
namespace os = orvek::ostrel;
using guitest::PlayTree;

const bool log_opened = logcapture::open_log_in_private_dir();

struct Stage {
    explicit Stage(const std::map<std::string, std::string>& config = {},
                   const std::function<void(PlayTree&)>& edit = {})
        : tree(PlayTree::kSkinGame, config, edit) {
        // The game seeds itself from the clock; some seeds lose a life
        // within the half minute the safe-point case plays.
        orvek::trelm::logic::seed_random(1);
    }
    PlayTree tree;
    std::unique_ptr<gui::GameDesktop> desktop = std::make_unique<gui::GameDesktop>(*tree.session);

    void step(int n = 1) {
        for (int i = 0; i < n; ++i) desktop->update();
    }
    std::string autosave() const { return tree.session->autosave_path(); }
};

os::Input at(int x, int y) {
    os::Input in;
    in.x = x;
    in.y = y;
    return in;
}

// ---------------------------------------------------------------- input

TEST(GameDesktop, InputReachesTheGameOnlyWhenFreeAndNotPausedAndEscapeOnlyWithACallback) {
    Stage s;
    s.desktop->start_sub_level();
    s.step(90);  // the platform has a ball by now
    int menus = 0, pauses = 0;
    enum Kind { move, select, context, escape, escape_no_callback, space, other_key };
    struct Case {
        Kind kind;
        bool paused, taken;
        bool handled, acts;
    };
    const Case cases[] = {
        {move, false, false, true, true},     {move, true, false, false, false},
        {move, false, true, false, false},    {select, false, false, true, true},
        {select, true, false, false, false},  {context, false, false, true, true},
        {context, true, false, false, false}, {escape, false, false, true, true},
        {escape, true, false, true, true},    {escape, false, true, false, false},
        {escape_no_callback, false, false, false, false},
        {space, false, false, false, true},   {space, true, false, false, true},
        {other_key, false, false, false, false},
    };
    gui::GameDesktop other(*s.tree.session);  // someone who handled the event first
    int x = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " paused " << c.paused << " taken " << c.taken);
        s.desktop->set_menu_callback(c.kind == escape_no_callback ? gui::GameDesktop::Callback()
                                                                  : [&] { ++menus; });
        s.desktop->set_pause_callback([&] { ++pauses; });
        if (c.paused) s.desktop->pause_quietly();
        x += 37;
        std::unique_ptr<os::events::Event> e;
        switch (c.kind) {
        case move: e = std::make_unique<os::PositionEvent>(at(x, 300), os::Point{1, 0}); break;
        case select: e = std::make_unique<os::SelectPressEvent>(at(x, 300)); break;
        case context: e = std::make_unique<os::ContextPressEvent>(at(x, 300)); break;
        case escape:
        case escape_no_callback: e = std::make_unique<os::KeyPressEvent>(at(0, 0), 27, false); break;
        case space: e = std::make_unique<os::KeyPressEvent>(at(0, 0), 32, false); break;
        case other_key: e = std::make_unique<os::KeyPressEvent>(at(0, 0), 'A', false); break;
        }
        if (c.taken) e->set_handled_by(&other);
        EXPECT_TRUE(s.desktop->accepts(*e).handled());
        const int menus_before = menus, pauses_before = pauses;
        const float platform_x = s.desktop->game().platform()->position().x;
        const std::size_t flying = s.desktop->game().flying_balls().size();
        const bool handled = s.desktop->handle(*e).handled();
        EXPECT_EQ(handled, c.handled);
        switch (c.kind) {
        case move: EXPECT_EQ(s.desktop->game().platform()->position().x != platform_x, c.acts); break;
        case select: EXPECT_EQ(s.desktop->game().flying_balls().size() > flying, c.acts); break;
        case escape: EXPECT_EQ(menus > menus_before, c.acts); break;
        case space: EXPECT_EQ(pauses > pauses_before, c.acts); break;
        default: EXPECT_EQ(menus + pauses, menus_before + pauses_before); break;
        }
        if (c.paused) s.desktop->resume();
        s.step(20);
    }
    // Other events are not even offered.
    EXPECT_FALSE(s.desktop->accepts(os::events::Event()).handled());
}

// ---------------------------------------------------------------- end of a sub-level

TEST(GameDesktop, EndOfSubLevelMovesThePlayerOnAndAFailureTakesTheRunBack) {
    struct Case {
        unsigned level, sub;
        int result;
        unsigned next_level, next_sub;
        bool carried, complete;
        const char* stored;  // id whose result is stored
    };
    const Case cases[] = {
        {0, 0, 1, 0, 1, true, false, "alpha_1"},  // mid-level
        {0, 1, 1, 1, 0, true, false, "alpha"},    // last sub-level of a level
        {1, 0, 1, 1, 0, true, true, "beta"},      // last level: complete, the flag left as it was
        {0, 1, 2, 0, 1, false, false, ""},        // failed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << "-" << c.sub << " result " << c.result);
        Stage s;
        auto& player = s.tree.player();
        player.set_position(orvek::trelm::core::LevelPosition(c.level, c.sub));
        player.set_has_carried_state(true);
        player.medals_stats().increment_counter_a();
        int completes = 0, failures = 0;
        s.desktop->set_complete_callback([&] { ++completes; });
        s.desktop->set_failed_callback([&] { ++failures; });
        s.desktop->start_sub_level();
        s.desktop->game().add_points(50);
        s.step();
        const std::uint32_t at_start = 0;
        EXPECT_EQ(s.desktop->run_score(), 50u);
        fs::remove(s.tree.root() / "saves/profiles.dat");
        s.desktop->end_sub_level(c.result);
        // A game over's place medal comes to rest before the failure is told.
        for (int i = 0; i < 300 && c.result == 2 && failures == 0; ++i) s.step();
        EXPECT_EQ(player.position().level(), c.next_level);
        EXPECT_EQ(player.position().sub_level(), c.next_sub);
        EXPECT_EQ(player.has_carried_state(), c.carried);
        EXPECT_EQ(player.campaign_completed(), c.complete);
        if (*c.stored) {
            EXPECT_EQ(player.best_results().count(c.stored), 1u);
        }
        if (c.result == 2) {
            EXPECT_EQ(s.desktop->run_score(), at_start);
            EXPECT_EQ(player.medals_stats().counter_a(), 0u);
        }
        EXPECT_EQ(completes, c.result == 1 ? 1 : 0);
        EXPECT_EQ(failures, c.result == 2 ? 1 : 0);
        EXPECT_TRUE(fs::exists(s.tree.root() / "saves/profiles.dat"));  // the profile store is saved
        // A won run's bests are merged before that save, so the file holds them.
        orvek::trelm::core::Profiles stored((s.tree.root() / "saves/profiles.dat").string());
        const auto ann = stored.find("Ann");
        ASSERT_NE(ann, nullptr);
        EXPECT_EQ(ann->property<orvek::trelm::core::CampaignPlayer>()->best_statistics().score().holder,
                  c.result == 1 ? "Ann" : "");
    }
}

// A bonus caught in the step whose closing sweep ends is counted by that
// end: the next sub-level started on the same desktop has no win of its
// own recorded by its first step.
TEST(GameDesktop, ABonusCaughtAsTheSweepEndsIsNotRecordedAsTheNextSubLevelsWin) {
    Stage s;
    s.desktop->start_sub_level();
    s.step(20);
    // The step that won recorded the win; the one that ends its sweep
    // catches a bonus.
    s.desktop->record_win();
    s.desktop->game_action(lg::GameAction(lg::action_catch_bonus));
    s.desktop->end_sub_level(1);
    const std::string next = s.tree.player().position().to_string();
    s.desktop->start_sub_level();
    s.step();
    EXPECT_FALSE(s.desktop->win_recorded());
    EXPECT_EQ(s.tree.player().position().to_string(), next);
}

// ---------------------------------------------------------------- sounds

// The game's own rolling chains stay out of the rolling-sound tests.
class NoRollDesktop : public gui::GameDesktop {
public:
    using GameDesktop::GameDesktop;
    void game_action(const lg::GameAction& action) override {
        if (action.type != lg::action_sequence_roll) GameDesktop::game_action(action);
    }
};

TEST(GameDesktop, RollingVolumeScalesBetweenSAndTheReferenceAndNeverDividesByZero) {
    struct Case {
        const char* s;  // "sequence/@speed_for_sound_rolling"
        bool no_ways;
        float speed;
        int volume;
    };
    // The fixture's reference: the larger of roll-in 300 and roll-out 200.
    const Case cases[] = {
        {"100", false, 200.0f, 50}, {"100", false, 50.0f, 0},  {"100", false, 1000.0f, 100},
        {"300", false, 1000.0f, 0}, {"400", false, 1000.0f, 0}, {"100", true, 1000.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "S " << c.s << " no ways " << c.no_ways << " speed " << c.speed);
        Stage s({{"sequence/@speed_for_sound_rolling", c.s}}, [&](PlayTree& t) {
            if (!c.no_ways) return;
            const fs::path file = t.root() / "levels/alpha/alpha_1.xml";
            std::string text = testsupport::read_file(file);
            for (const char* way : {"way0_settings", "way1_settings"})
                for (std::size_t at; (at = text.find(way)) != std::string::npos;) text.replace(at, 4, "skip");
            text.replace(text.find("num_ways=\"2\""), 12, "num_ways=\"0\"");
            testsupport::write_file(file, text);
            t.write_ways("ways/alpha_1.way", {});
        });
        s.desktop = std::make_unique<NoRollDesktop>(*s.tree.session);
        s.desktop->start_sub_level();
        if (c.no_ways) EXPECT_TRUE(std::isinf(s.desktop->roll_reference_speed()));
        else EXPECT_FLOAT_EQ(s.desktop->roll_reference_speed(), 300.0f);
        s.desktop->roll(c.speed, s.desktop->game_time() + 5.0f);
        s.step();
        EXPECT_EQ(s.desktop->roll_volume(), c.volume);
    }
    // The sound falls silent once the rolling time is over.
    Stage s;
    s.desktop = std::make_unique<NoRollDesktop>(*s.tree.session);
    s.desktop->start_sub_level();
    s.desktop->roll(250.0f, s.desktop->game_time() + 0.1f);
    s.step();
    EXPECT_EQ(s.desktop->roll_volume(), 75);
    s.step(10);
    EXPECT_EQ(s.desktop->roll_volume(), 0);
}

TEST(GameDesktop, CompletionSoundOfNoLengthStopsAtOnce) {
    Stage s;
    s.desktop->start_sub_level();
    const float now = s.desktop->game_time();
    s.desktop->start_completion_sound(7, now, now);
    s.step();
    EXPECT_EQ(s.desktop->completion_sound(), std::uint32_t(-1));
    s.desktop->start_completion_sound(8, now, now + 10.0f);
    s.step();
    EXPECT_EQ(s.desktop->completion_sound(), 8u);
}

// ---------------------------------------------------------------- cursor, names, time

class CornerHud : public gui::GameHud {
public:
    bool contains(int x, int y) const override { return x < 50 && y < 50; }
};

TEST(GameDesktop, AimingCursorOnlyWithAnAimingBallOffTheDisplayAndNotPaused) {
    Stage s;
    Vant::VantAppBase* app = Vant::VantAppBase::gApp;
    ASSERT_NE(app, nullptr);
    CornerHud hud;
    s.desktop->set_hud(&hud);
    s.desktop->start_sub_level();
    s.step();
    EXPECT_EQ(app->GetCursor(), 0);
    s.desktop->game().platform()->set_special(3);
    ASSERT_TRUE(s.desktop->game().platform()->ball());
    s.desktop->handle(os::PositionEvent(at(300, 300), os::Point{0, 0}));
    s.step();
    EXPECT_EQ(app->GetCursor(), 5);
    s.desktop->handle(os::PositionEvent(at(10, 10), os::Point{0, 0}));  // over the display
    s.step();
    EXPECT_EQ(app->GetCursor(), 0);
    s.desktop->handle(os::PositionEvent(at(300, 300), os::Point{0, 0}));
    s.step();
    EXPECT_EQ(app->GetCursor(), 5);
    s.desktop->pause_quietly();
    s.step();
    EXPECT_EQ(app->GetCursor(), 0);
}

TEST(GameDesktop, BonusNamesShowOneAtATimeEveryDtimeSeconds) {
    Stage s;
    s.desktop->start_sub_level();
    const auto texts = [&] {
        int n = 0;
        for (const auto& r : s.desktop->renderers()) n += dynamic_cast<gui::TextRenderer*>(r.get()) != nullptr;
        return n;
    };
    auto canvas = guitest::canvas(800, 600);
    Vant::Graphics g(canvas.get());
    for (const char* name : {"one", "two", "three"}) s.desktop->add_bonus_name(name);
    s.step();
    EXPECT_EQ(texts(), 1);
    int steps = 1;
    while (texts() < 2 && steps < 200) {
        s.step();
        s.desktop->draw(&g);
        ++steps;
    }
    // 2 s at 33 ms a step: the second name after the 61st step.
    EXPECT_EQ(texts(), 2);
    EXPECT_GE(float(steps) * 0.033f, 2.0f);
    EXPECT_LE(float(steps - 1) * 0.033f, 2.0f + 0.034f);
}

TEST(GameDesktop, BestPlayTimeIsKeptWhenLarger) {
    Stage s;
    s.desktop->start_sub_level();
    s.step(30);
    const float t = s.tree.session->play_time();
    EXPECT_GT(t, 0.9f);
    EXPECT_FLOAT_EQ(s.tree.player().best_time(), t);
    s.tree.player().update_best_time(1000.0f);
    s.step(30);
    EXPECT_FLOAT_EQ(s.tree.player().best_time(), 1000.0f);
}

// ---------------------------------------------------------------- autosave

std::string save_of(gui::GameDesktop& d) { return logictest::save_of(d.game()); }

TEST(GameDesktop, F2ThenF3RestoresTheWrittenStateAndKeepsTheFile) {
    Stage s;
    s.desktop->start_sub_level();
    s.step(80);
    s.desktop->game().add_points(40);
    s.desktop->handle(os::KeyPressEvent(at(0, 0), 113, false));
    ASSERT_TRUE(fs::exists(s.autosave()));
    const std::string written = save_of(*s.desktop);
    EXPECT_EQ(s.tree.player().resume_score(), std::uint32_t(s.desktop->game().points()));
    s.step(50);
    s.desktop->game().add_points(500);
    s.step();
    ASSERT_NE(save_of(*s.desktop), written);
    int pauses = 0;
    s.desktop->set_pause_callback([&] { ++pauses; });
    s.desktop->handle(os::KeyPressEvent(at(0, 0), 114, false));
    EXPECT_EQ(save_of(*s.desktop), written);
    EXPECT_TRUE(fs::exists(s.autosave()));
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(s.desktop->running());
    // The bar shows the loaded game's score, not the one left added to it.
    EXPECT_EQ(s.desktop->run_score(), s.tree.player().resume_score());
}

TEST(GameDesktop, F3OnADamagedFileLeavesTheGameAsItWas) {
    for (bool truncated : {true, false}) {
        SCOPED_TRACE(truncated ? "truncated game" : "a game of a newer version");
        Stage s;
        s.desktop->start_sub_level();
        s.step(40);
        s.desktop->write_autosave();
        std::string bytes = testsupport::read_file(s.autosave());
        if (truncated) bytes.resize(bytes.size() - 40);
        else bytes[orvek::io::Stream::header_bytes + 13] = 9;  // past the version byte and the stage
        testsupport::write_file(s.autosave(), bytes);
        s.step(10);
        const std::string before = save_of(*s.desktop);
        const std::size_t renderers = s.desktop->renderers().size();
        s.desktop->handle(os::KeyPressEvent(at(0, 0), 114, false));
        EXPECT_EQ(save_of(*s.desktop), before);
        EXPECT_EQ(s.desktop->renderers().size(), renderers);
        EXPECT_TRUE(s.desktop->running());
        EXPECT_EQ(s.tree.player().position(), orvek::trelm::core::LevelPosition(0, 0));
        s.step(5);
    }
}

// The autosave of alpha_1 after some play, as version 1, and the game's
// bytes of it.
struct Saved {
    std::string file;
    std::string game;
};

Saved make_save(Stage& s, const std::function<void(lg::Game&)>& spoil = {}) {
    s.desktop->start_sub_level();
    s.step(70);
    s.desktop->game().add_points(33);
    if (spoil) spoil(s.desktop->game());
    s.desktop->write_autosave();
    Saved saved{testsupport::read_file(s.autosave()), save_of(*s.desktop)};
    s.desktop->stop();
    return saved;
}

// The header, a version byte and what follows it.
std::string with_version(const std::string& file, const std::string& after_version, std::uint8_t version) {
    const std::size_t header = orvek::io::Stream::header_bytes;
    return file.substr(0, header) + char(version) + after_version;
}

std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(GameDesktop, AutosavesLoadOnlyWhenSoundAndRefusedOnesAreKeptAside) {
    const std::size_t header = orvek::io::Stream::header_bytes;
    const std::size_t position = 12;  // the LevelPosition record
    struct Case {
        const char* name;
        std::function<std::string(const Saved&)> file;
        // The log line's reason for a refused file: what failed, in words.
        const char* why;
        // A state no game reaches, written as the game's own autosave.
        std::function<void(lg::Game&)> spoil = {};
        // What a file read past its damage is damaged in: it loads, kept
        // aside and written back mended.
        const char* mended = nullptr;
        // The player's profile keeps no saved stage to stand in for the file's.
        bool no_saved_stage = false;
        // Where the player stands after the start.
        orvek::trelm::core::LevelPosition position = {0, 0};
        bool loads() const { return why == nullptr; }
    };
    const auto game_of = [&](const Saved& s) { return s.file.substr(header + 1 + position); };
    const Case cases[] = {
        {"version 1", [](const Saved& s) { return s.file; }, nullptr},
        {"version 0 by id", [&](const Saved& s) { return with_version(s.file, u32(7) + "alpha_1" + game_of(s), 0); }, nullptr},
        // A later writer's version is read as version 2, as the file is.
        {"version 3", [&](const Saved& s) { return with_version(s.file, s.file.substr(header + 1), 3); }, nullptr},
        {"version 255", [&](const Saved& s) { return with_version(s.file, s.file.substr(header + 1), 255); }, nullptr},
        {"unknown id", [&](const Saved& s) { return with_version(s.file, u32(7) + "gamma_1" + game_of(s), 0); },
         "no sub-level has the id 'gamma_1'"},
        {"position outside", [&](const Saved& s) {
             return with_version(s.file, u32(0) + u32(0) + u32(2) + game_of(s), 1);
         }, nullptr, {}, "its stage is damaged"},
        {"position outside, no saved stage", [&](const Saved& s) {
             return with_version(s.file, u32(0) + u32(0) + u32(2) + game_of(s), 1);
         }, "the position 0-2 lies outside the levels", {}, nullptr, true},
        {"level outside, no saved stage", [&](const Saved& s) {
             return with_version(s.file, u32(0) + u32(2) + u32(0) + game_of(s), 1);
         }, "the position 2-0 lies outside the levels", {}, nullptr, true},
        // Saved on a later stage than the profile keeps, as a kill between
        // the file and the players' file leaves it: the file is the newer.
        {"a later stage than the profile's", [&](const Saved& s) {
             return with_version(s.file, u32(0) + u32(1) + u32(0) + game_of(s), 1);
         }, nullptr, {}, nullptr, false, {1, 0}},
        {"a damaged magic", [&](const Saved& s) {
             std::string f = s.file;
             f[3] = char(f[3] ^ 0x10);
             return f;
         }, nullptr, {}, "the file's header is damaged"},
        {"truncated game", [](const Saved& s) { return s.file.substr(0, s.file.size() - 25); },
         "its medal grid does not load"},
        // The game's bytes run out in its middle: said in words, not as the
        // stream's bare text.
        {"game broken off", [](const Saved& s) {
             const std::size_t grid = gui::MedalGridRecord::bytes;
             return s.file.substr(0, s.file.size() / 2) + s.file.substr(s.file.size() - grid);
         }, "its game breaks off early (i/o error)"},
        // The start would refuse the level the save brings: no damaged file
        // may stop the sub-level from starting.
        {"a way without its start mark", [](const Saved& s) { return s.file; },
         "Saved game refused: way 1 has no start mark",
         [](lg::Game& g) {
             logictest::reshape_way(*g.ways()[1], [](lg::WayGeometry& w) { w.marks[0] = lg::WayPosition(); });
         }},
        {"a ball beside its way", [](const Saved& s) { return s.file; },
         "Saved game refused: chain 0 has a ball beside its way",
         [](lg::Game& g) {
             for (const auto& chain : g.sequences())
                 if (!chain->empty()) {
                     chain->rear_ball()->position().y += 40.0f;
                     return;
                 }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s;
        const Saved saved = make_save(s, c.spoil);
        if (c.no_saved_stage) s.tree.player().resume_position() = orvek::trelm::core::LevelPosition();
        const std::string file = c.file(saved);
        testsupport::write_file(s.autosave(), file);
        if (c.loads()) {
            // Nothing of the way files is read for a restore.
            fs::remove(s.tree.data("ways/alpha_1.way"));
            fs::remove(s.tree.data("ways/alpha_1.contour"));
        }
        int pauses = 0;
        s.desktop->set_pause_callback([&] { ++pauses; });
        const unsigned written = s.desktop->autosaves_written();
        const logcapture::LogMark mark;
        ASSERT_NO_THROW(s.desktop->start_sub_level());
        // The log names the file and says why in words, never a C++ type.
        const std::string log = mark.text();
        if (!c.loads()) {
            const std::string line = "Autosave " + s.autosave() + " refused: " + c.why + "\n";
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
        if (c.mended) {
            const std::string line = "Autosave " + s.autosave() + " is damaged (" + c.mended + ")";
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("std::"), std::string::npos) << log;
        // A restored file stays as it was, or mended when it was read past
        // its damage; a refused one is kept aside and the fresh start writes
        // its own.
        EXPECT_EQ(fs::exists(s.autosave() + ".prev"), !c.loads() || c.mended);
        const std::string now = testsupport::read_file(s.autosave());
        if (c.mended) {
            EXPECT_EQ(testsupport::read_file(s.autosave() + ".prev"), file);
            gui::AutosaveReader again(now);
            std::string why;
            EXPECT_TRUE(again.open(s.tree.session->levels(), why, gui::saved_stage(*s.tree.session))) << why;
            EXPECT_EQ(again.damage(), "");
        }
        if (c.loads()) {
            if (!c.mended) {
                EXPECT_EQ(now, file);
            }
            EXPECT_EQ(s.desktop->autosaves_written(), written);
        } else {
            EXPECT_EQ(testsupport::read_file(s.autosave() + ".prev"), file);
            EXPECT_EQ(guitest::play::autosave_game(now), save_of(*s.desktop));
        }
        EXPECT_EQ(save_of(*s.desktop) == saved.game, c.loads());
        EXPECT_EQ(pauses, c.loads() ? 1 : 0);
        EXPECT_EQ(s.tree.player().position(), c.position);
        EXPECT_EQ(logictest::nan_positions(s.desktop->game()), 0) << "built afresh or restored, the game is sound";
        EXPECT_EQ(s.desktop->game().ways().size(), 2u);
        s.step(5);
    }
}

// A saved game far larger than the game writes (a sound one, then a hole)
// is read no further than its bound, by F3 or by the start that would
// restore it: F3 leaves the game as it was, the start builds the sub-level
// afresh and moves the file aside whole (the same file, never copied). F3
// takes no game followed by bytes of no record either.
TEST(GameDesktop, ASavedGameIsReadNoFurtherThanItsBound) {
    for (const char* read_by : {"F3", "the start", "F3, zeros after the game"}) {
        SCOPED_TRACE(read_by);
        Stage s;
        s.desktop->start_sub_level();
        s.step(40);
        s.desktop->write_autosave();
        const std::string sound = testsupport::read_file(s.autosave());
        const bool padded = std::string(read_by).find("zeros") != std::string::npos;
        if (padded) testsupport::write_file(s.autosave(), sound + std::string(sound.size(), '\0'));
        else fs::resize_file(s.autosave(), std::uintmax_t(64) << 20);
        struct stat before {};
        ::stat(s.autosave().c_str(), &before);
        s.step(10);
        const std::string game = save_of(*s.desktop);
        const std::uint64_t read_before = testsupport::bytes_read_so_far();
        if (read_by[0] == 'F') {
            s.desktop->handle(os::KeyPressEvent(at(0, 0), 114, false));
            EXPECT_EQ(save_of(*s.desktop), game);
            EXPECT_EQ(fs::file_size(s.autosave()), padded ? 2 * sound.size() : std::uintmax_t(64) << 20);
        } else {
            s.desktop->stop();
            ASSERT_NO_THROW(s.desktop->start_sub_level());
            struct stat kept {};
            ASSERT_EQ(::stat((s.autosave() + ".prev").c_str(), &kept), 0);
            EXPECT_EQ(kept.st_ino, before.st_ino);
            EXPECT_EQ(guitest::play::autosave_game(testsupport::read_file(s.autosave())), save_of(*s.desktop));
        }
        // Twice the 512 KiB the player is promised, whatever the game's own
        // bound says.
        EXPECT_LT(testsupport::bytes_read_so_far() - read_before, std::uint64_t(1) << 20);
        EXPECT_TRUE(s.desktop->running());
        s.step(5);
    }
}

// The bound is the player's 512 KiB: a file of that size is read whole,
// and judged by what it holds; one byte more is refused as larger than
// the game writes.
TEST(GameDesktop, ASavedGameOver512KiBIsRefusedAsTooLarge) {
    testsupport::TempDir dir;
    const std::string path = dir.file("saved.bin");
    constexpr std::size_t bound = 512 << 10;
    for (const std::size_t size : {bound, bound + 1}) {
        SCOPED_TRACE(size);
        testsupport::write_file(path, std::string(size, 'x'));
        std::string bytes, why;
        EXPECT_EQ(gui::read_autosave(path, bytes, why), size == bound) << why;
        EXPECT_EQ(bytes.size(), size == bound ? bound : 0);
        EXPECT_EQ(why, size == bound ? "" : "it is 524289 bytes, more than the game writes (at most 524288)");
    }
}

// A save killed before its rename leaves its temporary file beside the
// saved game, which nothing reads: the next reading of the saved game, at
// a start or by F3, clears it away and leaves the game as it was.
TEST(GameDesktop, ASavesLeftoverGoesWhenTheSavedGameIsNextRead) {
    Stage s;
    s.desktop->start_sub_level();
    s.step(40);
    s.desktop->write_autosave();
    const std::string file = testsupport::read_file(s.autosave()), leftover = orvek::io::temp_path(s.autosave(), 0x7c2e9);
    const std::string written = save_of(*s.desktop);
    for (const char* read_by : {"F3", "the start"}) {
        SCOPED_TRACE(read_by);
        testsupport::write_file(leftover, file.substr(0, file.size() / 2));
        if (read_by[0] == 'F') {
            s.desktop->handle(os::KeyPressEvent(at(0, 0), 114, false));
        } else {
            s.desktop->stop();
            s.desktop->start_sub_level();
        }
        EXPECT_FALSE(fs::exists(leftover));
        EXPECT_EQ(testsupport::read_file(s.autosave()), file);
        EXPECT_EQ(save_of(*s.desktop), written);
    }
}

TEST(GameDesktop, DestroyingTheDesktopDuringPlayWritesTheAutosaveAndALostWriteIsOnlyLogged) {
    Stage s;
    s.desktop->start_sub_level();
    s.step(20);
    const std::string path = s.autosave();
    s.desktop.reset();
    EXPECT_TRUE(fs::exists(path));
    // A folder in the autosave's place: the write fails, nothing is thrown.
    fs::remove(path);
    fs::create_directories(path + "/blocked");
    s.desktop = std::make_unique<gui::GameDesktop>(*s.tree.session);
    fs::remove_all(path);
    s.desktop->start_sub_level();
    fs::remove(path);
    fs::create_directories(path + "/blocked");
    EXPECT_NO_THROW(s.desktop.reset());
}

}  // namespace

namespace {

class Recording : public gui::BasicRenderer {
public:
    Recording(gui::RendererOwner* owner, int layer, std::string name, std::vector<std::string>& log, bool paused_too)
        : BasicRenderer(owner, layer), name_(std::move(name)), log_(log), paused_too_(paused_too) {}
    bool is_finished() const override { return false; }
    void draw(Vant::Graphics&) override { log_.push_back("draw " + name_); }
    void draw_under(Vant::Graphics&) override { log_.push_back("under " + name_); }
    void update(float) override {}
    bool visible_while_paused() const override { return paused_too_; }

private:
    std::string name_;
    std::vector<std::string>& log_;
    bool paused_too_;
};

class LoggingHud : public gui::GameHud {
public:
    explicit LoggingHud(std::vector<std::string>& log) : log_(log) {}
    void draw(Vant::Graphics&) override { log_.push_back("hud"); }

private:
    std::vector<std::string>& log_;
};

TEST(GameDesktop, DrawsTheFieldByLayerUnderTheDisplayAndWhilePausedOnlyWhatStaysVisible) {
    Stage s;
    s.desktop->start_sub_level();
    std::vector<std::string> log;
    LoggingHud hud(log);
    s.desktop->set_hud(&hud);
    auto& list = s.desktop->renderers();
    list.clear();
    list.push_back(std::make_shared<Recording>(s.desktop.get(), 5, "a", log, true));
    list.push_back(std::make_shared<Recording>(s.desktop.get(), 1, "b", log, false));
    list.push_back(std::make_shared<Recording>(s.desktop.get(), -1, "hidden", log, true));
    list.push_back(std::make_shared<Recording>(s.desktop.get(), 1, "c", log, true));
    auto canvas = guitest::canvas(800, 600);
    Vant::Graphics g(canvas.get());
    s.desktop->draw(&g);
    EXPECT_EQ(log, (std::vector<std::string>{"under b", "under c", "draw b", "draw c", "under a", "draw a", "hud"}));
    // The background lies under everything at (14, 10).
    EXPECT_TRUE(guitest::same_colour(canvas->GetBits()[12 * 800 + 16], PlayTree::background_pixel(2, 2)));
    log.clear();
    s.desktop->pause_quietly();
    s.desktop->draw(&g);
    EXPECT_EQ(log, (std::vector<std::string>{"under c", "draw c", "under a", "draw a", "hud"}));
}

TEST(GameDesktop, RunStatisticsMergeIntoTheFourBestRecords) {
    Stage s;
    s.tree.player().set_position(orvek::trelm::core::LevelPosition(0, 1));
    s.desktop->start_sub_level();
    auto& run = s.tree.player().statistics();
    run.set_score(700);
    run.update_time(3.0f);
    s.desktop->merge_run_statistics();
    EXPECT_EQ(run.score().holder, "Ann");
    for (const auto* best : {&s.tree.session->best_statistics(), &s.tree.player().best_statistics(),
                             &s.tree.session->sub_level_statistics("alpha_2"),
                             &s.tree.player().sub_level_statistics("alpha_2")}) {
        EXPECT_EQ(best->score().value, 700u);
        EXPECT_EQ(best->score().position, orvek::trelm::core::LevelPosition(1, 2));
    }
    EXPECT_FALSE(s.tree.session->sub_level_statistics("alpha_1").is_set());
}

// ---------------------------------------------------------------- safe points

TEST(GameDesktop, AFreshStartAndEveryThirtySecondsOfPlayAreSafePoints) {
    Stage s;
    s.desktop->start_sub_level();
    const auto holds_game = [&] {
        return guitest::play::autosave_game(testsupport::read_file(s.autosave())) == save_of(*s.desktop);
    };
    EXPECT_EQ(s.desktop->autosaves_written(), 1u);
    EXPECT_TRUE(holds_game());
    // Nothing changed: nothing written.
    EXPECT_FALSE(s.desktop->safe_point());
    s.step(100);
    // Paused time is no play.
    s.desktop->pause_quietly();
    s.step(1000);
    s.desktop->resume();
    int steps = 100;
    while (s.desktop->autosaves_written() == 1 && steps < 2000) {
        s.step();
        ++steps;
    }
    // 30 s at 33 ms a step, written after the step that crossed them.
    EXPECT_NEAR(steps * 0.033, 30.0, 0.034);
    EXPECT_TRUE(holds_game());
    s.step(100);
    EXPECT_TRUE(s.desktop->safe_point());
    EXPECT_TRUE(holds_game());
    EXPECT_EQ(s.desktop->autosaves_written(), 3u);
}

TEST(GameDesktop, TheEndOfASubLevelRemovesItsAutosaveAndARestartWritesAFreshOne) {
    for (int result : {1, 2}) {
        SCOPED_TRACE(result);
        Stage s;
        s.desktop->start_sub_level();
        s.step(20);
        ASSERT_TRUE(fs::exists(s.autosave()));
        s.desktop->end_sub_level(result);
        EXPECT_FALSE(fs::exists(s.autosave()));
        if (result == 1) continue;
        // The failed sub-level's restart is built afresh, not restored.
        int pauses = 0;
        s.desktop->set_pause_callback([&] { ++pauses; });
        s.desktop->stop();
        s.desktop->start_sub_level();
        EXPECT_EQ(pauses, 0);
        EXPECT_EQ(guitest::play::autosave_game(testsupport::read_file(s.autosave())), save_of(*s.desktop));
    }
}

}  // namespace
