// The picture and font part of the data lint, on the generated tree with
// the game's own readers: the manifest's Common group loads, every sheet
// divides into its cels, every font has its glyphs and palettises, the
// level pictures keep the see-through rule, the campaign map's level names
// keep their contrast under the level buttons' looks, each medal's rim
// shows its metal, and the tree holds no file that nothing names and no
// two names that differ only in case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "framework/app/resources/ResourceManager.h"
#include "framework/app/support/FakeHost.h"
#include "framework/graphics/fonts/FontData.h"
#include "framework/graphics/fonts/ImageFont.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/image/MemoryImage.h"
#include "logic/basis/Medals.h"
#include "orvek/Ascii.h"
#include "ostrel/gui/Skin.h"
#include "support/DataTree.h"
#include "support/NameTable.h"

namespace fs = std::filesystem;
using datalint::Config;
using datalint::DataTree;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every file under root, as paths relative to it with "/".
std::vector<std::string> Files(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

struct Loaded : ::testing::Test {
    static void SetUpTestSuite() {
        tree = new DataTree(Config::shipped);
        app = new apptest::TestApp(&host);
        manifestOk = app->mResourceManager->LoadManifest("data/resources.xml");
        groupOk = manifestOk && app->mResourceManager->LoadGroup("Common");
        error = app->mResourceManager->ErrorText();
    }
    static void TearDownTestSuite() {
        delete app;
        delete tree;
    }
    static Vant::ResourceManager& rm() { return *app->mResourceManager; }
    static inline apptest::FakeHost host;
    static inline DataTree* tree = nullptr;
    static inline apptest::TestApp* app = nullptr;
    static inline bool manifestOk = false, groupOk = false;
    static inline std::string error;
};

TEST_F(Loaded, CommonGroupLoadsAndEverySheetDividesIntoItsCels) {
    ASSERT_TRUE(manifestOk) << error;
    ASSERT_TRUE(groupOk) << error;
    ASSERT_FALSE(rm().Images().empty());
    for (const auto& [id, base] : rm().Images()) {
        auto* res = static_cast<Vant::ResourceManager::ImageRes*>(base);
        EXPECT_EQ(res->path, orvek::lower_copy(res->path)) << id;
        Vant::Image* img = res->image.GetImage();
        ASSERT_NE(img, nullptr) << id;
        EXPECT_GE(res->rows, 1) << id;
        EXPECT_GE(res->cols, 1) << id;
        EXPECT_EQ(img->width % res->cols, 0) << id << " " << res->path;
        EXPECT_EQ(img->height % res->rows, 0) << id << " " << res->path;
        EXPECT_LE(std::max(img->width, img->height), 2048) << id;
        EXPECT_EQ(img->numRows, res->rows) << id;
        EXPECT_EQ(img->numCols, res->cols) << id;
    }
}

TEST_F(Loaded, EveryFontHasItsGlyphsAndAWhiteSheet) {
    ASSERT_TRUE(manifestOk) << error;
    ASSERT_TRUE(groupOk) << error;
    ASSERT_FALSE(rm().Fonts().empty());
    for (const auto& [id, base] : rm().Fonts()) {
        auto* font = dynamic_cast<Vant::ImageFont*>(rm().RequireFont(id));
        ASSERT_NE(font, nullptr) << id;
        const Vant::FontData* data = font->mFontData;
        ASSERT_TRUE(data->mInitialized) << id;
        const Vant::FontLayer& main = data->mFontLayerList.front();
        EXPECT_GT(main.mCharData[uint8_t(' ')].mWidth, 0) << id << ": the space has no width";
        for (int c = 33; c <= 126; ++c) {
            const Vant::CharData& cd = main.mCharData[data->mCharMap[c]];
            EXPECT_GT(cd.mImageRect.width, 0) << id << ": no picture for '" << char(c) << "'";
            EXPECT_GT(cd.mWidth, 0) << id << ": no width for '" << char(c) << "'";
        }
        EXPECT_GT(font->GetAscent(), 0) << id;
        EXPECT_GT(font->GetHeight(), font->GetAscent()) << id;
        // Shadow layers are drawn under the glyphs, never over them.
        for (const Vant::FontLayer& layer : data->mFontLayerList) {
            if (&layer != &main) {
                EXPECT_LT(layer.mBaseOrder, 0) << id;
            }
        }
        // A sheet of white with coverage as alpha always palettises.
        auto* sheet = dynamic_cast<Vant::MemoryImage*>(main.mImage.GetImage());
        if (sheet) {
            EXPECT_TRUE(sheet->Palletize()) << id;
        }
    }
    // The captions of each button type fit its height.
    for (const char* type : {"menu", "dialog", "hud"}) {
        const std::string t = std::string("menu/buttons/") + type;
        Vant::Image* look = rm().GetImage(t + "/normal").GetImage();
        ASSERT_NE(look, nullptr) << t;
        EXPECT_LE(rm().RequireFont(t + "/font")->GetHeight(), look->height) << t;
    }
}

// The legacy strip's cells follow the metrics file in listing order.
TEST_F(Loaded, DebugFontUsesTheLegacyForm) {
    ASSERT_TRUE(manifestOk) << error;
    ASSERT_TRUE(groupOk) << error;
    auto* res = static_cast<Vant::ResourceManager::FontRes*>(rm().Fonts().at("DebugFont"));
    EXPECT_EQ(res->imagePath, "data/fonts/mono-11.png");
    ASSERT_NE(res->fontImage, nullptr);
    auto* font = dynamic_cast<Vant::ImageFont*>(res->font);
    ASSERT_NE(font, nullptr);
    const Vant::CharData& a = font->mFontData->mFontLayerList.front().mCharData[uint8_t('A')];
    EXPECT_EQ(a.mImageRect.height, res->fontImage->height);
    EXPECT_EQ(a.mImageRect.x, ('A' - 33) * a.mWidth);  // a fixed-pitch face
}

TEST(LevelPictures, BackgroundsAreOpaqueAndOnlyThePitHasTheSeeThroughKey) {
    DataTree tree(Config::shipped);
    int backgrounds = 0;
    for (const auto& e : fs::directory_iterator("data/Gui/Backgrounds")) {
        ++backgrounds;
        auto img = ImageLib::GetImage(e.path().string(), false);
        ASSERT_TRUE(img) << e.path();
        EXPECT_EQ(img->width, 772) << e.path();
        EXPECT_EQ(img->height, 580) << e.path();
        const size_t n = size_t(img->width) * img->height;
        EXPECT_TRUE(std::all_of(img->bits.get(), img->bits.get() + n, [](uint32_t p) { return (p >> 24) == 0xFF; }))
            << e.path() << " is not opaque";
    }
    EXPECT_EQ(backgrounds, 9);
    for (const auto& e : fs::directory_iterator("data/Gui/Sprites")) {
        auto img = ImageLib::GetImage(e.path().string(), false);
        ASSERT_TRUE(img) << e.path();
        const size_t n = size_t(img->width) * img->height;
        const auto keyed = std::count(img->bits.get(), img->bits.get() + n, 0xFFFFFFFFu);
        if (e.path().filename() == "pit.png") {
            EXPECT_GT(keyed, 0) << "the pit's inner disc is the see-through key";
        } else {
            EXPECT_EQ(keyed, 0) << e.path() << " holds opaque white, which the game draws as see-through";
        }
    }
    // The logo screens open these names: another case, doubled separators, no extension.
    for (const char* name : {"data//gui//logo//publisher", "data//gui//logo//developer"}) {
        auto img = ImageLib::GetImage(name, true);
        ASSERT_TRUE(img) << name;
        EXPECT_EQ(img->width, 800) << name;
        EXPECT_EQ(img->height, 600) << name;
    }
}

// A dialog, a panel screen or a tooltip hides what lies under it: every
// pixel of its picture but the rounded corners' is opaque.
TEST(Panels, AreOpaqueInsideTheirRoundedCorners) {
    if (!datalint::full_picture_set()) GTEST_SKIP() << "the blocks stand in for the pictures";
    const fs::path images = datalint::built_data() / "images" / "menu";
    std::vector<fs::path> panels = {images / "common" / "tooltip.png"};
    for (const auto& e : fs::directory_iterator(images / "dialogs")) panels.push_back(e.path());
    for (const char* name : {"help", "options", "new-player", "select-player", "mission-complete"})
        panels.push_back(images / "backgrounds" / (std::string(name) + ".png"));
    EXPECT_GE(panels.size(), 11u);
    constexpr int corner = 16;
    for (const fs::path& p : panels) {
        auto img = ImageLib::GetPNGImage(p.string());
        ASSERT_TRUE(img) << p;
        int clear = 0;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x) {
                const bool in_corner = (x < corner || x >= img->width - corner) && (y < corner || y >= img->height - corner);
                if (!in_corner && img->bits[std::size_t(y) * img->width + x] >> 24 != 0xFF) ++clear;
            }
        EXPECT_EQ(clear, 0) << p << " lets what lies under it show through";
    }
}

// A medal's rim shows its metal. The grades of the other medals count up
// from bronze to gold (their tooltips say so), one metal to a grade for
// all of them; a prize place's grade is its place, the first gold, the
// second silver, the third bronze: the one picture the flight, the resting
// place and the trophy room all show.
TEST(Medals, EachPrizePlaceHasTheMetalOfItsPlace) {
    if (!datalint::full_picture_set()) GTEST_SKIP() << "the blocks stand in for the pictures";
    const fs::path medals = datalint::built_data() / "images" / "medals";
    const auto rim = [&](const std::string& name) -> std::uint32_t {
        auto img = ImageLib::GetPNGImage((medals / (name + ".png")).string());
        if (!img) {
            ADD_FAILURE() << name << " did not load";
            return 0;
        }
        return img->bits[std::size_t(3) * img->width + img->width / 2];  // the rim's top
    };
    const std::uint32_t metal[3] = {rim("chain0"), rim("chain1"), rim("chain2")};
    ASSERT_NE(metal[0], metal[1]);
    ASSERT_NE(metal[1], metal[2]);
    ASSERT_NE(metal[0], metal[2]);
    for (int medal = 0; medal < orvek::trelm::logic::medal_prize_place; ++medal)
        for (int grade = 0; grade < 3; ++grade) {
            const std::string name = orvek::trelm::logic::medal_name(medal) + std::to_string(grade);
            EXPECT_EQ(rim(name), metal[grade]) << name;
        }
    const char* const metals[] = {"bronze", "silver", "gold", "of no metal"};
    for (int place = 0; place < 3; ++place) {
        const std::uint32_t got = rim("prize_place" + std::to_string(place));
        const int want = 2 - place;
        const int is = int(std::find(metal, metal + 3, got) - metal);
        EXPECT_EQ(is, want) << "place " << place + 1 << " is " << metals[is] << ", not " << metals[want];
    }
}

// Relative luminance of a 0xAARRGGBB pixel, as contrast ratios use it.
double Luminance(std::uint32_t p) {
    auto channel = [](std::uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(p >> 16 & 0xFF) + 0.7152 * channel(p >> 8 & 0xFF) + 0.0722 * channel(p & 0xFF);
}

// The picture's cel 0 laid on the screen at (x, y): blended by its alpha,
// or added.
void Lay(std::vector<std::uint32_t>& screen, int sw, const ImageLib::Image& pic, int cel_w, int x, int y,
         bool additive) {
    for (int py = 0; py < pic.height; ++py)
        for (int px = 0; px < cel_w; ++px) {
            const std::uint32_t s = pic.bits[std::size_t(py) * pic.width + px];
            std::uint32_t& d = screen[std::size_t(y + py) * sw + x + px];
            const std::uint32_t a = s >> 24;
            std::uint32_t out = 0xFF000000u;
            for (int shift : {0, 8, 16}) {
                const std::uint32_t sc = s >> shift & 0xFF, dc = d >> shift & 0xFF;
                const std::uint32_t c = additive ? std::min(255u, dc + sc * a / 255) : (dc * (255 - a) + sc * a) / 255;
                out |= c << shift;
            }
            d = out;
        }
}

// The contrast of the level's name in the middle of its button: the
// brightest few pixels (the letters) against the median.
double NameContrast(const std::vector<std::uint32_t>& screen, int sw, int x, int y, int w, int h) {
    std::vector<double> l;
    for (int py = y + h / 4; py < y + h - h / 4; ++py)
        for (int px = x + w / 8; px < x + w - w / 8; ++px) l.push_back(Luminance(screen[std::size_t(py) * sw + px]));
    std::sort(l.begin(), l.end());
    return (l[l.size() * 97 / 100] + 0.05) / (l[l.size() / 2] + 0.05);
}

// A level button's looks lie over the name the map's picture gives the
// level: hovered, idle or selected, the name reads as well as on the bare
// map.
TEST(CampaignMap, LevelNamesKeepTheirContrastUnderEveryLookOfTheirButton) {
    const fs::path data = datalint::built_data();
    auto map = ImageLib::GetPNGImage((data / "images/menu/backgrounds/campaign.png").string());
    if (!map) GTEST_SKIP() << "the minimum picture set has no screen backgrounds";
    orvek::ostrel::Skin::Map skin;
    ASSERT_TRUE(orvek::ostrel::Skin::read_keys((data / "Skin.xml").string(), skin));
    const int sw = map->width;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("level " + std::to_string(i + 1));
        int x = 0, y = 0;
        const std::string node = "menu/campaign/level-button/stage" + std::to_string(i);
        ASSERT_EQ(std::sscanf(skin[node + "/@position"].c_str(), "%d, %d", &x, &y), 2);
        const std::string stem = (data / "images/menu/campaign/level").string() + std::to_string(i);
        auto light = ImageLib::GetPNGImage(stem + "-light_on.png");
        auto shine = ImageLib::GetPNGImage(stem + "-shine_static.png");
        auto strip = ImageLib::GetPNGImage(stem + "-shine_dynamic.png");
        ASSERT_TRUE(light && shine && strip);
        const int w = light->width, h = light->height;
        const std::vector<std::uint32_t> bare(map->bits.get(), map->bits.get() + std::size_t(sw) * map->height);
        const double plain = NameContrast(bare, sw, x, y, w, h);
        EXPECT_GT(plain, 7.0);
        // The screen draws the strip's first cel, added, under an idle or
        // hovered button; the light and the still shine over a selected one.
        struct Look {
            const char* name;
            bool light, shine, strip;
        };
        for (const Look& look : {Look{"idle", false, false, true}, Look{"hovered", true, false, true},
                                 Look{"selected", true, true, false}}) {
            std::vector<std::uint32_t> screen = bare;
            if (look.light) Lay(screen, sw, *light, w, x, y, false);
            if (look.strip) Lay(screen, sw, *strip, w, x, y, true);
            if (look.shine) Lay(screen, sw, *shine, w, x, y, false);
            EXPECT_GE(NameContrast(screen, sw, x, y, w, h), 0.9 * plain) << look.name << " of " << plain;
        }
    }
}

TEST(ArtTree, HeadersNamesAndReferences) {
    const fs::path root = datalint::built_data();
    const std::vector<std::string> files = Files(root);
    // No two names differ only in case, so the tree survives any file system.
    std::map<std::string, std::string> folded;
    for (const auto& f : files) {
        std::string dir;
        for (size_t cut = 0; (cut = f.find('/', cut + 1)) != std::string::npos;) {
            dir = f.substr(0, cut);
            auto [it, fresh] = folded.emplace(orvek::lower_copy(dir), dir);
            EXPECT_TRUE(fresh || it->second == dir) << dir << " and " << it->second;
        }
        auto [it, fresh] = folded.emplace(orvek::lower_copy(f), f);
        EXPECT_TRUE(fresh) << f << " and " << it->second;
    }
    // Every PNG is 8 bits a channel, RGBA (or RGB when wholly opaque), not interlaced.
    for (const auto& f : files) {
        if (f.size() < 4 || f.substr(f.size() - 4) != ".png") continue;
        const std::string head = Read(root / f).substr(0, 29);
        ASSERT_EQ(head.size(), 29u) << f;
        ASSERT_EQ(head.substr(12, 4), "IHDR") << f;
        EXPECT_EQ(head[24], 8) << f << ": bit depth";
        EXPECT_TRUE(head[25] == 6 || head[25] == 2) << f << ": colour type " << int(head[25]);
        EXPECT_EQ(head[28], 0) << f << ": interlaced";
    }
    // Every picture and font file is named by the manifest, a font
    // descriptor, a level file or the logo screens.
    std::set<std::string> named;  // every double-quoted text of those files
    auto scan = [&named](const std::string& text) {
        for (size_t open = text.find('"'); open != std::string::npos;) {
            const size_t close = text.find('"', open + 1);
            if (close == std::string::npos) break;
            named.insert(text.substr(open + 1, close - open - 1));
            open = text.find('"', close + 1);
        }
    };
    scan(Read(root / "resources.xml"));
    for (const auto& f : files) {
        if (f.rfind("levels-xml/", 0) == 0) scan(Read(root / f));
        // A descriptor quotes its characters too: only its image lines count.
        if (f.size() > 5 && f.substr(f.size() - 5) == ".font") {
            std::istringstream lines(Read(root / f));
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("LayerSetImage ", 0) == 0) scan(line);
        }
    }
    for (const auto& f : files) {
        const std::string leaf = f.substr(f.rfind('/') + 1);
        if (f.rfind("images/", 0) == 0) {
            EXPECT_TRUE(named.count(f) || f == "images/icon.png") << f << " is named by nothing";
        } else if (f.rfind("fonts/", 0) == 0) {
            EXPECT_TRUE(named.count(leaf) || named.count("data/" + f)) << f << " is named by nothing";
            // Glyph sheets are white with coverage as alpha: the drawing colour tints them.
            if (leaf.size() > 4 && leaf.substr(leaf.size() - 4) == ".png") {
                auto sheet = ImageLib::GetPNGImage((root / f).string());
                ASSERT_TRUE(sheet) << f;
                const size_t n = size_t(sheet->width) * sheet->height;
                EXPECT_TRUE(std::all_of(sheet->bits.get(), sheet->bits.get() + n,
                                        [](uint32_t p) { return (p & 0xFFFFFFu) == 0xFFFFFFu; }))
                    << f << " is not white";
            }
        } else if (f.rfind("Gui/Backgrounds/", 0) == 0 || f.rfind("Gui/Sprites/", 0) == 0) {
            EXPECT_TRUE(named.count(leaf)) << f << " is named by no level file";
        } else if (f.rfind("Gui/", 0) == 0) {
            EXPECT_TRUE(f == "Gui/logo/publisher.png" || f == "Gui/logo/developer.png") << f;
        }
    }
}

}  // namespace
