// Colour, rectangle and the memory image as far as the software rasteriser
// uses them, and the drawing entry in the framework's types.
#include "framework/graphics/Color.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/image/MemoryImage.h"
#include "framework/graphics/Rect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vant::Color;
using Vant::MemoryImage;
using Vant::Rect;

// ToInt packs alpha, red, green and blue from the top byte down, so (0x11, 0x22, 0x33, 0x44) gives
// 0x44112233. Building from a word treats a top byte of 0 as opaque but keeps any other alpha. Red
// 256 shifted left 16 is 0x01000000, which lands in the alpha byte.
TEST(Color, ConstructionAndPacking) {
    EXPECT_EQ(Color(0x00FF0000u), Color(255, 0, 0, 255)) << "a top byte of 0 means opaque";
    EXPECT_EQ(Color(0x80FF0000u), Color(255, 0, 0, 128));
    EXPECT_EQ(Color(), Color(0, 0, 0, 255));
    EXPECT_EQ(Color(1, 2, 3).a, 255);
    EXPECT_EQ(Color(0x11, 0x22, 0x33, 0x44).ToInt(), 0x44112233u);
    EXPECT_EQ(Color(256, 0, 0, 0).ToInt(), 0x01000000u) << "no masking: red spills into alpha";
    EXPECT_EQ(Color::White, Color(255, 255, 255, 255));
    EXPECT_EQ(Color::Black, Color(0, 0, 0, 255));
    EXPECT_TRUE(Color(255, 255, 255, 254) != Color::White);
    EXPECT_FALSE(Color(255, 255, 255, 255) != Color::White);
}

// In the third case x runs from max(2, 5) = 5 to min(12, 9) = 9, giving width 4. y runs from
// max(3, -1) = 3 to min(13, 19) = 13, giving height 10.
TEST(Rect, Intersection) {
    EXPECT_EQ(Rect(0, 0, 10, 10).Intersection(Rect(10, 0, 5, 5)), Rect(10, 0, 0, 5)) << "touching keeps position";
    EXPECT_EQ(Rect(0, 0, 10, 10).Intersection(Rect(11, 0, 5, 5)), Rect(0, 0, 0, 0));
    EXPECT_EQ(Rect(2, 3, 10, 10).Intersection(Rect(5, -1, 4, 20)), Rect(5, 3, 4, 10));
}

// Counts the calls the rasteriser makes.
class CountingImage : public MemoryImage {
public:
    // Counts and then defers to MemoryImage, so the rasteriser sees the same behaviour as the base
    // class.
    void CommitBits() override {
        ++commits;
        MemoryImage::CommitBits();
    }
    uint32_t* GetBits() override {
        ++gets;
        return MemoryImage::GetBits();
    }
    // Public so the test can zero them after SetBits and count only the drawing calls.
    int commits = 0, gets = 0;
};

// A commit sets hasTrans when any word has alpha 0, and hasAlpha when any word has alpha strictly
// between 0 and 255. The last case gets both, from 0x01 and 0x00. SetBits with false here leaves
// the bits pending until CommitBits clears the mark.
TEST(MemoryImage, CommitRescansAlphaFlags) {
    struct Case {
        std::vector<uint32_t> pixels;
        bool trans, alpha;
    };
    const Case cases[] = {
        {{0xFF000000, 0xFFFFFFFF}, false, false},
        {{0xFF000000, 0x00FFFFFF}, true, false},
        {{0xFE000000, 0xFFFFFFFF}, false, true},
        {{0x01000000, 0x00000000}, true, true},
    };
    for (const auto& c : cases) {
        MemoryImage img;
        img.SetBits(c.pixels.data(), 2, 1, false);
        EXPECT_TRUE(img.bitsChangedPending);
        img.CommitBits();
        EXPECT_EQ(img.hasTrans, c.trans);
        EXPECT_EQ(img.hasAlpha, c.alpha);
        EXPECT_FALSE(img.bitsChangedPending);
    }
}

// After SetImageMode the flags are fixed: a commit neither rescans the pixels (alpha 0 and 0x80)
// nor clears the pending mark.
TEST(MemoryImage, ForcedModeAndUnchangedBitsAreNotRescanned) {
    const uint32_t px[2] = {0x00000000, 0x80000000};
    MemoryImage img;
    img.SetBits(px, 2, 1);
    img.SetImageMode(false, false);
    img.BitsChanged();
    img.CommitBits();
    EXPECT_FALSE(img.hasTrans);
    EXPECT_FALSE(img.hasAlpha);
    EXPECT_TRUE(img.bitsChangedPending) << "a forced image keeps its pending mark";

    MemoryImage plain;
    plain.SetBits(px, 2, 1);
    // SetBits with its default argument leaves nothing pending, so the commit does not rescan. The
    // hand-set flag therefore survives, even though pixel 0 has alpha 0.
    plain.hasTrans = false;  // left alone while nothing changed
    plain.CommitBits();
    EXPECT_FALSE(plain.hasTrans);
}

// Create assumes both flags until a commit. The bits do not exist until GetBits, which gives 16
// zero words and the guard at index 16. All-zero words have alpha 0, so the commit keeps hasTrans
// and drops hasAlpha.
TEST(MemoryImage, CreateGivesZeroBitsWithGuardAndAssumesTranslucency) {
    MemoryImage img;
    img.Create(4, 4);
    EXPECT_TRUE(img.hasTrans);
    EXPECT_TRUE(img.hasAlpha);
    EXPECT_FALSE(img.HasBits());
    const uint32_t* bits = img.GetBits();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bits[i], 0u);
    EXPECT_EQ(bits[16], MemoryImage::GuardWord);
    EXPECT_TRUE(img.hasTrans) << "until committed";
    img.CommitBits();
    EXPECT_TRUE(img.hasTrans);
    EXPECT_FALSE(img.hasAlpha);

    // An image with no pixels at all keeps hasTrans through a commit.
    MemoryImage empty;
    empty.BitsChanged();
    empty.CommitBits();
    EXPECT_TRUE(empty.hasTrans) << "no pixels at all";
}

// What a reader decoded becomes the image's own, with the alpha flags it
// found: the palette form as it came (ready to draw and to turn back into
// words), or the words. An image its reader found too colourful is not
// searched for a palette again until its pixels change.
TEST(MemoryImage, TakesWhatTheReaderDecoded) {
    ImageLib::Image paletted;
    paletted.width = 3;
    paletted.height = 1;
    paletted.indices.reset(new uint8_t[3]{0, 1, 0});
    paletted.palette.reset(new uint32_t[256]());
    // Entry 0 has alpha 0x80 and entry 1 alpha 0xFF, matching the reader's flags: translucent, but
    // nothing fully transparent.
    paletted.palette[0] = 0x80102030;
    paletted.palette[1] = 0xFF405060;
    paletted.alphaKnown = true;
    paletted.hasAlpha = true;
    MemoryImage img;
    img.TakeDecoded(paletted);
    EXPECT_FALSE(img.HasBits());
    ASSERT_TRUE(img.palette && img.colorIndices);
    EXPECT_TRUE(img.wantPalletize);
    EXPECT_FALSE(img.bitsChangedPending) << "committed with the reader's flags";
    EXPECT_TRUE(img.hasAlpha);
    EXPECT_FALSE(img.hasTrans);
    // Palletize succeeds on an image already in palette form. GetBits then expands indices 0, 1, 0
    // into words, with the guard after them.
    EXPECT_TRUE(img.Palletize());
    const uint32_t* bits = img.GetBits();
    EXPECT_EQ(std::vector<uint32_t>(bits, bits + 4),
              (std::vector<uint32_t>{0x80102030, 0xFF405060, 0x80102030, MemoryImage::GuardWord}));

    // Two equal words would fit a palette, but manyColours makes Palletize refuse until
    // BitsChanged.
    ImageLib::Image colourful(2, 1);
    colourful.bits[0] = 0xFF000001;
    colourful.bits[1] = 0xFF000001;
    colourful.alphaKnown = true;
    colourful.manyColours = true;
    MemoryImage words;
    words.TakeDecoded(colourful);
    EXPECT_TRUE(words.HasBits());
    EXPECT_FALSE(words.hasTrans || words.hasAlpha || words.bitsChangedPending);
    EXPECT_FALSE(words.Palletize()) << "taken at the reader's word";
    EXPECT_TRUE(words.HasBits());
    words.BitsChanged();
    EXPECT_TRUE(words.Palletize()) << "new pixels are looked at again";

    // alphaKnown is left unset, so the image scans its one word itself, and alpha 0 sets hasTrans.
    ImageLib::Image unknown(1, 1);
    unknown.bits[0] = 0x00000000;
    MemoryImage scanned;
    scanned.TakeDecoded(unknown);
    EXPECT_TRUE(scanned.hasTrans) << "no flags from the reader: scanned";
}

// Draws the 2 by 2 texture over an 8 by 8 target. Two vertices make no triangle, so that call
// commits the texture but never fetches its bits. Four vertices make two triangles, with one
// GetBits each and still one commit per call.
TEST(RasterEntry, CommitsOncePerCallAndFetchesBitsPerDrawnTriangle) {
    Vant::SWRaster::InitFillerTable();
    CountingImage tex;
    const uint32_t px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    tex.SetBits(px, 2, 2);
    // Zeroed after SetBits so that only the drawing calls are counted.
    tex.commits = tex.gets = 0;
    std::vector<uint32_t> dest(8 * 8, 0);
    const Rect clip(0, 0, 8, 8);
    using Vant::SWRaster::TriVertex;
    const TriVertex strip[4] = {{0, 0, 0, 0, 0}, {8, 0, 1, 0, 0}, {0, 8, 0, 1, 0}, {8, 8, 1, 1, 0}};
    auto draw = [&](int count) {
        // The row pitch is 8 * 4 bytes, one 32-bit word per pixel.
        Vant::SWRaster::DrawTriangleStrip(strip, count, &tex, &Color::White, 0, &clip,
                                          reinterpret_cast<uint8_t*>(dest.data()), 8 * 4, 8, 8, 0x8888, false, false);
    };
    draw(2);
    EXPECT_EQ(tex.commits, 1);
    EXPECT_EQ(tex.gets, 0);
    draw(4);
    EXPECT_EQ(tex.commits, 2);
    EXPECT_EQ(tex.gets, 2);
    // Texture coordinates 0 and 1 reach the texture's corners, and white modulation leaves texels
    // as they are. So word 0 takes red, the top-right word 7 takes px[1], the bottom-left word 56
    // takes px[2] and word 63 takes px[3].
    EXPECT_EQ(dest[0], 0xFFFF0000u);
    EXPECT_EQ(dest[7], 0xFF00FF00u);
    EXPECT_EQ(dest[7 * 8], 0xFF0000FFu);
    EXPECT_EQ(dest[63], 0xFFFFFFFFu);

    // Untextured through the same entry: vertex colours only.
    const TriVertex red[3] = {{0, 0, 0, 0, 0xFFFF0000}, {8, 0, 0, 0, 0xFFFF0000}, {0, 8, 0, 0, 0xFFFF0000}};
    std::vector<uint32_t> d2(8 * 8, 0);
    // With a null texture and the last flag set, word 0 takes the vertex colour.
    Vant::SWRaster::DrawTriangleStrip(red, 3, nullptr, &Color::White, 0, &clip, reinterpret_cast<uint8_t*>(d2.data()),
                                      8 * 4, 8, 8, 0x8888, false, true);
    EXPECT_EQ(d2[0], 0xFFFF0000u);
}

}  // namespace
