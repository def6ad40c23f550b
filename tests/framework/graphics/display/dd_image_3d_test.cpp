// The 3D screen's rotated, stretched, mirrored, matrix and triangle draws go
// to the 3D layer and land where the software paths put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/graphics/image/Transform.h"
#include "platform/SoftwareDevice3D.h"
#include "framework/graphics/support/SurfaceRig.h"

namespace {

using namespace Vant;
using graphicstest::Rig3D;
using graphicstest::SurfaceRig;


// The words are ARGB, but the checks compare colours with the top byte gone, so kRed reads back as
// 0xFF0000 and an untouched pixel as 0.
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// The 2 x 1 source is stretched onto a 4 x 2 rect at (4, 4), so each texel covers two columns and
// both rows: red at columns 4 and 5, green at 6 and 7, the two swapped when mirrored. Columns 3
// and 8 and row 6 stay 0, so no texel bleeds past the rect.
TEST(Screen3DDraws, FastStretchAndItsMirrorRepeatTexels) {
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror);
        Rig3D rig;
        auto src = rig.Image(2, 1, {kRed, kGreen});
        const Rect clip(0, 0, 64, 48);
        if (mirror) rig.screen->StretchBlitMirror(src.get(), Rect(4, 4, 4, 2), Rect(0, 0, 2, 1), clip, Color::White, 0, true);
        else rig.screen->StretchBlit(src.get(), Rect(4, 4, 4, 2), Rect(0, 0, 2, 1), clip, Color::White, 0, true);
        EXPECT_EQ(rig.screen->lastPath, DDImage::Path::Direct3D);
        rig.display.d3d.EndScene();
        const std::uint32_t left = mirror ? 0x00FF00 : 0xFF0000, right = mirror ? 0xFF0000 : 0x00FF00;
        for (int y = 4; y < 6; ++y) {
            EXPECT_EQ(rig.At(4, y), left);
            EXPECT_EQ(rig.At(5, y), left);
            EXPECT_EQ(rig.At(6, y), right);
            EXPECT_EQ(rig.At(7, y), right);
            EXPECT_EQ(rig.At(3, y), 0u);
            EXPECT_EQ(rig.At(8, y), 0u);
        }
        EXPECT_EQ(rig.At(4, 6), 0u);
    }
}

// The clip ends at column 6, which cuts the 4-wide rect after its first two columns: column 5
// keeps the red texel, and column 6, which would be green, stays 0.
TEST(Screen3DDraws, StretchHonoursTheClipRect) {
    Rig3D rig;
    auto src = rig.Image(2, 1, {kRed, kGreen});
    rig.screen->StretchBlit(src.get(), Rect(4, 4, 4, 2), Rect(0, 0, 2, 1), Rect(0, 0, 6, 48), Color::White, 0, true);
    rig.display.d3d.EndScene();
    EXPECT_EQ(rig.At(5, 4), 0xFF0000u);
    EXPECT_EQ(rig.At(6, 4), 0u);
}

// The one recorded call must hold the quad's four corners in the order top-left, top-right,
// bottom-left, bottom-right. With angle 0.5, cos is about 0.8776 and sin about 0.4794. Corner (0,
// 0) is (-2, -1) from the centre, so its x is about 9.2654 (-1.7552 - 0.4794 + 2 + 10 - 0.5) and
// its y about 12.5813.
TEST(Screen3DDraws, RotationTurnsTheSameWayAsTheSoftwareBlit) {
    Rig3D rig;
    auto src = rig.Image(4, 2, std::vector<std::uint32_t>(8, kWhite));
    rig.dev.record = true;
    const float x = 10, y = 12, cx = 2, cy = 1;
    const double angle = 0.5;
    rig.screen->BlitRotated(src.get(), x, y, Rect(0, 0, 4, 2), Rect(0, 0, 64, 48), Color::White, 0, angle, cx, cy);
    EXPECT_EQ(rig.screen->lastPath, DDImage::Path::Direct3D);
    ASSERT_EQ(rig.dev.calls.size(), 1u);
    const auto& v = rig.dev.calls[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    // The software blit's corner rule, less the half-pixel offset.
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    const float corners[4][2] = {{0, 0}, {4, 0}, {0, 2}, {4, 2}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const float px = corners[i][0] - cx, py = corners[i][1] - cy;
        EXPECT_NEAR(v[i].x, px * c + py * s + cx + x - 0.5f, 1e-4);
        EXPECT_NEAR(v[i].y, py * c - px * s + cy + y - 0.5f, 1e-4);
        // The texture coordinates are each corner over the source's 4 x 2 size, so they run from 0
        // to 1.
        EXPECT_FLOAT_EQ(v[i].u, corners[i][0] / 4);
        EXPECT_FLOAT_EQ(v[i].v, corners[i][1] / 2);
    }
}

// With the identity matrix, the 2 x 2 picture is centred on (20, 10): it covers columns 19 and 20
// and rows 9 and 10, with red at the top left. Columns 18 and 21 stay 0.
TEST(Screen3DDraws, MatrixBlitIsCentredOnItsPosition) {
    Rig3D rig;
    auto src = rig.Image(2, 2, {kRed, kGreen, kBlue, kWhite});
    Matrix3 identity;
    rig.screen->BlitMatrix(src.get(), 20, 10, identity, Rect(0, 0, 64, 48), Color::White, 0, Rect(0, 0, 2, 2), false);
    EXPECT_EQ(rig.screen->lastPath, DDImage::Path::Direct3D);
    rig.display.d3d.EndScene();
    EXPECT_EQ(rig.At(19, 9), 0xFF0000u);
    EXPECT_EQ(rig.At(20, 9), 0x00FF00u);
    EXPECT_EQ(rig.At(19, 10), 0x0000FFu);
    EXPECT_EQ(rig.At(20, 10), 0xFFFFFFu);
    EXPECT_EQ(rig.At(18, 9), 0u);
    EXPECT_EQ(rig.At(21, 10), 0u);
}

TEST(Screen3DDraws, TrianglesGoOutWithTheirOffsetsAndColour) {
    Rig3D rig;
    auto src = rig.Image(2, 2, std::vector<std::uint32_t>(4, kWhite));
    rig.dev.record = true;
    // Each vertex gives x, y, u, v and a colour, where zero means none of its own.
    const TriVertex tris[2][3] = {{{0, 0, 0, 0, 0}, {8, 0, 1, 0, 0}, {0, 8, 0, 1, 0}},
                                  {{8, 0, 1, 0, 0xFF102030}, {8, 8, 1, 1, 0}, {0, 8, 0, 1, 0}}};
    // The offset (5, 6) moves vertex (8, 0) to x 13 and vertex (0, 8) to y 14. Color(10, 20, 30,
    // 40) packs to 0x280A141E for vertices with no colour, and mode 1 must set the destination
    // blend to one.
    rig.screen->BlitTrianglesTextured(src.get(), tris, 2, Rect(0, 0, 64, 48), Color(10, 20, 30, 40), 1, 5, 6, false);
    EXPECT_EQ(rig.screen->lastPath, DDImage::Path::Direct3D);
    ASSERT_EQ(rig.dev.calls.size(), 1u);
    const auto& call = rig.dev.calls[0];
    EXPECT_EQ(call.type, plat::Primitive::TriangleList);
    ASSERT_EQ(call.vertices.size(), 6u);
    EXPECT_FLOAT_EQ(call.vertices[1].x, 13);
    EXPECT_FLOAT_EQ(call.vertices[2].y, 14);
    EXPECT_EQ(call.vertices[0].diffuse, 0x280A141Eu);  // zero takes the draw colour
    EXPECT_EQ(call.vertices[3].diffuse, 0xFF102030u);
    EXPECT_EQ(rig.dev.RenderStateValue(plat::RenderState::DestBlend), plat::kBlendOne);
}

// The 3D layer follows the drawing between the primary and the draw
// surface of its own as a software cursor comes and goes.
TEST(Screen3DDraws, FramesFollowTheDrawSurface) {
    // With no cursor shown, the 3D layer draws straight onto the primary.
    Rig3D rig;
    ASSERT_EQ(rig.display.DrawSurface(), rig.display.Primary());
    DDImage cursor(&rig.display);
    cursor.SetBits(std::vector<std::uint32_t>(4, kRed).data(), 2, 2);
    auto src = rig.Image(1, 1, {kGreen});
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        rig.display.SetCursorImage(shown ? &cursor : nullptr);
        DDImage* screen = rig.display.GetScreenImage();
        EXPECT_TRUE(screen->Is3DScreen());
        // The two passes draw at different columns, so each check sees only its own pass's pixel.
        screen->Blit(src.get(), shown ? 3 : 5, 3, Rect(0, 0, 1, 1), Color::White, 0);
        EXPECT_EQ(screen->lastPath, DDImage::Path::Direct3D);
        rig.display.d3d.EndScene();
        EXPECT_EQ(rig.display.DrawSurface()->PixelAt(shown ? 3 : 5, 3) & 0xFFFFFF, 0x00FF00u);
    }
    // Once the cursor is gone, the primary must hold the pixel drawn at (3, 3) while the cursor
    // was shown, so the frame drawn apart reaches the primary.
    EXPECT_EQ(rig.display.DrawSurface(), rig.display.Primary());
    EXPECT_EQ(rig.display.Primary()->PixelAt(3, 3) & 0xFFFFFF, 0x00FF00u);  // the frame came along
}

// A picture that is not the screen sends nothing to the 3D device even in 3D. The 2 x 2 source
// centred on (4, 4) covers columns and rows 3 and 4, and index 4 * 8 + 4 is pixel (4, 4).
TEST(Screen3DDraws, OtherImagesDrawMatricesOnTheirBits) {
    Rig3D rig;
    auto src = rig.Image(2, 2, std::vector<std::uint32_t>(4, kWhite));
    auto dst = rig.Solid(8, 8, 0xFF000000);
    rig.dev.record = true;
    Matrix3 identity;
    dst->BlitMatrix(src.get(), 4, 4, identity, Rect(0, 0, 8, 8), Color::White, 0, Rect(0, 0, 2, 2), false);
    EXPECT_TRUE(rig.dev.calls.empty());
    EXPECT_NE(dst->lastPath, DDImage::Path::Direct3D);
    EXPECT_EQ(dst->GetBits()[4 * 8 + 4] & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
