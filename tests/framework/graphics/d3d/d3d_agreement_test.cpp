// One scene drawn twice: through the 3D layer and the software device, and
// with the memory image's own software primitives. The two pictures agree
// channel by channel within a small tolerance. Left out on purpose, since
// the two paths draw them differently by design: lines (the 3D line lights
// its last pixel through a half-pixel tail, the software line does not)
// filtered or rotated blits (the 3D path samples through the rasteriser's
// filter), and additive fills (the memory image fills normally whatever the
// draw mode).
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/graphics/d3d/D3DInterface.h"
#include "framework/graphics/image/MemoryImage.h"
#include "platform/SoftwareDevice3D.h"

namespace {

using namespace Vant;

void Sprite(MemoryImage& img, int w, int h) {
    img.Create(w, h);
    uint32_t* p = img.GetBits();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = (x + y) % 4 == 0 ? 0 : (x * 255 / (w - 1)) | 0x20;
            p[y * w + x] = std::min<uint32_t>(a, 255) << 24 | uint32_t(40 + 6 * x) << 16 | uint32_t(200 - 5 * y) << 8 | 90u;
        }
    img.BitsChanged();
}

TEST(D3DAgreement, SceneMatchesTheSoftwarePath) {
    constexpr int W = 96, H = 64;
    MemoryImage sprite, opaque;
    Sprite(sprite, 24, 20);
    opaque.Create(30, 10);
    for (int i = 0; i < 300; ++i) opaque.GetBits()[i] = 0xFF000000u | uint32_t(i * 0x010203);
    opaque.BitsChanged();
    opaque.d3dFlags = 8;  // 32-bit texels, so both paths start from the same colours

    struct Op {
        void (*soft)(MemoryImage&, MemoryImage&, MemoryImage&);
        void (*hard)(D3DInterface&, MemoryImage&, MemoryImage&);
    };
    const Op ops[] = {
        {[](MemoryImage& d, MemoryImage&, MemoryImage&) { d.FillRect(Rect(0, 0, W, H), Color(30, 60, 90), 0); },
         [](D3DInterface& d, MemoryImage&, MemoryImage&) { d.FillRect(Rect(0, 0, W, H), Color(30, 60, 90), false); }},
        {[](MemoryImage& d, MemoryImage&, MemoryImage&) { d.FillRect(Rect(5, 6, 40, 30), Color(250, 20, 10, 100), 0); },
         [](D3DInterface& d, MemoryImage&, MemoryImage&) { d.FillRect(Rect(5, 6, 40, 30), Color(250, 20, 10, 100), false); }},
        {[](MemoryImage& d, MemoryImage& s, MemoryImage&) { d.Blit(&s, 3, 4, Rect(0, 0, 24, 20), Color::White, 0); },
         [](D3DInterface& d, MemoryImage& s, MemoryImage&) { d.Blt(&s, 3, 4, Rect(0, 0, 24, 20), Color::White, 0, false); }},
        {[](MemoryImage& d, MemoryImage& s, MemoryImage&) { d.Blit(&s, 50, 30, Rect(0, 0, 24, 20), Color::White, 1); },
         [](D3DInterface& d, MemoryImage& s, MemoryImage&) { d.Blt(&s, 50, 30, Rect(0, 0, 24, 20), Color::White, 1, false); }},
        {[](MemoryImage& d, MemoryImage& s, MemoryImage&) { d.Blit(&s, 70, 2, Rect(4, 2, 16, 14), Color(255, 128, 255, 200), 0); },
         [](D3DInterface& d, MemoryImage& s, MemoryImage&) { d.Blt(&s, 70, 2, Rect(4, 2, 16, 14), Color(255, 128, 255, 200), 0, false); }},
        {[](MemoryImage& d, MemoryImage&, MemoryImage& o) { d.Blit(&o, 60, 50, Rect(0, 0, 30, 10), Color::White, 0); },
         [](D3DInterface& d, MemoryImage&, MemoryImage& o) { d.Blt(&o, 60, 50, Rect(0, 0, 30, 10), Color::White, 0, false); }},
    };

    MemoryImage soft;
    soft.Create(W, H);
    std::fill(soft.GetBits(), soft.GetBits() + W * H, 0xFF000000u);
    soft.BitsChanged();
    plat::SoftwareDevice3D dev;
    auto surface = std::make_shared<plat::Surface>(W, H, plat::kFormat888, plat::MemoryKind::Video);
    D3DInterface d3d;
    ASSERT_TRUE(d3d.Init(&dev, surface, W, H, true));
    for (const Op& op : ops) {
        op.soft(soft, sprite, opaque);
        op.hard(d3d, sprite, opaque);
    }
    d3d.EndScene();
    // The rasteriser writes texels of alpha 240 and up without blending and
    // skips those of 8 and below, so a translucent edge may differ by up to
    // 15 of 255 from the exact blend the memory image computes.
    constexpr int kTolerance = 16;
    int worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t a = soft.GetBits()[y * W + x], b = surface->PixelAt(x, y);
            for (int sh : {16, 8, 0}) {
                const int d = std::abs(int((a >> sh) & 255) - int((b >> sh) & 255));
                worst = std::max(worst, d);
                ASSERT_LE(d, kTolerance) << "at " << x << "," << y << " channel " << sh << std::hex << " soft " << a << " 3D " << b;
            }
        }
    RecordProperty("worst", worst);
}

}  // namespace
