// Every mirrored draw puts down what the plain draw of the source turned
// over puts down: on memory images, on surface images through their
// surface loops and their bits, and on the 3D screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/image/MemoryImage.h"
#include "platform/SoftwareDevice3D.h"
#include "framework/graphics/support/SurfaceRig.h"

namespace {

using namespace Vant;
using graphicstest::Rig3D;
using graphicstest::SurfaceRig;

// The source is 5 by 3 pixels; with an odd width the middle column stays in place when the source
// is turned over, so a mirrored draw that shifted by one column would show.
constexpr int kMirrorW = 5, kMirrorH = 3;

// Opaque, clear and translucent pixels, none alike.
std::vector<std::uint32_t> SourceWords() {
    std::vector<std::uint32_t> px;
    for (int i = 0; i < kMirrorW * kMirrorH; ++i) {
        // The alpha cycles 0xFF, 0, 0xFF, 0x90 with the index, so each row mixes opaque, clear and
        // translucent pixels.
        const std::uint32_t alpha = i % 4 == 1 ? 0 : i % 4 == 3 ? 0x90 : 0xFF;
        // Every channel stays within a byte: at i = 14, red is 238, green 250 - 182 = 68 and blue
        // 110. No shift spills into the next channel, and no two pixels are alike.
        px.push_back(alpha << 24 | static_cast<std::uint32_t>(i * 17) << 16 | static_cast<std::uint32_t>(250 - i * 13) << 8 |
                     static_cast<std::uint32_t>(i * 5 + 40));
    }
    return px;
}

// Turns each row over: output column x takes source column kMirrorW - 1 - x, so column 0 gets
// column 4 and column 2 keeps its own.
std::vector<std::uint32_t> Flipped(const std::vector<std::uint32_t>& px) {
    std::vector<std::uint32_t> out(px.size());
    for (int y = 0; y < kMirrorH; ++y)
        for (int x = 0; x < kMirrorW; ++x) out[y * kMirrorW + x] = px[y * kMirrorW + (kMirrorW - 1 - x)];
    return out;
}

// The rect of the turned-over source that holds the same pixels.
Rect FlippedRect(const Rect& r) { return Rect(kMirrorW - r.x - r.width, r.y, r.width, r.height); }

// One draw, mirrored or plain: (destination, source, mirrored).
using Draw = std::function<void(Image&, Image&, bool)>;

// One named draw. tolerance is the largest difference allowed in any byte channel, and filtered
// marks the smoothed stretch, which the surface test skips.
struct DrawCase {
    std::string what;
    Draw draw;
    int tolerance = 0;  // per channel
    bool filtered = false;
};

// 2 modes × 2 colours × 3 rects × 3 spots give 36 blits, plus 2 × 2 × 3 = 12 stretches. Each case
// draws rect r mirrored from the source, or FlippedRect(r) plain from the turned source. For
// Rect(1, 0, 3, 2) that is x = 5 - 1 - 3 = 1, and for Rect(-1, 1, 4, 3) it is x = 2.
std::vector<DrawCase> Draws() {
    std::vector<DrawCase> out;
    const Color colours[] = {Color::White, Color(200, 100, 50, 180)};
    // The last rect starts left of the source and runs one row past its bottom, so clipping of the
    // source rect is compared on both sides.
    const Rect rects[] = {Rect(0, 0, kMirrorW, kMirrorH), Rect(1, 0, 3, 2), Rect(-1, 1, 4, 3)};
    // On the 12 by 8 destination, (-2, 1) clips the left edge and (9, 4) clips the right and
    // bottom.
    const int spots[][2] = {{3, 1}, {-2, 1}, {9, 4}};
    for (int mode : {0, 1})
        for (const Color& c : colours)
            for (const Rect& r : rects)
                for (const auto& at : spots) {
                    const std::string name = "blit mode " + std::to_string(mode) + " colour " +
                                             std::to_string(c.ToInt()) + " rect " + std::to_string(r.x) + "," +
                                             std::to_string(r.y) + " at " + std::to_string(at[0]) + "," +
                                             std::to_string(at[1]);
                    // The capture copies mode, the colour, the rect and the spot, so each stored
                    // draw keeps its own loop values after the loops move on.
                    out.push_back({name, [=](Image& d, Image& s, bool mirror) {
                                       if (mirror)
                                           d.BlitMirror(&s, at[0], at[1], r, c, mode);
                                       else
                                           d.Blit(&s, at[0], at[1], FlippedRect(r), c, mode);
                                   }});
                }
    // Whole-number enlargements, where the nearest texel of a cell is the
    // same from either side; the filtered stretch may round differently.
    const Rect dests[] = {Rect(1, 1, 10, 6), Rect(-3, 0, 10, 6)};
    // The whole destination, a clip cutting off the right of the stretch, and one cutting the
    // top-left corner.
    const Rect clips[] = {Rect(0, 0, 64, 48), Rect(0, 0, 7, 48), Rect(4, 2, 64, 48)};
    // The nearest-texel stretch must match exactly; the filtered one may differ by 1 per channel.
    for (bool fast : {true, false})
        for (const Rect& dr : dests)
            for (const Rect& clip : clips) {
                const std::string name = std::string(fast ? "fast" : "filtered") + " stretch to " +
                                         std::to_string(dr.x) + "," + std::to_string(dr.width) + " clip " +
                                         std::to_string(clip.x) + "," + std::to_string(clip.width);
                out.push_back({name,
                               [=](Image& d, Image& s, bool mirror) {
                                   const Rect r(0, 0, kMirrorW, kMirrorH);
                                   if (mirror)
                                       d.StretchBlitMirror(&s, dr, r, clip, Color::White, 0, fast);
                                   else
                                       d.StretchBlit(&s, dr, FlippedRect(r), clip, Color::White, 0, fast);
                               },
                               fast ? 0 : 1, !fast});
            }
    return out;
}

// Compares the four byte channels of each pixel within the tolerance. The first ASSERT failure
// ends this function, so only the first differing pixel is reported.
void ExpectSame(const std::vector<std::uint32_t>& mirrored, const std::vector<std::uint32_t>& plain,
                const std::vector<std::uint32_t>& before, int tolerance) {
    ASSERT_EQ(mirrored.size(), plain.size());
    // Without this check, a draw that put nothing down on either side would pass, since both
    // images would still equal the fill.
    EXPECT_NE(plain, before) << "the plain draw must put something down";
    for (size_t i = 0; i < plain.size(); ++i)
        for (int sh = 0; sh < 32; sh += 8) {
            const int a = static_cast<int>(mirrored[i] >> sh & 0xFF), b = static_cast<int>(plain[i] >> sh & 0xFF);
            ASSERT_LE(std::abs(a - b), tolerance) << "pixel " << i << std::hex << ": " << mirrored[i] << " vs "
                                                  << plain[i];
        }
}

std::vector<std::uint32_t> Words(MemoryImage& im) {
    const std::uint32_t* p = im.GetBits();
    return std::vector<std::uint32_t>(p, p + im.PixelCount());
}

// Every case gets fresh images, so no draw sees an earlier case's pixels. a and b start as the
// same 12 by 8 fill.
TEST(MirroredDraws, MemoryImagesMatchTheTurnedOverSource) {
    graphicstest::FakeGraphicsApp app;
    const auto words = SourceWords(), flipped = Flipped(words);
    // An opaque destination takes the run-length path, one with alpha the
    // blending one.
    for (std::uint32_t fill : {0xFF203040u, 0x80406080u}) {
        for (const DrawCase& c : Draws()) {
            SCOPED_TRACE(c.what + (fill >> 24 == 0xFF ? " opaque" : " translucent"));
            MemoryImage src, turned, a, b;
            src.SetBits(words.data(), kMirrorW, kMirrorH);
            turned.SetBits(flipped.data(), kMirrorW, kMirrorH);
            const std::vector<std::uint32_t> before(12 * 8, fill);
            a.SetBits(before.data(), 12, 8);
            b.SetBits(before.data(), 12, 8);
            c.draw(a, src, true);
            c.draw(b, turned, false);
            ExpectSame(Words(a), Words(b), before, c.tolerance);
        }
    }
}

TEST(MirroredDraws, PalettisedSourcesMatchToo) {
    graphicstest::FakeGraphicsApp app;
    const auto words = SourceWords(), flipped = Flipped(words);
    MemoryImage src, turned, a, b;
    src.SetBits(words.data(), kMirrorW, kMirrorH);
    turned.SetBits(flipped.data(), kMirrorW, kMirrorH);
    // Both sources must palletise before the comparison means anything. With only 15 source
    // pixels, a failure here stops the test instead of comparing unpalletised draws.
    ASSERT_TRUE(src.Palletize());
    ASSERT_TRUE(turned.Palletize());
    const std::vector<std::uint32_t> before(12 * 8, 0xFF000000);
    a.SetBits(before.data(), 12, 8);
    b.SetBits(before.data(), 12, 8);
    a.BlitMirror(&src, 2, 2, Rect(0, 0, kMirrorW, kMirrorH), Color::White, 0);
    b.Blit(&turned, 2, 2, Rect(0, 0, kMirrorW, kMirrorH), Color::White, 0);
    ExpectSame(Words(a), Words(b), before, 0);
}

TEST(MirroredDraws, SurfaceImagesMatchOnTheirSurfaceAndInTheirBits) {
    const auto words = SourceWords(), flipped = Flipped(words);
    for (const DrawCase& c : Draws()) {
        // A surface image's mirrored stretch is nearest-texel only.
        if (c.filtered) continue;
        for (bool onSurface : {true, false}) {
            SCOPED_TRACE(c.what + (onSurface ? " on the surface" : " in the bits"));
            SurfaceRig rig;
            auto src = rig.Image(kMirrorW, kMirrorH, words), turned = rig.Image(kMirrorW, kMirrorH, flipped);
            // A destination with translucent pixels never gets a surface.
            const std::uint32_t fill = onSurface ? 0xFF203040u : 0x80406080u;
            auto a = onSurface ? rig.Screen(12, 8, fill) : rig.Solid(12, 8, fill);
            auto b = onSurface ? rig.Screen(12, 8, fill) : rig.Solid(12, 8, fill);
            const std::vector<std::uint32_t> before(12 * 8, fill);
            c.draw(*a, *src, true);
            c.draw(*b, *turned, false);
            if (!onSurface) {
                EXPECT_EQ(a->lastPath, DDImage::Path::Memory);
            }
            // The mirrored and plain draws must take the same path, or the match could come from
            // two different loops.
            EXPECT_EQ(a->lastPath, b->lastPath);
            // A surface read drops alpha through the mask; a bits read keeps all 32 bits.
            const auto read = [](DDImage& im) {
                std::vector<std::uint32_t> px;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 12; ++x)
                        px.push_back(im.surface ? graphicstest::Pixel(im, x, y) & 0xFFFFFF
                                                : im.GetBits()[y * 12 + x]);
                return px;
            };
            // The reference fill is masked the same way as a surface read, so the nothing-drawn
            // check compares like with like.
            std::vector<std::uint32_t> untouched = before;
            if (onSurface)
                for (auto& p : untouched) p &= 0xFFFFFF;
            ExpectSame(read(*a), read(*b), untouched, c.tolerance);
        }
    }
}

TEST(MirroredDraws, TheThreeDScreenMatches) {
    const auto words = SourceWords(), flipped = Flipped(words);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        std::vector<std::uint32_t> frames[2], before;
        for (bool mirror : {true, false}) {
            Rig3D rig;
            // The empty frame is taken only from the first rig, before any draw, and serves both
            // draws of this mode.
            if (before.empty()) before = rig.Frame();
            auto src = rig.Image(kMirrorW, kMirrorH, mirror ? words : flipped);
            if (mirror)
                rig.screen->BlitMirror(src.get(), 10, 8, Rect(0, 0, kMirrorW, kMirrorH), Color::White, mode);
            else
                rig.screen->Blit(src.get(), 10, 8, Rect(0, 0, kMirrorW, kMirrorH), Color::White, mode);
            EXPECT_EQ(rig.screen->lastPath, DDImage::Path::Direct3D);
            // Slot 0 holds the mirrored frame and slot 1 the plain one. Each comes from its own
            // rig, so the second draw starts on an empty screen.
            frames[mirror ? 0 : 1] = rig.Frame();
        }
        ExpectSame(frames[0], frames[1], before, 0);
    }
}

}  // namespace
