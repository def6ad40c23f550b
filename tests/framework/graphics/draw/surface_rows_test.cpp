// The vector alpha rows of the surface images against the plain row, word
// for word: random sources of clear, opaque and translucent runs (colour
// bits under a clear alpha too) over random destinations (spare bits set),
// untinted and tinted, in the 5-6-5 and 5-5-5 layouts and one the untinted
// rows do not special-case, at widths around each step, over blocks of rows
// with pitches wider than the rows, whose margins must stay untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "framework/graphics/draw/PixelBlend.h"
#include "framework/graphics/draw/SurfaceRows.h"
#include "raster/support/KernelLevels.h"

namespace {

namespace rows = Vant::surfacerows;

constexpr int Rows = 3, Margin = 5;
const int kWidths[] = {0, 1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 64, 71};

// Runs of one alpha class, 1 to 20 long, so that whole vector steps come
// out clear, opaque and mixed.
std::vector<std::uint32_t> Source(std::mt19937& rng, int count) {
    std::vector<std::uint32_t> words;
    while (static_cast<int>(words.size()) < count) {
        const int kind = static_cast<int>(rng() % 3), len = 1 + static_cast<int>(rng() % 20);
        for (int i = 0; i < len; ++i) {
            const std::uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : 1 + rng() % 254;
            words.push_back(a << 24 | (rng() & 0xFFFFFF));
        }
    }
    words.resize(count);
    return words;
}

// A block of random destination pixels drawn by the plain row, every pixel
// a run of its own, and by the block kernel with the plain row doing what
// it left, as the blit does; the two must be the same, margins and all.
template <typename P, typename Kernel>
void ExpectSameBlock(std::mt19937& rng, const std::vector<std::uint32_t>& s, int stride, int n,
                     const std::uint64_t masks[3], const std::uint64_t k[3], Kernel kernel) {
    const int pitch = n + 2 * Margin;
    std::vector<P> want(static_cast<size_t>(Rows) * pitch);
    for (auto& p : want) p = static_cast<P>(rng());
    std::vector<P> got = want;
    const std::vector<std::uint8_t> single(static_cast<size_t>(n) + 1, 1);
    for (int j = 0; j < Rows; ++j)
        rows::AlphaRow(want.data() + j * pitch + Margin, s.data() + j * stride, single.data(), n, masks, k, 255);
    const int done = kernel(reinterpret_cast<std::uint8_t*>(got.data() + Margin), pitch * static_cast<int>(sizeof(P)),
                            s.data(), stride, Rows, n);
    ASSERT_GE(done, 0);
    ASSERT_LE(done, n);
    for (int j = 0; j < Rows; ++j)
        rows::AlphaRow(got.data() + j * pitch + Margin + done, s.data() + j * stride + done, single.data(), n - done,
                       masks, k, 255);
    ASSERT_EQ(got, want);
}

TEST(SurfaceRows, VectorAlphaRowsMatchThePlainRowWordForWord) {
    const std::uint64_t layouts[][3] = {{0xF800, 0x07E0, 0x001F}, {0x7C00, 0x03E0, 0x001F}, {0x001F, 0x07E0, 0xF800}};
    const std::uint64_t masks888[3] = {0xFF0000, 0xFF00, 0xFF};
    int tested = 0;
    for (const auto level : rastertest::AllKernelLevels) {
        const rastertest::ForcedKernelLevel forced(level);
        if (!forced.ran) continue;
        const rows::Kernels& kernels = rows::Current();
        if (!kernels.alpha16 || !kernels.alpha888) continue;
        std::mt19937 rng(58);
        for (const bool white : {true, false})
            for (const int n : kWidths) {
                SCOPED_TRACE(testing::Message() << rastertest::kernelLevelName(level) << ", width " << n
                                                << (white ? ", white" : ", tinted"));
                std::uint64_t k[3];
                for (auto& c : k) c = white ? 256 : Vant::blend::Weight256(rng() % 256);
                const int stride = n + 3;
                const std::vector<std::uint32_t> s = Source(rng, Rows * stride);
                for (const auto& masks : layouts) {
                    SCOPED_TRACE(testing::Message() << "16 bits, red " << std::hex << masks[0]);
                    ExpectSameBlock<std::uint16_t>(rng, s, stride, n, masks, k,
                                                   [&](std::uint8_t* d, int dp, const std::uint32_t* sp, int st, int r,
                                                       int w) { return kernels.alpha16(d, dp, sp, st, r, w, masks, k); });
                }
                SCOPED_TRACE("x8-8-8");
                ExpectSameBlock<std::uint32_t>(rng, s, stride, n, masks888, k,
                                               [&](std::uint8_t* d, int dp, const std::uint32_t* sp, int st, int r,
                                                   int w) { return kernels.alpha888(d, dp, sp, st, r, w, k); });
                ++tested;
            }
    }
#if defined(__x86_64__)
    EXPECT_GT(tested, 0) << "no level had vector alpha rows";
#endif
}

}  // namespace
