// The resource manager: manifest errors, defaults and ids, animations,
// group loading order, first-failure errors, why a picture gave nothing,
// sound ids over many reloads, and the application's shared images.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <memory>

#include "framework/app/resources/ResourceManager.h"
#include "framework/app/support/FakeHost.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/fonts/ImageFont.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/image/MemoryImage.h"
#include "support/TestSupport.h"
#include "testkit/HeadlessApp.h"

namespace {

using apptest::FakeHost;
using apptest::TestApp;
using Vant::ResourceManager;

// 256 slots like the real manager: a name already loaded keeps its slot,
// new names take the highest free one; names with "missing" fail.
class FakeSoundManager : public apptest::SilentSounds<> {
public:
    // Counts every call in loads, even repeats. A name already held returns its slot. Otherwise
    // the slots are scanned from 255 down, and the first empty one goes through the id overload.
    // So on a fresh fake the first new name gets 255 and the next gets 254. It returns -1 when
    // that overload refuses the name or when all 256 slots are taken.
    int LoadSound(const std::string& name) override {
        ++loads;
        for (int i = 0; i < 256; ++i)
            if (names[i] == name) return i;
        for (int i = 255; i >= 0; --i)
            if (names[i].empty()) return LoadSound(static_cast<unsigned>(i), name) ? i : -1;
        return -1;
    }
    bool LoadSound(unsigned id, const std::string& name) override {
        // A refused load leaves the slot as it was, so a name containing "missing" never takes a
        // slot.
        if (id > 255 || name.find("missing") != std::string::npos) return false;
        names[id] = name;
        // order keeps every successful load in call order, repeats included, so tests can check
        // which sounds were loaded and in what sequence.
        order.push_back(name);
        return true;
    }
    void ReleaseSound(unsigned id) override {
        // An empty name marks the slot free, so the name-based overload can hand it out again.
        if (id < 256) names[id].clear();
    }
    bool SetBaseVolume(unsigned id, double v) override {
        // Keeps the last volume set for each slot, so a test can read back what the manager
        // applied to the id it got.
        volumes[id] = v;
        return true;
    }
    bool SetBasePan(unsigned id, int p) override {
        pans[id] = p;
        return true;
    }
    // No sound instance is ever handed out, so nothing in these tests plays audio.
    Vant::SoundInstance* GetSoundInstance(unsigned) override { return nullptr; }

    // An empty string marks a free slot for both LoadSound overloads.
    std::array<std::string, 256> names;
    std::array<double, 256> volumes{};
    std::array<int, 256> pans{};
    std::vector<std::string> order;
    int loads = 0;
};

// Records the order in which records are loaded.
class OrderedManager : public ResourceManager {
public:
    using ResourceManager::ResourceManager;
    bool LoadImage(ImageRes* r) override {
        // The path is logged before the base load runs, so a record whose load then fails still
        // shows up in order.
        order.push_back("image " + r->path);
        return ResourceManager::LoadImage(r);
    }
    bool LoadFont(FontRes* r) override {
        order.push_back("font " + r->path);
        return ResourceManager::LoadFont(r);
    }
    std::vector<std::string> order;
};

void WritePng(const std::string& path, int w, int h, uint32_t pixel) {
    ImageLib::Image img(w, h);
    // Every pixel gets the same word, so any pixel checked later carries this exact value.
    for (int i = 0; i < w * h; ++i) img.bits[i] = pixel;
    // A fatal assertion inside a void helper returns only from the helper, and the calling test
    // carries on.
    ASSERT_TRUE(ImageLib::WritePNGImage(path, img)) << path;
}

std::string Manifest(const std::string& body) {
    return "<ResourceManifest>\n" + body + "</ResourceManifest>\n";
}

struct Fixture : ::testing::Test {
    testsupport::TempDir dir;
    FakeHost host;
    std::unique_ptr<TestApp> app;
    FakeSoundManager* sounds = nullptr;
    // The working folder moves into the temporary directory first, so every relative path written
    // or named in a manifest resolves there.
    void SetUp() override {
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        app = std::make_unique<TestApp>(&host);
        // The app's sound manager takes ownership through reset, and sounds stays a non-owning
        // pointer for the checks.
        sounds = new FakeSoundManager;
        app->mSoundManager.reset(sounds);
    }
    void TearDown() override {
        // The app is destroyed before the old folder comes back, so anything it does on teardown
        // still happens inside the temporary directory.
        app.reset();
        std::filesystem::current_path(old);
    }
    // The app's own manager; tests that need a clean or logging manager build their own on the
    // same app instead.
    ResourceManager& rm() { return *app->mResourceManager; }
    std::filesystem::path old;
};

using ResourceManifest = Fixture;

TEST_F(ResourceManifest, ErrorTable) {
    struct Case {
        const char* text;
        const char* error;  // whole text
        bool declaresA;
    } cases[] = {
        {"<Wrong>\n<Resources id=\"g\"><Image id=\"A\" path=\"a.png\"/></Resources></Wrong>",
         "Expecting ResourceManifest tag on Line 1 in File 'm.xml'", true},
        {"<ResourceManifest>\n<Resources id=\"g\">\n<Image id=\"A\" path=\"a.png\">text</Image></Resources></ResourceManifest>",
         "Unexpected element found. on Line 3 in File 'm.xml'", true},
        {"<ResourceManifest>\n<Resources id=\"g\">\n<Image id=\"A\" path=\"a.png\"></Image></Resources></ResourceManifest>",
         "", true},
        {"<ResourceManifest><Resources id=\"g\"><Image id=\"A\" path=\"a.png\"/>\n<Sound id=\"A\" path=\"s\"/>\n"
         "<Image id=\"A\" path=\"b.png\"/></Resources></ResourceManifest>",
         "Resource already defined. on Line 3 in File 'm.xml'", true},
        {"<ResourceManifest><Resources><Image id=\"A\" path=\"a.png\"/></Resources></ResourceManifest>",
         "No id specified. on Line 1 in File 'm.xml'", false},
        {"<ResourceManifest><Resources id=\"g\"><Image id=\"A\"/></Resources></ResourceManifest>",
         "No path specified. on Line 1 in File 'm.xml'", false},
        {"<ResourceManifest><Resources id=\"g\"><Picture/></Resources></ResourceManifest>",
         "Invalid Section 'Picture' on Line 1 in File 'm.xml'", false},
        {"<ResourceManifest><Other/></ResourceManifest>", "Invalid Section 'Other' on Line 1 in File 'm.xml'", false},
        {"<ResourceManifest><Resources id=\"g\"><Image id=\"A\" path=\"a.png\" anim=\"spin\"/></Resources>"
         "</ResourceManifest>",
         "Invalid animation type. on Line 1 in File 'm.xml'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh manager for each case, so the error text and records from one case never reach
        // the next.
        ResourceManager m(app.get());
        testsupport::write_file("m.xml", c.text);
        // An empty expected error means the load must succeed, and any text means it must fail.
        EXPECT_EQ(m.LoadManifest("m.xml"), *c.error == 0);
        EXPECT_EQ(m.ErrorText(), c.error);
        // Records read before the failure stay declared. In the duplicate case, the first Image A
        // and the Sound A are in, and the third line fails, so A counts once.
        EXPECT_EQ(m.Images().count("A"), c.declaresA ? 1u : 0u);
    }
    ResourceManager m(app.get());
    EXPECT_FALSE(m.LoadManifest("nothere.xml"));
    // An rfind at position 0 that returns 0 checks only that the text starts this way. Anything
    // may follow.
    EXPECT_EQ(m.ErrorText().rfind("Resource file not found: nothere.xml", 0), 0u) << m.ErrorText();
}

TEST_F(ResourceManifest, DefaultsIdsAndAttributes) {
    testsupport::write_file("m.xml", Manifest(R"(<Resources id="Common">
<SetDefaults path="images\" idprefix="IMG_"/>
<Image path="ball.png"/>
<Image path="sub/x.y/noext" alphacolor="ff00" rows="0" cols="-2"/>
<Image id="P" path="!program"/>
<SetDefaults path="" idprefix=""/>
<Sound path="snd/boom" volume="0.5" pan="-300"/>
<Font id="F" path="f.txt" image="strip.png" tags="a, b"/>
</Resources>)"));
    // The backslash in the default path becomes "/". With idprefix "IMG_", an Image without an id
    // takes the prefix plus its file name without extension, so "ball.png" gives IMG_ball.
    ASSERT_TRUE(rm().LoadManifest("m.xml")) << rm().ErrorText();
    ASSERT_EQ(rm().Images().count("IMG_ball"), 1u);
    const auto* ball = static_cast<ResourceManager::ImageRes*>(rm().Images().at("IMG_ball"));
    EXPECT_EQ(ball->path, "images/ball.png");
    EXPECT_EQ(ball->group, "Common");
    // No alphacolor leaves the default 0xFFFFFF, while "ff00" on noext reads as hex 0xFF00.
    EXPECT_EQ(ball->alphaColor, 0xFFFFFFu);
    const auto* noext = static_cast<ResourceManager::ImageRes*>(rm().Images().at("IMG_noext"));
    EXPECT_EQ(noext->alphaColor, 0xFF00u);
    EXPECT_EQ(noext->rows, 1) << "rows below 1 count as 1";
    EXPECT_EQ(noext->cols, 1);
    // Exactly two warnings are expected from this manifest. The out-of-range rows and cols on
    // noext are its only odd attributes.
    EXPECT_EQ(rm().Warnings().size(), 2u);
    EXPECT_TRUE(rm().Images().at("IMG_P")->fromProgram);
    // The "!program" path is kept as written and marks the image as supplied by the program, not
    // loaded from a file.
    EXPECT_EQ(rm().Images().at("IMG_P")->path, "!program");
    const auto* boom = static_cast<ResourceManager::SoundRes*>(rm().Sounds().at("boom"));
    // After the defaults are reset to empty, the Sound's id is its bare stem "boom", with no
    // prefix.
    EXPECT_EQ(boom->path, "/snd/boom") << "an empty default path still ends in a separator";
    EXPECT_DOUBLE_EQ(boom->volume, 0.5);
    EXPECT_EQ(boom->pan, -300);
    const auto* f = static_cast<ResourceManager::FontRes*>(rm().Fonts().at("F"));
    EXPECT_EQ(f->imagePath, "strip.png");
    EXPECT_EQ(f->tags, "a, b");
}

TEST_F(ResourceManifest, FrameMapOutsideTheCelsFailsThatImage) {
    testsupport::write_file("m.xml", Manifest(R"(<Resources id="g">
<Image id="ok" path="a.png" cols="4" anim="loop" framemap="0,3"/>
<Image id="bad" path="a.png" rows="2" cols="2" anim="loop" framemap="0,4,1"/>
</Resources>)"));
    // Both images have 4 cels: 1×4 for ok and 2×2 for bad. So 0 to 3 are valid, and frame 4 in
    // bad's map is the one out of range.
    EXPECT_FALSE(rm().LoadManifest("m.xml"));
    EXPECT_EQ(rm().ErrorText(), "Frame 4 in \"framemap\" of bad is outside its 4 cels on Line 4 in File 'm.xml'");
}

TEST(ImageAnimation, ComputeTable) {
    struct Case {
        int type, cels, frameDelay, begin, end;
        std::vector<int> perFrame, map;
        std::vector<int> wantMap, wantDelays;
        int wantFrames, wantTotal;
    } cases[] = {
        {2, 4, 3, 0, 0, {}, {}, {0, 1, 2, 3, 2, 1}, {}, 6, 18},
        {3, 3, 2, 0, 0, {5, 0, 7}, {}, {}, {5, 2, 7}, 3, 14},
        {1, 0, 0, 0, 0, {}, {}, {}, {}, 1, 1},
        {3, 3, 1, 4, 9, {}, {}, {}, {4, 1, 9}, 3, 14},
        {3, 5, 2, 0, 0, {1}, {2, 0}, {2, 0}, {1, 2}, 2, 3},
        // Delays an int cannot sum: the total stops at the largest int.
        {3, 2, 1, 0, 0, {2147483647, 5}, {}, {}, {2147483647, 5}, 2, 2147483647},
        {3, 3, 1073741824, 0, 0, {}, {}, {}, {}, 3, 2147483647},
    };
    // Traces. With 4 cels and delay 3, the map comes out 0,1,2,3,2,1, which is 6 frames and
    // 6×3=18. With per-frame delays {5,0,7} and delay 2, the zero takes the frame delay: 5+2+7=14.
    // Zero cels still give 1 frame and a total of 1. Begin 4 and end 9 with delay 1 set the first
    // and last delays: 4+1+9=14.
    for (const Case& c : cases) {
        Vant::ImageAnimation a;
        a.type = c.type;
        a.frameDelay = c.frameDelay;
        a.perFrameDelay = c.perFrame;
        a.frameMap = c.map;
        // With 5 cels, the given map {2,0} is kept and gives 2 frames. The short delay list {1} is
        // padded with the frame delay 2 to {1,2}, for a total of 3. In the last case, 3×1073741824
        // passes the int range, so the total is held there and the delay list stays empty.
        a.Compute(c.cels, c.begin, c.end);
        EXPECT_EQ(a.frameMap, c.wantMap);
        EXPECT_EQ(a.perFrameDelay, c.wantDelays);
        EXPECT_EQ(a.numFrames, c.wantFrames);
        EXPECT_EQ(a.totalDuration, c.wantTotal);
    }
}

using ResourceLoading = Fixture;

TEST_F(ResourceLoading, GroupsLoadImagesThenSoundsThenFontsByIdAndUnload) {
    WritePng("a.png", 4, 2, 0xFF102030);
    WritePng("b.png", 4, 2, 0xFF405060);
    WritePng("alpha.png", 4, 2, 0xFF000080);
    WritePng("grid.png", 2, 1, 0xFF000040);
    testsupport::write_file("m.xml", Manifest(R"(<Resources id="One">
<Font id="F" path="!ref:none"/>
<Sound id="Z" path="z" volume="0.25"/>
<Image id="B" path="b.png" alphaimage="alpha.png" cols="2" anim="pingpong"/>
<Sound id="Y" path="y" pan="40"/>
<Image id="A" path="a.png"/>
<Image id="P" path="!program"/>
</Resources>
<Resources id="Two"><Image id="C" path="a.png" variant="v" rows="2" cols="2" alphagrid="grid.png"/></Resources>)"));
    // The app's own manager checks first that the manifest is valid, and only then does the
    // logging manager load it.
    ASSERT_TRUE(rm().LoadManifest("m.xml")) << rm().ErrorText();
    OrderedManager m(app.get());
    ASSERT_TRUE(m.LoadManifest("m.xml"));
    // The group fails on font F, whose reference names no font. Images went first in id order (A,
    // B, with P from the program skipped), then sounds Y and Z, then the font. What loaded before
    // the failure stays usable below.
    EXPECT_FALSE(m.LoadGroup("One"));
    EXPECT_EQ(m.order, (std::vector<std::string>{"image a.png", "image b.png", "font !ref:none"}));
    EXPECT_EQ(sounds->order, (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(m.ErrorText(), "Ref font not found: none");
    // A failed group is not marked as loaded.
    EXPECT_FALSE(m.IsGroupLoaded("one"));

    // The image records: alpha from the blue bytes, grid, animation.
    Vant::Image* b = m.RequireImage("B").GetImage();
    ASSERT_TRUE(b);
    auto* bm = dynamic_cast<Vant::MemoryImage*>(b);
    ASSERT_TRUE(bm);
    // alpha.png's blue byte 0x80 becomes the alpha of b.png's colour 0xFF405060, giving
    // 0x80405060.
    EXPECT_EQ(bm->GetBits()[0], 0x80405060u);
    EXPECT_EQ(b->numCols, 2);
    ASSERT_TRUE(b->animation);
    EXPECT_EQ(b->animation->frameMap, (std::vector<int>{0, 1}));
    const int y = m.RequireSound("Y");
    EXPECT_EQ(sounds->pans[y], 40);
    EXPECT_DOUBLE_EQ(sounds->volumes[m.RequireSound("Z")], 0.25);
    // A from-program record has no image of its own to load, so requiring it throws.
    EXPECT_THROW(m.RequireImage("P"), Vant::ResourceManagerException);

    // "TWO" loads the group declared as "Two", and loading it a second time also reports success.
    EXPECT_TRUE(m.LoadGroup("TWO"));
    EXPECT_TRUE(m.LoadGroup("Two"));
    EXPECT_TRUE(m.IsGroupLoaded("two")) << "group names are case-blind in the set";
    // C uses the same file as A, but variant "v" gives it a separate image.
    EXPECT_NE(m.RequireImage("C").GetImage(), m.RequireImage("A").GetImage()) << "another variant";
    auto* cm = dynamic_cast<Vant::MemoryImage*>(m.RequireImage("C").GetImage());
    ASSERT_TRUE(cm);
    // C is 4×2, which makes 8 words. Each one takes alpha 0x40 from the blue byte of grid.png's
    // 0xFF000040 over a.png's 0x102030.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cm->GetBits()[i], 0x40102030u) << "every cel takes the grid's alpha";
    m.UnloadGroup("two");
    // Unloading with "two" leaves C in place. Only the exact spelling "Two" unloads it on the next
    // line.
    EXPECT_TRUE(m.GetImage("C").GetImage()) << "records match their group by exact bytes";
    m.UnloadGroup("Two");
    EXPECT_FALSE(m.GetImage("C").GetImage());
    // GetImage on an id that was never declared returns an empty reference instead of throwing,
    // unlike RequireImage.
    EXPECT_FALSE(m.GetImage("undeclared").GetImage());
}

TEST_F(ResourceLoading, FontsFromDescriptorsStripsAndReferences) {
    WritePng("glyphs.png", 20, 10, 0xFFFFFFFF);
    std::filesystem::create_directory("fonts");
    // The descriptor names its picture relative to its own folder, fonts/, so '../glyphs.png'
    // reaches the PNG written in the test folder.
    testsupport::write_file("fonts/f.txt",
                            "CreateLayer Main; LayerSetImage Main '../glyphs.png';\n"
                            "LayerSetImageMap Main ('A' 'B') ((0 0 10 10) (10 0 10 10));\n"
                            "LayerSetCharWidths Main ('A' 'B') (10 10);\n");
    testsupport::write_file("fonts/strip.txt", "3 8 A 10 B 10");
    testsupport::write_file("fonts/bad.txt", "Nonsense;");
    testsupport::write_file("m.xml", Manifest(R"(<Resources id="g">
<Font id="B" path="fonts/f.txt" tags="Bold, shadow"/>
<Font id="C" path="!ref:B" tags="outline"/>
<Font id="D" path="fonts/strip.txt" image="glyphs.png"/>
</Resources>
<Resources id="later"><Font id="A" path="!ref:Z"/><Font id="Z" path="fonts/f.txt"/></Resources>
<Resources id="bad"><Font id="E" path="fonts/bad.txt"/></Resources>)"));
    ASSERT_TRUE(rm().LoadManifest("m.xml"));
    ASSERT_TRUE(rm().LoadGroup("g")) << rm().ErrorText();
    auto* b = dynamic_cast<Vant::ImageFont*>(rm().RequireFont("B"));
    auto* c = dynamic_cast<Vant::ImageFont*>(rm().RequireFont("C"));
    auto* d = dynamic_cast<Vant::ImageFont*>(rm().RequireFont("D"));
    ASSERT_TRUE(b && c && d);
    // Tags are split at commas, trimmed and upper-cased.
    EXPECT_EQ(b->mTagVector, (std::vector<std::string>{"BOLD", "SHADOW"}));
    // A reference font starts from its target's tags, adds its own after them, and uses the same
    // font data as the target.
    EXPECT_EQ(c->mTagVector, (std::vector<std::string>{"BOLD", "SHADOW", "OUTLINE"}));
    EXPECT_EQ(c->mFontData, b->mFontData);
    EXPECT_EQ(b->StringWidth("AB"), 20);
    EXPECT_EQ(d->StringWidth("AB A"), 33);
    // A refers to Z, which is declared after it, and the test expects that reference to fail.
    EXPECT_FALSE(rm().LoadGroup("later"));
    EXPECT_EQ(rm().ErrorText(), "Ref font not found: Z");
    EXPECT_FALSE(rm().LoadGroup("bad"));
    EXPECT_EQ(rm().ErrorText(), "Failed to load font: fonts/bad.txt");
    // The broken descriptor also puts up exactly one message box naming the unknown command, on
    // top of the error text.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].find("Unknown Command"), std::string::npos) << host.boxes[0];
    rm().UnloadGroup("g");
    // Unloading the group removes its fonts, so requiring one afterwards throws.
    EXPECT_THROW(rm().RequireFont("B"), Vant::ResourceManagerException);
}

TEST_F(ResourceLoading, LookupsThrowWithTheFirstFailure) {
    testsupport::write_file("m.xml", Manifest(R"(<Resources id="g">
<Image id="A" path="missing.png"/><Image id="B" path="missing2.png"/></Resources>)"));
    ASSERT_TRUE(rm().LoadManifest("m.xml"));
    EXPECT_FALSE(rm().LoadGroup("g"));
    // Only the first failure is kept: A's missing.png comes first by id, and B's missing2.png is
    // never reported.
    EXPECT_EQ(rm().ErrorText(), "Failed to load image: missing.png (not found)");
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has a single element type to iterate.
    for (auto lookup : {+[](ResourceManager& m) { m.RequireImage("nope"); },
                        +[](ResourceManager& m) { m.RequireSound("nope"); },
                        +[](ResourceManager& m) { m.RequireFont("nope"); }}) {
        try {
            lookup(rm());
            ADD_FAILURE() << "no exception";
        } catch (const Vant::ResourceManagerException& e) {
            // While that failure is recorded, each kind of lookup for an unknown id throws with
            // the failure's text instead of its own not-found text.
            EXPECT_STREQ(e.what(), "Failed to load image: missing.png (not found)");
        }
    }
    testsupport::write_file("n.xml", Manifest(R"(<Resources id="h"/>)"));
    ASSERT_TRUE(rm().LoadManifest("n.xml") == false) << "the old failure is still recorded";
    // An empty group loads without error.
    EXPECT_TRUE(rm().LoadGroup("h"));
    try {
        // After that successful group load, a missing sound is expected to report its own
        // not-found text if the lookup throws.
        rm().RequireSound("nope");
    } catch (const Vant::ResourceManagerException& e) {
        EXPECT_STREQ(e.what(), "Sound resource not found: nope");
    }
}

// A picture that gives nothing is named with why: what is wrong with the
// file that is there, or that there is none, with the files looked for
// when the name has no extension; so for a picture's alpha companion and a
// font's strip.
TEST_F(ResourceLoading, APictureThatGaveNothingIsToldWhy) {
    WritePng("whole.png", 4, 2, 0xFF102030);
    const std::string png = testsupport::read_file("whole.png");
    // Half of a valid PNG gives the "ends early" damage text.
    testsupport::write_file("cut.png", png.substr(0, png.size() / 2));
    // The file holds valid PNG bytes, but a .bmp name is still refused, so the extension alone
    // decides.
    testsupport::write_file("pic.bmp", png);
    // The font case has its strip file, which leaves the missing glyphs.png as the only fault.
    testsupport::write_file("strip.txt", "3 8 A 10 B 10");
    struct Case {
        const char* record;
        const char* error;
    };
    const Case cases[] = {
        {R"(<Image id="I" path="images/gone.png"/>)", "Failed to load image: images/gone.png (not found)"},
        {R"(<Image id="I" path="images/gone"/>)",
         "Failed to load image: images/gone (not found: no images/gone.tga, .jpg, .png or .gif)"},
        {R"(<Image id="I" path="cut.png"/>)", "Failed to load image: cut.png (damaged: the file ends early)"},
        {R"(<Image id="I" path="pic.bmp"/>)",
         "Failed to load image: pic.bmp (not read: pictures are .tga, .jpg, .png or .gif files)"},
        {R"(<Image id="I" path="whole.png" alphaimage="gone_alpha.png"/>)",
         "Failed to load image: gone_alpha.png (not found)"},
        {R"(<Font id="F" path="strip.txt" image="glyphs.png"/>)", "Failed to load image: glyphs.png (not found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        testsupport::write_file("m.xml", Manifest(std::string("<Resources id=\"g\">") + c.record + "</Resources>"));
        // A fresh manager for each case, so each case reports its own first failure and not one
        // left over from an earlier case.
        ResourceManager m(app.get());
        ASSERT_TRUE(m.LoadManifest("m.xml")) << m.ErrorText();
        EXPECT_FALSE(m.LoadGroup("g"));
        EXPECT_EQ(m.ErrorText(), c.error);
    }
}

TEST_F(ResourceLoading, SoundsStayLoadableOverManyReloadsAndFailuresKeepMinusOne) {
    std::string body = "<Resources id=\"s\">";
    // Sounds without ids take their stems, snd0 to snd4, as ids.
    for (int i = 0; i < 5; ++i) body += "<Sound path=\"snd" + std::to_string(i) + "\"/>";
    body += "</Resources><Resources id=\"bad\"><Sound path=\"missing\"/></Resources>";
    testsupport::write_file("m.xml", Manifest(body));
    ASSERT_TRUE(rm().LoadManifest("m.xml"));
    // Someone else's sound in the manager's own numbering.
    const int other = sounds->LoadSound("music/other");
    // 300 rounds of 5 sounds make 1500 loads against the fake's 256 slots. Each round checks that
    // the ids are valid, avoid the outside sound's slot and hold the right names.
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(rm().LoadGroup("s")) << round << ": " << rm().ErrorText();
        for (int i = 0; i < 5; ++i) {
            const int id = rm().RequireSound("snd" + std::to_string(i));
            ASSERT_GE(id, 0);
            ASSERT_NE(id, other);
            ASSERT_EQ(sounds->names[id], "snd" + std::to_string(i));
        }
        rm().UnloadGroup("s");
    }
    EXPECT_EQ(sounds->names[other], "music/other");
    EXPECT_FALSE(rm().LoadGroup("bad"));
    EXPECT_EQ(rm().ErrorText(), "Failed to load sound: missing");
    // The failed sound keeps soundId -1, and its id is the stem "missing".
    EXPECT_EQ(static_cast<ResourceManager::SoundRes*>(rm().Sounds().at("missing"))->soundId, -1);
}

TEST_F(ResourceLoading, SharedImagesByUpperCasedFileAndVariant) {
    WritePng("pic.png", 3, 3, 0xFFFFFFFF);
    bool isNew = false;
    // isNew tells whether this call created the image or found one already open.
    Vant::SharedImageRef a = app->OpenSharedImage("pic.png", "", &isNew);
    EXPECT_TRUE(isNew);
    ASSERT_TRUE(a.GetImage());
    EXPECT_EQ(a.GetImage()->width, 3);
    // Names are matched upper-cased, so "PIC.PNG" finds the image opened as "pic.png".
    Vant::SharedImageRef b = app->OpenSharedImage("PIC.PNG", "", &isNew);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(a.GetImage(), b.GetImage());
    // The variant is part of the key, so "Red" is a separate entry, and "RED" finds it again.
    Vant::SharedImageRef v = app->OpenSharedImage("pic.png", "Red", &isNew);
    EXPECT_TRUE(isNew);
    EXPECT_NE(v.GetImage(), a.GetImage());
    EXPECT_EQ(app->OpenSharedImage("pic.png", "RED", &isNew).GetImage(), v.GetImage());
    // This name gives an image with width 0 instead of reading a file.
    Vant::SharedImageRef empty = app->OpenSharedImage("!scratch", "", &isNew);
    ASSERT_TRUE(empty.GetImage());
    EXPECT_EQ(empty.GetImage()->width, 0);
    // A file that is not there gives an empty reference.
    EXPECT_FALSE(app->OpenSharedImage("none.png", "", &isNew).GetImage());

    // Unreferenced images go at the next update; held ones stay.
    v.Release();
    empty.Release();
    app->UpdateFrames();
    // After the releases and one update, only the entry still held by a is left. The failed
    // none.png open left no entry either.
    EXPECT_EQ(app->mSharedImageMap.size(), 1u);
    EXPECT_TRUE(a.GetImage());
}

// A group loaded a piece at a time: LoadGroup's order, a lookup loading a
// record at once (and only once), lookups that fail leaving the load alone,
// progress, and the group loaded at the end; a broken record fails the load
// with its own error and the lookup of that record says so.
TEST_F(ResourceLoading, PendingGroupLoadsPieceByPieceAndOnFirstUse) {
    WritePng("a.png", 4, 2, 0xFF102030);
    WritePng("b.png", 4, 2, 0xFF405060);
    WritePng("c.png", 4, 2, 0xFF708090);
    WritePng("glyphs.png", 20, 10, 0xFFFFFFFF);
    testsupport::write_file("strip.txt", "3 8 A 10 B 10");
    testsupport::write_file("m.xml", Manifest(R"(<Resources id="g">
<Font id="F" path="strip.txt" image="glyphs.png"/>
<Sound id="S" path="s"/>
<Image id="C" path="c.png"/>
<Image id="A" path="a.png"/>
<Image id="B" path="b.png"/>
<Image id="P" path="!program"/>
</Resources>
<Resources id="broken"><Image id="M" path="missing.png"/><Image id="N" path="a.png"/></Resources>)"));
    OrderedManager m(app.get());
    ASSERT_TRUE(m.LoadManifest("m.xml"));
    // With no load pending, progress reads as complete.
    EXPECT_DOUBLE_EQ(m.GroupLoadProgress(), 1.0) << "nothing pending";
    m.StartGroupLoad("g");
    EXPECT_TRUE(m.IsGroupLoadPending());
    EXPECT_FALSE(m.IsGroupLoaded("g"));
    // Even with a callback that returns true, a call loads at least one record. Here that is
    // a.png, first by id.
    EXPECT_TRUE(m.ContinueGroupLoad([] { return true; })) << "one record a call at least";
    // Five records count toward progress (F, S, C, A and B), while from-program P does not, so one
    // loaded record gives 1/5.
    EXPECT_DOUBLE_EQ(m.GroupLoadProgress(), 0.2);
    // First use of a record ahead of the load: loaded now, not again later.
    ASSERT_TRUE(m.RequireImage("C").GetImage());
    EXPECT_THROW(m.RequireImage("nope"), Vant::ResourceManagerException);
    // C and B, loaded by these lookups, bring the count to 3/5.
    EXPECT_TRUE(m.GetImage("B").GetImage()) << "the quiet lookup loads too";
    EXPECT_DOUBLE_EQ(m.GroupLoadProgress(), 0.6);
    EXPECT_THROW(m.RequireImage("P"), Vant::ResourceManagerException) << "from the program: never loaded";
    // With an empty callback, the rest of the group loads in this call.
    EXPECT_TRUE(m.ContinueGroupLoad({}));
    EXPECT_FALSE(m.IsGroupLoadPending());
    EXPECT_TRUE(m.IsGroupLoaded("g"));
    // C and B appear once, at the point where they were looked up, and are not loaded again by the
    // group load.
    EXPECT_EQ(m.order, (std::vector<std::string>{"image a.png", "image c.png", "image b.png", "font strip.txt"}));
    EXPECT_EQ(sounds->order, (std::vector<std::string>{"s"}));
    EXPECT_EQ(m.RequireFont("F")->StringWidth("AB"), 20);
    EXPECT_EQ(dynamic_cast<Vant::MemoryImage*>(m.RequireImage("A").GetImage())->GetBits()[0], 0xFF102030u);

    m.StartGroupLoad("broken");
    // M's missing file comes first by id and fails the pending load.
    EXPECT_FALSE(m.ContinueGroupLoad({}));
    EXPECT_TRUE(m.PendingLoadFailed());
    EXPECT_EQ(m.PendingError(), "Failed to load image: missing.png (not found)");
    EXPECT_FALSE(m.IsGroupLoaded("broken"));
    try {
        // N's own file is fine, but its lookup throws with the pending load's failure.
        m.RequireImage("N");
        ADD_FAILURE() << "no exception";
    } catch (const Vant::ResourceManagerException& e) {
        EXPECT_STREQ(e.what(), "Failed to load image: missing.png (not found)");
    }
}

// The decoder's array becomes the image's own: the same words as libpng's
// own reading of the file, the guard word behind them, for the memory
// image, a palette form and back.
TEST_F(ResourceLoading, DecodedWordsAreTheImagesOwnAndEqualLibpngs) {
    const int w = 37, h = 23;
    ImageLib::Image src(w, h);
    for (int i = 0; i < w * h; ++i)
        src.bits[i] = static_cast<uint32_t>((i * 7) % 256) << 24 | static_cast<uint32_t>(i * 2654435761u & 0xFFFFFF);
    ASSERT_TRUE(ImageLib::WritePNGImage("p.png", src));
    png_image ref{};
    ref.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&ref, "p.png"));
    // BGRA byte order reads into each uint32 as alpha in the top byte on a little-endian host,
    // which is the layout the image words use.
    ref.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> want(static_cast<size_t>(w) * h);
    // A null background and a row stride of 0 let libpng write tightly packed rows.
    ASSERT_TRUE(png_image_finish_read(&ref, nullptr, want.data(), 0, nullptr));

    // The returned image is owned here, and the unique_ptr deletes it at the end of the test.
    std::unique_ptr<Vant::DDImage> image(app->GetImage("p.png"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, w);
    const uint32_t* bits = image->GetBits();
    EXPECT_EQ(std::vector<uint32_t>(bits, bits + w * h), want);
    // One word past the w×h pixels holds the guard value.
    EXPECT_EQ(bits[w * h], Vant::MemoryImage::GuardWord);
    // The varied alpha in src makes the image report both partial alpha and transparency.
    EXPECT_TRUE(image->hasAlpha && image->hasTrans) << "committed";

    // Few colours: to the palette form and back, word for word.
    WritePng("flat.png", 5, 3, 0x80FF0000);
    std::unique_ptr<Vant::DDImage> flat(app->GetImage("flat.png"));
    // A single colour fits the palette form, and the pixel words are dropped in favour of it.
    ASSERT_TRUE(flat && flat->Palletize());
    EXPECT_FALSE(flat->HasBits());
    EXPECT_EQ(flat->palette[0], 0x80FF0000u);
    // Palette entries beyond the one colour used stay zero.
    EXPECT_EQ(flat->palette[255], 0u);
    const uint32_t* back = flat->GetBits();
    // GetBits rebuilds all 15 words from the palette.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(back[i], 0x80FF0000u);
}

}  // namespace
