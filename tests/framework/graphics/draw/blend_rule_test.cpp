// One blend rule on every path: the same source pixels over the same
// opaque destination come out the same through a fill, a blit onto a
// destination with alpha, a blit onto an opaque one and a 1:1 stretch, at
// every kernel level; a clear pixel leaves the destination and an opaque one
// copies its colour, on the surface rows too.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/image/MemoryImage.h"
#include "raster/support/KernelLevels.h"
#include "framework/graphics/support/SurfaceRig.h"

namespace {

using Vant::Color;
using Vant::MemoryImage;
using Vant::Rect;

// Alphas at the ends, around the half and one step in from the ends, on
// colours at the ends of their range. 45 = 32 + 8 + 4 + 1 pixels: after the
// whole groups of 16, 8 and 4 pixels every kernel level has a tail left,
// translucent pixels among it, and AVX2's masked tail is 5 pixels long.
constexpr int kRowWidth = 45;

struct Row {
    std::vector<uint32_t> src, dst;
};

Row MakeRow() {
    const uint32_t alphas[] = {0, 1, 127, 128, 129, 200, 254, 255};
    const uint32_t colours[] = {0xFF0000, 0xFFFFFF, 0x000000, 0xC86432};
    const uint32_t unders[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x3C5A78, 0x7F7F7F};
    Row r;
    for (int i = 0; i < kRowWidth; ++i) {
        r.src.push_back(alphas[i / 4 % 8] << 24 | colours[i % 4]);
        r.dst.push_back(0xFF000000u | unders[i % 5]);
    }
    return r;
}

std::vector<uint32_t> Pixels(MemoryImage& img, int n) {
    const uint32_t* p = img.GetBits();
    return std::vector<uint32_t>(p, p + n);
}

// Each path draws the row's sources over its destinations and returns the
// row's pixels.
using Path = std::function<std::vector<uint32_t>(const Row&)>;

std::vector<uint32_t> Fill(const Row& r) {
    MemoryImage d;
    d.SetBits(r.dst.data(), static_cast<int>(r.dst.size()), 1);
    for (size_t i = 0; i < r.src.size(); ++i) {
        const uint32_t s = r.src[i];
        d.FillRect(Rect(static_cast<int>(i), 0, 1, 1), Color(s >> 16 & 0xFF, s >> 8 & 0xFF, s & 0xFF, s >> 24), 0);
    }
    return Pixels(d, static_cast<int>(r.dst.size()));
}

// A blit onto the row; a clear pixel past its end gives the destination
// alpha when asked, and stays clear under an opaque one past the source's
// end, which a tail drawn too long would copy there.
std::vector<uint32_t> BlitOnto(const Row& r, bool destWithAlpha, bool stretch) {
    const int n = static_cast<int>(r.src.size());
    MemoryImage s, d;
    std::vector<uint32_t> over = r.src;
    over.push_back(0xFF00FF00u);
    s.SetBits(over.data(), n + 1, 1);
    std::vector<uint32_t> under = r.dst;
    if (destWithAlpha) under.push_back(0);
    d.SetBits(under.data(), static_cast<int>(under.size()), 1);
    EXPECT_EQ(d.hasTrans, destWithAlpha);
    if (stretch)
        d.StretchBlit(&s, Rect(0, 0, n, 1), Rect(0, 0, n, 1), Rect(0, 0, n, 1), Color::White, 0, true);
    else
        d.Blit(&s, 0, 0, Rect(0, 0, n, 1), Color::White, 0);
    if (destWithAlpha) {
        EXPECT_EQ(d.GetBits()[n], 0u) << "past the row";
    }
    return Pixels(d, n);
}

TEST(BlendRule, EveryMemoryPathAtEveryKernelLevelDrawsTheSamePixels) {
    const Row row = MakeRow();
    const std::pair<const char*, Path> paths[] = {
        {"fill", Fill},
        {"blit onto alpha", [](const Row& r) { return BlitOnto(r, true, false); }},
        {"blit onto opaque", [](const Row& r) { return BlitOnto(r, false, false); }},
        {"1:1 stretch", [](const Row& r) { return BlitOnto(r, true, true); }},
    };
    // The plain fill is the reference; its ends and its half are named.
    std::vector<uint32_t> want;
    {
        const rastertest::ForcedKernelLevel plain(Vant::SWRaster::KernelLevel::Plain);
        want = Fill(row);
    }
    for (size_t i = 0; i < row.src.size(); ++i) {
        const uint32_t a = row.src[i] >> 24;
        if (a == 0) {
            EXPECT_EQ(want[i], row.dst[i]) << i;
        } else if (a == 255) {
            EXPECT_EQ(want[i], row.src[i]) << i;
        }
    }
    // Half of red over blue: each channel d * 128 / 256 + s * 128 / 256.
    EXPECT_EQ(want[12], 0xFF7F007Fu);

    for (const auto level : rastertest::AllKernelLevels) {
        const rastertest::ForcedKernelLevel forced(level);
        if (!forced.ran) continue;
        for (const auto& [name, draw] : paths) {
            SCOPED_TRACE(std::string(name) + " at " + rastertest::kernelLevelName(level));
            const std::vector<uint32_t> got = draw(row);
            for (size_t i = 0; i < row.src.size(); ++i)
                EXPECT_EQ(got[i], want[i]) << name << " at " << rastertest::kernelLevelName(level) << ", source "
                                           << std::hex << row.src[i] << " over " << row.dst[i];
        }
    }
}

// The surface rows blend premultiplied words by their own arithmetic in
// between, but a clear pixel leaves the destination and an opaque one, drawn
// white or tinted with full and empty channels, keeps its colour: through
// the alpha rows at every level, a volatile source, and the tinted stretch.
TEST(BlendRule, SurfaceRowsLeaveClearPixelsAndCopyOpaqueOnes) {
    const Row row = MakeRow();
    const int n = static_cast<int>(row.src.size());
    struct Case {
        const char* name;
        bool isVolatile, stretch;
        Color colour;
    };
    const Case cases[] = {
        {"alpha rows", false, false, Color::White},
        {"volatile source", true, false, Color::White},
        {"tinted alpha rows", false, false, Color(255, 255, 0)},
        {"tinted stretch", false, true, Color(255, 255, 0)},
    };
    for (const auto level : rastertest::AllKernelLevels) {
        const rastertest::ForcedKernelLevel forced(level);
        if (!forced.ran) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + rastertest::kernelLevelName(level));
            graphicstest::SurfaceRig rig(plat::kFormat888);
            auto src = rig.Image(n, 1, row.src);
            src->SetVolatile(c.isVolatile);
            auto dst = rig.Image(n, 1, row.dst);
            ASSERT_TRUE(dst->GenerateDDSurface());
            if (c.stretch)
                dst->StretchBlit(src.get(), Rect(0, 0, n, 1), Rect(0, 0, n, 1), Rect(0, 0, n, 1), c.colour, 0, true);
            else
                dst->Blit(src.get(), 0, 0, Rect(0, 0, n, 1), c.colour, 0);
            ASSERT_EQ(dst->lastPath, Vant::DDImage::Path::SurfaceLoop);
            const uint32_t keep = c.colour == Color::White ? 0xFFFFFF : 0xFFFF00;
            for (int i = 0; i < n; ++i) {
                const uint32_t a = row.src[i] >> 24, got = graphicstest::Pixel(*dst, i, 0) & 0xFFFFFF;
                if (a == 0) {
                    EXPECT_EQ(got, row.dst[i] & 0xFFFFFF) << i;
                } else if (a == 255) {
                    EXPECT_EQ(got, row.src[i] & keep) << std::hex << row.src[i];
                }
            }
        }
    }
}

}  // namespace
