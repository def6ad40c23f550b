// The 3D layer over the software device: texture piece sizes, layout and
// formats, the upload and read-back converters, and what the drawing
// operations send to the device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/graphics/d3d/D3DInterface.h"
#include "framework/graphics/image/MemoryImage.h"
#include "platform/SoftwareDevice3D.h"

namespace {

using namespace Vant;
using plat::Primitive;

// Software device, video-memory surface and the 3D layer under test, with every registry string
// the layer writes collected in `written` so tests can check it.
struct Fixture {
    plat::SoftwareDevice3D dev;
    std::shared_ptr<plat::Surface> surface;
    D3DInterface d3d;
    std::vector<std::pair<std::string, std::string>> written;
    // Init runs before `record` is set, so the device's `calls` list holds only what each test
    // draws and none of the setup.
    explicit Fixture(plat::PixelFormat f = plat::kFormat888, int w = 64, int h = 64)
        : surface(std::make_shared<plat::Surface>(w, h, f, plat::MemoryKind::Video)) {
        // Replaces the layer's registry writer with a recorder; DeviceErrorIsRecordedAndWritten
        // reads `written` back.
        d3d.writeRegistryString = [this](const std::string& n, const std::string& v) { written.emplace_back(n, v); };
        EXPECT_TRUE(d3d.Init(&dev, surface, w, h, true));
        // From here on each primitive sent to the device is kept in `dev.calls` for the tests to
        // inspect.
        dev.record = true;
    }
};

// Creates a w x h image and fills it row by row, pixel (x, y) at index y * w + x. BitsChanged
// comes last so the image's new contents are marked changed.
void Fill(MemoryImage& img, int w, int h, uint32_t (*f)(int x, int y)) {
    img.Create(w, h);
    uint32_t* p = img.GetBits();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = f(x, y);
    img.BitsChanged();
}

// An opaque picture every pixel of which differs from its neighbours.
uint32_t Ramp(int x, int y) { return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 5) << 8 | 7u; }

// The first pixel at (x0, y0) and after where the surface does not show the
// opaque image; none when it shows all of it.
std::string Undrawn(const plat::Surface& surface, MemoryImage& img, int x0, int y0) {
    // Scans row by row and compares only the low 24 colour bits, so alpha written to the surface
    // does not matter. The result is "x,y" relative to the image, not to the surface.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if ((surface.PixelAt(x + x0, y + y0) & 0xFFFFFF) != (img.GetBits()[y * img.width + x] & 0xFFFFFF))
                return std::to_string(x) + "," + std::to_string(y);
    return "";
}

// Each row gives a source size, flags and edge choice, and the piece size GetBestTextureDimensions
// should give. 640 is cut to a 512 piece, and 100 or 65 rounds up to 128. Flag 2 caps a 100 x 40
// image at 64 x 64.
TEST(D3DTextures, PieceSizes) {
    Fixture fx;  // device limits 1 .. 1024, any aspect
    struct Case {
        int w, h, flags;
        bool edge;
        int wantW, wantH;
    };
    const Case cases[] = {
        {640, 640, 0, false, 512, 512}, {128, 128, 0, true, 128, 128}, {100, 100, 0, false, 128, 128},
        {65, 65, 0, false, 128, 128},   {1, 1, 0, false, 1, 1},         {100, 40, 0, false, 128, 64},
        {100, 40, 2, false, 64, 64},    {100, 40, 1, false, 128, 64},   {600, 3, 1, false, 1024, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        int w = c.w, h = c.h;
        // Works on w and h in place, so each case copies its size first.
        D3DInterface::GetBestTextureDimensions(w, h, c.edge, true, c.flags);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
    }
    // The device minimum comes after the table; the aspect limit last.
    D3DInterface::minTextureWidth = D3DInterface::minTextureHeight = 8;
    int w = 1, h = 1;
    D3DInterface::GetBestTextureDimensions(w, h, false, true, 0);
    EXPECT_EQ(w, 8);
    // An aspect limit of 1 forces square pieces: the 128 x 64 that 100 x 40 gets above becomes 128
    // x 128.
    D3DInterface::maxTextureAspect = 1;
    w = 100, h = 40;
    D3DInterface::GetBestTextureDimensions(w, h, false, true, 0);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);

    // 640 wide: one 512 piece and an edge piece of 128.
    Fixture again;
    MemoryImage img;
    Fill(img, 640, 8, [](int, int) { return 0xFF102030u; });
    ASSERT_TRUE(again.d3d.CreateImageTexture(&img));
    const TextureData* d = again.d3d.GetTextureData(&img);
    ASSERT_EQ(d->columns, 2);
    EXPECT_EQ(d->pieces[0].width, 512);
    EXPECT_EQ(d->pieces[1].width, 128);
    // 640 / 512 = 1.25: the image runs a quarter past the first piece into the edge piece.
    EXPECT_FLOAT_EQ(d->maxU, 1.25f);
}

TEST(D3DTextures, DeviceWithoutTextureLimitsGets64x64) {
    plat::SoftwareDevice3D dev;
    // A device that reports no texture width makes Init fall back to 64 x 64 pieces with a 1:1
    // aspect.
    dev.caps.maxTextureWidth = 0;
    auto s = std::make_shared<plat::Surface>(8, 8, plat::kFormat565, plat::MemoryKind::Video);
    D3DInterface d3d;
    ASSERT_TRUE(d3d.Init(&dev, s, 8, 8, true));
    EXPECT_EQ(D3DInterface::maxTextureWidth, 64);
    EXPECT_EQ(D3DInterface::minTextureHeight, 64);
    EXPECT_EQ(D3DInterface::maxTextureAspect, 1);
    // Default caps restore the 1 .. 1024 range and a 65536 aspect. Turning off alpha palettes
    // alone clears only the palette bit (8) of the format mask, leaving 1 | 2 | 4.
    dev.caps = {};
    dev.caps.alphaPalette = false;
    ASSERT_TRUE(d3d.Init(&dev, s, 8, 8, true));
    EXPECT_EQ(D3DInterface::maxTextureWidth, 1024);
    EXPECT_EQ(D3DInterface::maxTextureAspect, 65536);
    EXPECT_EQ(D3DInterface::textureFormatMask, 7u) << "no palette textures without alpha palettes";
}

// Each row gives a fill pixel, the image's d3dFlags and the device's format mask, and the format
// the layer should choose. Opaque grey picks 4, or 1 with flag 8. Half alpha with flag 4 picks 2,
// or 1 when the mask lacks 2. Alpha 0 picks 1.
TEST(D3DTextures, FormatChoice) {
    struct Case {
        uint32_t pixel;
        int flags;
        uint32_t mask;
        int want;
    };
    const Case cases[] = {
        {0xFF808080, 0, 15, 4}, {0xFF808080, 8, 15, 1}, {0x80808080, 4, 15, 2},
        {0x80808080, 4, 1 | 4, 1}, {0x80808080, 0, 2 | 4, 2}, {0x00808080, 0, 15, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        Fixture fx;
        // The mask is set after the fixture's Init, so Init runs again to let the layer take up
        // the device's new mask.
        fx.dev.formatMask = c.mask;
        ASSERT_TRUE(fx.d3d.Init(&fx.dev, fx.surface, 64, 64, true));
        MemoryImage img;
        img.Create(4, 4);
        std::fill(img.GetBits(), img.GetBits() + 16, c.pixel);
        img.BitsChanged();
        img.d3dFlags = c.flags;
        ASSERT_TRUE(fx.d3d.CreateImageTexture(&img));
        EXPECT_EQ(fx.d3d.GetTextureData(&img)->format, c.want);
    }
}

// Each format is filled only with values it can hold, so read-back must give every pixel back bit
// for bit.
TEST(D3DTextures, UploadThenReadBackReproducesRepresentablePixels) {
    struct Case {
        int code;
        int flags;
        uint32_t mask;
        uint32_t (*pixel)(int x, int y);
    };
    const Case cases[] = {
        {1, 0, 15, [](int x, int y) { return uint32_t(x) * 0x01030507u + uint32_t(y) * 0x0B0D1113u; }},
        // Four bits a channel, alpha included: n * 17 comes back whole.
        {2, 4, 15, [](int x, int y) { return uint32_t(((x + y) & 15) * 0x11000000u + (x & 15) * 0x110000u +
                                                      (y & 15) * 0x1100u + ((x * 3) & 15) * 0x11u); }},
        {4, 0, 15, [](int x, int y) { return 0xFF000000u | uint32_t((x & 31) * 8) << 16 | uint32_t((y & 63) * 4) << 8 |
                                             uint32_t(((x + y) & 31) * 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Fixture fx;
        fx.dev.formatMask = c.mask;
        ASSERT_TRUE(fx.d3d.Init(&fx.dev, fx.surface, 64, 64, true));
        MemoryImage img;
        Fill(img, 70, 20, c.pixel);  // two columns, the second an edge piece
        img.d3dFlags = c.flags;
        ASSERT_TRUE(fx.d3d.CreateImageTexture(&img));
        ASSERT_EQ(fx.d3d.GetTextureData(&img)->format, c.code);
        std::vector<uint32_t> before(img.GetBits(), img.GetBits() + 70 * 20);
        // Zeroes the image's pixels so that whatever ReadBackTextures leaves in them can only have
        // come from the textures.
        std::fill(img.bits.get(), img.bits.get() + 70 * 20, 0u);
        ASSERT_TRUE(fx.d3d.ReadBackTextures(&img));
        for (int i = 0; i < 70 * 20; ++i) ASSERT_EQ(img.bits[i], before[i]) << i;
    }
    // 8-bit through the palette.
    Fixture fx;
    MemoryImage img;
    Fill(img, 9, 9, [](int x, int y) { return (x + y) % 3 == 0 ? 0x40FF0000u : 0xFF00FF00u; });
    // Palettising turns the 9 x 9 two-colour image into palette data, which the layer uploads as
    // format 8.
    ASSERT_TRUE(img.Palletize());
    ASSERT_TRUE(fx.d3d.CreateImageTexture(&img));
    ASSERT_EQ(fx.d3d.GetTextureData(&img)->format, 8);
    // The pixel buffer is dropped altogether, so read-back must allocate it again from the palette
    // texture. The 0x40 alpha of the red pixels must survive the palette.
    img.bits.reset();
    ASSERT_TRUE(fx.d3d.ReadBackTextures(&img));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(img.bits[y * 9 + x], (x + y) % 3 == 0 ? 0x40FF0000u : 0xFF00FF00u);
}

// Changing the bits and creating the texture again uploads into the same pieces. Remove3DData then
// drops the image's texture data and its entry in Images().
TEST(D3DTextures, ChangedBitsUploadAgainAndRemoveForgets) {
    Fixture fx;
    MemoryImage img;
    Fill(img, 4, 4, [](int, int) { return 0xFF0000FFu; });
    ASSERT_TRUE(fx.d3d.CreateImageTexture(&img));
    // Opaque pixels with default flags take format 4, as in FormatChoice, which keeps the top
    // 5/6/5 bits of each channel.
    auto first = fx.d3d.GetTextureData(&img)->pieces[0].texture;
    img.GetBits()[0] = 0xFFFF0000u;
    img.BitsChanged();
    ASSERT_TRUE(fx.d3d.CreateImageTexture(&img));
    EXPECT_EQ(fx.d3d.GetTextureData(&img)->pieces[0].texture, first) << "same layout keeps the pieces";
    img.bits[1] = 0;
    ASSERT_TRUE(fx.d3d.ReadBackTextures(&img));
    // Read-back comes from the second upload, and format 4 keeps only the high bits: 0xFF red
    // comes back as 0xF8, so 0xFF0000 & 0xF8FCF8 = 0xF80000.
    EXPECT_EQ(img.bits[0] & 0xFFFFFF, 0xFF0000u & 0xF8FCF8u);
    fx.d3d.Remove3DData(&img);
    // After removal no texture data is left for the image.
    EXPECT_EQ(fx.d3d.GetTextureData(&img), nullptr);
    EXPECT_TRUE(fx.d3d.Images().empty());
}

// A step of the device that fails while an image's textures are made or
// set: the draw is skipped, and the failure recorded by its operation's
// name, save a texture that cannot be made, which records nothing; failed
// while they are made, the image is left without textures (none of its
// pieces kept), made again at the next draw. A texture not unset before
// one is made is recorded, and the draw goes on.
TEST(D3DTextures, AStepThatFailsSkipsTheDrawAndIsRecordedByName) {
    using Step = plat::SoftwareDevice3D::Step;
    // `skip` is how many calls of the step go through before the failure. Counting SetTexture
    // calls: 0 unsets before the first piece, 1 before the second, and 2 sets the first piece.
    // `made` says whether both pieces must still exist afterwards.
    struct Case {
        const char* name;
        Step step;
        int skip;
        const char* recorded;
        bool drawn;
        bool made;
    };
    // Two 64x64 pieces: each made after the texture is unset, then each set
    // to be drawn.
    const Case cases[] = {
        {"the first piece not made", Step::CreateTexture, 0, "", false, false},
        {"the second piece not made", Step::CreateTexture, 1, "", false, false},
        {"the second piece not locked", Step::Lock, 1, "Lock Texture: DDERR_SURFACELOST", false, false},
        {"the texture not unset", Step::SetTexture, 0, "SetTexture NULL: DDERR_SURFACELOST", true, true},
        {"the first piece not set", Step::SetTexture, 2, "SetTexture gTexture: DDERR_SURFACELOST", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 128 x 64 surface holds the 100 x 40 image at (3, 4). Flags 2 | 8 give two 64 x 64
        // pieces of format 1.
        Fixture fx(plat::kFormat888, 128, 64);
        MemoryImage img;
        Fill(img, 100, 40, Ramp);
        img.d3dFlags = 2 | 8;
        auto drawn = [&] { return Undrawn(*fx.surface, img, 3, 4).empty(); };
        // A failed CreateTexture reports out of video memory, while the other steps report a lost
        // surface.
        fx.dev.FailStep(c.step, c.step == Step::CreateTexture ? plat::res::DDERR_OUTOFVIDEOMEMORY
                                                               : plat::res::DDERR_SURFACELOST,
                        c.skip);
        fx.d3d.Blt(&img, 3, 4, Rect(0, 0, 100, 40), Color(255, 255, 255), 0, false);
        EXPECT_EQ(D3DInterface::errorText3D, c.recorded);
        EXPECT_EQ(drawn(), c.drawn);
        if (!c.drawn) {
            // A skipped draw sends no primitive and leaves the surface black at the image's
            // corner.
            EXPECT_TRUE(fx.dev.calls.empty());
            EXPECT_EQ(fx.surface->PixelAt(3, 4) & 0xFFFFFF, 0u);
        }
        ASSERT_NE(fx.d3d.GetTextureData(&img), nullptr);
        // Format 0 with no pieces marks an image whose textures were thrown away; one made in full
        // holds two pieces of format 1.
        EXPECT_EQ(fx.d3d.GetTextureData(&img)->format, c.made ? 1 : 0);
        EXPECT_EQ(fx.d3d.GetTextureData(&img)->pieces.size(), c.made ? 2u : 0u);
        // The failure has passed, so this draw makes any missing textures and draws the whole
        // image.
        fx.d3d.Blt(&img, 3, 4, Rect(0, 0, 100, 40), Color(255, 255, 255), 0, false);
        EXPECT_TRUE(drawn());
        EXPECT_EQ(fx.d3d.GetTextureData(&img)->format, 1);
    }
}

// A palette that cannot be made: the palettised image is drawn from a 32-
// or 16-bit texture, as is every one after it until the device is set up
// again, and no error is recorded.
TEST(D3DTextures, APaletteThatCannotBeMadeLeavesOutEightBitTexturesUntilTheDeviceIsSetUpAgain) {
    // Both images are palettised the same way. The first draw finds SetPalette failing, and the
    // second image shows that the layer now avoids palette textures.
    Fixture fx;
    auto palettised = [](MemoryImage& img) {
        Fill(img, 9, 9, [](int x, int y) { return (x + y) % 3 == 0 ? 0xFFFF0000u : 0xFF00FF00u; });
        ASSERT_TRUE(img.Palletize());
    };
    MemoryImage first, second;
    palettised(first);
    palettised(second);
    // The failure hits the first palette the layer tries to make, while the first image is being
    // drawn.
    fx.dev.FailStep(plat::SoftwareDevice3D::Step::SetPalette, plat::res::DDERR_OUTOFVIDEOMEMORY);
    fx.d3d.Blt(&first, 0, 0, Rect(0, 0, 9, 9), Color(255, 255, 255), 0, false);
    EXPECT_EQ(D3DInterface::errorText3D, "");
    ASSERT_NE(fx.d3d.GetTextureData(&first), nullptr);
    // The image falls back to format 4 and bit 8 is cleared from the static format mask, so the
    // image is still drawn in its exact colours.
    EXPECT_EQ(fx.d3d.GetTextureData(&first)->format, 4);
    EXPECT_EQ(D3DInterface::textureFormatMask & D3DInterface::FormatPalette8, 0u);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(fx.surface->PixelAt(x, y) & 0xFFFFFF, (x + y) % 3 == 0 ? 0xFF0000u : 0x00FF00u) << x << "," << y;
    ASSERT_TRUE(fx.d3d.CreateImageTexture(&second));
    EXPECT_EQ(fx.d3d.GetTextureData(&second)->format, 4);

    // Removing the second image's data makes the next CreateImageTexture build it afresh, so it
    // picks its format again after InitD3D has restored the palette bit.
    fx.d3d.Remove3DData(&second);
    ASSERT_TRUE(fx.d3d.InitD3D());
    ASSERT_TRUE(fx.d3d.CreateImageTexture(&second));
    EXPECT_EQ(fx.d3d.GetTextureData(&second)->format, 8);
}

// --- Drawing.

TEST(D3DDrawing, LineIsSentWithItsLastPixelStep) {
    Fixture fx;
    fx.d3d.DrawLine(0, 0, 10, 0, Color(255, 255, 255), false);
    ASSERT_EQ(fx.dev.calls.size(), 1u);
    const auto& call = fx.dev.calls[0];
    EXPECT_EQ(call.type, Primitive::LineStrip);
    ASSERT_EQ(call.vertices.size(), 3u);
    // The strip ends with one more vertex half a pixel past (10, 0). That lights pixel 10 and
    // leaves pixel 11 black, as the checks below show.
    const float want[3][2] = {{0, 0}, {10, 0}, {10.5f, 0.5f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(call.vertices[i].x, want[i][0]);
        EXPECT_FLOAT_EQ(call.vertices[i].y, want[i][1]);
    }
    EXPECT_FALSE(call.textured);
    EXPECT_EQ(fx.surface->PixelAt(10, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(fx.surface->PixelAt(11, 0) & 0xFFFFFF, 0u);
}

TEST(D3DDrawing, TrianglesOnOnePieceGoOutInBatchesOfAHundred) {
    Fixture fx;
    MemoryImage img;
    Fill(img, 16, 16, [](int, int) { return 0xFFFFFFFFu; });
    std::vector<std::array<SWRaster::TriVertex, 3>> tris(250);
    // 250 identical triangles, each vertex with a position and texture coordinates, all on one 16
    // x 16 piece.
    for (auto& t : tris) t = {{{0, 0, 0, 0, 0}, {4, 0, 1, 0, 0}, {0, 4, 0, 1, 0}}};
    // std::array<TriVertex, 3> is laid out as three TriVertex, so the vector's data can be passed
    // as the array-of-three pointer the method takes.
    fx.d3d.BlitTrianglesTextured(&img, reinterpret_cast<const SWRaster::TriVertex(*)[3]>(tris.data()), 250,
                                 Color(255, 255, 255), false, 0, 0, false);
    // 250 triangles in batches of 100 give 100, 100 and 50 triangles: 300, 300 and 150 vertices.
    ASSERT_EQ(fx.dev.calls.size(), 3u);
    EXPECT_EQ(fx.dev.calls[0].vertices.size(), 300u);
    EXPECT_EQ(fx.dev.calls[1].vertices.size(), 300u);
    EXPECT_EQ(fx.dev.calls[2].vertices.size(), 150u);
    for (const auto& c : fx.dev.calls) EXPECT_EQ(c.type, Primitive::TriangleList);
}

TEST(D3DDrawing, TrianglesOverSeveralPiecesAreCutPerPiece) {
    Fixture fx;
    MemoryImage img;
    Fill(img, 100, 10, [](int x, int) { return x < 64 ? 0xFFFF0000u : 0xFF0000FFu; });
    img.d3dFlags = 2;  // 64 x 64 pieces: two columns
    // The triangle runs from u 0 to u 1 across the 100-wide image, so it crosses the piece edge at
    // x 64. Each part goes out as its own fan, with u scaled to that piece's 0..1.
    const SWRaster::TriVertex tri[1][3] = {{{0, 0, 0, 0, 0}, {50, 0, 1, 0, 0}, {0, 5, 0, 0.5f, 0}}};
    fx.d3d.BlitTrianglesTextured(&img, tri, 1, Color(255, 255, 255), false, 0, 0, false);
    ASSERT_EQ(fx.dev.calls.size(), 2u);
    for (const auto& c : fx.dev.calls) {
        EXPECT_EQ(c.type, Primitive::TriangleFan);
        for (const auto& v : c.vertices) {
            EXPECT_GE(v.u, -1e-5f);
            EXPECT_LE(v.u, 1 + 1e-5f);
        }
    }
}

TEST(D3DDrawing, PolygonOfTwoPointsDrawsNothing) {
    Fixture fx;
    // Two points cannot enclose an area, so no call is sent. Three points send one fan.
    const int pts[] = {0, 0, 10, 10};
    fx.d3d.FillPolygon(pts, 2, Color(255, 0, 0), false, nullptr, 0, 0);
    EXPECT_TRUE(fx.dev.calls.empty());
    const int tri[] = {0, 0, 10, 0, 0, 10};
    fx.d3d.FillPolygon(tri, 3, Color(255, 0, 0), false, nullptr, 0, 0);
    ASSERT_EQ(fx.dev.calls.size(), 1u);
    EXPECT_EQ(fx.dev.calls[0].type, Primitive::TriangleFan);
}

TEST(D3DDrawing, QuadCrossingTheClipBecomesAnInterpolatedFan) {
    // A quad from (0,0) to (20,20) clipped at x <= 10 and y >= 5.
    auto v = [](float x, float y, uint32_t c, float u, float vv) { return plat::Vertex3D{x, y, 0, 1, c, 0, u, vv}; };
    // Clipping against Rect(0, 5, 10, 100) cuts the left edge at y 5 (t = 0.25) and the top edge
    // at x 10 (t = 0.5).
    std::vector<plat::Vertex3D> poly = {v(0, 0, 0xFF000000, 0, 0), v(20, 0, 0xFFFF0000, 1, 0),
                                        v(20, 20, 0xFFFF00FF, 1, 1), v(0, 20, 0xFF0000FF, 0, 1)};
    ClipPolygonToRect(poly, Rect(0, 5, 10, 100));
    ASSERT_EQ(poly.size(), 4u);
    struct Want {
        float x, y, u, v;
        uint32_t c;
    };
    // Colours are interpolated and truncated. Blue at y 5 is 255 * 0.25 = 63.75, giving 0x3F; red
    // at x 10 is 255 * 0.5 = 127.5, giving 0x7F; the corner (10, 5) gets both.
    const Want want[] = {{0, 5, 0, 0.25f, 0xFF00003F}, {10, 5, 0.5f, 0.25f, 0xFF7F003F},
                         {10, 20, 0.5f, 1, 0xFF7F00FF}, {0, 20, 0, 1, 0xFF0000FF}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The start vertex depends on where the passes cut; find by position.
        bool found = false;
        for (const auto& p : poly)
            if (std::abs(p.x - want[i].x) < 1e-4f && std::abs(p.y - want[i].y) < 1e-4f) {
                found = true;
                EXPECT_NEAR(p.u, want[i].u, 1e-5f);
                EXPECT_NEAR(p.v, want[i].v, 1e-5f);
                EXPECT_EQ(p.diffuse, want[i].c);
            }
        EXPECT_TRUE(found);
    }
    // Through the layer: a transformed blit with a clip rect sends a fan.
    Fixture fx;
    MemoryImage img;
    Fill(img, 20, 20, [](int, int) { return 0xFFFFFFFFu; });
    // The clip is 10 wide, so every vertex of the 20 x 20 blit must end at or left of x 10.
    const Rect clip(0, 0, 10, 64);
    fx.d3d.BltTransformed(&img, &clip, Color(255, 255, 255), 0, Rect(0, 0, 20, 20), Matrix3(), false, 0, 0, false);
    ASSERT_EQ(fx.dev.calls.size(), 1u);
    EXPECT_EQ(fx.dev.calls[0].type, Primitive::TriangleFan);
    for (const auto& p : fx.dev.calls[0].vertices) EXPECT_LE(p.x, 10.0001f);
}

TEST(D3DDrawing, BlitAcrossPiecesReproducesTheImage) {
    // Ramp gives every pixel its own colour, so a texel read from the wrong piece or offset shows
    // up as a mismatch.
    Fixture fx(plat::kFormat888, 128, 64);
    MemoryImage img;
    Fill(img, 100, 40, Ramp);
    img.d3dFlags = 2 | 8;  // 64 x 64 pieces, 32-bit texels
    fx.d3d.Blt(&img, 3, 4, Rect(0, 0, 100, 40), Color(255, 255, 255), 0, false);
    // One draw call for each of the two pieces.
    EXPECT_EQ(fx.dev.calls.size(), 2u);
    EXPECT_EQ(Undrawn(*fx.surface, img, 3, 4), "");
    // The pixels just left of the image (x 2) and just right of it (3 + 100 = 103) stay black, so
    // nothing is drawn outside it.
    EXPECT_EQ(fx.surface->PixelAt(2, 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(fx.surface->PixelAt(103, 4) & 0xFFFFFF, 0u);
}

TEST(D3DDrawing, MinimisedDrawsNothingAndOpensNoScene) {
    Fixture fx;
    bool minimised = true;
    // While the callback reports minimised, drawing sends nothing and begins no scene. The next
    // draw after it clears opens the scene and draws.
    fx.d3d.isMinimised = [&] { return minimised; };
    fx.d3d.FillRect(Rect(0, 0, 4, 4), Color(255, 0, 0), false);
    EXPECT_TRUE(fx.dev.calls.empty());
    EXPECT_FALSE(fx.d3d.SceneOpen());
    EXPECT_EQ(fx.dev.scenesBegun, 0);
    minimised = false;
    fx.d3d.FillRect(Rect(0, 0, 4, 4), Color(255, 0, 0), false);
    EXPECT_EQ(fx.dev.calls.size(), 1u);
    EXPECT_TRUE(fx.d3d.SceneOpen());
    // The 4 x 4 rect fills pixels 0..3, so (3, 3) is red and (4, 4) is not.
    EXPECT_EQ(fx.surface->PixelAt(3, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(fx.surface->PixelAt(4, 4) & 0xFFFFFF, 0u);
}

TEST(D3DDrawing, RenderTargetFailureSkipsTheFrameAndKeepsTheFlag) {
    Fixture fx;
    // With the render target lost, the frame is dropped and the static flag set, but no 3D error
    // is recorded.
    fx.dev.FailStep(plat::SoftwareDevice3D::Step::SetRenderTarget, plat::res::DDERR_SURFACELOST);
    fx.d3d.FillRect(Rect(0, 0, 4, 4), Color(255, 0, 0), false);
    EXPECT_TRUE(D3DInterface::renderTargetLost);
    EXPECT_TRUE(fx.dev.calls.empty());
    EXPECT_TRUE(D3DInterface::errorText3D.empty()) << "a lost target is not a 3D error";
    // The next frame sets the target again, clears the flag and draws.
    fx.d3d.FillRect(Rect(0, 0, 4, 4), Color(255, 0, 0), false);
    EXPECT_FALSE(D3DInterface::renderTargetLost);
    EXPECT_EQ(fx.dev.calls.size(), 1u);
}

TEST(D3DDrawing, DeviceErrorIsRecordedAndWritten) {
    Fixture fx;
    // The error text is built from the failing call, the primitive's kind and the device result.
    // It is written once, under Test3D\RuntimeError.
    fx.dev.FailStep(plat::SoftwareDevice3D::Step::DrawPrimitive, plat::res::DDERR_SURFACELOST);
    fx.d3d.FillRect(Rect(0, 0, 4, 4), Color(255, 0, 0), false);
    EXPECT_EQ(D3DInterface::errorText3D, "DrawPrimitive (Rect): DDERR_SURFACELOST");
    ASSERT_EQ(fx.written.size(), 1u);
    EXPECT_EQ(fx.written[0].first, "Test3D\\RuntimeError");
    EXPECT_EQ(fx.written[0].second, D3DInterface::errorText3D);
}

TEST(D3DDrawing, MirroredStretchedAndRotatedBlitsPlaceTheirTexels) {
    // Same colour rule as the image filled below, so each expected pixel is worked out from its
    // source texel.
    auto texel = [](int x, int y) { return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | 9u; };
    MemoryImage img;
    Fill(img, 6, 4, [](int x, int y) { return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | 9u; });
    // Flag 8 is the 32-bit texel choice, as in BlitAcrossPiecesReproducesTheImage.
    img.d3dFlags = 8;
    const Rect clip(0, 0, 64, 64), all(0, 0, 6, 4);
    {
        SCOPED_TRACE("mirror");
        Fixture fx;
        fx.d3d.BltMirror(&img, 10, 5, all, Color::White, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(fx.surface->PixelAt(10 + x, 5 + y) & 0xFFFFFF, texel(5 - x, y) & 0xFFFFFF);
        EXPECT_EQ(fx.surface->PixelAt(9, 5) & 0xFFFFFF, 0u);
        // The columns just outside the 6-wide result, 9 and 16, stay black.
        EXPECT_EQ(fx.surface->PixelAt(16, 5) & 0xFFFFFF, 0u);
    }
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "stretch mirrored" : "stretch");
        Fixture fx;
        // The 6 x 4 source is stretched to 12 x 8, so each texel covers 2 x 2 pixels: x 11 reads
        // texel 5, or texel 0 when mirrored.
        fx.d3d.StretchBlt(&img, Rect(2, 3, 12, 8), all, clip, Color::White, 0, true, mirror);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const int sx = mirror ? 5 - x / 2 : x / 2;
                EXPECT_EQ(fx.surface->PixelAt(2 + x, 3 + y) & 0xFFFFFF, texel(sx, y / 2) & 0xFFFFFF) << x << "," << y;
            }
    }
    {
        SCOPED_TRACE("rotated a half turn about the centre");
        Fixture fx;
        // The angle is pi and (3, 2) is the centre of the 6 x 4 source, so pixel (x, y) should
        // show texel (5 - x, 3 - y).
        fx.d3d.BltRotated(&img, 20, 20, all, clip, Color::White, 0, 3.14159265358979, 3, 2);
        // Rotated blits filter, and a float half turn is not exact: each
        // pixel lands within a few steps of its texel.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const uint32_t got = fx.surface->PixelAt(20 + x, 20 + y), want = texel(5 - x, 3 - y);
                // Checks each colour channel in turn, red, green then blue, with a tolerance of
                // 12.
                for (int sh : {16, 8, 0})
                    EXPECT_NEAR(int((got >> sh) & 255), int((want >> sh) & 255), 12) << x << "," << y;
            }
    }
    {
        SCOPED_TRACE("positioned blit clipped");
        Fixture fx;
        // The clip ends at x 4, so the image drawn from x 1 keeps columns 1..3 and loses the rest.
        fx.d3d.BltClipF(&img, 1, 1, all, Rect(0, 0, 4, 64), Color::White, 0);
        // Filtered, so near its texel; nothing past the clip.
        EXPECT_NEAR(int((fx.surface->PixelAt(2, 1) >> 16) & 255), int((texel(1, 0) >> 16) & 255), 12);
        EXPECT_NE(fx.surface->PixelAt(3, 1) & 0xFFFFFF, 0u);
        EXPECT_EQ(fx.surface->PixelAt(4, 1) & 0xFFFFFF, 0u);
        EXPECT_EQ(fx.surface->PixelAt(5, 1) & 0xFFFFFF, 0u);
    }
}

}  // namespace
