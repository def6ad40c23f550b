// The software 3D device: blend pairs per target format against their
// per-channel definitions, exact texel reproduction, filters as the
// rasteriser draws them, texture formats, lines, faults and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/SoftwareDevice3D.h"
#include "raster/Raster.h"

namespace {

using namespace plat;
namespace SWRaster = Vant::SWRaster;

// Each test builds one of these: a device drawing into a w x h video-memory target of format f,
// with translucent blending switched on (source alpha over inverse source alpha, alpha modulated),
// so a test changes only the states it is about.
struct Fixture {
    SoftwareDevice3D dev;
    std::shared_ptr<Surface> target;
    explicit Fixture(PixelFormat f, int w = 16, int h = 16)
        : target(std::make_shared<Surface>(w, h, f, MemoryKind::Video)) {
        EXPECT_EQ(dev.SetRenderTarget(target), res::DD_OK);
        dev.SetRenderState(RenderState::AlphaBlendEnable, 1);
        dev.SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
        dev.SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
        dev.SetTextureStageState(StageState::AlphaOp, kTopModulate);
    }
    // Makes a w x h ARGB8888 texture from row-major argb, which must hold at least w*h texels;
    // rows are copied one at a time at the locked pitch, since a texture row may be wider than 4*w
    // bytes.
    std::shared_ptr<Texture3D> Texture(int w, int h, const std::vector<std::uint32_t>& argb) {
        std::shared_ptr<Texture3D> t;
        EXPECT_EQ(dev.CreateTexture(w, h, kTexArgb8888, &t), res::DD_OK);
        LockInfo li;
        EXPECT_EQ(t->Lock(&li), res::DD_OK);
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<std::uint8_t*>(li.bits) + y * li.pitch, &argb[std::size_t(y) * w], 4 * w);
        EXPECT_EQ(t->Unlock(), res::DD_OK);
        return t;
    }
    // A w x h quad whose top-left pixel is (x, y), texels one to a pixel.
    void Quad(float x, float y, float w, float h, std::uint32_t diffuse = 0xFFFFFFFF) {
        // Corners sit half a pixel up and left of (x, y) so that pixel centres fall on texel
        // centres: Quad(3, 4, 7, 5) spans 2.5..9.5 across and covers pixels 3..9 and 4..8, with u
        // and v running 0 to 1 over the quad. The strip order top-left, top-right, bottom-left,
        // bottom-right makes two triangles.
        const Vertex3D v[4] = {{x - 0.5f, y - 0.5f, 0, 1, diffuse, 0, 0, 0},
                               {x + w - 0.5f, y - 0.5f, 0, 1, diffuse, 0, 1, 0},
                               {x - 0.5f, y + h - 0.5f, 0, 1, diffuse, 0, 0, 1},
                               {x + w - 0.5f, y + h - 0.5f, 0, 1, diffuse, 0, 1, 1}};
        ASSERT_EQ(dev.DrawPrimitive(Primitive::TriangleStrip, v, 4), res::DD_OK);
    }
    // The pixel as 8-bit channels, widened the way the device widens.
    std::uint32_t Rgb(int x, int y) const {
        const std::uint32_t p = target->PixelAt(x, y);
        const PixelFormat& f = target->Format();
        // Reads a channel by its mask and fills the low bits by repeating the high ones: a 5-bit
        // 31 becomes 248 | 7 = 255, a 6-bit 32 becomes 128 | 2 = 130; an 8-bit channel comes back
        // as it is.
        auto ch = [&](std::uint32_t mask) {
            const int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
            const std::uint32_t v = (p & mask) >> shift;
            return bits == 8 ? v : (v << (8 - bits)) | (v >> (2 * bits - 8));
        };
        return ch(f.rMask) << 16 | ch(f.gMask) << 8 | ch(f.bMask);
    }
};

// Each blend pair is checked at each 16- and 32-bit target layout against its formula, channel by
// channel, starting from the colour the target actually stored for the clear rather than the
// colour asked for.
TEST(SoftwareDevice3D, BlendPairsFollowTheirChannelDefinitions) {
    struct Pair {
        std::uint32_t src, dest;
        const char* name;
    };
    const Pair pairs[] = {{kBlendSrcAlpha, kBlendInvSrcAlpha, "alpha"},
                          {kBlendSrcAlpha, kBlendOne, "alpha-add"},
                          {kBlendOne, kBlendOne, "add"}};
    const PixelFormat formats[] = {kFormat565, kFormat555, kFormat888};
    const std::uint32_t dest = 0xFF6090C0, src = 0x80F04020;
    for (const PixelFormat& f : formats) {
        for (const Pair& p : pairs) {
            SCOPED_TRACE(std::string(p.name) + " bpp " + std::to_string(f.bpp) + " r " + std::to_string(f.rMask));
            Fixture fx(f, 8, 8);
            fx.dev.Clear(dest);
            // The cleared colour read back after rounding to the target's precision; the formulas
            // below start from this, not from dest.
            const std::uint32_t d8 = fx.Rgb(0, 0);
            fx.dev.SetRenderState(RenderState::SrcBlend, p.src);
            fx.dev.SetRenderState(RenderState::DestBlend, p.dest);
            fx.dev.SetTexture(fx.Texture(4, 4, std::vector<std::uint32_t>(16, src)));
            fx.Quad(2, 2, 4, 4);
            // With the diffuse white, the texel's alpha reaches the blend unchanged: 0x80 = 128.
            // For the alpha pair at 888 the red channel then wants (96 * 127 + 240 * 128) / 255 =
            // 168.
            const int a = int(src >> 24);
            for (int sh : {16, 8, 0}) {
                const int d = int((d8 >> sh) & 255), s = int((src >> sh) & 255);
                int want = 0;
                if (p.dest == kBlendInvSrcAlpha) want = (d * (255 - a) + s * a) / 255;
                else if (p.src == kBlendSrcAlpha) want = std::min(255, d + s * a / 255);
                else want = std::min(255, d + s);
                const std::uint32_t mask = sh == 16 ? f.rMask : sh == 8 ? f.gMask : f.bMask;
                // One step of the target's precision; the rasteriser's own
                // 16-bit blend weighs the destination in 32 steps, so twice that.
                const int step = (256 >> __builtin_popcount(mask)) * (f.bpp == 16 && p.dest == kBlendInvSrcAlpha ? 2 : 1);
                const int got = int((fx.Rgb(3, 3) >> sh) & 255);
                EXPECT_NEAR(got, want, step + 1) << "channel at " << sh;
            }
            // The quad covers pixels 2..5, so (0, 0) and (6, 6) must keep the cleared colour
            // exactly.
            EXPECT_EQ(fx.Rgb(0, 0), d8) << "outside the quad";
            EXPECT_EQ(fx.Rgb(6, 6), d8) << "outside the quad";
        }
    }
}

// An additive draw is the same draw laid over black and then added with
// saturation, channel by channel at the target's precision: checked pixel
// for pixel over a patterned target, with translucent, faint, opaque and
// black texels, whole and sub-pixel placed, at every target format.
TEST(SoftwareDevice3D, AdditiveDrawAddsTheDrawOverBlackWithSaturation) {
    std::vector<std::uint32_t> texels(8 * 8);
    for (int i = 0; i < 64; ++i) {
        // Alphas mix opaque, faint (4), zero and ramped values so the check meets every kind of
        // weight; one texel in four has its blue zeroed.
        const std::uint32_t a = i % 5 == 0 ? 0xFF : i % 7 == 0 ? 4 : i % 3 == 0 ? 0 : std::uint32_t(i * 4);
        texels[i] = a << 24 | std::uint32_t(i * 37 & 255) << 16 | std::uint32_t(i * 91 & 255) << 8 | std::uint32_t(i % 4 == 1 ? 0 : 255 - i * 3);
    }
    texels[9] = 0xFF000000;  // black adds nothing
    for (const PixelFormat& f : {kFormat565, kFormat555, kFormat888})
        for (float at : {2.0f, 2.37f}) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " r " << f.rMask << " at " << at);
            // The draw over black, as the device draws it before adding.
            Fixture black(kFormat888, 12, 12);
            black.dev.Clear(0xFF000000);
            black.dev.SetTexture(black.Texture(8, 8, texels));
            black.Quad(at, at, 8, 8);
            // The same draw added onto a pattern.
            Fixture fx(f, 12, 12);
            LockInfo li;
            ASSERT_EQ(fx.target->Lock(&li), res::DD_OK);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) {
                    // A fixed hash of the position gives a pattern that differs from pixel to
                    // pixel; a 16-bit target takes its upper half.
                    const std::uint32_t v = std::uint32_t(x * 2531 + y * 40503) * 2654435761u;
                    std::uint8_t* p = static_cast<std::uint8_t*>(li.bits) + y * li.pitch;
                    if (f.bpp == 16) {
                        const std::uint16_t h = std::uint16_t(v >> 16);
                        std::memcpy(p + 2 * x, &h, 2);
                    } else {
                        std::memcpy(p + 4 * x, &v, 4);
                    }
                }
            ASSERT_EQ(fx.target->Unlock(), res::DD_OK);
            std::vector<std::uint32_t> before;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) before.push_back(fx.target->PixelAt(x, y));
            // Only the destination factor changes: the source stays at source alpha from the
            // fixture, so this is the alpha-add pair.
            fx.dev.SetRenderState(RenderState::DestBlend, kBlendOne);
            fx.dev.SetTexture(fx.Texture(8, 8, texels));
            fx.Quad(at, at, 8, 8);
            const std::uint32_t masks[3] = {f.rMask, f.gMask, f.bMask};
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) {
                    const std::uint32_t d = before[std::size_t(y) * 12 + x];
                    const std::uint32_t add = black.target->PixelAt(x, y) & 0xFFFFFF;
                    std::uint32_t want = d;
                    // Where the reference drew nothing, the destination must stay bit for bit,
                    // alpha byte included.
                    if (add) {
                        // A 32-bit result is expected with its alpha byte full; a 16-bit one has
                        // none.
                        want = f.bpp == 32 ? 0xFF000000u : 0;
                        for (int c = 0; c < 3; ++c) {
                            const int shift = __builtin_ctz(masks[c]), bits = __builtin_popcount(masks[c]);
                            const std::uint32_t s8 = (add >> (16 - 8 * c)) & 255;
                            // The reference channel is cut to the target's bits before adding and
                            // the sum is held at the channel's largest value: a 5-bit channel
                            // holding 30 plus an added 0x40 gives 30 + 8 = 38, stored as 31.
                            const std::uint32_t sum = ((d & masks[c]) >> shift) + (s8 >> (8 - bits));
                            want |= std::min(masks[c] >> shift, sum) << shift;
                        }
                    }
                    ASSERT_EQ(fx.target->PixelAt(x, y), want) << x << "," << y;
                }
        }
}

// Opaque texels at whole coordinates must land one to a pixel with no filtering: a 7 x 5 texture
// at (3, 4) fills x 3..9 and y 4..8 with its texels in order, and every other pixel stays 0.
TEST(SoftwareDevice3D, BlitAtWholeCoordinatesReproducesTexels) {
    Fixture fx(kFormat888, 20, 20);
    std::vector<std::uint32_t> texels(7 * 5);
    // Every texel is opaque, so the fixture's blend gives each texel's colour unchanged.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | std::uint32_t(i * 0x050A11 + 0x102030);
    fx.dev.SetTexture(fx.Texture(7, 5, texels));
    fx.Quad(3, 4, 7, 5);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 3 && x < 10 && y >= 4 && y < 9;
            const std::uint32_t want = inside ? texels[std::size_t(y - 4) * 7 + (x - 3)] & 0xFFFFFF : 0;
            ASSERT_EQ(fx.target->PixelAt(x, y) & 0xFFFFFF, want) << x << "," << y;
        }
}

// Hands a plain ARGB buffer straight to the rasteriser, with nothing to commit and neither
// transparency nor alpha flagged; it keeps only the pointer, so the buffer must outlive it.
class PlainTexture final : public SWRaster::TextureSource {
public:
    PlainTexture(const std::uint32_t* bits, int w, int h) : bits_(bits), w_(w), h_(h) {}
    void commitBits() override {}
    const std::uint32_t* bits() override { return bits_; }
    int width() const override { return w_; }
    int height() const override { return h_; }
    bool hasTrans() const override { return false; }
    bool hasAlpha() const override { return false; }

private:
    const std::uint32_t* bits_;
    int w_, h_;
};

// Draws one magnified, off-grid quad through the device and the same strip straight through the
// rasteriser into a buffer of its own, for point and for linear filtering, and requires the two to
// agree pixel for pixel in colour.
TEST(SoftwareDevice3D, FiltersAgreeWithTheRasteriser) {
    std::vector<std::uint32_t> texels(4 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | std::uint32_t((i * 0x3B1F5D) & 0xFFFFFF);
    for (const bool linear : {false, true}) {
        SCOPED_TRACE(linear);
        Fixture fx(kFormat888, 24, 24);
        fx.dev.SetTextureStageState(StageState::MagFilter, linear ? kFilterLinear : kFilterPoint);
        fx.dev.SetTextureStageState(StageState::MinFilter, linear ? kFilterLinear : kFilterPoint);
        fx.dev.SetTexture(fx.Texture(4, 4, texels));
        fx.Quad(1.25f, 2.5f, 13, 11);  // magnified, off the pixel grid
        std::vector<std::uint32_t> own(24 * 24, 0xFF000000u);
        PlainTexture tex(texels.data(), 4, 4);
        // The same half-pixel shift that Quad applies, so both draws get the same corners.
        const float x = 1.25f - 0.5f, y = 2.5f - 0.5f;
        const SWRaster::TriVertex v[4] = {{x, y, 0, 0, 0xFFFFFFFF}, {x + 13, y, 1, 0, 0xFFFFFFFF},
                                          {x, y + 11, 0, 1, 0xFFFFFFFF}, {x + 13, y + 11, 1, 1, 0xFFFFFFFF}};
        const SWRaster::DrawColor white;
        // The clip is the whole 24 x 24 buffer; the pitch passed below is 24 texels of 4 bytes.
        const SWRaster::ClipRect clip{0, 0, 24, 24};
        SWRaster::DrawTriangleStrip(v, 4, &tex, &white, 0, &clip, reinterpret_cast<std::uint8_t*>(own.data()),
                                    24 * 4, 24, 24, SWRaster::Format888, linear, false);
        for (int i = 0; i < 24 * 24; ++i)
            ASSERT_EQ(fx.target->PixelAt(i % 24, i / 24) & 0xFFFFFF, own[std::size_t(i)] & 0xFFFFFF) << i;
    }
}

// 16-bit texture formats lock with a pitch of 8 bytes for 4 texels, refuse a second lock while
// locked, and draw each channel widened by repeating its bits: 4444 0xFF80 draws FF8800, and 565
// 0xF81F full red and full blue.
TEST(SoftwareDevice3D, TexturesLockInTheirOwnFormatAndDrawAtItsPrecision) {
    struct Case {
        TextureFormat format;
        int pitch;
        std::uint32_t raw;       // one texel as stored
        std::uint32_t expected;  // what is drawn, opaque cases only
    };
    const Case cases[] = {{kTexArgb4444, 8, 0xFF80, 0xFFFF8800}, {kTexRgb565, 8, 0xF81F, 0xFFFF00FF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Fixture fx(kFormat888, 8, 8);
        std::shared_ptr<Texture3D> t;
        ASSERT_EQ(fx.dev.CreateTexture(4, 4, c.format, &t), res::DD_OK);
        LockInfo li;
        ASSERT_EQ(t->Lock(&li), res::DD_OK);
        EXPECT_EQ(li.pitch, c.pitch);
        EXPECT_EQ(t->Lock(&li), res::DDERR_SURFACEBUSY);
        // Writing the 16 texels back to back holds only because the pitch is exactly 4 * 2 bytes,
        // as checked above.
        for (int i = 0; i < 16; ++i) {
            const std::uint16_t v = std::uint16_t(c.raw);
            std::memcpy(static_cast<std::uint8_t*>(li.bits) + 2 * i, &v, 2);
        }
        ASSERT_EQ(t->Unlock(), res::DD_OK);
        fx.dev.SetTexture(t);
        fx.Quad(0, 0, 4, 4);
        EXPECT_EQ(fx.target->PixelAt(1, 1) & 0xFFFFFF, c.expected & 0xFFFFFF);
    }
    // 8-bit: indices through the palette, alpha included.
    Fixture fx(kFormat888, 8, 8);
    std::shared_ptr<Texture3D> t;
    ASSERT_EQ(fx.dev.CreateTexture(2, 1, kTexPal8, &t), res::DD_OK);
    std::uint32_t pal[256] = {};
    pal[3] = 0xFF00FF00;
    pal[7] = 0x00FFFFFF;
    ASSERT_EQ(t->SetPalette(pal), res::DD_OK);
    LockInfo li;
    ASSERT_EQ(t->Lock(&li), res::DD_OK);
    static_cast<std::uint8_t*>(li.bits)[0] = 3;
    static_cast<std::uint8_t*>(li.bits)[1] = 7;
    t->Unlock();
    fx.dev.SetTexture(t);
    fx.Quad(0, 0, 2, 1);
    EXPECT_EQ(fx.target->PixelAt(0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(fx.target->PixelAt(1, 0) & 0xFFFFFF, 0u) << "alpha 0 leaves the black target";
}

// The strip runs from (0, 0) to (10, 0) and then a half-pixel tail to (10.5, 0.5); row 0 from 0 to
// 10 must be white (0xFFFF at 565), including the last pixel (10, 0), with nothing else touched.
TEST(SoftwareDevice3D, LineStripWithTailLightsTheLastPixel) {
    Fixture fx(kFormat565, 16, 4);
    fx.dev.SetTexture(nullptr);
    const Vertex3D v[3] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0}, {10, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0},
                           {10.5f, 0.5f, 0, 1, 0xFFFFFFFF, 0, 0, 0}};
    ASSERT_EQ(fx.dev.DrawPrimitive(Primitive::LineStrip, v, 3), res::DD_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(fx.target->PixelAt(x, y), (y == 0 && x <= 10) ? 0xFFFFu : 0u) << x << "," << y;
}

TEST(SoftwareDevice3D, FaultsUnsupportedTargetsAndMemory) {
    Fixture fx(kFormat888, 4, 4);
    // The injected fault hits the next SetRenderTarget only: the call after it succeeds.
    fx.dev.FailStep(SoftwareDevice3D::Step::SetRenderTarget, res::DDERR_SURFACELOST);
    EXPECT_EQ(fx.dev.SetRenderTarget(fx.target), res::DDERR_SURFACELOST);
    EXPECT_EQ(fx.dev.SetRenderTarget(fx.target), res::DD_OK);

    // A 24-bit target takes the calls and shows nothing.
    auto deep = std::make_shared<Surface>(4, 4, kFormat24, MemoryKind::Video);
    ASSERT_EQ(fx.dev.SetRenderTarget(deep), res::DD_OK);
    EXPECT_EQ(fx.dev.Clear(0xFFFFFFFF), res::DD_OK);
    fx.Quad(0, 0, 4, 4);
    // The clear and the draw both went through, yet the pixel stays 0.
    EXPECT_EQ(deep->PixelAt(1, 1), 0u);

    // With 1000 bytes of video memory an 8 x 8 ARGB8888 texture takes 8 * 8 * 4 = 256, leaving
    // 744; a 16 x 16 one needs 1024 and is refused.
    fx.dev.videoMemory = 1000;
    std::uint32_t total = 0, free = 0;
    std::shared_ptr<Texture3D> t;
    ASSERT_EQ(fx.dev.CreateTexture(8, 8, kTexArgb8888, &t), res::DD_OK);
    fx.dev.GetAvailableVidMem(&total, &free);
    EXPECT_EQ(total, 1000u);
    EXPECT_EQ(free, 1000u - 256u);
    std::shared_ptr<Texture3D> big;
    EXPECT_EQ(fx.dev.CreateTexture(16, 16, kTexArgb8888, &big), res::DDERR_OUTOFVIDEOMEMORY);
    // Dropping the last reference to the texture gives its 256 bytes back.
    t.reset();
    fx.dev.GetAvailableVidMem(&total, &free);
    EXPECT_EQ(free, 1000u);

    // The identity keeps its description, fills in a driver name and gives the same guid on each
    // call.
    AdapterIdentity id;
    ASSERT_EQ(fx.dev.GetIdentity(&id), res::DD_OK);
    EXPECT_EQ(id.description, "Software 3D device");
    EXPECT_FALSE(id.driver.empty());
    AdapterIdentity again;
    fx.dev.GetIdentity(&again);
    EXPECT_EQ(id.guid, again.guid);
}

}  // namespace
