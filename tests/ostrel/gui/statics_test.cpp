// Statics and tooltips: the nine-slice cut, the frame's draw positions and
// its opaque stretch through 3D, padding, text tooltips and the static
// image and text sizes.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/image/MemoryImage.h"
#include "ostrel/ResourceManager.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"
#include "ostrel/support/AdapterHarness.h"
#include "platform/Surface.h"
#include "platform/headless/HeadlessDisplay.h"

namespace {

using orvek::ostrel::Skin;
using orvek::ostrel::SliceRect;

// Each case gives a frame size, four border widths and the nine pieces expected back. In the
// second case (W=10, H=8, l=1, t=2, r=3, b=4), the middle column is 10-1-3=6 wide from x=1, the
// middle row is 8-2-4=2 high from y=2, and the right and bottom pieces start at 10-3=7 and 8-4=4.
TEST(NineSlice, CutRectangles) {
    struct Case {
        int W, H, l, t, r, b;
        // Each rectangle reads x, y, width, height. They come in this order: the left, top, right
        // and bottom edges, then the top-left, top-right, bottom-left and bottom-right corners,
        // then the centre.
        std::array<SliceRect, 9> rects;
    } cases[] = {
        {9, 9, 3, 3, 3, 3,
         {{{0, 3, 3, 3}, {3, 0, 3, 3}, {6, 3, 3, 3}, {3, 6, 3, 3}, {0, 0, 3, 3}, {6, 0, 3, 3}, {0, 6, 3, 3},
           {6, 6, 3, 3}, {3, 3, 3, 3}}}},
        {10, 8, 1, 2, 3, 4,
         {{{0, 2, 1, 2}, {1, 0, 6, 2}, {7, 2, 3, 2}, {1, 4, 6, 4}, {0, 0, 1, 2}, {7, 0, 3, 2}, {0, 4, 1, 4},
           {7, 4, 3, 4}, {1, 2, 6, 2}}}},
        // Borders larger than the frame: the middle pieces are empty.
        {4, 4, 3, 3, 3, 3,
         {{{0, 3, 0, 0}, {3, 0, 0, 0}, {1, 3, 0, 0}, {3, 1, 0, 0}, {0, 0, 3, 3}, {1, 0, 3, 3}, {0, 1, 3, 3},
           {1, 1, 3, 3}, {3, 3, 0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H);
        // For 4 x 4 with borders of 3, the middle span 4-3-3 is negative and comes back as 0. The
        // right and bottom pieces start at 4-3=1, so the corners keep their full 3 x 3 and
        // overlap.
        EXPECT_EQ(orvek::ostrel::nine_slice_rects(c.W, c.H, c.l, c.t, c.r, c.b), c.rects);
    }
}

// Every character 6 pixels wide; height 10.
class StaticsFixedFont : public Vant::Font {
public:
    // With fixed metrics, n printable characters are 6n wide and each line adds 10 to the height.
    StaticsFixedFont() {
        ascent = 8;
        height = 10;
    }
    // A newline counts 0, so a line break adds no width.
    int CharWidth(char c) override { return c == '\n' ? 0 : 6; }
    int StringWidth(const std::string& text) override {
        int w = 0;
        for (char c : text) w += CharWidth(c);
        return w;
    }
    // Records the text instead of rendering it, so a test can see what reached the font.
    void DrawString(Vant::Graphics*, int, int, const std::string& text, const Vant::Color&,
                    const Vant::Rect&) override {
        drawn.push_back(text);
    }
    Vant::Font* Duplicate() override { return new StaticsFixedFont(*this); }
    std::vector<std::string> drawn;
};

// A 9 x 9 frame whose nine 3 x 3 parts have the colours 1..9 (row by row,
// in the blue channel, times 16).
void write_frame(const std::string& path) {
    // Each pixel's part is (y/3)*3 + x/3 + 1, stored as 16 times that in the blue byte with full
    // alpha. Pixel (4, 7), for example, is in part 2*3+1+1 = 8 and has blue 128.
    ImageLib::Image img(9, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) img.bits[y * 9 + x] = 0xFF000000u | uint32_t(((y / 3) * 3 + x / 3 + 1) * 16);
    ASSERT_TRUE(ImageLib::WritePNGImage(path, img));
}

struct Statics : ::testing::Test {
    adaptertest::Platform platform;
    std::unique_ptr<adaptertest::TestApp> app;
    // The files are written, and the skin's file settings set, before Skin::create reads them. The
    // tip gets a 3-pixel border all round and a left padding of 5 only; the picture is sized 7 x
    // 5.
    void SetUp() override {
        write_frame(platform.dir.file("frame.png"));
        testsupport::write_file(platform.dir.file("Skin.xml"),
                                "<menu><tip><border left=\"3\" top=\"3\" right=\"3\" bottom=\"3\"/>"
                                "<padding left=\"5\"/><text color=\"1,2,3\"/></tip>"
                                "<pic position=\"0,0\" dimensions=\"7,5\"/></menu>\n");
        testsupport::write_file(platform.dir.file("en.xml"), "<menu><tip><text>hello</text></tip></menu>\n");
        testsupport::write_file(platform.dir.file("resources.xml"),
                                "<ResourceManifest><Resources id=\"Common\"><SetDefaults path=\"" +
                                    platform.dir.path().string() +
                                    "\"/><Image id=\"menu/tip\" path=\"frame\"/></Resources></ResourceManifest>\n");
        app = std::make_unique<adaptertest::TestApp>(&platform.host, platform.program);
        Skin::set_resources_file(platform.dir.file("resources.xml"));
        Skin::set_skin_file(platform.dir.file("Skin.xml").c_str());
        Skin::set_language_file(platform.dir.file("en.xml").c_str());
        Skin::create(dynamic_cast<orvek::ostrel::ResourceManager*>(app->resource_manager()));
        Skin::instance()->load_resources("Common");
    }
    // The skin goes before the app whose resource manager it was made with. The file settings are
    // reset so a later test does not read this fixture's temporary files.
    void TearDown() override {
        Skin::destroy();
        Skin::set_resources_file("properties/resources.xml");
        Skin::set_skin_file("");
        Skin::set_language_file("");
        app.reset();
    }
};

// Only the left padding is in the skin; each other side takes that side's border width, 3.
TEST_F(Statics, PaddingFallsBackToTheBorder) {
    orvek::ostrel::Tooltip tip("menu/tip");
    EXPECT_EQ(tip.padding_left(), 5);
    EXPECT_EQ(tip.padding_top(), 3);
    EXPECT_EQ(tip.padding_right(), 3);
    EXPECT_EQ(tip.padding_bottom(), 3);
}

// A damaged skin may hold any number; sizing and drawing the tooltip must
// not overflow (the sanitizers stop on it).
TEST_F(Statics, BordersAndPaddingsOutsideTheirRangeAreTakenAsTheNearestBound) {
    // Each case writes its number as the right and bottom border and the top padding. Numbers past
    // most_inset, even ones that do not fit an int, read as most_inset, and negative ones read as
    // 0.
    constexpr int most = orvek::ostrel::Tooltip::most_inset;
    const struct {
        const char* text;
        int read;
    } cases[] = {{"8", 8}, {"3333333333", most}, {"2147483647", most}, {"100000", most},
                 {"-4", 0}, {"-3333333333", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string v = c.text;
        testsupport::write_file(platform.dir.file("Skin.xml"),
                                "<menu><tip><border left=\"3\" top=\"3\" right=\"" + v + "\" bottom=\"" + v +
                                    "\"/><padding top=\"" + v + "\"/><text color=\"1,2,3\"/></tip></menu>\n");
        Skin::create(dynamic_cast<orvek::ostrel::ResourceManager*>(app->resource_manager()));
        Skin::instance()->load_resources("Common");
        orvek::ostrel::TextTooltip tip("menu/tip", std::numeric_limits<int>::max());
        EXPECT_EQ(tip.border(2), c.read);
        EXPECT_EQ(tip.padding_top(), c.read);
        EXPECT_EQ(tip.padding_bottom(), c.read);
        // With no font, the text is 0 x 0 and the size is padding alone. The width is the left
        // padding (falling back to border 3) plus the right padding (falling back to the right
        // border). The height is the top padding plus the bottom padding (falling back to the
        // bottom border). For read 8 this gives {11, 16}.
        EXPECT_EQ(tip.size(), (orvek::ostrel::Size{3 + c.read, 2 * c.read}));
        Vant::MemoryImage dest;
        dest.Create(12, 10);
        Vant::Graphics g(&dest);
        // Only reaching the end without overflow is checked here; no pixel is compared.
        tip.draw(&g);
    }
}

TEST_F(Statics, FrameDrawPositions) {
    orvek::ostrel::Tooltip tip("menu/tip");
    ASSERT_TRUE(tip.has_frame());
    tip.set_size({12, 10});
    Vant::MemoryImage dest;
    dest.Create(12, 10);
    Vant::Graphics g(&dest);
    tip.draw(&g);
    // Adding 8 before dividing by 16 rounds the blue byte to the nearest part, so blue 0x80 gives
    // (128+8)/16 = 8.
    auto part = [&](int x, int y) { return ((dest.GetBits()[y * 12 + x] & 0xFF) + 8) / 16; };
    // Corners unscaled, edges and centre stretched between them.
    const int expected[10][12] = {
        {1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3}, {1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3},
        {1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3}, {4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6},
        {4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6}, {4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6},
        {4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6}, {7, 7, 7, 8, 8, 8, 8, 8, 8, 9, 9, 9},
        {7, 7, 7, 8, 8, 8, 8, 8, 8, 9, 9, 9}, {7, 7, 7, 8, 8, 8, 8, 8, 8, 9, 9, 9},
    };
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(part(x, y), expected[y][x]) << x << "," << y;
}

// Drawn larger through the 3D device, which filters, an opaque frame stays
// opaque: no seam where its pieces meet lets what lies under it show.
TEST_F(Statics, AFrameDrawnLargerIn3DLeavesNoSeam) {
    plat::headless::HeadlessDisplay display;
    display.clientWidth = 64;
    display.clientHeight = 64;
    platform.host.SetDisplayDevice(&display);
    app->mWidth = 64;
    app->mHeight = 64;
    app->CreateMainWindow();
    app->Set3DMode(true, true);
    ASSERT_TRUE(app->Is3DAccelerated());
    {
        orvek::ostrel::Tooltip tip("menu/tip");
        tip.set_size({40, 30});
        Vant::DDInterface& dd = *app->GetDDInterface();
        Vant::Graphics g(dd.GetScreenImage());
        // The frame's colours lie only in the blue byte, so any red left inside it is the
        // background showing through.
        g.SetColor(Vant::Color(255, 0, 0));
        g.FillRect(0, 0, 64, 64);
        g.SetFastStretch(false);
        g.SetLinearBlend(true);
        // This places the 40 x 30 frame at x 5 to 44 and y 7 to 36, the bounds of the loop below.
        g.Translate(5, 7);
        tip.draw(&g);
        // The scene is ended so the drawing reaches the surface before its pixels are read.
        dd.d3d.EndScene();
        int seen = 0;
        for (int y = 7; y < 37; ++y)
            for (int x = 5; x < 45; ++x)
                if ((dd.DrawSurface()->PixelAt(x, y) & 0xFF0000) != 0 && seen++ < 5)
                    ADD_FAILURE() << "what lies under it shows at " << x << "," << y;
        EXPECT_EQ(seen, 0);
    }
    // The window's display goes before the device under it.
    Skin::destroy();
    app.reset();
}

// With the application 800 wide, the wrap width is 200. 200/6 rounds down to 33 characters (198
// pixels), so 60 characters take two lines, 20 high.
TEST_F(Statics, TextTooltipWrapsAtAQuarterOfTheApplication) {
    app->mWidth = 800;
    StaticsFixedFont font;
    orvek::ostrel::TextTooltip tip("menu/tip");
    // The fixture has no font resource: the text is sized (0, 0) and the
    // tooltip is its padding.
    EXPECT_EQ(tip.text().size(), (orvek::ostrel::Size{0, 0}));
    // This is the left padding 5 plus the right 3, by the top 3 plus the bottom 3.
    EXPECT_EQ(tip.size(), (orvek::ostrel::Size{8, 6}));
    Vant::Graphics none;
    tip.text().draw(&none);
    tip.text().set_font(&font);
    tip.set_text(std::string(60, 'x'));  // 360 pixels of text
    EXPECT_EQ(tip.text().size(), (orvek::ostrel::Size{198, 20}));
    EXPECT_EQ(tip.size(), (orvek::ostrel::Size{206, 26}));
}

// The picture takes the skin's 7 x 5 while it has no image, even after an empty reference is set,
// and takes the image's own 9 x 9 once it has one.
TEST_F(Statics, StaticImageAndTextSizes) {
    orvek::ostrel::StaticImage pic("menu/pic");
    EXPECT_EQ(pic.size(), (orvek::ostrel::Size{7, 5}));
    pic.set_image(Vant::SharedImageRef());
    EXPECT_EQ(pic.size(), (orvek::ostrel::Size{7, 5}));
    pic.set_image(Skin::instance()->get_image("menu/tip"));
    EXPECT_EQ(pic.size(), (orvek::ostrel::Size{9, 9}));

    StaticsFixedFont font;
    orvek::ostrel::StaticText text;
    text.set_font(&font);
    text.set_size({100, 0});
    text.set_text("ab\\ncde");
    text.fit_size();
    EXPECT_EQ(text.size(), (orvek::ostrel::Size{18, 20}));
}

}  // namespace
