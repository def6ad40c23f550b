// Memory surfaces: what a lock reports per pixel format, the blit's
// clipping, stretching and colour key, lost surfaces, the changed-area
// record, and the names of the result codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include <thread>

#include "platform/Surface.h"
#include "platform/SurfaceRows.h"
#include "raster/support/KernelLevels.h"

namespace {

using namespace plat;

TEST(Surface, LockReportsLayoutPerFormat) {
    struct Case {
        PixelFormat f;
        int width, pitch;
    };
    const Case cases[] = {{kFormat565, 3, 8}, {kFormat555, 4, 8}, {kFormat888, 3, 12}, {kFormat24, 3, 12}, {kFormat8, 5, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f.bpp);
        Surface s(c.width, 2, c.f, MemoryKind::System);
        LockInfo li;
        ASSERT_EQ(s.Lock(&li), res::DD_OK);
        EXPECT_NE(li.bits, nullptr);
        EXPECT_EQ(li.pitch, c.pitch);
        EXPECT_EQ(li.bpp, c.f.bpp);
        EXPECT_EQ(li.rMask, c.f.rMask);
        EXPECT_EQ(li.gMask, c.f.gMask);
        EXPECT_EQ(li.bMask, c.f.bMask);
        EXPECT_EQ(s.Unlock(), res::DD_OK);
    }
}

TEST(Surface, LockIsExclusiveAndBlocksBlits) {
    Surface a(4, 4, kFormat565, MemoryKind::System), b(4, 4, kFormat565, MemoryKind::System);
    LockInfo li;
    EXPECT_EQ(a.Unlock(), res::DDERR_NOTLOCKED);
    ASSERT_EQ(a.Lock(&li), res::DD_OK);
    EXPECT_EQ(a.Lock(&li), res::DDERR_SURFACEBUSY);
    EXPECT_EQ(b.Blt(nullptr, a, nullptr, 0), res::DDERR_SURFACEBUSY);
    EXPECT_EQ(a.Blt(nullptr, b, nullptr, 0), res::DDERR_SURFACEBUSY);
    EXPECT_EQ(a.Fill(nullptr, 1), res::DDERR_SURFACEBUSY);
    EXPECT_EQ(a.Unlock(), res::DD_OK);
    EXPECT_EQ(a.Blt(nullptr, b, nullptr, 0), res::DD_OK);
}

TEST(Surface, WritesThroughLockAreSeenByBlits) {
    Surface a(3, 2, kFormat565, MemoryKind::System), b(3, 2, kFormat565, MemoryKind::System);
    LockInfo li;
    ASSERT_EQ(a.Lock(&li), res::DD_OK);
    auto* row1 = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(li.bits) + li.pitch);
    row1[2] = 0xF800;
    a.Unlock();
    ASSERT_EQ(b.Blt(nullptr, a, nullptr, 0), res::DD_OK);
    EXPECT_EQ(b.PixelAt(2, 1), 0xF800u);
    EXPECT_EQ(b.PixelAt(1, 1), 0u);
}

// Source 4x4 with pixel value 10*y + x.
void FillPattern(Surface& s) {
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            Rect r{x, y, 1, 1};
            s.Fill(&r, 10 * y + x);
        }
}

TEST(Surface, BlitClipsTheDestinationAndShiftsTheSource) {
    Surface src(4, 4, kFormat888, MemoryKind::System), dst(4, 4, kFormat888, MemoryKind::System);
    FillPattern(src);
    dst.Fill(nullptr, 99);
    const Rect d{-1, 2, 4, 4}, s{0, 0, 4, 4};
    ASSERT_EQ(dst.Blt(&d, src, &s, 0), res::DD_OK);
    // dst(0,2) takes src(1,0); rows below 4 are cut; untouched rows stay.
    EXPECT_EQ(dst.PixelAt(0, 2), 1u);
    EXPECT_EQ(dst.PixelAt(2, 3), 13u);
    EXPECT_EQ(dst.PixelAt(3, 3), 99u);  // beyond the destination rect
    EXPECT_EQ(dst.PixelAt(0, 1), 99u);
    // Wholly off: nothing drawn, no error.
    const Rect off{10, 10, 4, 4};
    EXPECT_EQ(dst.Blt(&off, src, &s, 0), res::DD_OK);
}

TEST(Surface, BlitRejectsBadRectanglesAndFormats) {
    Surface a(4, 4, kFormat565, MemoryKind::System), b(4, 4, kFormat565, MemoryKind::System);
    Surface c(4, 4, kFormat555, MemoryKind::System);
    const Rect outside{2, 2, 3, 3}, empty{0, 0, 0, 2}, negative{-1, 0, 2, 2};
    EXPECT_EQ(a.Blt(nullptr, b, &outside, 0), res::DDERR_INVALIDRECT);
    EXPECT_EQ(a.Blt(nullptr, b, &empty, 0), res::DDERR_INVALIDRECT);
    EXPECT_EQ(a.Blt(nullptr, b, &negative, 0), res::DDERR_INVALIDRECT);
    EXPECT_EQ(a.Blt(&empty, b, nullptr, 0), res::DDERR_INVALIDRECT);
    EXPECT_EQ(a.Blt(nullptr, c, nullptr, 0), res::DDERR_INVALIDPIXELFORMAT);
    // Within one surface only when the areas do not overlap.
    const Rect left{0, 0, 2, 2}, right{2, 0, 2, 2}, mid{1, 0, 2, 2};
    EXPECT_EQ(a.Blt(&right, a, &left, 0), res::DD_OK);
    EXPECT_EQ(a.Blt(&mid, a, &left, 0), res::DDERR_INVALIDRECT);
}

TEST(Surface, ColourKeySkipsTheKeyRangeOnlyWhenAsked) {
    Surface src(4, 1, kFormat565, MemoryKind::System), dst(4, 1, kFormat565, MemoryKind::System);
    for (int x = 0; x < 4; ++x) {
        Rect r{x, 0, 1, 1};
        src.Fill(&r, 5 + x);  // 5 6 7 8
    }
    ASSERT_EQ(src.SetColorKey(6, 7), res::DD_OK);
    EXPECT_EQ(src.SetColorKey(7, 6), res::DDERR_INVALIDPARAMS);
    dst.Fill(nullptr, 0xFFFF);
    ASSERT_EQ(dst.Blt(nullptr, src, nullptr, kBltKeySrc), res::DD_OK);
    EXPECT_EQ(dst.PixelAt(0, 0), 5u);
    EXPECT_EQ(dst.PixelAt(1, 0), 0xFFFFu);
    EXPECT_EQ(dst.PixelAt(2, 0), 0xFFFFu);
    EXPECT_EQ(dst.PixelAt(3, 0), 8u);
    ASSERT_EQ(dst.Blt(nullptr, src, nullptr, 0), res::DD_OK);
    EXPECT_EQ(dst.PixelAt(1, 0), 6u);
    // A cleared key no longer hides anything.
    src.ClearColorKey();
    dst.Fill(nullptr, 0xFFFF);
    dst.Blt(nullptr, src, nullptr, kBltKeySrc);
    EXPECT_EQ(dst.PixelAt(2, 0), 7u);
}

TEST(Surface, StretchPicksNearestSourcePixels) {
    Surface src(4, 4, kFormat888, MemoryKind::System), big(8, 8, kFormat888, MemoryKind::System);
    Surface small(2, 2, kFormat888, MemoryKind::System);
    FillPattern(src);
    ASSERT_EQ(big.Blt(nullptr, src, nullptr, 0), res::DD_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(big.PixelAt(x, y), std::uint32_t(10 * (y / 2) + x / 2)) << x << "," << y;
    ASSERT_EQ(small.Blt(nullptr, src, nullptr, 0), res::DD_OK);
    EXPECT_EQ(small.PixelAt(0, 0), 0u);
    EXPECT_EQ(small.PixelAt(1, 1), 22u);
    // Stretched and clipped: the mapping follows the whole destination rect.
    big.Fill(nullptr, 0);
    const Rect d{-4, -4, 8, 8};
    ASSERT_EQ(big.Blt(&d, src, nullptr, 0), res::DD_OK);
    EXPECT_EQ(big.PixelAt(0, 0), 22u);
    EXPECT_EQ(big.PixelAt(3, 3), 33u);
    EXPECT_EQ(big.PixelAt(4, 4), 0u);
}

// The blit as plainly written: every pixel through the nearest source
// pixel and the key range. The fast loops must give the same bytes.
void ReferenceBlt(std::vector<std::uint32_t>& dst, int dw, int dh, const std::vector<std::uint32_t>& src,
                  int sw, Rect d, Rect s, bool keyed, std::uint32_t lo, std::uint32_t hi) {
    for (int y = std::max(d.y, 0); y < std::min(d.y + d.h, dh); ++y)
        for (int x = std::max(d.x, 0); x < std::min(d.x + d.w, dw); ++x) {
            const int sx = s.x + static_cast<int>(std::int64_t(x - d.x) * s.w / d.w);
            const int sy = s.y + static_cast<int>(std::int64_t(y - d.y) * s.h / d.h);
            const std::uint32_t v = src[sy * sw + sx];
            if (keyed && v >= lo && v <= hi) continue;
            dst[y * dw + x] = v;
        }
}

std::vector<std::uint32_t> Pixels(const Surface& s) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) out.push_back(s.PixelAt(x, y));
    return out;
}

// Every depth, 1:1 and stretched both ways, clipped on every side, keyed by
// one value and by a range, and a key and pixels changed between blits
// (the keyed copy keeps runs of the source that must follow both), at every
// kernel level (the keyed copy's moves are the level's).
class SurfaceAtLevel : public rastertest::AtKernelLevel {};

TEST_P(SurfaceAtLevel, BlitsMatchThePlainPixelLoopAtEveryDepth) {
    const PixelFormat formats[] = {kFormat8, kFormat565, kFormat24, kFormat888};
    const Rect dests[] = {{3, 2, 13, 9}, {-5, -3, 13, 9}, {20, 12, 13, 9}, {1, 1, 26, 18}, {2, 3, 7, 4},
                          {-7, 4, 40, 5}, {0, 0, 1, 1}};
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const PixelFormat& f : formats) {
        const std::uint32_t valueMask = f.bpp >= 32 ? 0xFFFFFFFFu : (1u << f.bpp) - 1;
        Surface src(17, 11, f, MemoryKind::System), dst(24, 16, f, MemoryKind::System);
        LockInfo l;
        ASSERT_EQ(src.Lock(&l), res::DD_OK);
        src.Unlock();
        for (int round = 0; round < 3; ++round) {
            // Few values, so that the key makes runs of every length.
            for (int y = 0; y < 11; ++y)
                for (int x = 0; x < 17; ++x) {
                    const Rect r{x, y, 1, 1};
                    src.Fill(&r, (next() % 4 == 0 ? 0x10 + next() % 3 : next()) & valueMask);
                }
            const std::uint32_t lo = 0x10, hi = round == 1 ? 0x10 : 0x11;
            ASSERT_EQ(src.SetColorKey(lo, hi), res::DD_OK);
            for (const Rect& d : dests)
                for (const Rect& s : {Rect{0, 0, 13, 9}, Rect{4, 2, 13, 9}, Rect{0, 0, 17, 11}}) {
                    for (bool keyed : {false, true}) {
                        dst.Fill(nullptr, 0xA5A5A5A5u & valueMask);
                        std::vector<std::uint32_t> want = Pixels(dst);
                        const Rect dd = d;
                        ASSERT_EQ(dst.Blt(&dd, src, &s, keyed ? kBltKeySrc : 0), res::DD_OK);
                        ReferenceBlt(want, 24, 16, Pixels(src), 17, d, s, keyed, lo, hi);
                        ASSERT_EQ(Pixels(dst), want) << f.bpp << " bits, round " << round << ", dest " << d.x << ","
                                                     << d.y << " " << d.w << "x" << d.h << ", src " << s.x << ","
                                                     << s.y << " " << s.w << "x" << s.h << (keyed ? ", keyed" : "");
                    }
                }
            // Pixels written through a lock are seen by the next keyed copy.
            ASSERT_EQ(src.Lock(&l), res::DD_OK);
            std::memset(l.bits, 0x10, static_cast<std::size_t>(l.pitch));  // first row: all key at 8 bits
            src.Unlock();
            dst.Fill(nullptr, 0);
            std::vector<std::uint32_t> want = Pixels(dst);
            ASSERT_EQ(dst.Blt(nullptr, src, nullptr, kBltKeySrc), res::DD_OK);
            Rect whole{0, 0, 24, 16}, all{0, 0, 17, 11};
            ReferenceBlt(want, 24, 16, Pixels(src), 17, whole, all, true, lo, hi);
            ASSERT_EQ(Pixels(dst), want) << f.bpp << " bits after a lock";
            // ... and pixels copied into the source.
            Surface patch(3, 3, f, MemoryKind::System);
            patch.Fill(nullptr, lo);
            const Rect at{5, 5, 3, 3};
            ASSERT_EQ(src.Blt(&at, patch, nullptr, 0), res::DD_OK);
            dst.Fill(nullptr, 0);
            want = Pixels(dst);
            ASSERT_EQ(dst.Blt(nullptr, src, nullptr, kBltKeySrc), res::DD_OK);
            ReferenceBlt(want, 24, 16, Pixels(src), 17, whole, all, true, lo, hi);
            ASSERT_EQ(Pixels(dst), want) << f.bpp << " bits after a copy into the source";
        }
    }
}

// Rows wide enough for the vector moves: runs and gaps of every length from
// one pixel to most of the row, a row all key and one with no key, copied
// whole, clipped on either side and through a window narrower than one move.
TEST_P(SurfaceAtLevel, KeyedCopiesOfWideRowsMatchThePlainPixelLoop) {
    constexpr int SW = 150, SH = 8, DW = 170, DH = 10;
    const PixelFormat formats[] = {kFormat8, kFormat565, kFormat24, kFormat888};
    for (const PixelFormat& f : formats) {
        const std::uint32_t valueMask = f.bpp >= 32 ? 0xFFFFFFFFu : (1u << f.bpp) - 1;
        Surface src(SW, SH, f, MemoryKind::System), dst(DW, DH, f, MemoryKind::System);
        const std::uint32_t lo = 0x20, hi = 0x22;
        for (int y = 0; y < SH; ++y) {
            int x = 0;
            for (int run = 0; x < SW; ++run) {
                // Lengths grow by row and by run: 1, 2, 3, ... then 1 + 7k.
                const int len = std::min(SW - x, y == 6 ? SW : 1 + (run * (y + 1) * 7) % 71);
                const bool key = y == 5 || (y != 6 && run % 2 == 0);
                const Rect r{x, y, len, 1};
                src.Fill(&r, (key ? lo + (x + y) % 3 : 0x40 + x * 31 + y * 977 + (0x7Fu << 24)) & valueMask);
                x += len;
            }
        }
        const Rect dests[] = {{3, 1, SW, SH}, {-37, 2, SW, SH}, {DW - 100, 0, SW, SH}, {5, 0, 9, SH},
                              {60, 1, 33, 6}};
        const Rect sources[] = {{0, 0, SW, SH}, {0, 0, SW, SH}, {0, 0, SW, SH}, {40, 0, 9, SH}, {101, 1, 33, 6}};
        for (bool single : {false, true}) {
            ASSERT_EQ(src.SetColorKey(lo, single ? lo : hi), res::DD_OK);
            for (std::size_t i = 0; i < std::size(dests); ++i) {
                dst.Fill(nullptr, 0x5A5A5A5Au & valueMask);
                std::vector<std::uint32_t> want = Pixels(dst);
                Rect d = dests[i], s = sources[i];
                ASSERT_EQ(dst.Blt(&d, src, &s, kBltKeySrc), res::DD_OK);
                ReferenceBlt(want, DW, DH, Pixels(src), SW, dests[i], sources[i], true, lo, single ? lo : hi);
                ASSERT_EQ(Pixels(dst), want) << f.bpp << " bits, dest " << i << (single ? ", one key" : ", key range");
            }
        }
    }
}

ZELKOR_AT_EVERY_KERNEL_LEVEL(SurfaceAtLevel);

// Its own file holds the AVX2 rows; built without them, the AVX2 level
// would copy with the plain rows and the blits above could not tell.
TEST(Surface, TheAvx2RowsAreBuiltOnX86_64) {
#if defined(__x86_64__)
    EXPECT_NE(surfacerows::KeyedRowsAvx2(), nullptr);
#else
    GTEST_SKIP() << "no AVX2 rows off x86-64";
#endif
}

// Pixels in memory the surface does not own (a window's own picture, rows
// further apart than the surface's): what it showed moves there and back,
// and every operation reads and writes that memory.
TEST(Surface, BorrowedPixelsLiveInTheLendersMemory) {
    Surface s(5, 3, kFormat888, MemoryKind::Video);
    s.Fill(nullptr, 0x112233);
    constexpr int kStride = 8;  // pixels a row of the lender's
    std::vector<std::uint32_t> lent(kStride * 3, 0xDEADBEEF);
    s.Borrow(reinterpret_cast<std::uint8_t*>(lent.data()), kStride * 4);
    ASSERT_TRUE(s.Borrowed());
    EXPECT_EQ(s.Data(), reinterpret_cast<const std::uint8_t*>(lent.data()));
    EXPECT_EQ(s.Pitch(), kStride * 4);
    EXPECT_EQ(lent[2 * kStride + 4], 0x112233u);
    EXPECT_EQ(lent[2 * kStride + 5], 0xDEADBEEFu);  // past the row: not the surface's

    const Rect one{1, 1, 2, 1};
    ASSERT_EQ(s.Fill(&one, 0x445566), res::DD_OK);
    EXPECT_EQ(lent[kStride + 2], 0x445566u);
    Surface src(2, 2, kFormat888, MemoryKind::System);
    src.Fill(nullptr, 0x778899);
    const Rect corner{3, 1, 2, 2};
    ASSERT_EQ(s.Blt(&corner, src, nullptr, 0), res::DD_OK);
    EXPECT_EQ(lent[2 * kStride + 4], 0x778899u);
    LockInfo li;
    ASSERT_EQ(s.Lock(&li), res::DD_OK);
    EXPECT_EQ(li.bits, lent.data());
    EXPECT_EQ(li.pitch, kStride * 4);
    s.Unlock();

    s.Own();
    EXPECT_FALSE(s.Borrowed());
    std::fill(lent.begin(), lent.end(), 0u);  // the lender's memory is its own again
    EXPECT_EQ(s.PixelAt(0, 0), 0x112233u);
    EXPECT_EQ(s.PixelAt(2, 1), 0x445566u);
    EXPECT_EQ(s.PixelAt(4, 2), 0x778899u);
    // Memory gone before it could be copied: the surface starts black.
    s.Borrow(reinterpret_cast<std::uint8_t*>(lent.data()), kStride * 4);
    s.Own(false);
    EXPECT_EQ(s.PixelAt(4, 2), 0u);
}

TEST(Surface, LostSurfaceRefusesWorkUntilRestored) {
    Surface a(2, 2, kFormat565, MemoryKind::Video), b(2, 2, kFormat565, MemoryKind::System);
    a.Fill(nullptr, 0x1234);
    a.MarkLost();
    LockInfo li;
    EXPECT_EQ(a.IsLost(), res::DDERR_SURFACELOST);
    EXPECT_EQ(a.Lock(&li), res::DDERR_SURFACELOST);
    EXPECT_EQ(b.Blt(nullptr, a, nullptr, 0), res::DDERR_SURFACELOST);
    EXPECT_EQ(a.Fill(nullptr, 0), res::DDERR_SURFACELOST);
    EXPECT_EQ(a.Restore(), res::DD_OK);
    EXPECT_EQ(a.IsLost(), res::DD_OK);
    EXPECT_EQ(a.PixelAt(0, 0), 0u);
    EXPECT_EQ(a.Lock(&li), res::DD_OK);
}

TEST(Surface, DescriptionReportsWhatWasMade) {
    Surface s(5, 3, kFormat555, MemoryKind::Video);
    s.SetColorKey(0x1F, 0x1F);
    s.SetRole(true, false);
    SurfaceDesc d;
    ASSERT_EQ(s.GetDesc(&d), res::DD_OK);
    EXPECT_EQ(d.width, 5);
    EXPECT_EQ(d.height, 3);
    EXPECT_EQ(d.pitch, 12);
    EXPECT_EQ(d.format, kFormat555);
    EXPECT_TRUE(d.videoMemory);
    EXPECT_TRUE(d.primary);
    EXPECT_TRUE(d.hasColorKey);
    EXPECT_EQ(d.keyLo, 0x1Fu);
    EXPECT_EQ(s.GetDesc(nullptr), res::DDERR_INVALIDPARAMS);
}

TEST(Surface, ChangedAreaIsTheClippedUnionAndIsTakenOnce) {
    Surface s(100, 50, kFormat888, MemoryKind::Video);
    Rect r;
    EXPECT_FALSE(s.TakeChanged(&r));
    s.MarkChanged({-10, -10, 20, 20});
    s.MarkChanged({90, 40, 64, 64});
    s.MarkChanged({200, 200, 5, 5});  // wholly off: ignored
    ASSERT_TRUE(s.TakeChanged(&r));
    EXPECT_EQ(r, (Rect{0, 0, 100, 50}));
    EXPECT_FALSE(s.TakeChanged(&r));
    // Marked from another thread while this one takes.
    std::thread t([&] {
        for (int i = 0; i < 1000; ++i) s.MarkChanged({i % 90, 0, 10, 10});
    });
    int taken = 0;
    for (int i = 0; i < 1000; ++i) taken += s.TakeChanged(&r) ? 1 : 0;
    t.join();
    taken += s.TakeChanged(&r) ? 1 : 0;
    EXPECT_GE(taken, 1);
}

TEST(ResultNames, NamedCodesAndOthers) {
    EXPECT_STREQ(ResultName(res::DDERR_ALREADYINITIALIZED), "DDERR_ALREADYINITIALIZED");
    EXPECT_STREQ(ResultName(MakeResult(0x8876005Au)), "DDERR_HEIGHTALIGN");
    EXPECT_STREQ(ResultName(MakeResult(0x80004005u)), "DSERR_GENERIC");
    EXPECT_STREQ(ResultName(MakeResult(0x80070057u)), "DDERR_INVALIDPARAMS");
    EXPECT_STREQ(ResultName(res::DDERR_SURFACELOST), "DDERR_SURFACELOST");
    EXPECT_EQ(ResultName(0), nullptr);
    EXPECT_EQ(ResultName(1), nullptr);
    EXPECT_TRUE(Failed(res::DDERR_SURFACELOST));
    EXPECT_FALSE(Failed(res::DD_OK));
}

}  // namespace
