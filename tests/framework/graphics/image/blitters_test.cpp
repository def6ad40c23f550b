// The memory image's software primitives and derived buffers, pixel for
// pixel.
#include "framework/graphics/draw/BlendRows.h"
#include "framework/graphics/image/MemoryImage.h"
#include "framework/graphics/draw/PixelBlend.h"
#include "framework/graphics/image/Transform.h"

#include <gtest/gtest.h>

#include "raster/support/KernelLevels.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Vant::Color;
using Vant::MemoryImage;
using Vant::Rect;

// Angles passed to the turned blits are in radians, so a quarter turn is Pi / 2.
constexpr double Pi = 3.14159265358979323846;

// An image of w x h pixels all `fill`, committed.
void Make(MemoryImage& img, int w, int h, uint32_t fill) {
    // The count is multiplied in size_t so a large w * h is not first formed as an int.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, fill);
    img.SetBits(px.data(), w, h);
}

// Takes the pixels row by row, so the caller must pass at least w * h words.
void Make(MemoryImage& img, int w, int h, const std::vector<uint32_t>& px) { img.SetBits(px.data(), w, h); }

// Returns a copy of PixelCount words, so whole images compare with one EXPECT_EQ. GetBits also
// yields the words of an image whose bits were dropped, as NativeDataAndItsWayBack shows.
std::vector<uint32_t> Pixels(MemoryImage& img) {
    const uint32_t* p = img.GetBits();
    return std::vector<uint32_t>(p, p + img.PixelCount());
}

// Each case draws into one pixel that starts as `dest`. Draw mode 0 blends, 1 adds and 2 draws
// nothing. For example, white at alpha 128 over opaque black gives 255 * 128 >> 8 = 127, or 0x7F,
// per channel, with the alpha staying 0xFF. Over a fully transparent pixel, the fill's colour is
// kept as 200 and the alpha becomes 128.
TEST(Blend, FormulasFromTheDesign) {
    struct Case {
        std::string name;
        uint32_t dest;
        std::function<void(MemoryImage&)> draw;
        uint32_t want;
    };
    // The lambdas capture these two sources by reference, so the sources must outlive the loop
    // over the cases.
    MemoryImage opaqueGrey;
    Make(opaqueGrey, 1, 1, 0xFFC8C8C8);
    MemoryImage add100;
    Make(add100, 1, 1, 0xFF646464);
    // In the additive case the channels are 0xC8 + 0x64 = 0x12C, clamped to 0xFF; 0x64 + 0x64 =
    // 0xC8; and 0x00 + 0x64 = 0x64. The destination's alpha of 0x80 is kept.
    const Case cases[] = {
        {"fill alpha 128 onto transparent", 0,
         [](MemoryImage& d) { d.FillRect(Rect(0, 0, 1, 1), Color(200, 200, 200, 128), 0); }, 0x80C8C8C8},
        {"fill alpha 255 overwrites alpha too", 0x10203040,
         [](MemoryImage& d) { d.FillRect(Rect(0, 0, 1, 1), Color(1, 2, 3), 0); }, 0xFF010203},
        {"fill alpha 0 leaves the pixel", 0x10203040,
         [](MemoryImage& d) { d.FillRect(Rect(0, 0, 1, 1), Color(1, 2, 3, 0), 0); }, 0x10203040},
        {"fill alpha 128 onto opaque black", 0xFF000000,
         [](MemoryImage& d) { d.FillRect(Rect(0, 0, 1, 1), Color(255, 255, 255, 128), 0); }, 0xFF7F7F7F},
        {"opaque blit onto transparent", 0,
         [&](MemoryImage& d) { d.Blit(&opaqueGrey, 0, 0, Rect(0, 0, 1, 1), Color::White, 0); }, 0xFFC8C8C8},
        {"additive saturates", 0x80C86400,
         [&](MemoryImage& d) { d.Blit(&add100, 0, 0, Rect(0, 0, 1, 1), Color::White, 1); }, 0x80FFC864},
        {"other draw modes draw nothing", 0x12345678,
         [&](MemoryImage& d) { d.Blit(&add100, 0, 0, Rect(0, 0, 1, 1), Color::White, 2); }, 0x12345678},
    };
    // Each case gets a fresh one-pixel destination, so no case sees another case's result.
    for (const auto& c : cases) {
        MemoryImage d;
        Make(d, 1, 1, c.dest);
        c.draw(d);
        EXPECT_EQ(Pixels(d)[0], c.want) << c.name;
    }
}

TEST(Blend, OpaqueDestinationCopiesRunsAndBlendsTranslucentPixels) {
    MemoryImage src;
    Make(src, 5, 1, {0x00FFFFFF, 0x00FFFFFF, 0xFFC8C8C8, 0x80FF0000, 0x80FF0000});
    MemoryImage d;
    Make(d, 5, 1, 0xFF0000FF);
    // An all-opaque fill leaves both flags false, which sends the blit down the path for opaque
    // destinations that this test is about.
    ASSERT_FALSE(d.hasTrans || d.hasAlpha);
    d.Blit(&src, 0, 0, Rect(0, 0, 5, 1), Color::White, 0);
    // Source 0x80FF0000 at alpha 128 over 0xFF0000FF gives red 0xFF * 128 >> 8 = 0x7F. Blue keeps
    // the same share of the destination's 0xFF, so the word is 0xFF7F007F.
    const uint32_t mixed = 0xFF000000u | (0xFFu * 128 >> 8) << 16 | (0xFFu * 128 >> 8);
    // The two clear source pixels leave the blue destination alone. The opaque one is copied
    // whole, and the two translucent ones blend.
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0xFF0000FF, 0xFF0000FF, 0xFFC8C8C8, mixed, mixed}));
    // A run cut by the source rect still stops at the row's end.
    MemoryImage d2;
    Make(d2, 2, 1, 0xFF000000);
    // The source rect starts at column 1, so the clear pixel src[1] lands on x 0 and the opaque
    // grey src[2] lands on x 1.
    d2.Blit(&src, 0, 0, Rect(1, 0, 2, 1), Color::White, 0);
    EXPECT_EQ(Pixels(d2), (std::vector<uint32_t>{0xFF000000, 0xFFC8C8C8}));
}

// Every case adds into the destination 0xFF102030 with draw mode 1. The untinted opaque case is a
// plain sum: 0x10 + 0x40 = 0x50, 0x20 + 0x40 = 0x60 and 0x30 + 0x40 = 0x70.
TEST(Blend, AdditiveVariants) {
    struct Case {
        uint32_t src;
        Color color;
        uint32_t want;
    };
    // Destination 0xFF102030.
    const Case cases[] = {
        {0xFF404040, Color::White, 0xFF506070},
        {0x80404040, Color::White, 0xFF304050},                  // source alpha scales: 0x40 * 128 >> 8 = 0x20
        {0xFF404040, Color(255, 0, 128, 255), 0xFF4F2050},       // k = 255, 0, 128: 0x40*255>>8 = 0x3F
        {0xFF404040, Color(255, 255, 255, 0), 0xFF102030},       // colour alpha 0 adds nothing
    };
    // Source and destination are rebuilt for each case, because the additive blit changes the
    // destination in place.
    for (const auto& c : cases) {
        MemoryImage src, d;
        Make(src, 1, 1, c.src);
        Make(d, 1, 1, 0xFF102030);
        d.Blit(&src, 0, 0, Rect(0, 0, 1, 1), c.color, 1);
        // The source word is printed in hex, so a failure names the case by its pixel.
        EXPECT_EQ(Pixels(d)[0], c.want) << std::hex << c.src;
    }
}

// The untinted additive blit takes a vector path where the processor has
// one: at every kernel level each pixel must be the formula's, with and
// without source alpha, over rows whose length leaves a tail.
class AdditiveAtLevel : public rastertest::AtKernelLevel {};

TEST_P(AdditiveAtLevel, EveryPixelFollowsTheFormula) {
    constexpr int W = 23, H = 3;  // whole AVX2 and SSE2 steps and a tail
    // A linear congruential step with a fixed seed, so every run draws the same pixels.
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed;
    };
    for (bool translucent : {true, false}) {
        std::vector<uint32_t> s(W * H), d(W * H);
        for (int i = 0; i < W * H; ++i) {
            // The translucent source has a clear pixel every fourth place, followed by an opaque
            // one, and takes random alphas from the top byte elsewhere. The keyed source holds
            // only alphas 255 and 0, with 0 at every third pixel.
            const uint32_t a = translucent ? (i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : next() >> 24) : (i % 3 ? 255 : 0);
            // The colour is taken from bits 8 to 31 of a fresh draw, not from the low bits.
            s[i] = a << 24 | (next() >> 8 & 0xFFFFFF);
            d[i] = next();
        }
        MemoryImage src, dst;
        Make(src, W, H, s);
        // The destination is four pixels wider than the blit, and the sprite lands at x 2.
        // Destination rows therefore have a different stride from the source rows, and columns are
        // left on either side.
        Make(dst, W + 4, H, 0xFF000000u);
        // A destination with its own alphas and colours, some near white.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) dst.GetBits()[y * (W + 4) + x + 2] = d[y * W + x];
        // The destination's pixels were written through GetBits, so the image is told they changed
        // before it draws.
        dst.BitsChanged();
        dst.Blit(&src, 2, 0, Rect(0, 0, W, H), Color::White, 1);
        const uint32_t* got = dst.GetBits();
        for (int i = 0; i < W * H; ++i) {
            const uint32_t sa = s[i] >> 24;
            uint32_t want = d[i];
            // The expected value follows whatever hasAlpha flag the source image set. A clear
            // pixel in a source with alpha leaves the destination word whole. Otherwise the
            // destination alpha is kept and each channel adds the source channel, scaled by sa >>
            // 8 when the source has alpha, and clamps at 255. For example, a destination channel
            // of 0xF0 plus 0x40 at sa 128 adds 0x20, and 0x110 clamps to 0xFF.
            if (!(src.hasAlpha && sa == 0)) {
                want &= 0xFF000000u;
                for (int sh : {16, 8, 0}) {
                    uint32_t add = (s[i] >> sh) & 0xFF;
                    if (src.hasAlpha) add = add * sa >> 8;
                    want |= std::min<uint32_t>(255, ((d[i] >> sh) & 0xFF) + add) << sh;
                }
            }
            // Source index i maps to row i / W and column i % W of the destination, shifted by the
            // two-pixel offset and read with the destination's stride of W + 4.
            ASSERT_EQ(got[(i / W) * (W + 4) + i % W + 2], want) << (translucent ? "translucent " : "keyed ") << i;
        }
    }
}

// One instance runs per entry of AllKernelLevels, and kernelLevelParamName names each one.
INSTANTIATE_TEST_SUITE_P(Levels, AdditiveAtLevel, ::testing::ValuesIn(rastertest::AllKernelLevels),
                         rastertest::kernelLevelParamName);

// A repeatable stream of test numbers.
struct Noise {
    uint32_t seed;
    uint32_t operator()() {
        seed = seed * 1103515245u + 12345u;
        // The xor folds the high bits of the state into the low ones, which the modulo draws below
        // depend on.
        return seed ^ (seed >> 15);
    }
    // Pixels of every class: a quarter clear, some opaque, the rest translucent.
    std::vector<uint32_t> sprite(int w, int h) {
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (uint32_t& p : px) {
            // A quarter of the pixels are clear. A third of the rest are opaque, and the others
            // take a random byte as alpha, which may itself be 0 or 255. The calls happen in a
            // fixed order, so the same seed always gives the same sprite.
            const uint32_t a = (*this)() % 4 == 0 ? 0 : (*this)() % 3 == 0 ? 255 : (*this)() & 0xFF;
            p = a << 24 | ((*this)() & 0xFFFFFF);
        }
        return px;
    }
};

// A picture drawn at the level under test, and again at the plain level.
template <class Draw>
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> here_and_plain(const Draw& draw,
                                                                       Vant::SWRaster::KernelLevel here) {
    std::pair<std::vector<uint32_t>, std::vector<uint32_t>> pictures;
    // The first drawing is made at the level already set, which is the level under test.
    pictures.first = draw();
    {
        rastertest::ForcedKernelLevel level(Vant::SWRaster::KernelLevel::Plain);
        pictures.second = draw();
    }
    // The level under test is set again explicitly after the plain drawing, so a later round of
    // the same test draws at that level once more.
    Vant::SWRaster::SetKernelLevel(here);
    return pictures;
}

// The alpha blit's row kernels at every level, against the per-pixel
// formulas: every pair of source and destination alpha, on rows whose
// length leaves a tail.
class BlendRowsAtLevel : public rastertest::AtKernelLevel {};

TEST_P(BlendRowsAtLevel, EveryAlphaPairFollowsTheFormula) {
    // The kernels are fetched once, for the level that the fixture has set.
    const Vant::blendrows::Kernels& k = Vant::blendrows::Current();
    Noise next{7u};
    // 263 pixels give each destination alpha 0 to 255 once, through i % 256. The 7 extra pixels
    // leave a tail after the whole groups.
    constexpr int N = 256 + 7;
    // Every source alpha is paired with every destination alpha across one row.
    for (uint32_t sa = 0; sa < 256; ++sa) {
        std::vector<uint32_t> s(N), d(N);
        for (int i = 0; i < N; ++i) {
            // Some colours at the ends of their range, where a rounding slip shows.
            const uint32_t colour = i % 5 == 0 ? 0xFFFFFF : i % 5 == 1 ? 0 : next() & 0xFFFFFF;
            s[i] = sa << 24 | colour;
            // Every seventh destination colour is white, the other end of the colour range.
            d[i] = static_cast<uint32_t>(i % 256) << 24 | (i % 7 == 0 ? 0xFFFFFF : next() & 0xFFFFFF);
        }
        // Destinations opaque in whole groups of eight, and in groups but
        // for one pixel, where a kernel may blend without dividing.
        std::vector<uint32_t> opaqueGroups = d;
        // Groups of eight alternate. For example, pixels 0 to 7 are opaque, 8 to 15 are opaque
        // except pixel 13, 16 to 23 are opaque, and 24 to 31 keep their own alphas.
        for (int i = 0; i < N; ++i)
            if ((i / 8) % 2 == 0 || ((i / 8) % 4 == 1 && i % 8 != 5)) opaqueGroups[i] |= 0xFF000000u;
        // Each kernel writes its own copy, so d and opaqueGroups stay as the reference inputs for
        // the formulas.
        std::vector<uint32_t> normal = d, onto = d, groups = opaqueGroups;
        k.normal(normal.data(), s.data(), N);
        // ontoOpaque runs over the same d, whatever alphas it holds. The expected value is the
        // OntoOpaque formula itself, so no destination alpha matters here.
        k.ontoOpaque(onto.data(), s.data(), N);
        k.normal(groups.data(), s.data(), N);
        for (int i = 0; i < N; ++i) {
            ASSERT_EQ(normal[i], Vant::blend::Normal(d[i], s[i], sa)) << "alpha " << sa << " over " << i % 256;
            ASSERT_EQ(groups[i], Vant::blend::Normal(opaqueGroups[i], s[i], sa))
                << "alpha " << sa << " over " << (opaqueGroups[i] >> 24) << ", pixel " << i;
            // At source alpha 255 the source word is copied, and at alpha 0 the destination stays.
            // Only the values in between go through the OntoOpaque formula.
            const uint32_t want = sa == 255 ? s[i] : sa == 0 ? d[i] : Vant::blend::OntoOpaque(d[i], s[i]);
            ASSERT_EQ(onto[i], want) << "alpha " << sa << " onto opaque, pixel " << i;
        }
        // normalRect is optional. A level whose table leaves it null skips the rectangle checks.
        if (!k.normalRect) continue;
        // The same two destination rows as one rectangle, in a wider image
        // whose words beside it must stay; a narrow one is all tail.
        for (const int w : {N, 3}) {
            // Each rectangle row is followed by spare words filled with Beside. These must come
            // through unchanged, because a kernel writing past w would overwrite them.
            constexpr int Stride = N + 5;
            constexpr uint32_t Beside = 0x5A3C1E0Fu;
            std::vector<uint32_t> rect(2 * Stride, Beside);
            std::copy_n(d.begin(), w, rect.begin());
            std::copy_n(opaqueGroups.begin(), w, rect.begin() + Stride);
            // Both rows are checked against the same source words s. The first row is blended over
            // d and the second over the grouped opaque copy.
            k.normalRect(rect.data(), Stride, s.data(), 0, w, 2);
            for (int i = 0; i < Stride; ++i) {
                ASSERT_EQ(rect[i], i < w ? Vant::blend::Normal(d[i], s[i], sa) : Beside)
                    << "rectangle " << w << " wide, alpha " << sa << ", pixel " << i;
                ASSERT_EQ(rect[Stride + i], i < w ? Vant::blend::Normal(opaqueGroups[i], s[i], sa) : Beside)
                    << "rectangle " << w << " wide, alpha " << sa << ", second row, pixel " << i;
            }
        }
    }
}

// A sprite of runs of every class and many lengths (a translucent run of
// one pixel between two clear ones, one ending a row, long opaque ones), a
// palette source among them, blitted clipped and mirrored onto destinations
// with and without alpha: each pixel is the formula's.
TEST_P(BlendRowsAtLevel, AlphaBlitFollowsTheFormula) {
    // A 41 by 6 sprite goes onto a 48 by 8 destination, so some placements overhang it.
    constexpr int W = 41, H = 6, DW = 48, DH = 8;
    Noise next{5u};
    std::vector<uint32_t> s(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W;) {
            // Rows 0 to 2 use short runs of 1 to 4 pixels, and rows 3 to 5 use runs of up to 13.
            // The class is clear, opaque, or translucent with an alpha from 1 to 254.
            const int run = 1 + static_cast<int>(next() % (y < 3 ? 4 : 13)), cls = static_cast<int>(next() % 3);
            // A run is cut at the row's end, so runs never wrap onto the next row.
            for (int i = 0; i < run && x < W; ++i, ++x)
                s[y * W + x] = (cls == 0 ? 0u : cls == 1 ? 255u : 1 + next() % 254) << 24 | (next() & 0xFFFFFF);
        }
    // Destinations with alpha: every alpha, and mostly opaque, so that
    // some groups of pixels are wholly opaque and others hold one that is not.
    std::vector<uint32_t> withAlpha(DW * DH), mostlyOpaque(DW * DH), opaque(DW * DH);
    // The draws run in a fixed order, so all three destinations are the same on every run. Every
    // eleventh pixel of the mostly opaque one takes a random word.
    for (int i = 0; i < DW * DH; ++i) {
        withAlpha[i] = next();
        opaque[i] = 0xFF000000u | next();
        mostlyOpaque[i] = i % 11 == 0 ? next() : opaque[i];
    }
    for (const bool palette : {false, true})
        for (const bool mirror : {false, true})
            for (const std::vector<uint32_t>* onto : {&withAlpha, &mostlyOpaque, &opaque})
                for (const Rect at : {Rect(3, 1, W, H), Rect(-5, -2, W, H), Rect(10, 4, W, H)}) {
                    const bool ontoOpaque = onto == &opaque;
                    std::vector<uint32_t> src = s;
                    // Alphas 0 and 255 stay, and any other alpha becomes its top nibble with 8 as
                    // its low nibble. That gives 16 values plus 2, and the colours are 8 greys. At
                    // most 18 * 8 = 144 distinct words remain, so Palletize fits within 256
                    // colours.
                    if (palette)  // at most 18 alphas of 8 greys
                        for (uint32_t& p : src) {
                            const uint32_t a = p >> 24;
                            p = (a == 0 || a == 255 ? a : (a & 0xF0) | 8) << 24 | (p & 7) * 0x242424u;
                        }
                    MemoryImage sprite, dest;
                    Make(sprite, W, H, src);
                    if (palette) {
                        ASSERT_TRUE(sprite.Palletize());
                    }
                    const std::vector<uint32_t>& before = *onto;
                    Make(dest, DW, DH, before);
                    // Only the all-opaque destination reports no alpha. This pairing is what the
                    // onto-opaque formulas below take for granted.
                    ASSERT_EQ(dest.hasAlpha, !ontoOpaque);
                    // The part covers source columns 2 to 39 and rows 1 to 5.
                    const Rect part(2, 1, W - 3, H - 1);
                    if (mirror)
                        dest.BlitMirror(&sprite, at.x, at.y, part, Color::White, 0);
                    else
                        dest.Blit(&sprite, at.x, at.y, part, Color::White, 0);
                    const std::vector<uint32_t> got = Pixels(dest);
                    for (int y = 0; y < DH; ++y)
                        for (int x = 0; x < DW; ++x) {
                            // u and v place the destination pixel within the part. Pixels outside
                            // it keep their old word.
                            const int u = x - at.x, v = y - at.y;  // within the part
                            const uint32_t d = before[y * DW + x];
                            uint32_t want = d;
                            if (u >= 0 && u < part.width && v >= 0 && v < part.height) {
                                // When mirrored, part column u reads column part.width - 1 - u.
                                // For example, u = 0 reads the part's last column.
                                const uint32_t p = src[(part.y + v) * W + part.x + (mirror ? part.width - 1 - u : u)];
                                const uint32_t a = p >> 24;
                                // A destination with alpha goes through Normal at the source's own
                                // alpha. An opaque destination copies opaque pixels, skips clear
                                // ones and blends the rest onto opaque.
                                want = !ontoOpaque ? Vant::blend::Normal(d, p, a)
                                       : a == 255  ? p
                                       : a == 0    ? d
                                                   : Vant::blend::OntoOpaque(d, p);
                            }
                            ASSERT_EQ(got[y * DW + x], want)
                                << (palette ? "palette " : "") << (mirror ? "mirrored " : "")
                                << (ontoOpaque ? "onto opaque " : onto == &withAlpha ? "onto alpha " : "onto mostly opaque ")
                                << "at " << at.x << "," << at.y
                                << " pixel " << x << "," << y;
                        }
                }
}

// The filtered stretch at every level draws what the plain level draws:
// enlarged, shrunk, by odd factors, clipped, mirrored, and onto itself.
TEST_P(BlendRowsAtLevel, FilteredStretchDrawsThePlainPicture) {
    Noise next{11u};
    constexpr int D = 70;
    // No formula is checked here. Each of 300 random rounds must give words identical to those
    // drawn at the plain level.
    for (int round = 0; round < 300; ++round) {
        const int sw = 1 + static_cast<int>(next() % 40), sh = 1 + static_cast<int>(next() % 40);
        std::vector<uint32_t> px = next.sprite(sw, sh);
        std::vector<uint32_t> back(D * D);
        // About half the background words are forced opaque, and the rest keep random alphas.
        for (uint32_t& p : back) p = next() % 2 ? 0xFF000000u | next() : next();
        // The destination may start up to 5 pixels left of and above the image. The part may start
        // one pixel before the source, and its size ranges up to the source's size.
        const Rect dest(static_cast<int>(next() % 20) - 5, static_cast<int>(next() % 20) - 5,
                        1 + static_cast<int>(next() % 60), 1 + static_cast<int>(next() % 60));
        const Rect part(static_cast<int>(next() % 5) - 1, static_cast<int>(next() % 5) - 1,
                        1 + static_cast<int>(next() % sw), 1 + static_cast<int>(next() % sh));
        const Rect clip(static_cast<int>(next() % 10), static_cast<int>(next() % 10), 10 + static_cast<int>(next() % 60),
                        10 + static_cast<int>(next() % 60));
        const bool mirror = next() % 4 == 0, self = round % 10 == 0;
        const auto draw = [&] {
            MemoryImage src, d;
            Make(src, sw, sh, px);
            Make(d, D, D, back);
            MemoryImage* from = &src;
            // Every tenth round copies the source into the destination's top left and stretches
            // from the destination itself. Source and target are then the same image.
            if (self) {
                // The source's pixels at the top left of the destination.
                for (int y = 0; y < sh; ++y)
                    for (int x = 0; x < sw; ++x) d.GetBits()[y * D + x] = px[static_cast<size_t>(y) * sw + x];
                // The pixels were written through GetBits, so the image is told before it is drawn
                // from.
                d.BitsChanged();
                from = &d;
            }
            if (mirror)
                d.StretchBlitMirror(from, dest, part, clip, Color::White, 0, false);
            else
                d.StretchBlit(from, dest, part, clip, Color::White, 0, false);
            return Pixels(d);
        };
        // here_and_plain runs the same lambda at both levels, from the same inputs.
        const auto [got, plain] = here_and_plain(draw, GetParam());
        ASSERT_EQ(got, plain) << "round " << round << ": " << sw << "x" << sh << " part " << part.x << "," << part.y
                              << " " << part.width << "x" << part.height << " into " << dest.x << "," << dest.y << " "
                              << dest.width << "x" << dest.height << (mirror ? " mirrored" : "")
                              << (self ? " onto itself" : "");
    }
}

// The turned blit at every level draws what the plain level draws: any
// angle, whole and fractional places, clipped, part of a source, untinted,
// tinted and additive, onto destinations opaque and with alpha.
TEST_P(BlendRowsAtLevel, TurnedBlitDrawsThePlainPicture) {
    Noise next{17u};
    constexpr int D = 64;
    for (int round = 0; round < 200; ++round) {
        // Sources are at least 2 by 2.
        const int sw = 2 + static_cast<int>(next() % 40), sh = 2 + static_cast<int>(next() % 40);
        std::vector<uint32_t> px = next.sprite(sw, sh);
        std::vector<uint32_t> back(D * D);
        // Two rounds in three draw onto opaque backgrounds, and the third keeps random alphas.
        const bool opaque = round % 3 != 0;
        for (uint32_t& p : back) p = opaque ? 0xFF000000u | next() : next();
        const Rect part(static_cast<int>(next() % 4), static_cast<int>(next() % 4), 1 + static_cast<int>(next() % sw),
                        1 + static_cast<int>(next() % sh));
        const Rect clip(static_cast<int>(next() % 12), static_cast<int>(next() % 12), 20 + static_cast<int>(next() % 50),
                        20 + static_cast<int>(next() % 50));
        // Positions run from -8 to 31.99 in steps of 0.01, so most are fractional and some hang
        // off the image.
        const float x = static_cast<float>(next() % 4000) / 100.0f - 8.0f, y = static_cast<float>(next() % 4000) / 100.0f - 8.0f;
        // Angles run from 0 to just under two pi radians, in thousandths.
        const double angle = static_cast<double>(next() % 6283) / 1000.0;
        // The low bit of mode picks a random tint and mode / 2 picks the additive draw mode. The
        // four values cover each pairing.
        const int mode = static_cast<int>(next() % 4);  // white, tinted, added, added tinted
        const Color colour = mode % 2 ? Color(static_cast<int>(next() % 256), static_cast<int>(next() % 256),
                                              static_cast<int>(next() % 256), static_cast<int>(next() % 256))
                                      : Color::White;
        const auto draw = [&] {
            MemoryImage src, d;
            Make(src, sw, sh, px);
            Make(d, D, D, back);
            // The turn pivots about the centre of the part.
            d.BlitRotated(&src, x, y, part, clip, colour, mode / 2, angle, part.width / 2.0f, part.height / 2.0f);
            return Pixels(d);
        };
        const auto [got, plain] = here_and_plain(draw, GetParam());
        ASSERT_EQ(got, plain) << "round " << round << ": " << sw << "x" << sh << " at " << x << "," << y << " by "
                              << angle << ", mode " << mode << (opaque ? ", opaque" : "");
    }
}

ZELKOR_AT_EVERY_KERNEL_LEVEL(BlendRowsAtLevel);

// Each alpha entry counts the pixels from that one to the end of its run. A run holds one class
// (clear, opaque or translucent) and ends at the row's end. Row 1 is two clear, one opaque and two
// translucent, giving 2,1,1,2,1. Row 2 is four opaque and one translucent, giving 4,3,2,1,1.
TEST(DerivedBuffers, RunLengthTables) {
    MemoryImage img;
    Make(img, 5, 2, {0x00000000, 0x00FFFFFF, 0xFF000000, 0x80000000, 0x80FFFFFF,  //
                     0xFF000000, 0xFF000001, 0xFF000000, 0xFF000000, 0x01000000});
    const uint8_t* rl = img.GetRLAlphaData();
    EXPECT_EQ(std::vector<uint8_t>(rl, rl + 10), (std::vector<uint8_t>{2, 1, 1, 2, 1, 4, 3, 2, 1, 1}));
    // Additive runs group the pixels whose premultiplied colour is black. Row 1 is four such
    // pixels then 0x80FFFFFF, giving 4,3,2,1,1. In row 2, 0xFF000001 breaks the black run after
    // its first pixel.
    const uint8_t* add = img.GetRLAdditiveData(Vant::NativeFormat::Argb8888());
    // Black by the premultiplied colour: 0x00FFFFFF and 0x01000000 are, 0x80FFFFFF is not.
    EXPECT_EQ(std::vector<uint8_t>(add, add + 10), (std::vector<uint8_t>{4, 3, 2, 1, 1, 1, 1, 3, 2, 1}));

    // Each row of a one-pixel-wide image ends a run. So the two opaque pixels count 1 each, not 2
    // and 1.
    MemoryImage column;
    Make(column, 1, 3, {0, 0xFF000000, 0xFF000000});
    const uint8_t* c = column.GetRLAlphaData();
    EXPECT_EQ(std::vector<uint8_t>(c, c + 3), (std::vector<uint8_t>{1, 1, 1}));

    MemoryImage wide;
    // 300 opaque pixels in a row cannot count past 255 in a byte. The last pixel still counts 1.
    Make(wide, 300, 1, 0xFF000000);
    EXPECT_EQ(wide.GetRLAlphaData()[0], 255) << "capped";
    EXPECT_EQ(wide.GetRLAlphaData()[299], 1);
}

TEST(DerivedBuffers, NativeDataAndItsWayBack) {
    MemoryImage img;
    Make(img, 2, 1, {0x80FF0000, 0xFF00FF00});
    // Red 0xFF at alpha 0x80 premultiplies to 0x80. Its top five bits, 0x10, shifted by 11 give
    // 0x8000, and the alpha stays in the top byte. Opaque green's six bits, 0x3F, shifted by 5
    // give 0x7E0.
    const uint32_t* n565 = img.GetNativeAlphaData(Vant::NativeFormat::Rgb565());
    EXPECT_EQ(n565[0], 0x80008000u) << "red premultiplied to 0x80, top 5 bits";
    EXPECT_EQ(n565[1], 0xFF0007E0u);
    const uint32_t* n = img.GetNativeAlphaData(Vant::NativeFormat::Argb8888());
    EXPECT_EQ(n[0], 0x80800000u);
    // Without bits the words come back from the native data.
    img.bits.reset();
    // Undoing the premultiply of 0x80 at alpha 0x80 gives 0xFE, not the original 0xFF.
    EXPECT_EQ(Pixels(img), (std::vector<uint32_t>{0x80FE0000, 0xFF00FF00})) << "un-premultiplied, as far as it goes";
    EXPECT_TRUE(img.nativeAlphaData) << "the native data stays";
}

TEST(DerivedBuffers, BitsChangedDropsEveryOne) {
    MemoryImage img;
    Make(img, 2, 2, 0x80102030);
    // All three derived buffers are built first, so that one draw can be shown to drop them all.
    img.GetNativeAlphaData(Vant::NativeFormat::Argb8888());
    img.GetRLAlphaData();
    img.GetRLAdditiveData(Vant::NativeFormat::Argb8888());
    // The count is read after the buffers are built, so the single increment comes from FillRect.
    const int count = img.bitsChangedCount;
    img.FillRect(Rect(0, 0, 1, 1), Color::Black, 0);
    EXPECT_EQ(img.bitsChangedCount, count + 1);
    EXPECT_TRUE(img.bitsChangedPending);
    EXPECT_FALSE(img.nativeAlphaData);
    EXPECT_FALSE(img.rlAlphaData);
    EXPECT_FALSE(img.rlAdditiveData);
}

TEST(Palletize, AtMost256ColoursInOrderOfFirstAppearance) {
    std::vector<uint32_t> px;
    // There are 256 distinct greys, from white down to black, and then the 257th pixel repeats
    // px[3].
    for (uint32_t i = 0; i < 256; ++i) px.push_back(0xFF000000u | (255 - i) * 0x010101u);
    px.push_back(px[3]);
    MemoryImage ok;
    Make(ok, 257, 1, px);
    ASSERT_TRUE(ok.Palletize());
    EXPECT_FALSE(ok.HasBits());
    EXPECT_TRUE(ok.wantPalletize);
    // The palette follows the order of first appearance, so entry 0 is the first pixel. The
    // repeated pixel 256 takes index 3.
    EXPECT_EQ(ok.palette[0], px[0]);
    EXPECT_EQ(ok.colorIndices[256], 3);
    // A second call on an image that already has a palette still reports success.
    EXPECT_TRUE(ok.Palletize()) << "already a palette";
    // A blit reads a palette source through the palette.
    MemoryImage d;
    Make(d, 2, 1, 0xFF000000);
    // Source columns 255 and 256 are read through their indices, giving px[255] and the repeat of
    // px[3].
    d.Blit(&ok, 0, 0, Rect(255, 0, 2, 1), Color::White, 0);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{px[255], px[3]}));
    EXPECT_FALSE(ok.HasBits()) << "the source stays a palette";
    EXPECT_EQ(Pixels(ok), px) << "and comes back whole";

    // Changing the last pixel to a new colour makes 257 distinct colours, one more than a palette
    // holds.
    px.back() = 0xFF123456;  // the 257th colour
    MemoryImage tooMany;
    Make(tooMany, 257, 1, px);
    tooMany.wantPalletize = true;
    // The failed call clears the wish for a palette, leaves no palette and keeps the pixels as
    // they were.
    EXPECT_FALSE(tooMany.Palletize());
    EXPECT_FALSE(tooMany.wantPalletize);
    EXPECT_FALSE(tooMany.palette);
    EXPECT_EQ(Pixels(tooMany), px);
}

TEST(Stretch, ClippingTable) {
    struct Case {
        Rect dest, src, clip;
        bool mirrored;
        bool ok;
        Rect wantDest;
        Vant::FRect wantSrc;
    };
    // The dest is twice the src on each axis. Clipping at (5, 2) cuts 5 dest pixels on the left
    // and 2 on top, which is 2.5 and 1 source pixels, leaving a source rect 7.5 by 4. When
    // mirrored, the kept left half of the dest shows the source's right half, so the source starts
    // at x 5. A clip beside the dest, or a zero-wide dest or source, fails.
    const Case cases[] = {
        {{0, 0, 20, 10}, {0, 0, 10, 5}, {0, 0, 100, 100}, false, true, {0, 0, 20, 10}, {0, 0, 10, 5}},
        {{0, 0, 20, 10}, {0, 0, 10, 5}, {5, 2, 100, 100}, false, true, {5, 2, 15, 8}, {2.5, 1, 7.5, 4}},
        {{0, 0, 20, 10}, {0, 0, 10, 5}, {0, 0, 10, 10}, false, true, {0, 0, 10, 10}, {0, 0, 5, 5}},
        {{0, 0, 20, 10}, {0, 0, 10, 5}, {0, 0, 10, 10}, true, true, {0, 0, 10, 10}, {5, 0, 5, 5}},  // trims left
        {{0, 0, 20, 10}, {0, 0, 10, 5}, {30, 0, 10, 10}, false, false, {}, {}},
        {{0, 0, 0, 10}, {0, 0, 10, 5}, {0, 0, 10, 10}, false, false, {}, {}},
        {{0, 0, 20, 10}, {0, 0, 0, 5}, {0, 0, 100, 100}, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        Rect d;
        Vant::FRect s;
        // clip.x is printed to tell the cases apart, since the cases differ mostly by their clip.
        EXPECT_EQ(MemoryImage::ClipStretch(c.dest, c.src, c.clip, c.mirrored, d, s), c.ok) << c.clip.x;
        if (!c.ok) continue;
        EXPECT_EQ(d, c.wantDest);
        EXPECT_EQ(s, c.wantSrc);
    }
}

TEST(Stretch, FilteredConstantImageStaysConstant) {
    // The three colours are opaque white, half-transparent white and opaque black.
    for (uint32_t colour : {0xFFFFFFFFu, 0x80FFFFFFu, 0xFF000000u}) {
        MemoryImage src;
        Make(src, 4, 4, colour);
        // The dest sizes enlarge, shrink and use odd factors, and one is offset. Every pixel of
        // the dest must still equal the one colour.
        for (const Rect dest : {Rect(0, 0, 6, 6), Rect(0, 0, 3, 2), Rect(0, 0, 7, 4), Rect(0, 0, 4, 4), Rect(1, 1, 9, 9)}) {
            MemoryImage d;
            Make(d, 10, 10, 0u);
            d.StretchBlit(&src, dest, Rect(0, 0, 4, 4), Rect(0, 0, 10, 10), Color::White, 0, false);
            // The expected word is the colour blended at its own alpha onto the transparent black
            // destination.
            const uint32_t want = Vant::blend::Normal(0, colour, colour >> 24);
            const auto px = Pixels(d);
            for (int y = dest.y; y < dest.y + dest.height; ++y)
                for (int x = dest.x; x < dest.x + dest.width; ++x)
                    ASSERT_EQ(px[y * 10 + x], want) << std::hex << colour << " at " << std::dec << x << "," << y
                                                     << " into " << dest.width << "x" << dest.height;
        }
    }
}

// A picture redrawn in parts, as a screen redraws what changed under a
// stretched panel, gives the pixels of one whole draw: no seam where a part
// begins. The filter still reads nothing outside the source rect (a cel of
// a sheet), so the bright frame around the part never bleeds in.
TEST(Stretch, AStretchDrawnInBandsMatchesTheWholeDraw) {
    constexpr int SW = 9, SH = 14;
    std::vector<uint32_t> px(SW * SH);
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) {
            const bool frame = x == 0 || y == 0 || x == SW - 1 || y == SH - 1;
            // The one-pixel frame is white, and the inner pixels grade by position on each
            // channel, so a seam or a bleed changes some word.
            px[y * SW + x] = frame ? 0xFFFFFFFFu : 0xFF000000u | (20u * y) << 8 | (25u * x) << 16 | (200u - 9u * y);
        }
    std::vector<uint32_t> inner;
    for (int y = 1; y < SH - 1; ++y)
        for (int x = 1; x < SW - 1; ++x) inner.push_back(px[y * SW + x]);
    MemoryImage src, alone;
    Make(src, SW, SH, px);
    // `alone` holds only the inner pixels as an image of its own. Drawing it whole must match
    // drawing the framed part of src.
    Make(alone, SW - 2, SH - 2, inner);
    const Rect part(1, 1, SW - 2, SH - 2);
    for (const Rect dest : {Rect(3, 2, 11, 29), Rect(0, 1, 21, 17), Rect(2, 0, 5, 8), Rect(1, 1, 7, 12)})
        for (const bool mirror : {false, true}) {
            const auto draw = [&](MemoryImage& d, const Rect& clip, MemoryImage* from = nullptr, Rect at = {}) {
                // With no source given, the comma sets both the framed source and its inner part.
                if (!from) from = &src, at = part;
                if (mirror) d.StretchBlitMirror(from, dest, at, clip, Color::White, 0, false);
                else d.StretchBlit(from, dest, at, clip, Color::White, 0, false);
            };
            MemoryImage whole, bands;
            Make(whole, 32, 32, 0u);
            Make(bands, 32, 32, 0u);
            draw(whole, Rect(0, 0, 32, 32));
            // Bands three rows high are drawn separately. The last band starts at row 30 and
            // reaches past the image's bottom.
            for (int y = 0; y < 32; y += 3) draw(bands, Rect(0, y, 32, 3));
            EXPECT_EQ(Pixels(bands), Pixels(whole)) << dest.width << "x" << dest.height << (mirror ? " mirrored" : "");
            MemoryImage columns;
            Make(columns, 32, 32, 0u);
            // Columns four pixels wide cut the stretch the other way.
            for (int x = 0; x < 32; x += 4) draw(columns, Rect(x, 0, 4, 32));
            EXPECT_EQ(Pixels(columns), Pixels(whole)) << dest.width << "x" << dest.height << (mirror ? " mirrored" : "");
            MemoryImage own;
            Make(own, 32, 32, 0u);
            draw(own, Rect(0, 0, 32, 32), &alone, Rect(0, 0, SW - 2, SH - 2));
            EXPECT_EQ(Pixels(whole), Pixels(own)) << "the frame bled in";
        }
}

TEST(Stretch, NearestSamplesByTruncation) {
    MemoryImage src;
    Make(src, 2, 1, {0xFFFF0000, 0xFF0000FF});
    MemoryImage d;
    Make(d, 4, 1, 0xFF000000);
    // Doubling 2 pixels to 4 picks source column x * 2 / 4 with truncation. That gives columns
    // 0,0,1,1 and no blend between red and blue.
    d.StretchBlit(&src, Rect(0, 0, 4, 1), Rect(0, 0, 2, 1), Rect(0, 0, 4, 1), Color::White, 0, true);
    EXPECT_EQ(Pixels(d), (std::vector<uint32_t>{0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF}));
}

// The 2 by 3 source, turned about its top left placed at (10, 10), covers columns 10 to 12 and
// rows 8 to 9.
TEST(Rotated, NinetyDegreesLandsOnTheRotatedPixels) {
    // 2 wide, 3 high; turned a quarter counter-clockwise it is 3 wide, 2 high.
    const std::vector<uint32_t> px = {0xFF010000, 0xFF020000, 0xFF030000, 0xFF040000, 0xFF050000, 0xFF060000};
    MemoryImage src;
    Make(src, 2, 3, px);
    // The same turn by hand: column x of the source becomes row (1 - x).
    MemoryImage turned;
    // Column 1 of the source (pixels 1, 3 and 5) becomes row 0, and column 0 becomes row 1.
    Make(turned, 3, 2, {px[1], px[3], px[5], px[0], px[2], px[4]});
    const Color tint(250, 128, 64, 200);  // the tinted path covers every pixel
    MemoryImage rotated, plain;
    Make(rotated, 16, 16, 0xFF203040);
    Make(plain, 16, 16, 0xFF203040);
    rotated.BlitRotated(&src, 10, 10, Rect(0, 0, 2, 3), Rect(0, 0, 16, 16), tint, 0, Pi / 2, 0, 0);
    // The hand-turned image is blitted at (10, 8), the top left of the turned rectangle.
    plain.Blit(&turned, 10, 8, Rect(0, 0, 3, 2), tint, 0);
    EXPECT_EQ(Pixels(rotated), Pixels(plain));

    // Untinted: nothing outside the turned rectangle.
    MemoryImage white;
    Make(white, 16, 16, 0u);
    white.BlitRotated(&src, 10, 10, Rect(0, 0, 2, 3), Rect(0, 0, 16, 16), Color::White, 0, Pi / 2, 0, 0);
    const auto w = Pixels(white);
    // The destination starts all zero, so any nonzero word is a pixel that the turn drew.
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (!w[y * 16 + x]) continue;
            ++drawn;
            EXPECT_TRUE(x >= 10 && x < 13 && y >= 8 && y < 10) << x << "," << y;
        }
    // Without this check, a turn that drew nothing at all would pass the bounds check above.
    EXPECT_GT(drawn, 0);
}

TEST(Rotated, WhiteSamplingWeightsAndAdditive) {
    MemoryImage src;
    Make(src, 3, 3, 0xFFFF8000);
    MemoryImage d;
    Make(d, 4, 4, 0u);
    // The 3 by 3 source goes at whole coordinates into a 4 by 4 clip. Pixel (0, 0) reads the exact
    // texel.
    d.BlitF(&src, 0, 0, Rect(0, 0, 3, 3), Rect(0, 0, 4, 4), Color::White, 0);
    // Weight 254 of 256 on the exact texel: alpha >= 251 writes S >> 8 opaque.
    EXPECT_EQ(Pixels(d)[0], 0xFFFD7F00u);
    MemoryImage a;
    Make(a, 4, 4, 0x80010101);
    a.BlitF(&src, 0, 0, Rect(0, 0, 3, 3), Rect(0, 0, 4, 4), Color::White, 1);
    // The additive form adds the same weighted texel, FD,7F,00, to 01,01,01 and keeps the
    // destination's alpha of 0x80.
    EXPECT_EQ(Pixels(a)[0], 0x80FE8001u);
}

TEST(Colourised, StretchRotatedAndFloatBlitsMatchTheNormalBlit) {
    std::vector<uint32_t> px;
    // Source alphas step by 17 from 0 to 255, so every class of pixel is tinted.
    for (uint32_t i = 0; i < 16; ++i) px.push_back(((i * 17) << 24) | (i * 0x0F0D0B));
    MemoryImage src;
    Make(src, 4, 4, px);
    for (const Color tint : {Color(200, 100, 50, 180), Color(255, 255, 255, 100), Color(0, 255, 0, 255)}) {
        std::vector<uint32_t> dest;
        // The destination alphas cycle through 0, 0x40, 0x80 and 0xC0.
        for (uint32_t i = 0; i < 64; ++i) dest.push_back(0x40000000u * (i & 3) | (i * 0x030507));
        MemoryImage normal, stretched, rotated, floated;
        for (MemoryImage* m : {&normal, &stretched, &rotated, &floated}) Make(*m, 8, 8, dest);
        // Each of the other three draws reduces to this blit: a stretch at scale 1 sampling
        // nearest, a turn by zero, and a float blit at whole coordinates.
        normal.Blit(&src, 2, 3, Rect(0, 0, 4, 4), tint, 0);
        stretched.StretchBlit(&src, Rect(2, 3, 4, 4), Rect(0, 0, 4, 4), Rect(0, 0, 8, 8), tint, 0, true);
        rotated.BlitRotated(&src, 2, 3, Rect(0, 0, 4, 4), Rect(0, 0, 8, 8), tint, 0, 0.0, 1.5f, 2.0f);
        floated.BlitF(&src, 2, 3, Rect(0, 0, 4, 4), Rect(0, 0, 8, 8), tint, 0);
        // This check keeps the equalities below from passing just because nothing was drawn.
        EXPECT_NE(Pixels(normal), dest) << "the tint draws";
        EXPECT_EQ(Pixels(stretched), Pixels(normal));
        EXPECT_EQ(Pixels(rotated), Pixels(normal));
        EXPECT_EQ(Pixels(floated), Pixels(normal));
    }
}

TEST(Lines, BresenhamAndColourRounding) {
    struct Case {
        double x1, y1, x2, y2;
        Color color;
        int mode;
        std::vector<int> pixels;  // indices into an 8x8 image
        uint32_t value;
    };
    // The destination 0x40 at weight 128 is (0x40 * 128 + 127) >> 8 = 0x20. Grey 200 at alpha 128
    // is 100, rounded again through 255 to 100. The sum is 132, or 0x84 per channel, and the
    // result is opaque.
    const uint32_t greyMix = 0xFF000000u | 0x010101u * (((0x40 * 128 + 127) >> 8) + ((((200 * 128 + 128) >> 8) * 255 + 127) >> 8));
    // Colours go through (c * 255 + 127) >> 8, so 255 becomes 0xFE and 128 becomes 0x7F. Reversed
    // endpoints light the same pixels. The x-major line to (4, 2) lights 5 pixels, and the y-major
    // one steps down one row per pixel. In the additive case blue is 0x40 + 128 = 0xC0 and red is
    // 0x40 + 50 = 0x72.
    const Case cases[] = {
        {0, 0, 3, 3, Color(255, 255, 255), 0, {0, 9, 18, 27}, 0xFFFEFEFE},
        {3, 3, 0, 0, Color(255, 0, 128), 0, {0, 9, 18, 27}, 0xFFFE007F},
        {0, 0, 4, 2, Color(255, 255, 255), 0, {0, 1, 10, 11, 20}, 0xFFFEFEFE},
        {1, 0, 0, 3, Color(255, 255, 255), 0, {1, 9, 16, 24}, 0xFFFEFEFE},
        {0, 0, 2, 2, Color(200, 200, 200, 128), 0, {0, 9, 18}, greyMix},
        {0, 0, 2, 2, Color(100, 0, 255, 128), 1, {0, 9, 18}, 0xFF7240C0},
        {2, 5, 6, 5, Color(1, 2, 3), 0, {42, 43, 44, 45, 46}, 0xFF010203},  // horizontal: a fill
    };
    for (const auto& c : cases) {
        MemoryImage d;
        // Every pixel the line does not touch must keep this translucent grey.
        Make(d, 8, 8, 0x80404040);
        d.DrawLine(c.x1, c.y1, c.x2, c.y2, c.color, c.mode);
        const auto px = Pixels(d);
        for (int i = 0; i < 64; ++i) {
            const bool on = std::find(c.pixels.begin(), c.pixels.end(), i) != c.pixels.end();
            EXPECT_EQ(px[i], on ? c.value : 0x80404040u) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " at " << i;
        }
    }
}

class MatrixBlit : public ::testing::Test {
protected:
    // The filler table is set up once, before any test in the suite draws through a matrix or
    // triangles.
    static void SetUpTestSuite() { Vant::SWRaster::InitFillerTable(); }
};

TEST_F(MatrixBlit, IdentityAndQuarterTurn) {
    const std::vector<uint32_t> px = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    MemoryImage src;
    Make(src, 2, 2, px);
    struct Case {
        Vant::Matrix3 m;
        std::vector<uint32_t> want;  // pixels (1,1), (2,1), (1,2), (2,2)
    };
    Vant::Matrix3 quarter;
    // This matrix is the quarter turn, with the x axis carried onto y.
    quarter.m[0][0] = 0; quarter.m[0][1] = 1;
    quarter.m[1][0] = -1; quarter.m[1][1] = 0;
    // With the identity, the 2 by 2 source placed at (2, 2) fills pixels (1, 1) to (2, 2), so it
    // is centred on the position.
    const Case cases[] = {{Vant::Matrix3(), px}, {quarter, {px[1], px[3], px[0], px[2]}}};
    for (const auto& c : cases) {
        MemoryImage d;
        Make(d, 4, 4, 0xFF000000);
        d.BlitMatrix(&src, 2, 2, c.m, Rect(0, 0, 4, 4), Color::White, 0, Rect(0, 0, 2, 2), false);
        const auto got = Pixels(d);
        EXPECT_EQ((std::vector<uint32_t>{got[5], got[6], got[9], got[10]}), c.want);
        int drawn = 0;
        // Exactly the four covered pixels change, so the transform draws nothing outside the
        // source's turned square.
        for (uint32_t v : got) drawn += v != 0xFF000000u;
        EXPECT_EQ(drawn, 4);
    }
}

TEST_F(MatrixBlit, TrianglesWithVertexColoursAndOffset) {
    MemoryImage d;
    Make(d, 4, 4, 0u);
    // A single right triangle of green vertex colours, with no texture.
    const Vant::TriVertex tris[1][3] = {{{0, 0, 0, 0, 0xFF00FF00}, {4, 0, 0, 0, 0xFF00FF00}, {0, 4, 0, 0, 0xFF00FF00}}};
    // The x offset of 1 shifts the triangle right, so column 0 stays clear.
    d.BlitTrianglesTextured(nullptr, tris, 1, Rect(0, 0, 4, 4), Color::White, 0, 1, 0, false);
    const auto px = Pixels(d);
    EXPECT_EQ(px[0], 0u) << "moved right by the offset";
    EXPECT_EQ(px[1], 0xFF00FF00u);
}

// Every primitive, with rectangles and positions reaching outside the
// source and the destination: the pixels outside the clip rectangle and the
// guard word after the pixels stay as they were.
TEST_F(MatrixBlit, GuardBandHoldsForEveryPrimitive) {
    // Every pixel starts as this word, so a stray write outside the clip shows.
    constexpr uint32_t Sentinel = 0xA5A5A5A5;
    constexpr int W = 6, H = 5;
    const Rect clip(1, 1, W - 2, H - 2);
    MemoryImage src;
    std::vector<uint32_t> spx;
    for (uint32_t i = 0; i < 12; ++i) spx.push_back(0x80FF0000u + i * 0x01010101u);
    Make(src, 4, 3, spx);
    MemoryImage opaque;
    Make(opaque, 4, 3, 0xFF00FF00);
    // big + big does not fit in an int, so the rects and positions built from it have far edges
    // outside int range. Rects with zero and negative sizes are in the list too.
    const int big = 2000000000;
    const std::vector<Rect> rects = {{-3, -3, 5, 5},   {4, 3, 10, 10},  {-big, -big, big, big}, {0, 0, big, big},
                                     {big, big, 5, 5}, {2, 2, -5, -5},  {0, 0, 0, 0},           {-1, 1, big, 1},
                                     {1, -big, 2, big}};
    const std::vector<std::pair<int, int>> positions = {{-2, -2}, {W - 1, H - 1}, {-big, 0}, {0, big}, {big, big}, {1, 1}};
    const std::vector<Color> colours = {Color::White, Color(10, 200, 30, 120)};
    Vant::Matrix3 turn;
    // 0.6 and 0.8 are a cosine and sine pair of unit length, so this matrix turns the image
    // without scaling it.
    turn.m[0][0] = 0.6f; turn.m[0][1] = 0.8f; turn.m[1][0] = -0.8f; turn.m[1][1] = 0.6f;
    Vant::Matrix3 huge;
    // This scales by a billion on each axis and flips y.
    huge.m[0][0] = 1e9f; huge.m[1][1] = -1e9f;

    using Draw = std::function<void(MemoryImage&, const Rect& r, int x, int y, const Color& c)>;
    struct Primitive {
        std::string name;
        // Only primitives that take the clip rectangle are checked pixel by pixel. For the others
        // the guard word alone is checked.
        bool clipped;  // takes the clip rectangle
        Draw draw;
    };
    const std::vector<Primitive> prims = {
        {"FillRect", false, [](MemoryImage& d, const Rect& r, int, int, const Color& c) { d.FillRect(r, c, 0); }},
        {"DrawRect", false, [](MemoryImage& d, const Rect& r, int, int, const Color& c) { d.DrawRect(r, c, 0); }},
        {"ClearRect", false, [](MemoryImage& d, const Rect& r, int, int, const Color&) { d.ClearRect(r); }},
        {"DrawLine", false,
         [](MemoryImage& d, const Rect& r, int x, int y, const Color& c) {
             // These lines run between the rect's corners and the position, including far or
             // overflowing ends.
             d.DrawLine(x, y, static_cast<double>(r.x) + r.width, r.y + 0.5 * r.height, c, 0);
             d.DrawLine(r.x, r.y, x, y, c, 1);
             d.DrawLine(x, r.y, x, y, c, 0);
         }},
        {"FillScanLines", false,
         [](MemoryImage& d, const Rect& r, int x, int y, const Color& c) {
             // Two spans of three ints, built from the position and from the rect.
             const int spans[] = {y, x, r.width, r.y, r.x, r.width};
             d.FillScanLines(spans, 2, c, 0);
         }},
        {"Blit", false,
         [&](MemoryImage& d, const Rect& r, int x, int y, const Color& c) {
             d.Blit(&src, x, y, r, c, 0);
             d.Blit(&src, x, y, r, c, 1);
             MemoryImage o;
             Make(o, W, H, 0xFF000000);
             o.Blit(&src, x, y, r, Color::White, 0);  // the run-length path
             // The guard word is checked on this opaque destination too, because it draws by a
             // path of its own.
             ASSERT_EQ(o.GetBits()[W * H], MemoryImage::GuardWord);
         }},
        {"BlitF", true,
         [&](MemoryImage& d, const Rect& r, int x, int y, const Color& c) {
             // Quarter and half pixel offsets, and a second source rect that reaches outside the
             // source on every side.
             d.BlitF(&src, x + 0.25f, y - 0.5f, r, clip, c, 0);
             d.BlitF(&src, static_cast<float>(x), static_cast<float>(y), Rect(-1, -1, 6, 5), clip, c, 1);
         }},
        {"BlitRotated", true,
         [&](MemoryImage& d, const Rect& r, int x, int y, const Color& c) {
             d.BlitRotated(&src, x, y, Rect(-1, 0, 6, 4), clip, c, 0, 0.5, 1, 1);
             // Turns by 0.5, 2 and 4 radians. The pivot is placed at the rect's corner, and the
             // last call uses the rect as the source part.
             d.BlitRotated(&src, 1, 1, Rect(0, 0, 4, 3), clip, c, 1, 2.0, r.x, r.y);
             d.BlitRotated(&src, 2, 2, r, clip, c, 0, 4.0, 0, 0);
         }},
        {"StretchBlit", true,
         [&](MemoryImage& d, const Rect& r, int x, int y, const Color& c) {
             // The same oversized source rect is drawn sampling nearest and filtered. The last two
             // calls stretch the rect into thin destinations.
             d.StretchBlit(&src, r, Rect(-1, -1, 6, 6), clip, c, 0, true);
             d.StretchBlit(&src, r, Rect(-1, -1, 6, 6), clip, c, 0, false);
             d.StretchBlit(&src, Rect(x, y, 7, 3), r, clip, c, 0, false);
             d.StretchBlit(&src, Rect(x, y, 2, 9), r, clip, c, 0, true);
         }},
        {"BlitMatrix", true,
         [&](MemoryImage& d, const Rect& r, int x, int y, const Color& c) {
             d.BlitMatrix(&src, x, y, turn, clip, c, 0, r, true);
             // The huge matrix throws each source pixel far outside the destination.
             d.BlitMatrix(&src, 2, 2, huge, clip, c, 0, Rect(0, 0, 4, 3), false);
         }},
        {"BlitTrianglesTextured", true,
         [&](MemoryImage& d, const Rect& r, int x, int y, const Color& c) {
             const Vant::TriVertex tris[2][3] = {
                 {{-5, -5, 0, 0, 0}, {20, 0, 1, 0, 0}, {0, 20, 0, 1, 0xFF0000FF}},
                 {{static_cast<float>(r.x), static_cast<float>(r.y), 0, 0, 0}, {1e9f, 3, 2, 0, 0}, {3, -1e9f, 0, 2, 0}}};
             d.BlitTrianglesTextured(&src, tris, 2, clip, c, 0, static_cast<float>(x), static_cast<float>(y), true);
             // No texture and the additive draw mode.
             d.BlitTrianglesTextured(nullptr, tris, 2, clip, c, 1, 0, 0, false);
         }},
    };
    for (const auto& p : prims) {
        for (const Rect& r : rects)
            for (const auto& [x, y] : positions)
                for (const Color& c : colours) {
                    MemoryImage d;
                    // A fresh image for each combination, so each check sees one primitive's
                    // drawing only.
                    Make(d, W, H, Sentinel);
                    p.draw(d, r, x, y, c);
                    const uint32_t* px = d.GetBits();
                    // The word after the last pixel must still hold GuardWord, whatever was drawn.
                    ASSERT_EQ(px[W * H], MemoryImage::GuardWord) << p.name;
                    if (!p.clipped) continue;
                    for (int yy = 0; yy < H; ++yy)
                        for (int xx = 0; xx < W; ++xx) {
                            // Pixels inside the clip may change, and every pixel outside it must
                            // keep Sentinel.
                            if (xx >= clip.x && xx < clip.x + clip.width && yy >= clip.y && yy < clip.y + clip.height)
                                continue;
                            ASSERT_EQ(px[yy * W + xx], Sentinel)
                                << p.name << " wrote (" << xx << "," << yy << ") with rect " << r.x << "," << r.y << ","
                                << r.width << "," << r.height << " at " << x << "," << y;
                        }
                }
    }
}

}  // namespace
