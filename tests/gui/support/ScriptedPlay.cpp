/*
 * Drives the game under test with posted message records and a per-step state machine. The free
 * functions in play build mouse moves, shots, clicks and keys as the screen system's messages, and
 * turn a game's saved bytes into a short digest. ScriptedGame::step is called once per fixed step
 * and moves through its phases. The phases are reaching a game screen, steering, losing a life,
 * shooting to a win, entering the second sub-level and leaving it. Along the way it records facts
 * and digests. The wait_ counter, shared by every phase, holds the script back for a few steps
 * after each click so the screen it acted on can change first.
 */
#include "ScriptedPlay.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <typeinfo>

#include "core/CampaignPlayer.h"
#include "core/Profile.h"
#include "core/Session.h"
#include "gui/play/GameDesktop.h"
#include "gui/play/Interface.h"
#include "gui/play/MedalFlyIn.h"
#include "gui/play/StageStart.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/StatsScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "logic/game/Game.h"
#include "logic/basis/LegacyRand.h"
#include "ostrel/gui/LogoFaderScreen.h"
#include "logic/game/Platform.h"
#include "orvek/io/Stream.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Spots.h"
#include "platform/Messages.h"
#include "testkit/BusyLevel.h"

namespace guitest {

namespace gui = orvek::trelm::gui;
namespace core = orvek::trelm::core;

namespace play {

// The point becomes the 32-bit parameter that each posted mouse message carries beside its button
// word.
std::int32_t point(int x, int y) { return static_cast<std::int32_t>(plat::MakePointParam(x, y)); }

void move(gui::ScreenSystem& ss, int x, int y) { ss.post_message(512, 0, point(x, y)); }

// Posts three records at one point: message 512, the same one move posts, then 513 with button
// word 1, then 514 with 0.
void shot(gui::ScreenSystem& ss, int x, int y) {
    ss.post_message(512, 0, point(x, y));
    ss.post_message(513, 1, point(x, y));
    ss.post_message(514, 0, point(x, y));
}

// Spreads successive shots with a fixed stride that wraps inside a 560-wide band starting at 120,
// so x stays within 120..679. For example, n = 0 gives 120, n = 1 gives 173, n = 10 gives 650, and
// n = 11 wraps to 120 + 23 = 143.
int shot_x(int n) { return 120 + (n * 53) % 560; }

void click(gui::ScreenSystem& ss, const orvek::ostrel::BasicButton& button) {
    const orvek::ostrel::Point p = button.screen_position();
    // Aims 2 pixels right of and below the button's screen position, so the shot lands inside the
    // button rather than on its edge.
    shot(ss, p.x + 2, p.y + 2);
}

// The key code goes in the first parameter and the second is 0; only message 256 is posted, with
// no release record.
void key(gui::ScreenSystem& ss, std::uint32_t vk) { ss.post_message(256, vk, 0); }

bool skip_logos(gui::ScreenSystem& ss) {
    // Does nothing unless the top screen is the logo fader, so it can be called on every step
    // during start-up.
    if (!dynamic_cast<orvek::ostrel::LogoFaderScreen*>(ss.top_screen())) return false;
    key(ss, 32);
    return true;
}

// Hashes the game's save bytes, so two games compare equal only when their saved states do.
std::string digest(const orvek::trelm::logic::Game& game) { return digest(logictest::save_of(game)); }

std::string digest(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    // Each byte is xor-ed into the 64-bit state, which is then multiplied by a fixed odd constant;
    // unsigned overflow wraps, which is well defined.
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    std::ostringstream out;
    // The byte count follows the hex hash after a colon, so saves of different lengths never share
    // a digest even when their hashes collide.
    out << std::hex << h << std::dec << ':' << bytes.size();
    return out.str();
}

std::string autosave_game(const std::string& file) {
    // The header, the version byte and the position's three numbers come
    // first; the stage's start (key, type name in full, length, 9 bytes)
    // and the medal grid's record end the file.
    const std::size_t header = orvek::io::Stream::header_bytes;
    const std::size_t front = header + 1 + 12;
    const std::size_t back =
        4 + 8 + std::char_traits<char>::length(gui::StageStart::type_key) + 4 + 9 + gui::MedalGridRecord::bytes;
    // A file shorter than the front and back parts together has no game between them, so the empty
    // string is returned.
    if (file.size() < front + back) return {};
    // Keeps the stream header, skips the version byte and position, and keeps everything from
    // front up to the trailing stage and medal records.
    return file.substr(0, header) + file.substr(front, file.size() - front - back);
}

}  // namespace play

namespace {

template <class T>
T* top(gui::ScreenSystem& ss) {
    // Yields null both when the top screen is another type and when there is no top screen, since
    // dynamic_cast of a null pointer is null.
    return dynamic_cast<T*>(ss.top_screen());
}

gui::GameScreen* game_of(gui::ScreenSystem& ss) {
    gui::SessionControllerBase* c = ss.controller();
    // Null without a controller, and null when the game slot holds something other than a
    // GameScreen.
    return c ? dynamic_cast<gui::GameScreen*>(c->slot(gui::SessionControllerBase::game_slot)) : nullptr;
}

core::CampaignPlayer* player_of(gui::ScreenSystem& ss) {
    gui::SessionControllerBase* c = ss.controller();
    // Null without a controller or without a profile, so callers that need a player must check.
    if (!c || !c->session().profile()) return nullptr;
    return c->session().profile()->property<core::CampaignPlayer>().get();
}

std::string top_name(gui::ScreenSystem& ss) {
    // Checked in this order and the first match wins; any other screen falls through to the
    // compiler's type name, whose spelling is implementation-defined.
    if (top<gui::MainMenuScreen>(ss)) return "main_menu";
    if (top<gui::CampaignScreen>(ss)) return "campaign_map";
    if (top<gui::GameScreen>(ss)) return "game";
    if (top<gui::GamePauseScreen>(ss)) return "pause";
    if (top<gui::GameBreakScreen>(ss)) return "break_menu";
    if (top<gui::LoseLifeScreen>(ss)) return "lose_life";
    if (top<gui::MissionFailedScreen>(ss)) return "mission_failed";
    if (!ss.top_screen()) return "none";
    const auto& screen = *ss.top_screen();
    return typeid(screen).name();
}

// Phase limits in fixed steps, far above what the fixture level needs.
constexpr int kMenuSteps = 3000;
// Step limit for the lose_life phase, which waits with no input until the chain costs a life.
constexpr int kLoseSteps = 8000;
// This counts shots, not steps: at one shot every kStepsPerShot steps, 600 shots is 6000 steps in
// the win phase.
constexpr int kShots = 600;

}  // namespace

// Waits for the game screen, clicking its way there: the main menu's play,
// the continue dialog's load (restore mode), the map's start. Each game
// screen is seeded before its first update starts it.
bool ScriptedGame::enter_game(gui::ScreenSystem& ss) {
    // On every call this re-reads the current game screen, because a click can replace it between
    // steps.
    gui::GameScreen* game = game_of(ss);
    // Each new, not yet started game screen is seeded once with seed_ + games_. The first game
    // gets seed_ and the second gets seed_ + 1, so a replay with the same seed sees the same
    // random sequence. Keeping seeded_ stops the same screen from being seeded again on later
    // steps before its first update.
    if (game && game != seeded_ && !game->started()) {
        orvek::trelm::logic::seed_random(seed_ + games_++);
        seeded_ = game;
    }
    // The game counts as entered only when it has started, is still in the screen system and its
    // desktop runs.
    if (game && game->started() && ss.contains(game) && game->desktop().running()) return true;
    if (wait_ > 0) return false;
    wait_ = 20;  // lets a click take effect before the next one
    if (auto* menu = top<gui::MainMenuScreen>(ss)) {
        // On the main menu, play is clicked only once a campaign player exists; until then the
        // script just waits out wait_ and looks again.
        if (player_of(ss)) play::click(ss, menu->play_button());
    } else if (auto* dialog = top<gui::ContinueSavedGameScreen>(ss)) {
        // The continue dialog decides the mode: restore loads the saved game, play starts a new
        // one.
        play::click(ss, *dialog->button(mode_ == Mode::restore ? "/load-saved-game" : "/start-new-game"));
    } else if (auto* map = top<gui::CampaignScreen>(ss)) {
        play::click(ss, map->start_button());
    } else if (auto* help = top<gui::HelpScreen>(ss)) {
        play::click(ss, help->ok_button());
    } else if (top<gui::GamePauseScreen>(ss) && game && ss.contains(game)) {
        return true;  // a restored game waits behind the pause screen
    } else {
        // Nothing known was on top and nothing was clicked, so the wait is cleared and the next
        // step looks again at once.
        wait_ = 0;
    }
    return false;
}

bool ScriptedGame::step(gui::ScreenSystem& ss) {
    // total_ counts every call, steps_ only those in the current phase; each phase's limits and
    // shot timing use steps_.
    ++total_;
    ++steps_;
    if (wait_ > 0) --wait_;
    // Starting a phase resets steps_ and wait_, so the new phase may act on its next step with its
    // count starting at 1.
    auto next = [&](Phase p) {
        phase_ = p;
        steps_ = 0;
        wait_ = 0;
    };
    auto stuck = [&](int limit) {
        if (steps_ <= limit) return false;
        // The fact holds the phase's enum number and the top screen's name, for example "2 on
        // game"; the script then ends.
        fact("stuck", std::to_string(int(phase_)) + " on " + top_name(ss));
        phase_ = done;
        return true;
    };
    gui::GameScreen* game = game_of(ss);
    core::CampaignPlayer* player = player_of(ss);
    switch (phase_) {
    case to_game:
        if (stuck(kMenuSteps)) break;
        if (!enter_game(ss)) break;
        if (mode_ == Mode::restore) {
            // The pause screen the restore asks for comes with the next step.
            if (!top<gui::GamePauseScreen>(ss) && ++wait_for_pause_ < 50) break;
            fact("restored_top", top_name(ss));
            fact("restored_digest", play::digest(game->desktop().game()));
            fact("restored_paused", game->desktop().is_paused());
            fact("autosave_after_restore",
                 std::filesystem::exists(ss.controller()->session().autosave_path()));
            next(done);
            break;
        }
        fact("first_position", std::to_string(player->position().level()) + "-" +
                                   std::to_string(player->position().sub_level()));
        next(steer);
        // The move is sent now, so the steer phase's first step, at steps_ 1, reads the platform
        // after it.
        play::move(ss, 300, play::kAimY);
        break;
    case steer: {
        const orvek::trelm::logic::Platform* platform = game->desktop().game().platform();
        if (steps_ == 1) {
            // -1 stands for a game without a platform.
            fact("platform_at_300", platform ? long(platform->position().x) : -1);
            play::move(ss, 5, play::kAimY);  // beyond the left limit
        } else {
            fact("platform_at_5", platform ? long(platform->position().x) : -1);
            lives_ = game->desktop().game().lives();
            fact("lives_at_start", lives_);
            next(lose_life);
        }
        break;
    }
    // This phase and steer use game without checking it, since enter_game has just reported a
    // running game screen.
    case lose_life:
        // No input: the chain rolls to its end.
        if (stuck(kLoseSteps)) break;
        // A digest is taken every shot-worth of steps, but only while the game screen itself is on
        // top.
        if (steps_ % play::kStepsPerShot == 0 && top<gui::GameScreen>(ss))
            trace.push_back(play::digest(game->desktop().game()));
        if (auto* dialog = top<gui::LoseLifeScreen>(ss)) {
            if (wait_ > 0) break;
            // The step count, the score and the paused flag are recorded only at the first sight
            // of the dialog; later sights only click continue again.
            if (!facts.count("lose_life_shown")) {
                fact("lose_life_shown", steps_);
                fact("score_without_shots", game->desktop().run_score());
                fact("paused_under_dialog", game->desktop().is_paused());
            }
            play::click(ss, *dialog->button("/continue"));
            wait_ = 5;
        } else if (facts.count("lose_life_shown") && top<gui::GameScreen>(ss) && !game->desktop().is_paused()) {
            fact("lives_after_loss", game->desktop().game().lives());
            fact("lives_lost_recorded", long(player->statistics().lifes_expend().value));
            next(win);
        }
        break;
    case win:
        // The win shows the run's statistics first; their OK goes on.
        if (auto* stats = top<gui::StatsScreen>(ss)) {
            if (wait_ == 0) {
                if (!facts.count("statistics_shown")) fact("statistics_shown", shots_);
                play::click(ss, stats->ok_button());
                wait_ = 5;
            }
            break;
        }
        // A game that is gone or has stopped means the sub-level ended; the facts wait until the
        // screen system has no pending requests, so the screen after the win is the one recorded.
        if (!game || !ss.contains(game) || !game->desktop().running()) {
            if (!ss.requests_empty()) break;
            fact("won_after_shots", shots_);
            fact("top_after_win", top_name(ss));
            fact("position_after_win", std::to_string(player->position().level()) + "-" +
                                           std::to_string(player->position().sub_level()));
            // Counts the best-result entry stored under the key "xplay_1", which is 0 when none
            // was kept.
            fact("best_result_stored", long(player->best_results().count("xplay_1")));
            fact("profiles_saved", std::filesystem::exists("saves/profiles.dat"));
            fact("score_recorded", long(player->statistics().score().value));
            next(to_second);
            break;
        }
        if (shots_ >= kShots) {
            fact("stuck", "no win after " + std::to_string(shots_) + " shots");
            phase_ = done;
            break;
        }
        // A life lost while shooting is answered like the one in lose_life, and lost_ counts each
        // such loss.
        if (auto* dialog = top<gui::LoseLifeScreen>(ss)) {
            if (wait_ == 0) {
                play::click(ss, *dialog->button("/continue"));
                wait_ = 5;
                fact("lives_lost_while_shooting", ++lost_);
            }
            break;
        }
        // Shots fire only with the game on top and only every kStepsPerShot steps; the digest is
        // taken before the shot is posted.
        if (!top<gui::GameScreen>(ss) || steps_ % play::kStepsPerShot != 0) break;
        trace.push_back(play::digest(game->desktop().game()));
        // The first nonzero run score is recorded together with the HUD's text and the number of
        // shots fired before it.
        if (!facts.count("first_score") && game->desktop().run_score() > 0) {
            fact("first_score", long(game->desktop().run_score()));
            fact("first_score_hud", game->hud().score_spot().text());
            fact("first_score_shots", shots_);
        }
        play::shot(ss, play::shot_x(shots_++), play::kAimY);
        break;
    case to_second:
        if (stuck(kMenuSteps)) break;
        // The second game screen is the second one seeded, so it gets seed_ + 1.
        if (!enter_game(ss)) break;
        fact("second_position", std::to_string(player->position().level()) + "-" +
                                    std::to_string(player->position().sub_level()));
        next(second);
        break;
    case second:
        if (stuck(200)) break;
        if (steps_ % play::kStepsPerShot == 0) trace.push_back(play::digest(game->desktop().game()));
        // The key is posted once, at step 60; if no break menu follows, the phase ends stuck at
        // step 201.
        if (steps_ == 60) play::key(ss, 27);
        if (auto* menu = top<gui::GameBreakScreen>(ss)) {
            // The game stands still under the menu: this is what the exit saves.
            fact("saved_digest", play::digest(game->desktop().game()));
            fact("paused_under_break_menu", game->desktop().is_paused());
            play::click(ss, *menu->button("/exit"));
            next(leave);
        }
        break;
    case leave:
        if (stuck(200)) break;
        // The exit is complete only once the game screen has left the screen system and no
        // requests are pending.
        if (game && ss.contains(game)) break;
        if (!ss.requests_empty()) break;
        fact("top_after_exit", top_name(ss));
        fact("autosave_written", std::filesystem::exists(ss.controller()->session().autosave_path()));
        next(done);
        break;
    case done:
        break;
    }
    // Returns false once done, including when a stuck check ended the script early.
    return phase_ != done;
}

std::string ScriptedGame::text() const {
    std::string out;
    // std::map yields the facts sorted by name, so equal fact sets give equal text.
    for (const auto& [name, value] : facts) out += name + " " + value + "\n";
    out += "--\n";
    for (const std::string& t : trace) out += t + "\n";
    return out;
}

// Only facts and trace are restored; mode and seed come back as play and 0.
ScriptedGame ScriptedGame::parse(const std::string& text) {
    ScriptedGame g(Mode::play, 0);
    std::istringstream in(text);
    std::string line;
    bool facts = true;
    while (std::getline(in, line)) {
        if (line == "--") {
            facts = false;
        } else if (facts) {
            const std::size_t space = line.find(' ');
            // Only the first space splits a line, so the value keeps any further spaces: "stuck no
            // win after 600 shots" gives the name "stuck". A line without a space becomes a fact
            // with an empty value.
            g.facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
        } else {
            // Every line after the first "--" goes to the trace, including any further "--" lines.
            g.trace.push_back(line);
        }
    }
    return g;
}

}  // namespace guitest
