// Saving and loading a running game. The strongest check is save and
// continue: a game saved at step K and loaded into a new game must run on
// exactly as the game that was never saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "logic/game/ActiveBonuses.h"
#include "logic/game/Ball.h"
#include "logic/game/BallFree.h"
#include "logic/game/BonusFall.h"
#include "logic/save/GameSave.h"
#include "logic/game/Lift.h"
#include "logic/game/Platform.h"
#include "logic/game/Sequence.h"
#include "logic/game/ZelkorRegion.h"
#include "orvek/io/SharedRefs.h"
#include "orvek/io/Stream.h"
#include "testkit/BusyLevel.h"
#include "logic/support/GameHarness.h"

namespace {

namespace lg = orvek::trelm::logic;
namespace io = orvek::io;
using logictest::FakeSkin;
using logictest::Recorder;

// Each call to advance runs the game by this step length, so every run and every replay moves
// through the same times.
constexpr float dt = 0.032f;  // app/@dt

// ---------------------------------------------------------------- levels

// The busy level, every object and action shown to the recorder.
struct RecordedLevel : logictest::BusyLevel {
    explicit RecordedLevel(Recorder& recorder) : rec(recorder) {}
    Recorder& rec;
    // Used by the two-runs test, which clears the level's own ways and puts the same ways here in
    // the game's order after making them in reverse.
    std::vector<std::shared_ptr<lg::Way>> made_ways;  // added after the level's own

    // The busy level builds first, then the extra ways are added after its own, and the recorder
    // is installed last.
    void create(lg::GameSetup& s) override {
        BusyLevel::create(s);
        for (const auto& w : made_ways) s.add_way(w);
        logictest::install(rec, s);
    }
};

// ---------------------------------------------------------------- one game

// A game and the player's input, which depends on the step number only.
struct Play {
    FakeSkin skin;
    Recorder rec;
    // rec is declared before creator, so the reference creator keeps is bound to a Recorder that
    // has already been constructed.
    RecordedLevel creator{rec};
    lg::Game game;
    // Counts calls to advance. restore sets it to the step the save was taken at, so the seed and
    // input schedule pick up where the saved run left off.
    int step = 0;
    bool chase = false;              // the player runs for falling bonuses
    // trace[i] belongs to step i + 1: the action codes announced during that step, then the digest
    // after it.
    std::vector<std::string> trace;  // per step: actions and state

    // The config defaults and the bonus word are set before any game starts. The mission ball
    // count goes into the creator, so it takes effect at start or restore.
    explicit Play(int mission_balls, bool chase_bonuses = false) : chase(chase_bonuses) {
        logictest::ensure_config_defaults();
        skin.text("menu/bonus_word", "ZELKOR");
        creator.mission_balls = mission_balls;
    }

    // The generator is seeded before the level is built, so two runs started with the same seed
    // build the same level.
    void start(std::uint32_t seed) {
        lg::seed_random(seed);
        game.start(creator);
    }

    // The generator is seeded before every step, so that a run continued
    // from a save draws what the first run drew.
    void advance() {
        // The step is counted before seeding, so step 1 uses the fixed base plus 1. The seed
        // depends on the step alone, so a game restored with step = k draws at step k + 1 what the
        // reference drew.
        ++step;
        lg::seed_random(0x5eed0000u + std::uint32_t(step));
        // The player runs for a falling bonus when there is one.
        const auto* holder = dynamic_cast<const lg::ActiveBonuses*>(game.bonuses());
        // Chasing overrides the schedule. Otherwise every fifth step moves to 60 + (step*137) %
        // 680, a value from 60 to 739. For example, step 5 gives 685 % 680 = 5, so 65, and step 10
        // gives 1370 % 680 = 10, so 70.
        if (chase && holder && !holder->falling().empty())
            game.move_platform(holder->falling().front()->position().x);
        else if (step % 5 == 0)
            game.move_platform(60.0f + float((step * 137) % 680));
        // Every eleventh step shoots. On a step such as 55 the platform is moved first, so the
        // shot leaves from the new place.
        if (step % 11 == 0) game.shoot();
        // Marks where this step's events begin, so only the actions announced by this update are
        // collected.
        const std::size_t before = rec.events().size();
        game.update(dt);
        std::string line;
        bool life_lost = false;
        // Only action events count. Each one becomes "a<type> ", so the part of a line before the
        // digest holds no letter t.
        for (std::size_t i = before; i < rec.events().size(); ++i) {
            const auto& e = rec.events()[i];
            if (e.kind != Recorder::action) continue;
            line += "a" + std::to_string(e.act.type) + " ";
            life_lost |= e.act.type == lg::action_restart_after_life_lost;
        }
        // The user interface restarts the sub-level when asked to.
        if (life_lost) game.restart();
        trace.push_back(line + digest());
    }

    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    std::string save() const {
        std::stringbuf buf;
        io::OStream out(&buf);
        out.write_header();
        game.save(out);
        EXPECT_TRUE(out.good());
        return buf.str();
    }

    // Brings the save back through a restoring creator.
    bool restore(const std::string& bytes, int at_step) {
        std::stringbuf buf(bytes);
        io::IStream in(&buf);
        in.read_header();
        step = at_step;
        return lg::restore_game(game, creator, in);
    }

    // The raw bit pattern as eight hex digits makes digests compare floats exactly; for example,
    // 1.0f gives 3f800000. memcpy reads the bits without the undefined behaviour of a pointer
    // cast, and the 12-byte buffer holds the 8 digits and the terminator.
    static std::string bits(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        char text[12];
        std::snprintf(text, sizeof text, "%08x", u);
        return text;
    }
    // Format: kind:color@segment,x,y,direction, with the floats as bit patterns.
    static std::string ball_text(const lg::Ball& b) {
        return std::to_string(b.kind()) + ":" + std::to_string(b.color()) + "@" + std::to_string(b.segment()) + "," +
               bits(b.position().x) + "," + bits(b.position().y) + "," + bits(b.direction());
    }
    // Names a way by its index in game.ways(), or by a letter for the contour, shaft and branches,
    // and by "?" if none matches. The digest therefore never depends on addresses, which differ
    // between runs. The ways list is searched first.
    std::string way_name(const lg::Way* w) const {
        for (std::size_t i = 0; i < game.ways().size(); ++i)
            if (game.ways()[i].get() == w) return "w" + std::to_string(i);
        if (w == game.contour().get()) return "c";
        if (w == game.shaft_way().get()) return "s";
        if (w == game.first_branch().get()) return "f";
        if (w == game.second_branch().get()) return "g";
        return "?";
    }

    // Everything that decides how the game goes on, floats to the bit.
    std::string digest() const {
        std::string d = "t" + bits(game.time()) + " st" + std::to_string(game.state()) + " l" +
                        std::to_string(game.lives()) + " c" + std::to_string(game.coins()) + " p" +
                        std::to_string(game.points()) + " m" + bits(game.mission_progress());
        for (const auto& s : game.sequences()) {
            d += " [" + way_name(s->way()) + " " + bits(s->motion().speed) + " " + bits(s->motion().max_speed) + " " +
                 bits(s->motion().acceleration);
            for (const auto& b : s->balls()) d += " " + ball_text(*b);
            if (s->head()) d += " H" + bits(s->head()->position().x) + "," + bits(s->head()->position().y);
            if (s->tail()) d += " T" + bits(s->tail()->position().x) + "," + bits(s->tail()->position().y);
            d += "]";
        }
        // Flying objects whose ball is empty add nothing.
        for (const auto& f : game.flying_balls())
            if (const auto ball = f->ball()) d += " F" + ball_text(*ball);
        // There may be no platform; then neither its position nor its loaded ball is written.
        if (const lg::Platform* p = game.platform()) {
            d += " P" + bits(p->position().x) + " " + bits(p->next_shot_time());
            if (p->ball()) d += " " + ball_text(*p->ball());
        }
        // Only an ActiveBonuses holder is described. Empty effect slots are skipped, so only
        // running effects appear, followed by the combo count.
        if (const auto* holder = dynamic_cast<const lg::ActiveBonuses*>(game.bonuses())) {
            for (const auto& b : holder->falling())
                d += " B" + std::to_string(b->kind()) + "," + bits(b->position().x) + "," + bits(b->position().y);
            for (const auto& e : holder->effects())
                if (e) d += " E" + std::to_string(e->kind());
            d += " combo" + std::to_string(holder->combo_count());
        }
        // The lift and door states and the bonus timer come last, since a restored lift must also
        // go on exactly as before.
        d += " L" + std::to_string(game.lift_system().lift()->state()) + "," +
             std::to_string(game.lift_system().door()->state()) + " bt" + bits(game.bonus_timer().elapsed) + "," +
             bits(game.bonus_timer().threshold);
        return d;
    }
};

// ---------------------------------------------------------------- moments

struct Moment {
    const char* name;
    int mission_balls;
    bool chase;
    std::function<bool(const lg::Game&)> holds;
};

// Objects in flight that are not a BallFree are skipped, not failed.
bool any_flying(const lg::Game& g, const std::function<bool(const lg::BallFree&)>& test) {
    for (const auto& f : g.flying_balls())
        if (const auto* b = dynamic_cast<const lg::BallFree*>(f.get()); b && test(*b)) return true;
    return false;
}

// Null when the game's bonuses are not an ActiveBonuses, so every caller checks it before use.
const lg::ActiveBonuses* holder_of(const lg::Game& g) { return dynamic_cast<const lg::ActiveBonuses*>(g.bonuses()); }

// Each entry is a half-finished action that a save must carry intact. Its index is the test
// parameter, and the two entries that need a bonus effect or a bomb in flight chase falling
// bonuses.
const Moment moments[] = {
    {"connecting", 0, false,
     [](const lg::Game& g) { return any_flying(g, [](const lg::BallFree& b) { return b.connecting(); }); }},
    {"clinging", 0, false,
     [](const lg::Game& g) { return any_flying(g, [](const lg::BallFree& b) { return b.on_contour(); }); }},
    {"roll-in", 0, false, [](const lg::Game& g) { return g.state() == lg::Game::rolling_in; }},
    {"bonus falling", 0, false, [](const lg::Game& g) { return holder_of(g) && !holder_of(g)->falling().empty(); }},
    {"aiming hit", 0, false,
     [](const lg::Game& g) {
         // An aiming-hit ball may already be loaded on the platform, or still falling as a bonus.
         if (g.platform() && g.platform()->ball() && g.platform()->ball()->kind() == lg::ball_aiming_hit) return true;
         if (const auto* h = holder_of(g))
             for (const auto& b : h->falling())
                 if (b->kind() == lg::bonus_aiming_hit) return true;
         return false;
     }},
    {"effect running", 0, true,
     [](const lg::Game& g) {
         // Any filled effect slot means an effect is running.
         if (const auto* h = holder_of(g))
             for (const auto& e : h->effects())
                 if (e) return true;
         return false;
     }},
    {"bomb in flight", 0, true,
     [](const lg::Game& g) {
         return any_flying(g, [](const lg::BallFree& b) { return b.ball() && b.ball()->kind() == lg::ball_bomb; });
     }},
    {"level-complete walk", 12, false, [](const lg::Game& g) { return g.state() == lg::Game::complete; }},
};

// Long enough for every moment to be reached after step 20 with seed 7; the test asserts that it
// was.
constexpr int total_steps = 2400;

class SaveAndContinue : public ::testing::TestWithParam<int> {};

// A reference run finds step k, a first run replays to k and saves, and a second game restores and
// runs on. The second game's trace from k on must equal the reference's.
TEST_P(SaveAndContinue, RunsOnExactlyAsTheGameThatWasNeverSaved) {
    const Moment& moment = moments[GetParam()];
    SCOPED_TRACE(moment.name);

    // k is the first step past 20 where the moment holds. The reference still runs all steps, so
    // its trace covers the whole continuation.
    Play reference(moment.mission_balls, moment.chase);
    reference.start(7);
    int k = -1;
    for (int i = 0; i < total_steps; ++i) {
        reference.advance();
        if (k < 0 && reference.step > 20 && moment.holds(reference.game)) k = reference.step;
    }
    // Guards the premise: without a reached moment the rest would compare nothing.
    ASSERT_GT(k, 0) << "the scenario never reached the moment";

    std::string bytes;
    {
        // The first run must repeat the reference's first k lines before it saves. This proves the
        // two runs agree, so any later difference comes from the save.
        Play first(moment.mission_balls, moment.chase);
        first.start(7);
        while (first.step < k) first.advance();
        ASSERT_EQ(first.trace, std::vector<std::string>(reference.trace.begin(), reference.trace.begin() + k));
        bytes = first.save();
    }
    // The second game is never started. The restore alone must build it, and it announces the
    // restored objects to the recorder.
    Play second(moment.mission_balls, moment.chase);
    const std::size_t announced_before = second.rec.events().size();
    ASSERT_TRUE(second.restore(bytes, k));
    EXPECT_GT(second.rec.events().size(), announced_before);  // the restored objects were shown
    EXPECT_TRUE(second.game.started());
    EXPECT_TRUE(moment.holds(second.game));
    // reference.trace[k - 1] is the line for step k. Cutting at the first t drops the action
    // codes, since "a<digits> " holds no t, and leaves the digest.
    const std::string& at_k = reference.trace[std::size_t(k - 1)];
    EXPECT_EQ(second.digest(), at_k.substr(at_k.find('t')));

    while (second.step < total_steps) second.advance();
    for (int i = k; i < total_steps; ++i) {
        ASSERT_EQ(second.trace[std::size_t(i - k)], reference.trace[std::size_t(i)]) << "at step " << i + 1;
    }
}

// Test names come from the moments, with every non-alphanumeric character made an underscore,
// since gtest allows only those in parameter names; for example, "roll-in" becomes roll_in and
// "bonus falling" becomes bonus_falling.
INSTANTIATE_TEST_SUITE_P(Moments, SaveAndContinue, ::testing::Range(0, int(std::size(moments))),
                         [](const auto& info) {
                             std::string name = moments[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });



// The bonus holder remembers the ways its walk has finished; two runs of one
// game must write them alike. The second run makes its ways in the opposite
// order, so that their places in memory do not follow the game's order.
TEST(GameSave, TwoRunsWriteTheSameBytesInsideTheLevelCompleteWalk) {
    // The walk is finished when the game is complete and the holder lists as many finished ways as
    // the game has.
    const auto walked_every_way = [](const lg::Game& g) {
        const auto* h = holder_of(g);
        return g.state() == lg::Game::complete && h && h->finished_ways().size() == g.ways().size();
    };
    Play first(12);
    first.start(7);
    while (first.step < total_steps && !walked_every_way(first.game)) first.advance();
    ASSERT_TRUE(walked_every_way(first.game));
    ASSERT_EQ(first.game.ways().size(), 2u);

    Play second(12);
    auto& level = second.creator;
    // ways[1] is made before ways[0], so they are allocated in the reverse of the game's order.
    // They are then handed over in game order, and level.ways is cleared so create adds only
    // these.
    auto made_later = logictest::open_way(level.ways[1]);
    auto made_first = logictest::open_way(level.ways[0]);
    level.made_ways = {made_first, made_later};
    level.ways.clear();
    second.start(7);
    while (second.step < first.step) second.advance();
    ASSERT_EQ(second.trace, first.trace);
    EXPECT_EQ(second.save(), first.save());
}

// Replaces only the first occurrence. When the text is absent it records a failure and returns the
// bytes unchanged.
std::string replace_once(std::string bytes, const std::string& from, const std::string& to) {
    const auto at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
}

// Where the lift record begins: the lift and its door are met nowhere else.
std::size_t lift_record_offset(const std::string& bytes) {
    // The byte offset of the first mention of the Lift class name in the save.
    const auto name = bytes.find("class orvek::trelm::logic::Lift");
    EXPECT_NE(name, std::string::npos);
    return name - 13;  // version byte, key, new-name mark, name length
}

// Every damaged save must throw without touching the game or announcing anything, and the game
// must then play on like an undisturbed twin.
TEST(GameLoad, ADamagedSaveIsRefusedAndTheGameGoesOnAsIfNothingHappened) {
    // The two games take identical steps, so at any step their traces are equal.
    Play reference(0), tried(0);
    reference.start(7);
    tried.start(7);
    while (tried.step < 300) {
        reference.advance();
        tried.advance();
    }
    const std::string good = tried.save();
    std::vector<std::string> damaged;
    // Truncations start at the header size, with a stride of size / 29 + 1; for a 2900-byte save
    // the stride is 101, giving about 29 cuts. Added to them are a save one byte short, one whose
    // version byte is 3, and one with a renamed class.
    for (std::size_t cut = io::Stream::header_bytes; cut < good.size(); cut += good.size() / 29 + 1)
        damaged.push_back(good.substr(0, cut));
    damaged.push_back(good.substr(0, good.size() - 1));
    std::string newer = good;
    newer[io::Stream::header_bytes] = 3;  // a version this game does not know
    damaged.push_back(newer);
    damaged.push_back(replace_once(good, "class orvek::trelm::logic::Platform", "class orvek::trelm::logic::Plxtform"));

    // Taken before the attempts. Each failed load must leave the digest and the event count as
    // they were, so a load has to check everything before it changes the game.
    const std::string before = tried.digest();
    const std::size_t events = tried.rec.events().size();
    for (const std::string& bytes : damaged) {
        std::stringbuf buf(bytes);
        io::IStream in(&buf);
        in.read_header();
        EXPECT_THROW(tried.game.load(in), io::Failure) << bytes.size();
        EXPECT_EQ(tried.digest(), before);
        EXPECT_EQ(tried.rec.events().size(), events);  // nothing was announced
    }
    // Without exceptions the failure is the answer and the stream's state.
    {
        std::stringbuf buf(newer);
        io::IStream in(&buf);
        in.read_header();
        in.exceptions(0);
        EXPECT_FALSE(tried.game.load(in));
        EXPECT_TRUE(in.fail());
    }
    // Another 300 steps in lockstep, and the whole trace must equal the reference's, so the failed
    // loads left no mark on the run.
    while (tried.step < 600) {
        reference.advance();
        tried.advance();
    }
    EXPECT_EQ(tried.trace, reference.trace);
}

// Returns the first chain on the given way that passes fits, or null.
lg::Sequence* chain_on(const lg::Game& g, const lg::Way* way, const std::function<bool(const lg::Sequence&)>& fits) {
    for (const auto& s : g.sequences())
        if (s->way() == way && fits(*s)) return s.get();
    return nullptr;
}

// A way's geometry as it is saved, and a change of it made in saved bytes.
std::string bytes_of(const lg::WayGeometry& g) {
    std::stringbuf buf;
    io::OStream out(&buf);
    g.save(out);
    return buf.str();
}
// Set by the shaft case's spoil before the save, and read by its edit afterwards: the original
// geometry bytes and their replacement.
std::pair<std::string, std::string> geometry_swap;

// Saves whose objects each read well but together hold a state no game
// reaches: a step on them broke the chains' invariants, and a start with
// their ways refused the level after the load had taken them over.
TEST(GameLoad, ASaveOfAStateNoGameReachesIsRefused) {
    // spoil changes the live game before it is saved and edit changes the saved bytes. When reason
    // is non-empty, the refusal's message must contain it.
    struct {
        const char* what;
        std::function<void(lg::Game&)> spoil;
        const char* reason;  // empty: the save loads
        std::function<void(std::string&)> edit = [](std::string&) {};
    } cases[] = {
        {"sound", [](lg::Game&) {}, ""},
        {"the contour's end moved from under its storage chain",
         [](lg::Game& g) {
             ASSERT_TRUE(chain_on(g, g.contour().get(), [&g](const lg::Sequence& s) {
                 // A front ball on segment point_count - 2 or later sits on the last segment, so
                 // moving the last point moves the ground beneath it.
                 return !s.empty() && s.front_ball()->segment() >= g.contour()->point_count() - 2;
             }));
             logictest::reshape_way(*g.contour(), [](lg::WayGeometry& w) { w.points.back().x += 400.0f; });
         },
         "has a ball beside its way"},
        {"a ball lifted off its way",
         [](lg::Game& g) {
             lg::Sequence* s = chain_on(g, g.ways()[0].get(), [](const lg::Sequence& c) { return !c.empty(); });
             ASSERT_TRUE(s);
             // Lifts the rear ball 40 units off its way's line.
             s->rear_ball()->position().y += 40.0f;
         },
         "has a ball beside its way"},
        {"two balls swapped",
         [](lg::Game& g) {
             lg::Sequence* s =
                 chain_on(g, g.ways()[0].get(), [](const lg::Sequence& c) { return c.balls().size() > 1; });
             ASSERT_TRUE(s);
             // Swaps the first two balls of a chain that has at least two.
             std::iter_swap(s->balls().begin(), std::next(s->balls().begin()));
         },
         "has its balls out of order"},
        {"a tail on the head's side",
         [](lg::Game& g) {
             lg::Sequence* s = nullptr;
             for (const auto& w : g.ways())
                 if (!s) s = chain_on(g, w.get(), [](const lg::Sequence& c) { return c.tail() != nullptr; });
             ASSERT_TRUE(s);
             // A head-side region is set as the tail, so the tail does not lead back to its chain.
             s->set_tail(std::make_shared<lg::ZelkorRegion>(lg::ZelkorRegion::head_side, s));
         },
         "has a tail that does not lead back to it"},
        {"a way without its start mark",
         [](lg::Game& g) {
             // Replaces the first mark of way 1 with a default position.
             logictest::reshape_way(*g.ways()[1], [](lg::WayGeometry& w) { w.marks[0] = lg::WayPosition(); });
         },
         "way 1 has no start mark"},
        // No way can be built out there, so the saved bytes are changed.
        {"the lift shaft beyond any field",
         [](lg::Game& g) {
             // Shifts the shaft by 2e7 in y, beyond any field, and records both encodings for the
             // edit to swap.
             lg::WayGeometry far = g.shaft_way()->geometry();
             far.translate(0.0f, 2e7f);
             geometry_swap = {bytes_of(g.shaft_way()->geometry()), bytes_of(far)};
         },
         "A way point lies out of range",
         [](std::string& bytes) {
             const auto at = bytes.find(geometry_swap.first);
             ASSERT_NE(at, std::string::npos);
             bytes.replace(at, geometry_swap.first.size(), geometry_swap.second);
         }},
        {"a ball in flight aimed beside the contour",
         [](lg::Game& g) {
             // Aimed at a coarser contour, whose middle chord lies below this one's arc.
             logictest::BusyLevel coarse;
             // A three-piece contour is coarser than the busy level's. A shot aimed in that game
             // lands on its chord, which lies below the real contour's arc.
             coarse.contour_pieces = 3;
             lg::Game aimer;
             aimer.start(coarse);
             auto ball = std::make_shared<lg::Ball>(orvek::trelm::Vector2(400.0f, 500.0f), 0,
                                                    lg::BallKind{lg::ball_plain, 1});
             auto shot = std::make_shared<lg::BallFree>(&aimer, ball, lg::Float3(300.0f, 300.0f, 0.0f),
                                                        orvek::trelm::Vector2(0.0f, -1.0f), true, 0,
                                                        std::weak_ptr<lg::ZelkorRegion>(),
                                                        std::weak_ptr<lg::ZelkorRegion>());
             // Ensures the shot found a landing at all, so the case tests a landing beside the
             // contour and not a shot with none.
             ASSERT_GE(shot->landing().index, 0);
             shot->attach_to_game(&g);
             g.add_flying_ball(shot);
         },
         "a ball in flight lands beside the contour"},
        {"the started flag cleared", [](lg::Game&) {}, "its game had not started",
         [](std::string& bytes) { bytes[io::Stream::header_bytes + 5] = 0; }},  // after the version and a word
    };
    // Each case uses a fresh game played 60 steps. An ASSERT inside a spoil only leaves the
    // lambda, so a fatal failure is checked here and the case skipped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Play saved(0);
        saved.start(7);
        for (int i = 0; i < 60; ++i) saved.advance();
        c.spoil(saved.game);
        if (::testing::Test::HasFatalFailure()) continue;
        std::string bytes = saved.save();
        c.edit(bytes);
        Play fresh(0);
        // An empty reason means the save is sound and must load.
        if (!*c.reason) {
            EXPECT_TRUE(fresh.restore(bytes, 60));
            continue;
        }
        try {
            fresh.restore(bytes, 60);
            ADD_FAILURE() << "loaded";
        } catch (const io::Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // A refused restore must leave the new game unstarted.
        EXPECT_FALSE(fresh.game.started());
    }
}

// A live game seeded with 99 and 500 steps in is loaded from a 200-step save of another game. Its
// play must then match the source's, and its old platform must be announced as removed.
TEST(GameLoad, LoadingIntoALiveGameReplacesItsPlayWholly) {
    Play source(0), live(0);
    source.start(7);
    live.start(99);
    for (int i = 0; i < 200; ++i) source.advance();
    for (int i = 0; i < 500; ++i) live.advance();
    const std::string bytes = source.save();
    const lg::Platform* old_platform = live.game.platform();

    std::stringbuf buf(bytes);
    io::IStream in(&buf);
    in.read_header();
    ASSERT_TRUE(live.game.load(in));
    EXPECT_EQ(live.digest(), source.digest());
    bool old_platform_withdrawn = false;
    for (const auto& e : live.rec.events())
        old_platform_withdrawn |= e.kind == Recorder::removed && e.object == old_platform;
    EXPECT_TRUE(old_platform_withdrawn);

    // Aligns the step number so both games get the same seeds and input. Only the 300 lines
    // written after the load are compared.
    live.step = source.step;
    const std::size_t from = live.trace.size();
    for (int i = 0; i < 300; ++i) {
        source.advance();
        live.advance();
    }
    EXPECT_EQ(std::vector<std::string>(live.trace.begin() + std::ptrdiff_t(from), live.trace.end()),
              std::vector<std::string>(source.trace.end() - 300, source.trace.end()));
}

// A save of the level holds one way for each of the level's way settings:
// one of another level, or cut short, is refused.
TEST(GameLoad, ASaveOfOtherWaysThanTheLevelHasIsRefused) {
    // A two-way level's save is restored into levels with one and with three way settings. The
    // message must name both counts.
    Play saved(0);
    saved.start(7);
    for (int i = 0; i < 50; ++i) saved.advance();
    const std::string bytes = saved.save();
    const struct {
        const char* what;
        std::function<void(logictest::BusyLevel&)> reshape;
        const char* reason;
    } cases[] = {
        {"one way", [](logictest::BusyLevel& l) { l.settings.resize(1); l.ways.resize(1); },
         "the level has settings for 1 ways, the save 2"},
        {"three ways",
         [](logictest::BusyLevel& l) {
             // The last setting and way are repeated to make a third.
             l.settings.push_back(l.settings.back());
             l.ways.push_back(l.ways.back());
         },
         "the level has settings for 3 ways, the save 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Play other(0);
        c.reshape(other.creator);
        try {
            other.restore(bytes, 50);
            ADD_FAILURE() << "loaded";
        } catch (const io::Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_FALSE(other.game.started());
    }
}

// A level with a contour, built or left to the save (as the game's own
// restore does), refuses a save without one.
TEST(GameLoad, ALevelWithAContourRefusesASaveWithoutOne) {
    // A level with one straight way and no contour, run for 10 steps and saved.
    logictest::GameBench plain;
    plain.creator.ways = {logictest::straight_way(0.0f, 1000.0f, 100.0f, 4)};
    plain.creator.settings = {logictest::quiet_settings()};
    plain.start();
    plain.run(10);
    std::stringbuf out_buf;
    io::OStream out(&out_buf);
    out.write_header();
    plain.game.save(out);
    const std::string bytes = out_buf.str();

    // The contour comes either from a built contour way or from the expectation that the save
    // supplies one. In both cases a save without one is refused.
    for (const bool built : {true, false}) {
        SCOPED_TRACE(built ? "built" : "left to the save");
        logictest::GameBench level;
        level.creator.ways = plain.creator.ways;
        level.creator.settings = plain.creator.settings;
        if (built) level.creator.contour = logictest::contour_way(orvek::trelm::Vector2(400.0f, 500.0f), 200.0f, 16);
        else level.creator.extra = [](lg::GameSetup& s) { s.expect_contour(); };
        level.creator.restored = true;
        level.start();
        std::stringbuf in_buf(bytes);
        io::IStream in(&in_buf);
        in.read_header();
        try {
            level.game.load(in);
            ADD_FAILURE() << "loaded";
        } catch (const io::Failure& e) {
            EXPECT_NE(std::string(e.what()).find("the level has a contour, the save none"), std::string::npos)
                << e.what();
        }
    }
}

// Every way needs its release time: a well-formed save with one time too
// few would have the game read past the times.
TEST(GameLoad, ASaveWithFewerReleaseTimesThanWaysIsRefused) {
    using logictest::f32;
    using logictest::u32;
    Play saved(0);
    saved.start(7);
    for (int i = 0; i < 50; ++i) saved.advance();
    const std::string good = saved.save();
    // The game time, then the release times: a count of 2 and two floats.
    const std::string times = f32(saved.game.time()) + u32(2);
    const auto at = good.find(times);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(good.find(times, at + 1), std::string::npos);
    std::string fewer = good;
    // 12 bytes (the time, the count and the first float) become 8 bytes (the time and a count of
    // 1), so the save keeps one time for two ways.
    fewer.replace(at, times.size() + 4, f32(saved.game.time()) + u32(1));

    const std::string before = saved.digest();
    std::stringbuf buf(fewer);
    io::IStream in(&buf);
    in.read_header();
    // The refusal leaves the digest unchanged, and the next step still runs.
    EXPECT_THROW(saved.game.load(in), io::Failure);
    EXPECT_EQ(saved.digest(), before);
    saved.advance();  // and it plays on
}

TEST(GameLoad, SavedAfterALifeWasLostTheRestartIsAskedForAgain) {
    Play saved(0);
    saved.start(7);
    // Let the chains reach the end; nobody restarts the sub-level.
    for (int i = 0; i < 3000 && saved.rec.count(lg::action_restart_after_life_lost) == 0; ++i) {
        lg::seed_random(std::uint32_t(i));
        saved.game.update(dt);
    }
    ASSERT_EQ(saved.rec.count(lg::action_restart_after_life_lost), 1);
    const std::string bytes = saved.save();
    Play restored(0);
    // The restored game is in roll-in and announces the restart once more, with the lives of the
    // game that was saved.
    ASSERT_TRUE(restored.restore(bytes, 0));
    EXPECT_EQ(restored.game.state(), lg::Game::rolling_in);
    EXPECT_EQ(restored.rec.count(lg::action_restart_after_life_lost), 1);
    EXPECT_EQ(restored.game.lives(), saved.game.lives());
}

TEST(GameLoad, OlderVersionsGetAFreshIdleLiftAndKeepTheMedalCounters) {
    Play saved(0);
    saved.start(7);
    for (int i = 0; i < 120; ++i) saved.advance();
    // Emptying the knocked list gives the medal record a known length: 5 counters, a count of 0
    // and 2 counters, 8 words of 4 bytes each.
    saved.game.medals_stats().jewels = 5;
    saved.game.medals_stats().knocked.clear();
    const std::string v2 = saved.save();
    const std::size_t lift_at = lift_record_offset(v2);

    // Cut just before the lift record and marked version 1, the save has no lift. The loaded game
    // gets an idle lift with a closed door, owned by the new game.
    std::string v1 = v2.substr(0, lift_at);
    v1[io::Stream::header_bytes] = 1;
    Play one(0);
    ASSERT_TRUE(one.restore(v1, 120));
    EXPECT_EQ(one.game.lift_system().lift()->state(), lg::Lift::idle);
    EXPECT_TRUE(one.game.lift_system().door()->is_closed());
    EXPECT_EQ(one.game.lift_system().lift()->game(), &one.game);
    EXPECT_EQ(one.game.lift_system().door()->game(), &one.game);
    EXPECT_EQ(one.game.medals_stats().jewels, 5u);
    one.game.update(dt);  // and it plays on

    // Before version 1 the medal record did not exist either (5 counters,
    // an empty list, 2 counters).
    std::string v0 = v2.substr(0, lift_at - 32);
    v0[io::Stream::header_bytes] = 0;
    Play zero(0);
    lg::RestoringCreator restoring(zero.creator);
    zero.game.start(restoring);
    zero.game.medals_stats().jewels = 9;
    std::stringbuf buf(v0);
    io::IStream in(&buf);
    in.read_header();
    ASSERT_TRUE(zero.game.load(in));
    EXPECT_EQ(zero.game.medals_stats().jewels, 9u);
    // The first 40 characters of the two digests must agree.
    EXPECT_EQ(zero.digest().substr(0, 40), saved.digest().substr(0, 40));
}

TEST(GameSaveRecords, MedalStatisticsKeepEveryCounterInItsPlace) {
    lg::MedalsStats m;
    m.sniper_red = 1;
    m.sniper_white = 2;
    m.sniper_grey = 3;
    m.indirect = 4;
    m.jewels = 5;
    // The initialiser takes red, grey and white as 11, 22 and 33, while the stream expects grey
    // first, so 22 comes before 11 in the bytes.
    m.knocked.push_back({{}, {}, 11, 22, 33});  // red, grey, white
    m.creatures_destroyed = 6;
    m.creatures_home = 7;
    std::stringbuf buf;
    {
        io::OStream out(&buf);
        // With no_header the stream writes and reads this record alone, without the header.
        out.flags(out.flags() | io::Stream::no_header);
        lg::save_medals_stats(out, m);
    }
    const std::string bytes = buf.str();
    // The knocked entry: two empty region references, then grey, red, white.
    using logictest::u32;
    // The four zero words after the count of 1 are the two empty region references.
    EXPECT_EQ(bytes, u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(1) + u32(0) + u32(0) + u32(0) + u32(0) +
                         u32(22) + u32(11) + u32(33) + u32(6) + u32(7));
    lg::MedalsStats back;
    io::IStream in(&buf);
    in.flags(in.flags() | io::Stream::no_header);
    lg::load_medals_stats(in, back);
    ASSERT_TRUE(in.good());
    ASSERT_EQ(back.knocked.size(), 1u);
    EXPECT_EQ(back.knocked[0].red, 11u);
    EXPECT_EQ(back.knocked[0].grey, 22u);
    EXPECT_EQ(back.knocked[0].white, 33u);
    EXPECT_EQ(back.sniper_grey, 3u);
    EXPECT_EQ(back.creatures_home, 7u);
}



// A placeholder is held by its chain as a ball and by its ball in flight as
// a placeholder: one counter, one owner group after loading.
TEST(GameSaveRecords, AnObjectReferredToAsTwoTypesStaysOneObjectWithOneOwnerGroup) {
    // Saving the same object as a Ball and as a BallEmpty, then loading it as a shared and a weak
    // pointer, must give one object. Releasing the shared pointer must expire the weak one, which
    // proves there is a single owner group.
    logictest::ensure_config_defaults();
    auto placeholder = std::make_shared<lg::BallEmpty>();
    std::stringbuf buf;
    {
        io::OStream out(&buf);
        out.write_header();
        io::save_shared(out, std::shared_ptr<lg::Ball>(placeholder));
        io::save_shared(out, placeholder);
        ASSERT_TRUE(out.good());
    }
    std::shared_ptr<lg::Ball> as_ball;
    std::weak_ptr<lg::BallEmpty> as_placeholder;
    {
        io::IStream in(&buf);
        in.read_header();
        io::load_shared(in, as_ball);
        io::load_weak(in, as_placeholder);
        ASSERT_TRUE(in.good());
    }
    ASSERT_NE(as_ball, nullptr);
    EXPECT_EQ(as_placeholder.lock().get(), as_ball.get());  // alive while the chain holds it
    as_ball.reset();
    EXPECT_TRUE(as_placeholder.expired());
}

}  // namespace
