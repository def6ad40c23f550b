// The skin's resources on a small fixture: image and font look-ups, the
// file-image cache, group loading and how each of its files was read.
#include <gtest/gtest.h>

#include "framework/graphics/image/ImageLib.h"
#include "orvek/Exception.h"
#include "orvek/Names.h"
#include "ostrel/ResourceManager.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/support/AdapterHarness.h"
#include "orvek/support/LogCapture.h"

namespace {

// Opened once when the program starts, before any test runs; WarningsEndTheirLines asserts it
// worked and reads back only what is logged after its own mark.
const bool log_opened = logcapture::open_log_in_private_dir();

using orvek::ostrel::Skin;

// Fills a w by h image with one ARGB pixel and writes it as a PNG. ASSERT_TRUE in a void helper
// only returns from the helper, so a failed write is reported but SetUp goes on.
void write_png(const std::string& path, int w, int h, uint32_t pixel) {
    ImageLib::Image img(w, h);
    for (int i = 0; i < w * h; ++i) img.bits[i] = pixel;
    ASSERT_TRUE(ImageLib::WritePNGImage(path, img)) << path;
}

// Each test gets a fresh directory holding a 4 x 3 red PNG, a 2 x 2 green PNG, a skin file, a
// language file and a manifest with three groups: Common sets the default path to that directory
// and names red, More names green, and Broken names a file that is never written.
struct SkinResources : ::testing::Test {
    adaptertest::Platform platform;
    std::unique_ptr<adaptertest::TestApp> app;
    // These read platform.dir while the members are being initialised, which works because
    // platform is declared, and so built, before them.
    std::string skin_file = platform.dir.file("Skin.xml"), lang_file = platform.dir.file("en.xml"),
                manifest = platform.dir.file("resources.xml");

    void SetUp() override {
        write_png(platform.dir.file("red.png"), 4, 3, 0xFFFF0000);
        write_png(platform.dir.file("green.png"), 2, 2, 0xFF00FF00);
        testsupport::write_file(skin_file, "<menu><title id=\"menu/title/font\"/><a position=\"1,2\"/></menu>\n");
        testsupport::write_file(lang_file, "<menu><hello>Hi</hello></menu>\n");
        testsupport::write_file(
            manifest, "<ResourceManifest>\n<Resources id=\"Common\">\n<SetDefaults path=\"" + platform.dir.path().string() +
                          "\"/>\n<Image id=\"menu/red\" path=\"red\"/>\n</Resources>\n"
                          "<Resources id=\"More\">\n<Image id=\"menu/green\" path=\"green\"/>\n</Resources>\n"
                          "<Resources id=\"Broken\">\n<Image id=\"menu/none\" path=\"missing\"/>\n</Resources>\n"
                          "</ResourceManifest>\n");
        // The manifest path is static state, so it is set before the app is built.
        Skin::set_resources_file(manifest);
        app = std::make_unique<adaptertest::TestApp>(&platform.host, platform.program);
    }
    void TearDown() override {
        // Restores the default so that later tests, including the one in skin_test that checks
        // Skin::resources_file(), see the shared setting unchanged.
        Skin::set_resources_file("properties/resources.xml");
        app.reset();
    }
    orvek::ostrel::ResourceManager* rm() {
        // dynamic_cast gives null if the app's manager is some other type; the first test asserts
        // that it is not null.
        return dynamic_cast<orvek::ostrel::ResourceManager*>(app->resource_manager());
    }
    std::unique_ptr<Skin> make() { return std::make_unique<Skin>(rm(), skin_file, "en", lang_file); }
};

TEST_F(SkinResources, TheAppsManagerIsTheAdapters) { ASSERT_NE(rm(), nullptr); }

TEST_F(SkinResources, ImageAndFontLookups) {
    auto skin = make();
    EXPECT_TRUE(skin->manifest_status().ok) << skin->manifest_status().error;
    // Loading a group that is already loaded is expected to succeed again rather than fail.
    EXPECT_TRUE(skin->load_resources("Common"));
    EXPECT_TRUE(skin->load_resources("Common"));  // already loaded
    Vant::SharedImageRef red = skin->get_image("menu/red");
    ASSERT_NE(red.GetImage(), nullptr);
    EXPECT_EQ(red.GetImage()->width, 4);
    EXPECT_EQ(skin->get_image_if_any("menu/red").GetImage(), red.GetImage());

    // A miss through get_image_if_any throws nothing and records nothing.
    EXPECT_EQ(skin->get_image_if_any("menu/green").GetImage(), nullptr);
    // A miss through get_image_if_any must not set the manager's error, or the next throwing
    // look-up would report it.
    EXPECT_FALSE(rm()->HadError());
    try {
        skin->get_image("menu/green");
        ADD_FAILURE();
    } catch (const Vant::ResourceManagerException& e) {
        EXPECT_STREQ(e.what(), "Image resource not found: menu/green");
    }
    // The manager keeps its first failure, so a later miss carries it.
    try {
        skin->get_node_font("menu/title");
        ADD_FAILURE();
    } catch (const Vant::ResourceManagerException& e) {
        EXPECT_STREQ(e.what(), "Image resource not found: menu/green");
    }
    EXPECT_THROW(skin->get_font("menu/title/font"), Vant::ResourceManagerException);

    // After More is loaded, green resolves, so the misses above came from the group not being
    // loaded, not from the file.
    EXPECT_TRUE(skin->load_resources("More"));
    EXPECT_NE(skin->get_image_if_any("menu/green").GetImage(), nullptr);
    try {
        // Broken names an image whose file is absent, so the whole group fails and throws
        // orvek::Exception, not ResourceManagerException.
        skin->load_resources("Broken");
        ADD_FAILURE();
    } catch (const orvek::Exception& e) {
        EXPECT_STREQ(e.what(), "Resource group: 'Broken' could not be loaded");
    }
}

TEST_F(SkinResources, WithoutManagerEverythingIsMissing) {
    // With a null manager every image and font look-up misses, and group loading throws instead of
    // returning false.
    Skin skin(nullptr, skin_file, "en", lang_file);
    EXPECT_EQ(skin.get_image_if_any("menu/red").GetImage(), nullptr);
    EXPECT_THROW(skin.get_image("menu/red"), Vant::ResourceManagerException);
    EXPECT_THROW(skin.get_font("menu/title/font"), Vant::ResourceManagerException);
    EXPECT_THROW(skin.load_resources("Common"), orvek::Exception);
}

// The strict run's recorder hears of each name asked for and not found,
// and of nothing asked for with a question first or found.
TEST_F(SkinResources, MissRecorderHearsOfEveryMissAndNothingElse) {
    auto skin = make();
    ASSERT_TRUE(skin->load_resources("Common"));
    std::vector<std::string> heard;
    // The recorder is static, so every Skin reports to it until it is replaced.
    Skin::set_miss_recorder([&](const std::string& miss) { heard.push_back(miss); });
    // Found, or asked about first: nothing heard.
    EXPECT_EQ(skin->get_position("menu/a"), std::make_pair(1, 2));
    // Asking with has_attribute first counts as a question, not a miss, even though the attribute
    // is absent.
    EXPECT_FALSE(skin->has_attribute("menu/a", "dimensions"));
    EXPECT_EQ(skin->get_text("menu/hello"), "Hi");
    EXPECT_NE(skin->get_image("menu/red").GetImage(), nullptr);
    // get_image_if_any is itself a question, so its miss is not recorded.
    EXPECT_EQ(skin->get_image_if_any("menu/green").GetImage(), nullptr);
    EXPECT_TRUE(skin->load_image(platform.dir.file("red.png")));
    EXPECT_TRUE(heard.empty());
    // Each miss once, by kind and name; the answers stay what they were.
    EXPECT_EQ(skin->get_dimensions("menu/a"), std::make_pair(0, 0));
    EXPECT_EQ(skin->get_int("menu/b", "count"), 0);
    EXPECT_EQ(skin->get_text("menu/bye"), "menu/bye");
    EXPECT_EQ(skin->get_formatted_text("menu/bye2", orvek::TextParams()), "menu/bye2");
    EXPECT_THROW(skin->get_image("menu/green"), Vant::ResourceManagerException);
    EXPECT_THROW(skin->get_font("menu/title/font"), Vant::ResourceManagerException);
    EXPECT_FALSE(skin->load_image(platform.dir.file("none.png")));
    const std::vector<std::string> expected{
        "attribute menu/a/@dimensions", "attribute menu/b/@count", "text menu/bye", "text menu/bye2",
        "image menu/green", "font menu/title/font", "file " + platform.dir.file("none.png")};
    EXPECT_EQ(heard, expected);
    // Without a recorder nothing is told, and the old one comes back.
    auto previous = Skin::set_miss_recorder({});
    ASSERT_TRUE(previous);
    skin->get_text("menu/bye");
    EXPECT_EQ(heard.size(), expected.size());
}

TEST_F(SkinResources, LoadImageCache) {
    auto skin = make();
    const std::string red = platform.dir.file("red.png");
    auto a = skin->load_image(red);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 4);
    // A second load of the same path returns the same cached object.
    EXPECT_EQ(skin->load_image(red).get(), a.get());
    // With the second argument true, each call returns a separate image even for the same path.
    auto b = skin->load_image(platform.dir.file("green.png"), true);
    auto c = skin->load_image(platform.dir.file("green.png"), true);
    ASSERT_TRUE(b && c);
    EXPECT_NE(b.get(), c.get());
    // A missing file gives an empty image, kept for the rest of the run.
    EXPECT_FALSE(skin->load_image(platform.dir.file("none.png")));
    write_png(platform.dir.file("none.png"), 1, 1, 0xFF000000);
    // The failed load of none.png is cached as empty, so writing the file afterwards does not
    // change the answer.
    EXPECT_FALSE(skin->load_image(platform.dir.file("none.png")));
}

TEST_F(SkinResources, ReadStatusOfEachFile) {
    struct Case {
        const char* name;
        std::string skin, lang, manifest;
        bool skin_ok, lang_ok, manifest_ok;
    } cases[] = {
        {"good", skin_file, lang_file, manifest, true, true, true},
        {"missing", platform.dir.file("no.xml"), platform.dir.file("no2.xml"), platform.dir.file("no3.xml"), false,
         false, false},
        {"cut", platform.dir.file("cut.xml"), platform.dir.file("cut.xml"), platform.dir.file("cut.xml"), false,
         false, false},
    };
    // The truncated file stops inside an attribute value, so it fails as a skin, as a language
    // file and as a manifest.
    testsupport::write_file(platform.dir.file("cut.xml"), "<menu>\n<a b=\"1\">\n<c d=\"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Skin::set_resources_file(c.manifest);
        // A fresh manager per case makes it read the manifest set just before, rather than the
        // fixture's manager state.
        orvek::ostrel::ResourceManager fresh(app.get());
        Skin skin(&fresh, c.skin, "en", c.lang);
        EXPECT_EQ(skin.skin_status().ok, c.skin_ok) << skin.skin_status().error;
        EXPECT_EQ(skin.language_status().ok, c.lang_ok);
        EXPECT_EQ(skin.manifest_status().ok, c.manifest_ok);
        if (!c.skin_ok) {
            EXPECT_FALSE(skin.skin_status().error.empty());
        }
        if (!c.manifest_ok) {
            EXPECT_FALSE(skin.manifest_status().error.empty());
        }
    }
    // cut.xml has three lines and ends inside the value on the third, so the reported line is 3.
    EXPECT_EQ(Skin(nullptr, platform.dir.file("cut.xml"), "en", lang_file).skin_status().line, 3);
}

// A refused resource list and a missing image each say so on a line of
// their own: the next message must not run on after them.
TEST_F(SkinResources, WarningsEndTheirLines) {
    ASSERT_TRUE(log_opened);
    const logcapture::LogMark mark;
    Skin::set_resources_file(platform.dir.file("no.xml"));
    orvek::ostrel::ResourceManager fresh(app.get());
    // The missing manifest and the missing image should each log exactly one line, both with the
    // [ostrel.Skin] prefix.
    Skin skin(&fresh, skin_file, "en", lang_file);
    EXPECT_FALSE(skin.load_image(platform.dir.file("none.png")));
    orvek::log_stream()->flush();
    const std::string said = mark.text();
    ASSERT_NE(said.find("no.xml"), std::string::npos) << said;
    ASSERT_NE(said.find("none.png"), std::string::npos) << said;
    std::size_t lines = 0;
    // The ASSERT inside the loop matters for more than the message: if no newline follows, find
    // returns npos, and npos + 1 wraps to 0, which would restart the scan forever.
    for (std::size_t at = 0; at < said.size(); at = said.find('\n', at) + 1, ++lines) {
        EXPECT_EQ(said.compare(at, 14, "[ostrel.Skin] "), 0) << said;
        ASSERT_NE(said.find('\n', at), std::string::npos) << "the last line is left open:\n" << said;
    }
    EXPECT_EQ(lines, 2u) << said;
}

}  // namespace
