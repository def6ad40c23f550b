// One game frame at 800x600: the game desktop's fixed step (the game model
// and its sounds, cursor and text rules) and its draw through the software
// 3D device into the draw surface, at 16 bits (the game's full-screen
// default) and 32 bits, each timed apart: the row is the draw, the peer's
// only work; the step's cost is printed beside it. The sub-level is the logic soak's heavy level (four
// winding ways of long chains, bonuses of every kind falling), built by the
// level builder from way files written here, with the fixture's art at the
// game's sizes (32x32 balls in 16 rotation cels, shadows, bonuses, the
// platform), a field background, sprites, a frame sprite and a portal pair.
// An autoplayer steers and shoots. The game's reactions bring the effects,
// points texts and sounds of its actions (consumed balls, explosions,
// lightnings, caught bonuses, intensifies, roll-ins); stars are topped up to
// a floor so the load stays steady between bursts.
// The heads-up display is not drawn: it is not built yet.
//
// The peer, in the same run: one frame's draws, recorded from our drawing
// context, replayed through SDL2's software renderer (benchreplay::SdlReplay:
// the turned balls through SDL_RenderCopyEx from a texture per cel, 1:1
// blends from run-length surfaces, blend or add mode, colour and alpha
// modulation) into a surface of the same format, the opaque pictures as
// textures in that format. Ours draws the frame as the game does, a draw
// that falls between pixels filtered; SDL's software renderer copies at
// whole pixels only, so it gets each such draw already filtered at its
// fraction and copies it 1:1: the same picture, less work for it. Turned
// draws are filtered by both. Prints milliseconds per frame for each and,
// last, the smallest ratio SDL2/ours of the draws. Goals: 4 ms or less per
// frame (step and draw) on one core, a ratio of at least 1.
//
// Built a second time as gui_frame_2d_bench, with 3D off: the same frames
// drawn through the surface images' loops into the draw surface.
//
// Before timing, one frame of each moment and depth is drawn by both and
// the pictures compared (see Tolerance), and the sprites each side drew
// counted (see SameSprites).
//
// The second moment is the heaviest: the level-complete sweep over the busy
// chains, with a star at every ball and every way's closing explosion and
// points text alive at once, all brought by the reactions.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifndef ZELKOR_FRAME_3D
#define ZELKOR_FRAME_3D 1
#endif

#include "BenchMain.h"
#include "FrameReplay.h"
#include "core/CampaignPlayer.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "core/SubLevelSettings.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/play/GameDesktop.h"
#include "gui/render/Effects.h"
#include "gui/render/Renderer.h"
#include "gui/session/DataPath.h"
#include "logic/game/Ball.h"
#include "logic/basis/GameAction.h"
#include "logic/basis/LegacyRand.h"
#include "logic/game/Sequence.h"
#include "logic/basis/Way.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/FileStream.h"
#include "ostrel/ResourceManager.h"
#include "ostrel/gui/ColorNames.h"
#include "ostrel/gui/Skin.h"
#include "testkit/Fixture.h"
#include "testkit/HeadlessDisplayApp.h"
#include "testkit/HeavyLevel.h"

namespace {

namespace fs = std::filesystem;
namespace lg = orvek::trelm::logic;
namespace gui = orvek::trelm::gui;
namespace core = orvek::trelm::core;
using orvek::ostrel::Skin;
using orvek::trelm::Vector2;
constexpr int W = 800, H = 600;
// Levels are authored 1024 units wide; the builder scales them to 800.
constexpr float authored = 1.28f;
// Effects alive at least: the reactions alone keep about half as many on
// this level, and the load should not sag between bursts.
constexpr int effect_floor = 24;
constexpr int ways_draw_order = 1000;

// ---------------------------------------------------------------- the level files

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

std::string triple(const lg::Float3& t, float k) {
    return num(t.speed * k) + ";" + num(t.max_speed * k) + ";" + num(t.acceleration * k);
}

// The heavy level's settings in authoring units.
std::string sub_level_file(const logictest::HeavyLevel& level) {
    const float k = authored;
    std::string ways;
    for (std::size_t i = 0; i < level.settings.size(); ++i) {
        const lg::WaySettings& w = level.settings[i];
        const std::string n = "way" + std::to_string(i) + "_settings";
        ways += "<" + n + " sequences_size=\"" + std::to_string(w.sequences_size) + "\" sequences_uniformity=\"" +
                std::to_string(w.sequences_uniformity) + "\" sequences_dtime=\"" + num(w.sequences_dtime) +
                "\" bonus_increment_for_seqs=\"" + num(w.bonus_increment_for_seqs) + "\" path_roll_out=\"" +
                num(w.path_roll_out * k) + "\" path_for_next_sequence=\"" + num(w.path_for_next_sequence * k) +
                "\"><speeds_sequences speed_roll_out=\"" + triple(w.speed_roll_out, k) + "\" speed_roll_in=\"" +
                triple(w.speed_roll_in, k) + "\" speed_forward=\"" + triple(w.speed_forward, k) +
                "\" speed_backward=\"" + triple(w.speed_backward, k) + "\" speed_go_back=\"" +
                triple(w.speed_go_back, k) + "\" speed_bonus_slowing=\"" + triple(w.speed_bonus_slowing, k) +
                "\" speed_bonus_go_back=\"" + triple(w.speed_bonus_go_back, k) + "\" speed_zelkor_region=\"" +
                triple(w.speed_zelkor_region, k) + "\" roll_out_braking=\"" + num(w.roll_out_braking * k) + "\"/></" +
                n + ">\n";
    }
    std::string bonuses, colours;
    for (const auto& [kind, weight] : logictest::BusyLevel::bonus_weights())
        bonuses += std::string(" ") + orvek::trelm::core::bonus_type_word(std::uint32_t(kind)) + "=\"" +
                   num(weight) + "\"";
    for (const std::int32_t c : level.colors)
        colours += std::string(colours.empty() ? "" : ", ") + orvek::ostrel::color_name(c);
    const lg::GameParams& p = level.params;
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<sub-level-file>\n<sub-level id=\"heavy_1\""
           " graphics_settings=\"heavy_1.gfx.xml\">\n<settings storage=\"" +
           std::to_string(p.storage) + "\" num_balls_for_bonus_min=\"" + num(p.bonus_balls_min) +
           "\" num_balls_for_bonus_max=\"" + num(p.bonus_balls_max) + "\" num_balls_for_coin_min=\"" +
           num(p.coin_balls_min) + "\" num_balls_for_coin_max=\"" + num(p.coin_balls_max) +
           "\" num_conis_for_life=\"" + std::to_string(p.coins_for_life) + "\" num_balls_for_complete_level=\"" +
           std::to_string(level.mission_balls) + "\" time_block_shoot=\"" + num(p.time_block_shoot) +
           "\" num_ways=\"" + std::to_string(level.settings.size()) + "\">\n<sequence colors=\"" + colours +
           "\"/>\n<bonus-manager><probability" + bonuses + "/></bonus-manager>\n<contour_settings speed=\"" +
           triple(level.contour_speed, k) + "\"/>\n" + ways + "</settings>\n</sub-level>\n</sub-level-file>\n";
}

std::string graphics_file(const logictest::HeavyLevel& level) {
    std::string sprites;
    const int at[][2] = {{60, 60}, {600, 80}, {250, 360}, {520, 300}, {120, 480}, {680, 470}};
    for (int i = 0; i < 6; ++i)
        sprites += "<sprite" + std::to_string(i) + " id=\"" + (i % 2 ? "bench_bush" : "bench_rock") +
                   "\" position=\"" + std::to_string(at[i][0]) + ";" + std::to_string(at[i][1]) + "\" level=\"" +
                   std::to_string(100 + i) + "\"/>";
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<graphics>\n<sub-level>\n"
           "<settings background-image=\"bench_field\" desktop_lx=\"800\" desktop_ly=\"600\">\n"
           "<frame file=\"bench_frame.xml\"/>\n<way file=\"ways/heavy_1.way\"/>\n"
           "<contour file=\"ways/heavy_1.contour\"/>\n"
           "<platform position_y=\"" + num(level.platform.y) + "\" limit_left=\"" + num(level.platform.left) +
           "\" limit_right=\"" + num(level.platform.right) + "\"/>\n</settings>\n<sprites>" +
           sprites +
           "</sprites>\n<animated_sprites><sprite0 id=\"star_shining\" position=\"400;30\" level=\"7\" angle=\"0\""
           " play_time=\"1\"/><sprite1 id=\"star_shining\" position=\"40;300\" level=\"7\" angle=\"0\""
           " play_time=\"1.5\"/></animated_sprites>\n"
           "<portals><portal0><portal_first id=\"door\" position=\"30;520\" level=\"2\" play_time=\"1\"/>"
           "<portal_second id=\"door\" position=\"770;520\" level=\"2\" play_time=\"1\"/></portal0></portals>\n"
           "</sub-level>\n</graphics>\n";
}

const char kFrame[] =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<frame><sub-level><sprites>"
    "<sprite0 id=\"bench_frame\" position=\"0;560\" level=\"9000\"/></sprites></sub-level></frame>\n";

// A way through the points (800 units), written in authoring units.
lg::WayGeometry authored_way(const std::vector<Vector2>& points) {
    lg::WayGeometry g;
    for (const auto& p : points) g.points.emplace_back(p.x * authored, p.y * authored, ways_draw_order, true);
    g.marks[lg::WayGeometry::start_mark] = lg::WayPosition(0, g.points.front().pos());
    g.marks[lg::WayGeometry::finish_mark] = lg::WayPosition(int(g.points.size()) - 2, g.points.back().pos());
    return g;
}

void write_tree(const fs::path& root, const fs::path& game_data) {
    const logictest::HeavyLevel level;
    const fs::path levels = root / "levels";
    write_text(levels / "heavy/level_description.xml",
               "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<level-file><level id=\"heavy\"><sub-levels"
               " sub-level0-file=\"heavy_1.xml\"/></level></level-file>\n");
    write_text(levels / "heavy/heavy_1.xml", sub_level_file(level));
    write_text(levels / "GraphicsSettings/heavy_1.gfx.xml", graphics_file(level));
    write_text(levels / "GraphicsSettings/bench_frame.xml", kFrame);
    fs::create_directories(game_data / "ways");
    {
        orvek::io::OFStream out((game_data / "ways/heavy_1.way").string());
        out << std::uint8_t(0) << std::uint32_t(level.ways.size());
        for (const auto& way : level.ways) authored_way(way).save(out);
    }
    {
        orvek::io::OFStream out((game_data / "ways/heavy_1.contour").string());
        out << std::uint8_t(0);
        authored_way(level.contour_points()).save(out);
    }
}

// ---------------------------------------------------------------- the scene

// The desktop as the game has it; the reactions bring the effects, points
// texts and sounds of the game's actions.
class BenchDesktop : public gui::GameDesktop {
public:
    using GameDesktop::GameDesktop;

    int effects() {
        int n = 0;
        for (const auto& r : renderers()) n += dynamic_cast<gui::EffectRenderer*>(r.get()) != nullptr;
        return n;
    }

    // Tops the effects up to a floor, at points along the chains.
    void keep_effects(std::mt19937& dice) {
        for (int n = effects(); n < effect_floor; ++n) {
            Vector2 at(float(dice() % 740 + 30), float(dice() % 420 + 90));
            const auto& chains = game().sequences();
            if (!chains.empty()) {
                const auto& balls = (*std::next(chains.begin(), long(dice() % chains.size())))->balls();
                if (!balls.empty()) at = (*std::next(balls.begin(), long(dice() % balls.size())))->position();
            }
            add_renderer(dice() % 2 ? gui::make_roll_in_effect(this, at) : gui::make_catch_bonus_effect(this, at));
        }
    }
};

// The level files, the skin, the session with a player logged in and the
// desktop playing the heavy level, on the application of one format.
class Scene {
public:
    explicit Scene(const plat::PixelFormat& format)
        : headless_(format, W, H, "gui_frame_bench", ZELKOR_FRAME_3D != 0) {
        auto& registry = orvek::ostrel::ConfigRegistry::instance();
        const fs::path root = fs::current_path();
        registry.set_string("levels/@dir", (root / "levels").string());
        registry.set_string("levels/@sublevels_graphics_settings_dir", (root / "levels/GraphicsSettings").string());
        registry.set_string("saves/@autosave", (root / "saves/autosave").string());
        registry.set_string("saves/@results-manager-path", (root / "saves/results.bin").string());
        registry.update_values();
        orvek::trelm::set_data_path((root / "gamedata").string() + "/");
        Skin::set_resources_file("data/resources.xml");
        Skin::set_skin_file("data/Skin.xml");
        Skin::set_language("en");
        Skin::set_language_file("data/en.xml");
        Skin::create(dynamic_cast<orvek::ostrel::ResourceManager*>(headless_.app->resource_manager()));
        Skin::instance()->load_resources("Common");
        gui::effects_random().seed(1);

        profiles_ = std::make_unique<core::Profiles>((root / "saves/profiles.dat").string());
        session_ = std::make_unique<core::SingleSession>(profiles_.get());
        auto profile = std::make_shared<core::Profile>("Bench");
        profiles_->add(profile);
        session_->set_profile(profile);
        desktop_ = std::make_unique<BenchDesktop>(*session_);
        // After the game's construction, which seeds from the clock: every
        // run plays the same game.
        lg::seed_random(1);
        desktop_->start_sub_level();
        Fill();
    }
    ~Scene() {
        desktop_->stop();
        desktop_.reset();
        session_.reset();
        profiles_.reset();
        fs::remove_all("saves");
        headless_.app.reset();
        Skin::destroy();
    }
    bool Is3D() const { return headless_.app->Is3DAccelerated(); }

    // The desktop's fixed step with the autoplayer's input; a finished
    // sub-level starts again.
    void Step() {
        lg::Game& game = desktop_->game();
        if (player_() % 7 == 0) game.move_platform(aim_(player_));
        if (player_() % 9 == 0) game.shoot();
        desktop_->update();
        desktop_->keep_effects(player_);
        if (!desktop_->running() || (game.mission() && game.mission()->is_finished()) ||
            game.state() != lg::Game::playing)
            restart_ = true;
    }
    bool NeedsRestart() const { return restart_; }
    void Restart() {
        restart_ = false;
        desktop_->stop();
        desktop_->start_sub_level();
        fresh_ = true;
    }
    // Busy chains, as the soak has them, and the effects of that play.
    void Fill() {
        for (int i = 0; i < 600; ++i) {
            Step();
            Draw();
            if (NeedsRestart()) Restart();
        }
        fresh_ = false;
    }
    bool Fresh() const { return fresh_; }

    // The level-complete sweep at once, through the reactions: a star at
    // every ball on its way's layer, and each chain's front closing with the
    // explosion and its points text. The last sweep's leftovers go first.
    void Sweep() {
        auto& list = desktop_->renderers();
        for (const auto& old : sweep_)
            if (const auto r = old.lock()) list.remove(r);
        sweep_.clear();
        const std::size_t before = list.size();
        int points = 250;
        for (const auto& chain : desktop_->game().sequences()) {
            const lg::Way* way = chain->way();
            const auto& balls = chain->balls();
            for (auto it = balls.begin(); it != balls.end(); ++it) {
                const auto& ball = *it;
                if (!ball) continue;
                const bool front = it == balls.begin();
                const std::int32_t order = way ? way->segment_order(ball->way_position().index) : 0;
                desktop_->game_action(lg::make_game_action<lg::GameActionLevelCompleteEffect>(
                    lg::action_level_complete_effect, order, ball->position(), front, front ? points : 0));
            }
            points += 250;
        }
        // The reactions append: the new ones are the list's tail.
        auto it = list.begin();
        std::advance(it, long(before));
        for (; it != list.end(); ++it) sweep_.push_back(*it);
        sweep_size_ = sweep_.size();
        resweep_ = false;
    }
    // True once a renderer of the sweep has ended: the moment is over.
    void CheckSweep() {
        for (const auto& r : sweep_)
            if (r.expired()) resweep_ = true;
    }
    bool NeedsSweep() const { return resweep_; }
    std::size_t SweepSize() const { return sweep_size_; }

    // The desktop's draw into the screen image, as the game draws it, or
    // into target.
    void Draw(Vant::Image* target = nullptr) {
        Vant::DDInterface& dd = *headless_.app->GetDDInterface();
        Vant::Graphics g(target ? target : dd.GetScreenImage());
        desktop_->draw(&g);
        if (!target) dd.d3d.EndScene();
    }
    // The desktop's draw into the screen image, answering for each image
    // draw whether it changed a pixel of the draw surface: what ours drew.
    // `lose` plants a sprite lost in our drawing (see Watching::lose).
    std::vector<bool> DrawSeen(int lose = -1) {
        Vant::DDInterface& dd = *headless_.app->GetDDInterface();
        benchreplay::Watching watching(dd.GetScreenImage(), dd.DrawSurface().get());
        watching.lose = lose;
        Vant::Graphics g(&watching);
        desktop_->draw(&g);
        dd.d3d.EndScene();
        return std::move(watching.changed);
    }

    BenchDesktop& desktop() { return *desktop_; }
    plat::Surface& DrawSurface() { return *headless_.app->GetDDInterface()->DrawSurface(); }

private:
    apptest::HeadlessDisplayApp headless_;
    std::unique_ptr<core::Profiles> profiles_;
    std::unique_ptr<core::SingleSession> session_;
    std::unique_ptr<BenchDesktop> desktop_;
    std::mt19937 player_{20261210};  // the autoplayer's own dice
    std::uniform_real_distribution<float> aim_{40.0f, 760.0f};
    bool restart_ = false;
    bool fresh_ = false;
    std::vector<std::weak_ptr<gui::BasicRenderer>> sweep_;
    std::size_t sweep_size_ = 0;
    bool resweep_ = false;
};

struct Setup {
    const char* bits;
    plat::PixelFormat ours;
    Uint32 sdl;
};
const Setup kFormats[] = {{"16-bit", plat::kFormat565, SDL_PIXELFORMAT_RGB565},
                          {"32-bit", plat::kFormat888, SDL_PIXELFORMAT_RGB888}};

// The moments measured. Each brings its scene to the moment (outside the
// timing); every frame is the desktop's step and its draw; it is brought
// there again after a restart or once it has passed.
struct Moment {
    const char* name;
    // Before the first timed frame.
    void (*prepare)(Scene&);
    bool (*passed)(const Scene&);
};

void prepare_busy_play(Scene& scene) {
    if (scene.Fresh()) scene.Fill();
}
bool busy_play_passed(const Scene&) { return false; }

void prepare_sweep(Scene& scene) {
    if (scene.Fresh()) scene.Fill();
    scene.Sweep();
}
// The sweep is made again when its first renderer ends.
bool sweep_passed(const Scene& scene) { return scene.NeedsSweep(); }

const Moment kMoments[] = {
    {"busy play", prepare_busy_play, busy_play_passed},
    {"level-complete sweep", prepare_sweep, sweep_passed},
};

// The frame's step, outside the draw.
void step(Scene& scene) {
    scene.Step();
    scene.CheckSweep();
}

// Back to the moment, outside the timing.
void bring_back(Scene& scene, const Moment& moment) {
    if (scene.NeedsRestart()) scene.Restart();
    moment.prepare(scene);
}

// The depth the frames are drawn in: 3D on, or off (gui_frame_2d_bench).
bool RightMode(const Scene& scene) { return scene.Is3D() == (ZELKOR_FRAME_3D != 0); }

void RunOurs(benchmark::State& state, const Moment* moment, const Setup* setup) {
    Scene scene(setup->ours);
    if (!RightMode(scene)) {
        state.SkipWithError(ZELKOR_FRAME_3D ? "3D did not start" : "3D did not stay off");
        return;
    }
    moment->prepare(scene);
    double renderers = 0, effects = 0, balls = 0, samples = 0, stepCpu = 0;
    long frames = 0;
    for (auto _ : state) {
        // The step is timed on its own, on the thread's CPU time as the
        // draw is.
        state.PauseTiming();
        const double stepStart = benchmain::ThreadCpuSeconds();
        step(scene);
        stepCpu += benchmain::ThreadCpuSeconds() - stepStart;
        state.ResumeTiming();
        scene.Draw();
        const bool back = scene.NeedsRestart() || moment->passed(scene);
        if (back || frames % 16 == 0) {
            state.PauseTiming();
            if (frames % 16 == 0) {
                renderers += double(scene.desktop().renderers().size());
                effects += double(scene.desktop().effects());
                for (const auto& chain : scene.desktop().game().sequences()) balls += double(chain->balls().size());
                ++samples;
            }
            if (back) bring_back(scene, *moment);
            state.ResumeTiming();
        }
        ++frames;
    }
    if (frames > 0) state.counters["step ms"] = stepCpu / double(frames) * 1e3;
    if (samples > 0) {
        state.counters["renderers"] = renderers / samples;
        state.counters["effects"] = effects / samples;
        state.counters["balls"] = balls / samples;
    }
    if (scene.SweepSize() > 0) state.counters["sweep"] = double(scene.SweepSize());
}

// The peer replays one frame: of 31 frames recorded in a row, the one with
// the median number of draws.
void RunSdl(benchmark::State& state, const Moment* moment, const Setup* setup) {
    Scene scene(setup->ours);
    moment->prepare(scene);
    std::vector<benchreplay::Draws> frames;
    for (int i = 0; i < 31; ++i) {
        step(scene);
        frames.push_back(benchreplay::Record(W, H, [&](Vant::Image* screen) { scene.Draw(screen); }));
        if (frames.back().unsupported) {
            state.SkipWithError("the frame holds draws the replay does not know");
            return;
        }
        if (scene.NeedsRestart() || moment->passed(scene)) bring_back(scene, *moment);
    }
    std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.ops.size() < b.ops.size(); });
    const benchreplay::Draws& recording = frames[frames.size() / 2];
    benchreplay::SdlReplay replay(recording.ops, W, H, setup->sdl);
    if (replay.missing()) {
        state.SkipWithError("the frame draws images the replay cannot copy");
        return;
    }
    int turned = 0;
    for (const auto& op : recording.ops) turned += op.kind == benchreplay::Op::kTurned;
    state.counters["draws"] = double(recording.ops.size());
    state.counters["opaque tex"] = double(replay.nativeTextures());
    state.counters["turned"] = double(turned);
    state.counters["between px"] = double(recording.BetweenPixels());
    state.counters["run-length"] = double(replay.runLengthDraws());
    state.counters["cels"] = double(replay.celTextures());
    for (auto _ : state) replay.Frame();
}

// How far the two frames may lie apart: the blend's rounding as in the menu
// frame (24 at 16 bits: three 5-bit steps; less at 32), and beyond it only
// the one-pixel rims of the turned 32x32 balls, filtered by each at its own
// sample positions (a large share of so small a ball, and the chains hold
// hundreds). Measured 1.6-1.8% of the frame with 3D on, 0.1-0.2% with 3D
// off. At most Edges, less than a ball more. A missing sprite can hide in
// that; the sprite count sees it.
constexpr int Tolerance = 24;
constexpr double Edges = ZELKOR_FRAME_3D ? 0.02 : 0.0025;

// The sprites of one frame: those the recording holds and SDL took; of
// those that changed SDL's picture (the rest lie off the screen or show
// nothing), how many changed ours: what our drawing really drew, so a
// sprite lost anywhere in it shows. One missing changes too few pixels for
// the picture check to see it among the balls' rims, so a count that
// differs fails.
bool SameSprites(const std::string& name, int recorded, const std::vector<bool>& ours,
                 const std::vector<bool>& shown, int theirs) {
    int onScreen = 0, oursDrew = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i]) {
            ++onScreen;
            oursDrew += i < ours.size() && ours[i];
        }
    const bool ok = int(ours.size()) == recorded && int(shown.size()) == recorded && oursDrew == onScreen &&
                    theirs == recorded;
    std::printf("%-30s sprites: %d recorded, %d on the screen, ours drew %d of them, SDL2 took %d%s\n",
                name.c_str(), recorded, onScreen, oursDrew, theirs, ok ? "" : "  A SPRITE IS MISSING");
    return ok;
}

// The recorded draws less one ball (a turned draw from the frame's second
// half, or else its middle image): what a sprite the replay lost looks like.
std::vector<benchreplay::Op> without_one_sprite(const std::vector<benchreplay::Op>& ops) {
    std::vector<benchreplay::Op> out = ops;
    std::size_t gone = out.size();
    for (std::size_t i = out.size() / 2; i < out.size() && gone == out.size(); ++i)
        if (out[i].kind == benchreplay::Op::kTurned) gone = i;
    for (std::size_t i = out.size() / 2; i < out.size() && gone == out.size(); ++i)
        if (out[i].kind != benchreplay::Op::kFill) gone = i;
    if (gone < out.size()) out.erase(out.begin() + long(gone));
    return out;
}

std::vector<std::uint32_t> rgb_of(const SDL_Surface& t) {
    return benchmain::Rgb(t.pixels, W, H, t.pitch, t.format->BitsPerPixel, t.format->Rmask, t.format->Gmask,
                          t.format->Bmask);
}

// One frame of each moment and depth on both sides: the scene stepped once,
// its draw recorded for the replay and then drawn by ours; the pictures and
// the sprites compared. Then once more with a sprite left out of the
// replay, and once with a sprite lost on its way through our drawing, each
// of which must fail: the check shows it sees a missing sprite on either
// side.
bool ComparePictures() {
    std::printf("\npictures, ours against SDL2's replay:\n");
    bool ok = true;
    for (const Moment& m : kMoments)
        for (const Setup& f : kFormats) {
            const std::string name = std::string(m.name) + " " + f.bits;
            Scene scene(f.ours);
            if (!RightMode(scene)) return false;
            m.prepare(scene);
            step(scene);
            const benchreplay::Draws recording = benchreplay::Record(W, H, [&](Vant::Image* screen) { scene.Draw(screen); });
            if (recording.unsupported > 0) {
                std::printf("%-30s %d draws the replay does not know\n", name.c_str(), recording.unsupported);
                ok = false;
            }
            benchreplay::SdlReplay replay(recording.ops, W, H, f.sdl);
            replay.Frame(true);
            const std::vector<bool>& shown = replay.changed();
            // The desktop leaves the screen's border to the game screen:
            // black there on both sides, as the replay's target starts.
            scene.DrawSurface().Fill(nullptr, 0);
            const std::vector<bool> oursDrew = scene.DrawSeen();
            const plat::Surface& s = scene.DrawSurface();
            const plat::PixelFormat& pf = s.Format();
            const auto ours = benchmain::Rgb(s.Data(), W, H, s.Pitch(), pf.bpp, pf.rMask, pf.gMask, pf.bMask);
            ok = benchmain::SamePicture(name, ours, rgb_of(replay.Target()), Tolerance, Edges) && ok;
            ok = SameSprites(name, recording.ImageDraws(), oursDrew, shown, replay.drawn()) && ok;

            const std::vector<benchreplay::Op> planted = without_one_sprite(recording.ops);
            benchreplay::SdlReplay lossy(planted, W, H, f.sdl);
            lossy.Frame();
            const std::string plantedName = name + ", one sprite left out";
            const bool pictureSaw = !benchmain::SamePicture(plantedName, ours, rgb_of(lossy.Target()), Tolerance, Edges);
            const bool countSaw = !SameSprites(plantedName, recording.ImageDraws(), oursDrew, shown, lossy.drawn());
            std::printf("%-30s the missing sprite: %s by the pictures, %s by the count\n", "", pictureSaw ? "seen" : "unseen",
                        countSaw ? "seen" : "UNSEEN");
            ok = countSaw && ok;

            // Lost: a sprite from the frame's second half that shows.
            int lose = recording.ImageDraws() / 2;
            while (lose < int(shown.size()) && !shown[std::size_t(lose)]) ++lose;
            scene.DrawSurface().Fill(nullptr, 0);
            const std::vector<bool> oursLost = scene.DrawSeen(lose);
            const auto lostPicture = benchmain::Rgb(s.Data(), W, H, s.Pitch(), pf.bpp, pf.rMask, pf.gMask, pf.bMask);
            const std::string lostName = name + ", one sprite lost by ours";
            const bool oursPictureSaw =
                !benchmain::SamePicture(lostName, lostPicture, rgb_of(replay.Target()), Tolerance, Edges);
            const bool oursCountSaw =
                !SameSprites(lostName, recording.ImageDraws(), oursLost, shown, replay.drawn());
            std::printf("%-30s the lost sprite: %s by the pictures, %s by the count\n", "",
                        oursPictureSaw ? "seen" : "unseen", oursCountSaw ? "seen" : "UNSEEN");
            ok = oursCountSaw && ok;
        }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The fixture's data folder is reached as "data" from a scratch folder
    // that also holds the level files (lower case: the data path is).
    const fs::path scratch = fs::temp_directory_path() / ("gui_frame_bench_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    if (!testsupport::link_fixture_data(scratch)) return 2;
    fs::current_path(scratch);
    write_tree(scratch, scratch / "gamedata");

    std::vector<benchmain::Pair> pairs;
    for (const Moment& m : kMoments)
        for (const Setup& f : kFormats)
            pairs.push_back(benchmain::RegisterPair(std::string(m.name) + " " + f.bits, "SDL2",
                                                    benchmark::kMillisecond, RunOurs, RunSdl, &m, &f));
    const int status = benchmain::Main(argc, argv, ComparePictures, [&pairs](const benchmain::Collector& c) {
        std::printf("3D %s; the desktop alone, without the game screen's heads-up display\n",
                    ZELKOR_FRAME_3D ? "on" : "off");
        std::printf("ours draws as the game does, a draw between pixels filtered; SDL2 copies it 1:1 at a whole\n"
                    "pixel, filtered at its fraction before the timing\n");
        double slowest = 0;
        for (const benchmain::Pair& p : pairs) {
            const double stepMs = c.Counter(p.ours, "step ms");
            std::printf("%s: ours draw %.3f ms (step %.3f ms beside it), SDL2 software renderer draw %.3f ms, "
                        "draw ratio %s\n",
                        p.label.c_str(), c.Cpu(p.ours) * 1e3, stepMs, c.Cpu(p.theirs) * 1e3,
                        benchmain::Ratio(c, p.theirs, p.ours).c_str());
            slowest = std::max(slowest, c.Cpu(p.ours) + stepMs * 1e-3);
        }
        std::printf("slowest median frame, step and draw: %.3f ms (goal: 4 ms or less)\n", slowest * 1e3);
        benchmain::PrintSmallestRatio(c, "SDL2/ours of the draw", pairs);
        return 0;
    });
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(scratch, ec);
    return status;
}
