// Arbitrary bytes as the autosave of a small two-way sub-level, restored
// through the level builder as the game desktop restores it: a save that
// loads plays on and stays as it was until the next safe point (one read
// past a damaged front is kept aside and replaced by its mended bytes),
// anything else is kept aside, removed, and the sub-level is built afresh. Either
// way the game holds its ways, a medal
// grid handed back has no more places than medals, and a few steps later no
// ball or bonus stands at a NaN position.
//
// With ZELKOR_AUTOSAVE_SEEDS naming a folder, the first run writes sound
// saves of the sub-level there, with medal grids (the kept seeds).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "fuzz/support/FuzzScratch.h"
#include "gui/play/Autosave.h"
#include "gui/play/LevelBuilder.h"
#include "gui/session/DataPath.h"
#include "gui/session/LoggedInPlayer.h"
#include "logic/basis/GameAction.h"
#include "logic/basis/LegacyRand.h"
#include "logic/basis/Way.h"
#include "orvek/File.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/FileStream.h"
#include "testkit/BusyLevel.h"

namespace {

namespace fs = std::filesystem;
namespace lg = orvek::trelm::logic;
namespace gui = orvek::trelm::gui;
namespace core = orvek::trelm::core;

// Answers the builder with fixed values: time 0, no background, the cursor at (400, 300). Only
// restore_medals checks anything.
class Owner : public gui::LevelBuilderOwner {
public:
    explicit Owner(core::Session& s) : session_(s) {}
    float game_time() const override { return 0.0f; }
    gui::RendererList& renderers() override { return list_; }
    core::Session& session() override { return session_; }
    void set_background(std::shared_ptr<Vant::Image>) override {}
    Vant::Image* background_image() const override { return nullptr; }
    void set_portal_pairs(std::vector<std::shared_ptr<gui::PortalRenderManager>>) override {}
    void object_added(std::weak_ptr<lg::Obj>) override {}
    void object_changed(lg::Obj*) override {}
    void game_action(const lg::GameAction&) override {}
    std::pair<float, float> cursor_source() const override { return {400.0f, 300.0f}; }
    void restore_medals(const gui::MedalGridRecord* medals) override {
        // A grid handed back must not place more medals than it has slots; a null pointer means no
        // grid.
        if (medals && medals->placed > gui::MedalGridRecord::slot_count) std::abort();
    }

private:
    core::Session& session_;
    gui::RendererList list_;
};

void write(const fs::path& path, const std::string& text) {
    // Parent folders are made first, so nested paths can be written into an empty scratch folder.
    fs::create_directories(path.parent_path());
    fuzzsupport::write_input(path.string(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Every point is scaled by 1.28. Mark 0 is index 0 at the first point. Mark 1 is index size - 2 at
// the last point, so four points put it at index 2.
lg::WayGeometry geometry(const std::vector<std::pair<float, float>>& points) {
    lg::WayGeometry g;
    for (const auto& [x, y] : points) g.points.emplace_back(x * 1.28f, y * 1.28f, 0, true);
    g.marks[0] = lg::WayPosition(0, g.points.front().pos());
    g.marks[1] = lg::WayPosition(int(g.points.size()) - 2, g.points.back().pos());
    return g;
}

// Writes one level with a single two-way sub-level and its graphics, frame, way and contour files,
// then points the global config and data path at them.
void write_tree(const fuzzsupport::ScratchDir& dir) {
    const fs::path levels = dir.dir() / "levels";
    write(levels / "alpha/level_description.xml",
          "<level-file><level id=\"alpha\"><sub-levels sub-level0-file=\"alpha_1.xml\"/></level></level-file>\n");
    std::string ways;
    // One settings block per way, matching num_ways="2" below.
    for (int i = 0; i < 2; ++i)
        ways += "<way" + std::to_string(i) +
                "_settings sequences_size=\"14\" sequences_uniformity=\"2\" sequences_dtime=\"9\""
                " path_roll_out=\"128\" path_for_next_sequence=\"192\"><speeds_sequences"
                " speed_roll_out=\"200;200;400\" speed_roll_in=\"0;300;500\" speed_forward=\"0;45;200\""
                " speed_backward=\"0;60;-250\" speed_go_back=\"0;100;-200\" speed_bonus_slowing=\"0;20;150\""
                " speed_bonus_go_back=\"0;120;-300\" speed_zelkor_region=\"0;100;200\" roll_out_braking=\"-300\"/>"
                "</way" + std::to_string(i) + "_settings>";
    write(levels / "alpha/alpha_1.xml",
          "<sub-level-file><sub-level id=\"alpha_1\" graphics_settings=\"alpha_1.gfx.xml\">"
          "<settings storage=\"3\" num_balls_for_bonus_min=\"2\" num_balls_for_bonus_max=\"4\""
          " num_balls_for_coin_min=\"5\" num_balls_for_coin_max=\"8\" num_conis_for_life=\"3\""
          " num_balls_for_complete_level=\"40\" time_block_shoot=\"0.3\" num_ways=\"2\">"
          "<sequence colors=\"red, green, blue\"/><bonus-manager><probability bomb=\"1\" wild_ball=\"1\"/>"
          "</bonus-manager><contour_settings speed=\"0;128;256\"/>" + ways +
          "</settings></sub-level></sub-level-file>\n");
    write(levels / "GraphicsSettings/alpha_1.gfx.xml",
          "<graphics><sub-level><settings background-image=\"back\" desktop_lx=\"800\" desktop_ly=\"600\">"
          "<frame file=\"frame.xml\"/><way file=\"ways/alpha_1.way\"/><contour file=\"ways/alpha_1.contour\"/>"
          "<platform position_y=\"500\" limit_left=\"60\" limit_right=\"740\"/></settings></sub-level></graphics>\n");
    write(levels / "GraphicsSettings/frame.xml", "<frame><sub-level><sprites/></sub-level></frame>\n");
    fs::create_directories(dir.dir() / "data/ways");
    {
        orvek::io::OFStream out(dir.file("data/ways/alpha_1.way"));
        // The way file is a zero byte, a count of 2, then both geometries; the contour file is a
        // zero byte and one geometry.
        out << std::uint8_t(0) << std::uint32_t(2);
        geometry({{-30, 140}, {830, 140}, {830, 300}, {-30, 300}}).save(out);
        geometry({{830, 400}, {-30, 400}, {-30, 470}, {400, 470}}).save(out);
    }
    {
        std::vector<std::pair<float, float>> arc;
        // The arc has 25 points on a half circle of radius 540 about (400, 560), running from
        // (-140, 560) through (400, 20) to (940, 560) before scaling.
        for (int i = 0; i <= 24; ++i) {
            const double a = 3.14159265358979 * double(i) / 24.0;
            arc.emplace_back(float(400.0 - 540.0 * std::cos(a)), float(560.0 - 540.0 * std::sin(a)));
        }
        orvek::io::OFStream out(dir.file("data/ways/alpha_1.contour"));
        out << std::uint8_t(0);
        geometry(arc).save(out);
    }
    auto& config = orvek::ostrel::ConfigRegistry::instance();
    config.set_string("levels/@dir", levels.string());
    config.set_string("levels/@sublevels_graphics_settings_dir", (levels / "GraphicsSettings").string());
    config.set_string("saves/@autosave", dir.file("saves/autosave"));
    config.set_string("saves/@results-manager-path", dir.file("saves/results.bin"));
    config.update_values();
    orvek::trelm::set_data_path(dir.file("data") + "/");
}

// Members are destroyed in reverse order: the profile, the session, the profiles, and last the
// scratch folder.
struct World {
    fuzzsupport::ScratchDir dir{"autosave"};
    std::unique_ptr<core::Profiles> profiles;
    std::unique_ptr<core::SingleSession> session;
    std::shared_ptr<core::Profile> profile;

    World() {
        // The tree and config must exist before the profiles and session are made.
        write_tree(dir);
        profiles = std::make_unique<core::Profiles>(dir.file("saves/profiles.dat"));
        session = std::make_unique<core::SingleSession>(profiles.get());
        profile = std::make_shared<core::Profile>("Fuzz");
        profiles->add(profile);
        session->set_profile(profile);
    }
};

// Plays a seeded game for 121 steps, saving at steps 0, 40, 80 and 120. Each save first adds a
// medal in slot 9 + step / 40, if that slot is empty, and bumps slot 9's awards. At step 0 slot 9
// becomes 1 and is then bumped to 2, with placed at 1. At step 40 slot 10 is added, placed becomes
// 2, and slot 9 reaches 3.
void write_seeds(World& w, const std::string& folder) {
    Owner owner(*w.session);
    gui::SimpleGameCreator builder(&owner);
    lg::Game game;
    lg::seed_random(1);
    game.start(builder);
    gui::MedalGridRecord medals;
    for (int step = 0; step <= 120; ++step) {
        if (step % 40 == 0) {
            // One more medal each time: a chain's grade, and a repeat.
            const unsigned slot = 9 + unsigned(step / 40);
            if (medals.slots[slot].awards == 0) {
                medals.slots[slot] = {1, std::int32_t(600 + 44 * medals.placed), 40};
                ++medals.placed;
            }
            ++medals.slots[9].awards;
            gui::write_autosave(*w.session, game, medals, gui::StageStart());
            fs::copy_file(w.session->autosave_path(), fs::path(folder) / ("medals_step" + std::to_string(step)),
                          fs::copy_options::overwrite_existing);
        }
        // Shoots every 15 steps and advances 0.033 s each step.
        if (step % 15 == 0) game.shoot();
        game.update(0.033f);
    }
    // The autosave is removed, so the fuzz runs do not start from the last seed.
    fs::remove(w.session->autosave_path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    // Seeds are written on the first call only.
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        if (const char* folder = std::getenv("ZELKOR_AUTOSAVE_SEEDS")) write_seeds(world, folder);
    }
    core::CampaignPlayer& player = gui::campaign_player(*world.session);
    // The position is reset so each input restores sub-level 0 of level 0; it is checked again
    // after the restore.
    player.position() = core::LevelPosition(0, 0);
    const std::string path = world.session->autosave_path();
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // Clears every other file in the saves folder, such as an earlier input's .prev, so the .prev
    // check below sees only this input's bytes.
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path(), ec))
        if (e.path() != fs::path(path)) fs::remove(e.path(), ec);
    if (!fuzzsupport::write_input(path, data, size)) return 0;

    Owner owner(*world.session);
    gui::SimpleGameCreator builder(&owner);
    lg::Game game;
    // A game seeds the generator from the clock; an input must play the
    // same game every time.
    lg::seed_random(1);
    try {
        game.start(builder);
    } catch (const std::exception&) {
        std::abort();  // a refused save must leave a fresh build, which always works here
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string left;
    // A kept file is either the input unchanged or mended bytes with the input in .prev; a missing
    // file means the save was refused and removed.
    if (fs::exists(path)) {
        if (!orvek::read_file_bytes(path, left)) std::abort();
        if (left != input) {
            // Read past damage: the damaged file kept aside, a sound one in its place.
            std::string kept, why;
            if (!orvek::read_file_bytes(path + ".prev", kept) || kept != input) std::abort();
            // The mended bytes must reopen with no damage reported.
            gui::AutosaveReader again(left);
            if (!again.open(world.session->levels(), why, gui::saved_stage(*world.session)) || !again.damage().empty())
                std::abort();
        }
    }
    // Two ways match num_ways in the sub-level file.
    if (game.ways().size() != 2 || !game.contour()) std::abort();
    if (!(player.position() == core::LevelPosition(0, 0))) std::abort();
    // Twenty steps, shooting at i = 0, 7 and 14, with the platform moved from 100 to 670.
    for (int i = 0; i < 20; ++i) {
        if (i % 7 == 0) game.shoot();
        game.move_platform(float(100 + 30 * i));
        game.update(0.033f);
        if (logictest::nan_positions(game) != 0) std::abort();
    }
    return 0;
}
