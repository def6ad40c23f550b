/*
 * Writes a throwaway level tree on disk for play tests: level "alpha" with two sub-levels and
 * "beta" with one, each sub-level with its XML description, graphics settings, binary way and
 * contour files, plus shared PNG pictures. The constructor then merges config keys that point the
 * program at this tree, starts the look fixture, moves the current directory into root() and sets
 * the data path; the destructor releases sounds and undoes both. A profile "Ann" is stored and set
 * on a single session. record_sounds can later swap in a sound manager that records every sound
 * asked for.
 */
#include "PlayTree.h"

#include <gtest/gtest.h>

#include <cmath>

#include "GameStage.h"
#include "framework/graphics/image/ImageLib.h"
#include "gui/session/DataPath.h"
#include "orvek/io/FileStream.h"
#include "ostrel/Sound.h"

namespace guitest {

namespace fs = std::filesystem;
namespace lg = orvek::trelm::logic;

namespace {

// The same speed settings go into every way of every sub-level.
const char kWaySettings[] =
    "<speeds_sequences speed_roll_out=\"200;200;400\" speed_roll_in=\"0;300;500\" speed_forward=\"0;45;200\""
    " speed_backward=\"0;60;-250\" speed_go_back=\"0;100;-200\" speed_bonus_slowing=\"0;20;150\""
    " speed_bonus_go_back=\"0;120;-300\" speed_zelkor_region=\"0;100;200\" roll_out_braking=\"-300\"/>";

// Emits way0_settings and way1_settings, matching num_ways="2"; the id also names the graphics
// file id.gfx.xml that graphics() is written under.
std::string sub_level(const std::string& id) {
    std::string ways;
    for (int i = 0; i < 2; ++i)
        ways += "<way" + std::to_string(i) +
                "_settings sequences_size=\"14\" sequences_uniformity=\"2\" sequences_dtime=\"9\""
                " bonus_increment_for_seqs=\"0\" path_roll_out=\"128\" path_for_next_sequence=\"192\">" +
                kWaySettings + "</way" + std::to_string(i) + "_settings>\n";
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<sub-level-file>\n<sub-level id=\"" + id +
           "\" graphics_settings=\"" + id + ".gfx.xml\">\n"
           "<settings storage=\"3\" num_balls_for_bonus_min=\"2\" num_balls_for_bonus_max=\"4\""
           " num_balls_for_coin_min=\"5\" num_balls_for_coin_max=\"8\" num_conis_for_life=\"3\""
           " num_balls_for_complete_level=\"40\" time_block_shoot=\"0.3\" num_ways=\"2\">\n"
           "<sequence colors=\"red, green\"/>\n"
           "<bonus-manager><probability bomb=\"0.5\" wild_ball=\"2\"/></bonus-manager>\n"
           "<contour_settings speed=\"0;128;256\"/>\n" +
           ways + "</settings>\n</sub-level>\n</sub-level-file>\n";
}

// Refers to files the constructor writes: ways/id.way, ways/id.contour, picture "back", sprite
// "spr" and frame_test.xml.
std::string graphics(const std::string& id) {
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<graphics>\n<sub-level>\n"
           "<settings background-image=\"back\" desktop_lx=\"800\" desktop_ly=\"600\">\n"
           "<frame file=\"frame_test.xml\"/>\n<way file=\"ways/" + id + ".way\"/>\n<contour file=\"ways/" + id +
           ".contour\"/>\n<platform position_y=\"500\" limit_left=\"60\" limit_right=\"740\"/>\n</settings>\n"
           "<sprites><sprite0 id=\"spr\" position=\"100;50\" level=\"3\"/>"
           "<sprite1 id=\"spr\" position=\"190;140\" level=\"4\"/></sprites>\n"
           "<animated_sprites><sprite0 id=\"star_tail\" position=\"12.5;40.25\" level=\"7\" angle=\"1.5\""
           " play_time=\"2\"/></animated_sprites>\n"
           "<portals><portal0><portal_first id=\"door\" position=\"100;200\" level=\"2\" play_time=\"1\"/>"
           "<portal_second id=\"door\" position=\"300;400\" level=\"2\" play_time=\"1\"/></portal0>"
           "<portal1><portal_first id=\"door\" position=\"10;20\" level=\"2\" play_time=\"1\"/>"
           "<portal_second id=\"door\" position=\"30;40\" level=\"2\" play_time=\"1\"/></portal1></portals>\n"
           "</sub-level>\n</graphics>\n";
}

// One sprite, frame_top, whose 30x16 white picture the constructor writes.
const char kFrame[] =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<frame><sub-level><sprites>"
    "<sprite0 id=\"frame_top\" position=\"0;0\" level=\"10\"/></sprites></sub-level></frame>\n";

// at(x, y) gives each pixel, stored row by row; a failed write fails the test with the path in the
// message.
void write_png(const fs::path& path, int w, int h, std::uint32_t (*at)(int, int)) {
    fs::create_directories(path.parent_path());
    ImageLib::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.bits[y * w + x] = at(x, y);
    ASSERT_TRUE(ImageLib::WritePNGImage(path.string(), img)) << path;
}

// The sprite: opaque white but for two pixels of the first row.
std::uint32_t sprite_pixel(int x, int y) {
    // Differs from white only in its top byte, FE instead of FF.
    if (y == 0 && x == 0) return 0xFEFFFFFFu;
    // Top byte FF, low two bytes zero.
    if (y == 0 && x == 1) return 0xFFFF0000u;
    return 0xFFFFFFFFu;
}

}  // namespace

const char* const PlayTree::kSkinGame = "<background_shift offset=\"5,7\"/>\n";

std::uint32_t PlayTree::background_pixel(int x, int y) {
    // Each pixel encodes its position modulo 256: x in bits 8-15, y in bits 0-7, with 0x400000 and
    // the FF top byte always set. For (300, 20), 300 & 0xFF is 0x2C, giving 0xFF402C14.
    return 0xFF000000u | std::uint32_t(x & 0xFF) << 8 | std::uint32_t(y & 0xFF) | 0x400000u;
}

lg::WayGeometry PlayTree::geometry(const std::vector<std::pair<float, float>>& points) {
    lg::WayGeometry g;
    // Needs at least one point, since front() and back() are read.
    for (const auto& [x, y] : points) g.points.emplace_back(x, y, 7, true);
    g.marks[lg::WayGeometry::start_mark] = lg::WayPosition(0, g.points.front().pos());
    // Finish lies at the last segment's start index, size minus 2, at the last point: with four
    // points, index 2.
    g.marks[lg::WayGeometry::finish_mark] = lg::WayPosition(int(g.points.size()) - 2, g.points.back().pos());
    return g;
}

std::vector<lg::WayGeometry> PlayTree::ways() {
    // Coordinates are desktop points times 1.28: -38.4 is -30, 1062.4 is 830, 179.2 is 140, and
    // 1024,768 is the 800x600 corner.
    return {geometry({{-38.4f, 179.2f}, {1062.4f, 179.2f}, {1062.4f, 384.0f}, {-38.4f, 384.0f}}),
            geometry({{1062.4f, 512.0f}, {-38.4f, 512.0f}, {-38.4f, 601.6f}, {1024.0f, 768.0f}})};
}

lg::WayGeometry PlayTree::contour() {
    std::vector<std::pair<float, float>> arc;
    // 25 points on a half circle of radius 540 centred at (400, 560): a = 0 gives (-140, 560), a =
    // pi/2 gives (400, 20), a = pi gives (940, 560), each then times 1.28.
    for (int i = 0; i <= 24; ++i) {
        const double a = 3.14159265358979 * double(i) / 24.0;
        arc.emplace_back(float((400.0 - 540.0 * std::cos(a)) * 1.28), float((560.0 - 540.0 * std::sin(a)) * 1.28));
    }
    return geometry(arc);
}

void PlayTree::write_ways(const std::string& name, const std::vector<lg::WayGeometry>& ways) {
    fs::create_directories(fs::path(data(name)).parent_path());
    orvek::io::OFStream out(data(name));
    // Format: a zero byte, the way count as 32 bits, then each geometry in order.
    out << std::uint8_t(0) << std::uint32_t(ways.size());
    for (const auto& g : ways) g.save(out);
}

void PlayTree::write_contour(const std::string& name, const lg::WayGeometry& contour) {
    fs::create_directories(fs::path(data(name)).parent_path());
    orvek::io::OFStream out(data(name));
    // Same leading zero byte, then a single geometry with no count.
    out << std::uint8_t(0);
    contour.save(out);
}

PlayTree::PlayTree(const std::string& skin_game, const std::map<std::string, std::string>& config,
                   const std::function<void(PlayTree&)>& edit) {
    const fs::path levels = root() / "levels";
    // Level id to its sub-level ids; each sub-level id names its XML, graphics, way and contour
    // files.
    const std::vector<std::pair<std::string, std::vector<std::string>>> tree = {{"alpha", {"alpha_1", "alpha_2"}},
                                                                                {"beta", {"beta_1"}}};
    fs::create_directories(levels / "GraphicsSettings");
    testsupport::write_file(levels / "GraphicsSettings" / "frame_test.xml", kFrame);
    for (const auto& [level, subs] : tree) {
        fs::create_directories(levels / level);
        std::string list;
        for (std::size_t i = 0; i < subs.size(); ++i) {
            // For alpha this builds sub-level0-file="alpha_1.xml" sub-level1-file="alpha_2.xml".
            list += " sub-level" + std::to_string(i) + "-file=\"" + subs[i] + ".xml\"";
            testsupport::write_file(levels / level / (subs[i] + ".xml"), sub_level(subs[i]));
            testsupport::write_file(levels / "GraphicsSettings" / (subs[i] + ".gfx.xml"), graphics(subs[i]));
            // Every sub-level gets identical ways and contour.
            write_ways("ways/" + subs[i] + ".way", ways());
            write_contour("ways/" + subs[i] + ".contour", contour());
        }
        testsupport::write_file(levels / level / "level_description.xml",
                                "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<level-file><level id=\"" + level +
                                    "\"><sub-levels" + list + "/></level></level-file>\n");
    }
    write_png(root() / "data/Gui/Backgrounds/back.png", background_w, background_h, background_pixel);
    write_png(root() / "data/Gui/Sprites/spr.png", 20, 10, sprite_pixel);
    write_png(root() / "data/Gui/Sprites/frame_top.png", 30, 16, [](int, int) { return 0xFFFFFFFFu; });

    // Runs after the default files exist and before the fixture starts, so a test can overwrite or
    // add files.
    if (edit) edit(*this);
    std::map<std::string, std::string> settings = {
        {"levels/@dir", levels.string()},
        {"levels/@sublevels_graphics_settings_dir", (levels / "GraphicsSettings").string()},
        {"saves/@autosave", (root() / "saves/autosave").string()},
        {"saves/@results-manager-path", (root() / "saves/results.bin").string()},
    };
    // Caller keys override defaults one by one, so a test can repoint levels/@dir.
    for (const auto& [key, value] : config) settings[key] = value;
    look = std::make_unique<Fixture>(skin_game, settings);
    // Saved before the change so the destructor can return there; relative paths afterwards
    // resolve inside root().
    old_cwd = fs::current_path();
    fs::current_path(root());
    // The trailing slash is part of the path set.
    orvek::trelm::set_data_path((root() / "data").string() + "/");
    profiles = std::make_unique<orvek::trelm::core::Profiles>((root() / "saves/profiles.dat").string());
    // The session gets a raw pointer to the profiles, hence the destructor resets the session
    // first.
    session = std::make_unique<orvek::trelm::core::SingleSession>(profiles.get());
    profile = std::make_shared<orvek::trelm::core::Profile>("Ann");
    profiles->add(profile);
    session->set_profile(profile);
}

PlayTree::~PlayTree() {
    // Sounds still playing go before the application's sound manager.
    orvek::ostrel::release_sounds();
    session.reset();
    profiles.reset();
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if the old directory is gone.
    fs::current_path(old_cwd, ec);
    orvek::trelm::set_data_path("");
}

std::vector<std::string>& PlayTree::record_sounds() {
    auto* sounds = new RecordingSoundManager();
    orvek::ostrel::release_sounds();  // nothing playing may outlive its manager
    // The returned vector lives in this manager, so the reference holds until the app's sound
    // manager is replaced or destroyed.
    look->app->mSoundManager.reset(sounds);
    return sounds->asked;
}

// Dereferences the CampaignPlayer property of "Ann" unchecked.
orvek::trelm::core::CampaignPlayer& PlayTree::player() { return *profile->property<orvek::trelm::core::CampaignPlayer>(); }

}  // namespace guitest
