/*
 * Builds, in a temporary folder, the whole skin world the renderer tests draw with. make_images
 * lists every image name the renderers ask for, each with a size, a cel layout and its own colour.
 * The Fixture constructor writes each image as a flat PNG, adds one glyph font, a resource
 * manifest, a skin and a language file, loads the given configuration into the global registry,
 * then creates the application, the resource manager and the Skin singleton and loads the "Common"
 * group. The destructor undoes the singleton and the registry so the next fixture starts from
 * nothing.
 */
#include "RenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/image/ImageLib.h"
#include "gui/render/KindLooks.h"
#include "logic/basis/Medals.h"
#include "orvek/config/ConfigRegistry.h"
#include "ostrel/gui/ColorNames.h"
#include "ostrel/gui/Skin.h"

namespace guitest {

namespace {

namespace gui = orvek::trelm::gui;

// The characters the image font maps; each gets its own 4 by 6 cell, side by side in font.png.
const char kGlyphs[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kGlyphWidth = 4, kGlyphHeight = 6;

// Every add bumps index, and the colour comes from it: red steps every image, green every 8, blue
// every 64, so the first 256 adds differ. For example, index 1 gives 0xFF2E1010 and index 9 gives
// 0xFF2E2E10. Adding a name twice keeps the later spec.
std::map<std::string, ImageSpec> make_images() {
    std::map<std::string, ImageSpec> m;
    int index = 0;
    // cols and rows default to 1, a single cel.
    auto add = [&](const std::string& name, int w, int h, int cols = 1, int rows = 1) {
        ++index;
        const std::uint32_t r = 16 + (index % 8) * 30, g = 16 + ((index / 8) % 8) * 30, b = 16 + ((index / 64) % 4) * 60;
        m[name] = {w, h, cols, rows, 0xFF000000u | (r << 16) | (g << 8) | b};
    };
    // The colours a colour bomb can have: all but the wild one.
    std::vector<std::string> colours;
    // Colour numbers from 1 up to, but not including, the wild one, named by color_name.
    for (int c = 1; c < orvek::trelm::logic::color_wild; ++c) colours.push_back(orvek::ostrel::color_name(c));
    // 80 by 10 in 8 columns: eight 10-pixel frames per ball colour.
    for (const auto& c : colours) add("ball-" + c, 80, 10, 8);
    add("ball-wild", 40, 10, 4);
    add("wild_ball_stars", 40, 10, 4);
    // Each special ball look gets a plain strip and an "_intensive" strip.
    for (const auto& k : gui::special_ball_looks()) {
        add(std::string("ball-") + k.name, 80, 10, 8);
        add(std::string("ball-") + k.name + "_intensive", 80, 10, 8);
    }
    add("ball_glowing_active", 28, 14, 2);
    add("ball_glowing_passive", 28, 14, 2);
    add("ball_shadow", 10, 10);
    add("platform", 40, 20);
    add("platform_shadow", 40, 20);
    for (const auto& c : colours) add("platform_ball_" + c, 6, 6);
    add("platform_ball_wild", 6, 6);
    for (const auto& k : gui::special_ball_looks()) add(std::string("platform_ball_") + k.name, 6, 6);
    for (int i = 0; i < 3; ++i) add("platform_lightning" + std::to_string(i), 40, 10, 4);
    // Each falling bonus's image and shadow, from its look: three jewels,
    // and the six letters of the fixture's word.
    std::vector<std::string> bonuses;
    // The first pass gathers the bonuses without a parameter; the second expands the parameterised
    // ones. Every gathered name gets its strip and shadow in the loop below.
    for (const auto& look : gui::bonus_looks())
        if (look.parameter == gui::BonusParameter::none) bonuses.push_back(look.image);
    for (const auto& look : gui::bonus_looks()) {
        switch (look.parameter) {
        case gui::BonusParameter::none: break;
        // A colour bonus gets one strip per colour and a single shadow: look.shadow when set, else
        // the image name plus "_shadow". It adds nothing to bonuses, so it gets no second shadow.
        case gui::BonusParameter::colour:
            for (const auto& c : colours) add(look.image + c, 80, 10, 8);
            add(look.shadow ? look.shadow : look.image + std::string("_shadow"), 10, 10);
            break;
        // Three numbered jewels, each with a glowing strip; their plain strip and shadow come from
        // bonuses.
        case gui::BonusParameter::jewel:
            for (int i = 0; i < 3; ++i) {
                bonuses.push_back(look.image + std::to_string(i));
                add(look.image + std::to_string(i) + "_glowing", 28, 14, 2);
            }
            break;
        case gui::BonusParameter::letter:
            // Six letters, one for each letter of "ZELKOR", the bonus_word written to en.xml.
            for (int i = 0; i < 6; ++i) bonuses.push_back(look.image + std::to_string(i));
            break;
        }
    }
    for (const auto& b : bonuses) {
        add(b, 80, 10, 8);
        add(b + "_shadow", 10, 10);
    }
    add("star_tail", 8, 4, 2);
    add("star_shining", 8, 4, 2);
    add("zelkor_head", 10, 10);
    add("zelkor_tail", 10, 10);
    add("door", 80, 10, 4);
    add("lift", 20, 30);
    for (const char* e : {"catch_bonus_star_small", "catch_bonus_star_big", "explosion_center_star", "explosion_star0",
                          "explosion_star1", "intensify_effect", "roll_in_center_star", "roll_in_star0",
                          "roll_in_star1", "effect_level_complete", "effect_level_complete_explosion_star0",
                          "effect_level_complete_explosion_star1", "effect_head_and_tail_destroing_star0",
                          "effect_head_and_tail_destroing_star1", "effect_medal"})
        add(e, 8, 4, 2);
    add("lightning_effect", 10, 20);
    add("lightning_intensive_effect", 10, 20);
    for (const auto& c : colours) add("consuming_" + c, 8, 4, 2);
    add("consuming_wild", 8, 4, 2);
    // The medals that play awards send flying, small.
    for (int medal = 0; medal < orvek::trelm::logic::medal_count; ++medal)
        for (int grade = 0; grade < 3; ++grade)
            add(std::string("menu/game/medals/") + orvek::trelm::logic::medal_name(medal) + std::to_string(grade), 12,
                12);
    return m;
}

// Fills the image row by row from at(x, y). ASSERT_TRUE returns from this void function on a
// failed write, and the test is marked failed.
void write_png(const std::string& path, int w, int h, const std::function<std::uint32_t(int, int)>& at) {
    ImageLib::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.bits[y * w + x] = at(x, y);
    ASSERT_TRUE(ImageLib::WritePNGImage(path, img)) << path;
}

}  // namespace

// The default fragment placed inside <menu><game>: shadow offsets, three platform lightnings with
// their offsets, and two text colours.
const char* const Fixture::kDefaultSkinGame =
    "<platform_shadow offset=\"3,4\"/>\n"
    "<ball_shadow offset=\"2,2\"/>\n"
    "<platform_lightnings dtime_min=\"0.5\" dtime_max=\"1.5\" num_lightnings=\"3\">\n"
    "<lightning0 time=\"0.4\" offset=\"5,0\"/>\n"
    "<lightning1 time=\"0.4\" offset=\"20,0\"/>\n"
    "<lightning2 time=\"0.4\" offset=\"35,0\"/>\n"
    "</platform_lightnings>\n"
    "<text_colors><bonus_catch color=\"255,255,0\"/><level_complete_effect_points color=\"0,255,255\"/></text_colors>\n";

// Built on the first call and shared by every later fixture in the process.
const std::map<std::string, ImageSpec>& Fixture::images() {
    static const std::map<std::string, ImageSpec> m = make_images();
    return m;
}

Fixture::Fixture(const std::string& skin_game, const std::map<std::string, std::string>& config) {
    // SetDefaults points at the temporary folder, so each image path below is just a bare file
    // name.
    std::string manifest = "<ResourceManifest>\n<Resources id=\"Common\">\n<SetDefaults path=\"" + dir.str() + "\"/>\n";
    for (const auto& image : images()) {
        const std::string& name = image.first;
        const auto& spec = image.second;
        // The head's art faces +y: its last rows are white.
        const bool head = name == "zelkor_head";
        std::string file = name;
        // "menu/game/medals/x0" is written as "menu_game_medals_x0.png", while the manifest id
        // keeps the slashes.
        std::replace(file.begin(), file.end(), '/', '_');
        write_png(dir.file(file + ".png"), spec.width, spec.height, [&](int, int y) {
            return head && y >= spec.height - 3 ? 0xFFFFFFFFu : spec.color;
        });
        manifest += "<Image id=\"" + name + "\" path=\"" + file + "\" cols=\"" + std::to_string(spec.cols) +
                    "\" rows=\"" + std::to_string(spec.rows) + "\"/>\n";
    }
    // sizeof counts the terminating null, so there are 62 glyphs and font.png is 248 by 6, all
    // white.
    const int glyphs = int(sizeof kGlyphs) - 1;
    write_png(dir.file("font.png"), glyphs * kGlyphWidth, kGlyphHeight, [](int, int) { return 0xFFFFFFFFu; });
    std::string chars, rects, widths;
    // Glyph i sits at x = i*4, 4 wide and 6 high, and advances 5, one pixel more than its cell.
    for (int i = 0; i < glyphs; ++i) {
        chars += std::string(" '") + kGlyphs[i] + "'";
        rects += " (" + std::to_string(i * kGlyphWidth) + " 0 " + std::to_string(kGlyphWidth) + " " +
                 std::to_string(kGlyphHeight) + ")";
        widths += " 5";
    }
    testsupport::write_file(dir.file("font.txt"), "CreateLayer Main;\nLayerSetImage Main 'font.png';\n"
                                                  "LayerSetImageMap Main (" + chars + ") (" + rects + ");\n"
                                                  "LayerSetCharWidths Main (" + chars + ") (" + widths + ");\n"
                                                  "LayerSetAscent Main 6;\n");
    // All five font ids load the same font.txt.
    for (const char* font : {"BonusName", "level_complete_effect_points", "DebugFont", "Points", "menu/game/medals/font"})
        manifest += std::string("<Font id=\"") + font + "\" path=\"font.txt\"/>\n";
    manifest += "</Resources>\n</ResourceManifest>\n";
    testsupport::write_file(dir.file("resources.xml"), manifest);
    testsupport::write_file(dir.file("Skin.xml"), "<menu>\n<game>\n" + skin_game + "</game>\n</menu>\n");
    testsupport::write_file(dir.file("en.xml"), "<menu><bonus_word>ZELKOR</bonus_word></menu>\n");

    // Clearing first drops keys left by an earlier fixture, so only this fixture's config holds
    // once update_values applies it.
    auto& registry = orvek::ostrel::ConfigRegistry::instance();
    registry.elements().clear();
    for (const auto& [key, value] : config) registry.set_string(key.c_str(), value);
    registry.update_values();

    // The resource manager takes the application, so the application comes first. The three skin
    // files are set before Skin::create reads them. A failed status is only an EXPECT, so the test
    // goes on and reports later failures too.
    app = std::make_unique<apptest::TestApp>(&host);
    resources = std::make_unique<orvek::ostrel::ResourceManager>(app.get());
    orvek::ostrel::Skin::set_skin_file(dir.file("Skin.xml").c_str());
    orvek::ostrel::Skin::set_language_file(dir.file("en.xml").c_str());
    orvek::ostrel::Skin::set_resources_file(dir.file("resources.xml"));
    orvek::ostrel::Skin::create(resources.get());
    auto* skin = orvek::ostrel::Skin::instance();
    EXPECT_TRUE(skin->manifest_status().ok) << skin->manifest_status().error;
    EXPECT_TRUE(skin->skin_status().ok) << skin->skin_status().error;
    skin->load_resources("Common");
    // A fixed seed makes the random effects draw the same pictures on every run.
    orvek::trelm::gui::effects_random().seed(1);
}

// The skin goes first, before the resources and application it was created with. The resources
// path is set back to "properties/resources.xml", and the registry is emptied again.
Fixture::~Fixture() {
    orvek::ostrel::Skin::destroy();
    orvek::ostrel::Skin::set_resources_file("properties/resources.xml");
    resources.reset();
    app.reset();
    orvek::ostrel::ConfigRegistry::instance().elements().clear();
    orvek::ostrel::ConfigRegistry::instance().update_values();
}

// The device and application sizes must be set before the main window is created and 3D mode is
// switched on. The assert stops the test if no 3D came up.
void Fixture::enable_3d(int width, int height) {
    host.device.clientWidth = width;
    host.device.clientHeight = height;
    app->mWidth = width;
    app->mHeight = height;
    app->CreateMainWindow();
    app->Set3DMode(true, true);
    ASSERT_TRUE(app->Is3DAccelerated());
}

bool Fixture::is_3d() const { return app->Is3DAccelerated(); }

Vant::Image* Fixture::screen() { return app->GetDDInterface()->GetScreenImage(); }

// Ending the scene lets pending drawing reach the surface before the read; the mask drops alpha.
std::uint32_t Fixture::screen_pixel(int x, int y) {
    Vant::DDInterface& dd = *app->GetDDInterface();
    dd.d3d.EndScene();
    return dd.DrawSurface()->PixelAt(x, y) & 0xFFFFFFu;
}

// The bits are written directly, so BitsChanged is called afterwards.
std::unique_ptr<Vant::MemoryImage> canvas(int width, int height, std::uint32_t fill) {
    auto image = std::make_unique<Vant::MemoryImage>();
    image->Create(width, height);
    std::uint32_t* bits = image->GetBits();
    std::fill(bits, bits + width * height, fill);
    image->BitsChanged();
    return image;
}

// Checks blue, green and red, each within 4. For example, 0x102030 and 0x142034 match, but
// 0x152030 does not (red differs by 5).
bool same_colour(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -4 || d > 4) return false;
    }
    return true;
}

// The drawn picture is always written, to ZELKOR_TEST_WORK or the current folder. With
// ZELKOR_WRITE_EXPECTED=1 it replaces the kept one and nothing is compared. Otherwise every
// differing pixel is counted, and the first is reported as (i % width, i / width): index 325 at
// width 160 is (5, 2).
void compare_with_kept(const ImageLib::Image& actual, const std::string& name, bool exact) {
    const std::string kept = std::string(ZELKOR_SOURCE_DIR) + "/tests/gui/data/" + name;
    const char* work = std::getenv("ZELKOR_TEST_WORK");
    const std::string drawn = std::string(work ? work : ".") + "/" + name;
    ASSERT_TRUE(ImageLib::WritePNGImage(drawn, actual));
    if (const char* write = std::getenv("ZELKOR_WRITE_EXPECTED"); write && *write == '1') {
        std::filesystem::create_directories(std::filesystem::path(kept).parent_path());
        ASSERT_TRUE(ImageLib::WritePNGImage(kept, actual));
        return;
    }
    ImageLib::ImagePtr expected = ImageLib::GetPNGImage(kept);
    ASSERT_NE(expected, nullptr) << "no kept picture " << kept << "; the one drawn is " << drawn;
    ASSERT_EQ(expected->width, actual.width);
    ASSERT_EQ(expected->height, actual.height);
    int wrong = 0, first = -1;
    for (int i = 0; i < actual.width * actual.height; ++i) {
        const bool same = exact ? expected->bits[i] == actual.bits[i] : same_colour(expected->bits[i], actual.bits[i]);
        if (!same && first < 0) first = i;
        wrong += !same;
    }
    EXPECT_EQ(wrong, 0) << name << " differs first at (" << first % actual.width << ", " << first / actual.width
                        << "); the picture drawn is " << drawn;
}

// Reads bits row-major at y*width + x and drops alpha.
std::uint32_t pixel(Vant::MemoryImage& image, int x, int y) { return image.GetBits()[y * image.width + x] & 0xFFFFFFu; }

}  // namespace guitest
