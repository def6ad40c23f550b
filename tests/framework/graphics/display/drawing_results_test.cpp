// Drawing results that once came out wrong, one row each: the pixels a
// player would see after one draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/image/MemoryImage.h"
#include "platform/SoftwareDevice3D.h"
#include "framework/graphics/support/SurfaceRig.h"

namespace {

using namespace Vant;
using graphicstest::Rig3D;
using graphicstest::SurfaceRig;

constexpr double Pi = 3.14159265358979323846;
constexpr std::uint32_t kResultsRed = 0xFFFF0000, kResultsWhite = 0xFFFFFFFF;

using Read = std::function<std::uint32_t(int, int)>;

struct Probe {
    int x, y;
    std::uint32_t want;
};

struct Case {
    std::string what;
    // Draws, then reads the pixel at (x, y) of what it drew on.
    std::function<Read()> draw;
    std::vector<Probe> probes;
};

// A memory image of w x h pixels all `fill`, committed.
std::shared_ptr<MemoryImage> Memory(int w, int h, std::uint32_t fill) {
    auto im = std::make_shared<MemoryImage>();
    const std::vector<std::uint32_t> px(static_cast<size_t>(w) * h, fill);
    im->SetBits(px.data(), w, h);
    return im;
}

Read Reader(std::shared_ptr<MemoryImage> im) {
    return [im](int x, int y) { return im->GetBits()[static_cast<size_t>(y) * im->width + x]; };
}

// The sampler weighs an exact texel 254 of 256, so an opaque texel comes out
// a step or two darker: compare the alpha and the top of the red channel.
Read Top12(Read read) {
    return [read](int x, int y) { return read(x, y) >> 20; };
}


// An opaque surface image, dropped before its display.
struct LineRig : SurfaceRig {
    std::unique_ptr<DDImage> dst = Screen(16, 8);
};

TEST(DrawingResults, EachRowOnceCameOutWrong) {
    const Case cases[] = {
        // A float blit at a whole position draws the source's last column
        // and row; a half-pixel one spreads the edges over both neighbours.
        {"float blit draws the last column and row",
         [] {
             auto src = Memory(2, 2, kResultsRed), dst = Memory(8, 8, 0);
             dst->BlitF(src.get(), 2, 2, Rect(0, 0, 2, 2), Rect(0, 0, 8, 8), Color::White, 0);
             return Top12(Reader(dst));
         },
         {{2, 2, 0xFFF}, {3, 2, 0xFFF}, {2, 3, 0xFFF}, {3, 3, 0xFFF}, {4, 4, 0}}},
        {"half-pixel float blit keeps both edges",
         [] {
             auto src = Memory(2, 1, kResultsRed), dst = Memory(8, 2, 0);
             dst->BlitF(src.get(), 2.5f, 0, Rect(0, 0, 2, 1), Rect(0, 0, 8, 2), Color::White, 0);
             auto read = Reader(dst);
             // Half a pixel on each edge: about half alpha there.
             return Read([read](int x, int y) { return read(x, y) >> 24 >= 0x70 ? 1u : 0u; });
         },
         {{2, 0, 1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 0}}},
        {"rotated blit draws every source pixel",
         [] {
             auto src = Memory(2, 2, kResultsRed), dst = Memory(8, 8, 0);
             dst->BlitRotated(src.get(), 3, 3, Rect(0, 0, 2, 2), Rect(0, 0, 8, 8), Color::White, 0, Pi, 1, 1);
             return Top12(Reader(dst));
         },
         {{3, 3, 0xFFF}, {4, 3, 0xFFF}, {3, 4, 0xFFF}, {4, 4, 0xFFF}, {5, 5, 0}}},
        {"additive float blit draws the last column",
         [] {
             auto src = Memory(2, 1, 0xFF200000), dst = Memory(4, 1, 0xFF100000);
             dst->BlitF(src.get(), 1, 0, Rect(0, 0, 2, 1), Rect(0, 0, 4, 1), Color::White, 1);
             auto read = Reader(dst);
             return Read([read](int x, int y) { return read(x, y) >> 16 & 0xFF; });
         },
         {{0, 0, 0x10}, {1, 0, 0x2F}, {2, 0, 0x2F}, {3, 0, 0x10}}},
        // The memory blender is exact at the ends of its range.
        {"opaque white onto a transparent pixel stays white",
         [] {
             auto src = Memory(1, 1, kResultsWhite), dst = Memory(2, 1, 0);
             dst->Blit(src.get(), 0, 0, Rect(0, 0, 1, 1), Color::White, 0);
             return Reader(dst);
         },
         {{0, 0, kResultsWhite}, {1, 0, 0}}},
        {"white times a half-transparent white colour stays white",
         [] {
             auto src = Memory(1, 1, kResultsWhite), dst = Memory(1, 1, 0);
             dst->Blit(src.get(), 0, 0, Rect(0, 0, 1, 1), Color(255, 255, 255, 128), 0);
             return Reader(dst);
         },
         {{0, 0, 0x80FFFFFF}}},
        {"a translucent fill onto a transparent pixel takes the colour",
         [] {
             auto dst = Memory(1, 1, 0);
             dst->FillRect(Rect(0, 0, 1, 1), Color(200, 100, 0, 128), 0);
             return Reader(dst);
         },
         {{0, 0, 0x80C86400}}},
        // Fills honour the draw mode.
        {"additive fill adds",
         [] {
             auto dst = Memory(2, 1, 0xFF404040);
             dst->FillRect(Rect(0, 0, 1, 1), Color(0x20, 0x30, 0xF0, 255), 1);
             return Reader(dst);
         },
         {{0, 0, 0xFF6070FF}, {1, 0, 0xFF404040}}},
        {"additive fill adds the colour times its alpha and keeps the pixel's alpha",
         [] {
             auto dst = Memory(1, 1, 0x80404040);
             dst->FillRect(Rect(0, 0, 1, 1), Color(0xFF, 0x80, 0, 0x80), 1);
             return Reader(dst);
         },
         {{0, 0, 0x80C08040}}},
        {"additive horizontal line adds",
         [] {
             auto dst = Memory(4, 1, 0xFF404040);
             dst->DrawLine(0, 0, 2, 0, Color(0x10, 0x10, 0x10), 1);
             return Reader(dst);
         },
         {{0, 0, 0xFF505050}, {2, 0, 0xFF505050}, {3, 0, 0xFF404040}}},
        // The 3D screen clips textured triangles to the clip rect.
        {"textured triangles on the 3D screen stay inside the clip rect",
         [] {
             auto rig = std::make_shared<Rig3D>();
             auto src = rig->Image(2, 2, std::vector<std::uint32_t>(4, kResultsWhite));
             const TriVertex tris[2][3] = {{{0, 0, 0, 0, 0}, {16, 0, 1, 0, 0}, {0, 16, 0, 1, 0}},
                                           {{16, 0, 1, 0, 0}, {16, 16, 1, 1, 0}, {0, 16, 0, 1, 0}}};
             rig->screen->BlitTrianglesTextured(src.get(), tris, 2, Rect(4, 4, 6, 6), Color::White, 0, 0, 0,
                                                false);
             rig->display.d3d.EndScene();
             return Read([rig](int x, int y) { return rig->display.DrawSurface()->PixelAt(x, y) & 0xFFFFFF; });
         },
         {{5, 5, 0xFFFFFF}, {9, 9, 0xFFFFFF}, {3, 5, 0}, {5, 3, 0}, {10, 5, 0}, {5, 10, 0}, {12, 12, 0}}},
        // A line stops at the pixel that holds its end point.
        {"surface line stops at a fractional end",
         [] {
             auto rig = std::make_shared<LineRig>();
             rig->dst->DrawLine(1, 1, 5.3, 3, Color(255, 255, 255), 0);
             EXPECT_EQ(rig->dst->lastPath, DDImage::Path::SurfaceLoop);
             return Read([rig](int x, int y) { return graphicstest::Pixel(*rig->dst, x, y) & 0xFFFFFF ? 1u : 0u; });
         },
         {{1, 1, 1}, {5, 3, 1}, {6, 3, 0}, {7, 3, 0}}},
        {"steep memory line stops at a fractional end",
         [] {
             auto dst = Memory(4, 12, 0);
             dst->DrawLine(1, 1, 2, 6.6, Color(255, 255, 255), 1);
             return Reader(dst);
         },
         {{1, 1, 0xFFFFFFFF}, {2, 6, 0xFFFFFFFF}, {2, 7, 0}, {2, 8, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graphicstest::FakeGraphicsApp app;
        const auto read = c.draw();
        for (const Probe& p : c.probes)
            EXPECT_EQ(read(p.x, p.y), p.want) << "at " << p.x << ", " << p.y;
    }
}

}  // namespace
