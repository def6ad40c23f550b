// Rotated and stretched pixel loops on plain memory laid out as 5-6-5,
// 5-5-5 and 8-8-8 surfaces.
#include "framework/graphics/draw/SurfaceBlit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Vant::Color;
using Vant::FRect;
using Vant::Rect;
using Vant::SurfaceTarget;
using Vant::TexelSource;

namespace {

// Per-channel layout of a destination pixel, in red, green, blue order: the mask of the channel
// within the word, the shift down to bit 0 and the channel's width; bpp is 16 or 32.
struct Format {
    const char* name;
    int bpp;
    uint32_t mask[3];
    int shift[3];
    int bits[3];
};
const Format k565{"565", 16, {0xF800, 0x7E0, 0x1F}, {11, 5, 0}, {5, 6, 5}};
const Format k555{"555", 16, {0x7C00, 0x3E0, 0x1F}, {10, 5, 0}, {5, 5, 5}};
const Format k888{"888", 32, {0xFF0000, 0xFF00, 0xFF}, {16, 8, 0}, {8, 8, 8}};
// Most tests loop over all three layouts, so each expectation is checked at 5, 6 and 8 bits per
// channel.
const Format kFormats[] = {k565, k555, k888};

// A surface in memory with a guard band around it that must stay untouched.
struct Surface {
    // Width in pixels of the untouched band on every side, applied both horizontally and
    // vertically.
    static constexpr int kGuard = 16;
    Format f;
    int w, h, pitch;
    std::vector<uint8_t> mem;
    // Saturating add tables, one per channel: entry i is min(i, max) for i from 0 to 2*max, so the
    // sum of two channel values indexes it without running off the end; for a 5-bit channel the
    // table has 63 entries and entry 40 is 31. They are handed to the target as its add pointers.
    std::vector<int> add[3];
    Surface(const Format& fmt, int width, int height) : f(fmt), w(width), h(height) {
        // Bytes per row including both guard bands; a 5-6-5 surface 20 wide has (20 + 32) * 2 =
        // 104 bytes per row.
        pitch = (w + 2 * kGuard) * f.bpp / 8;
        // Every byte, guard included, starts as 0xA5; Fill then zeroes only the inner rectangle,
        // so the band keeps 0xA5, which is what GuardIntact checks.
        mem.assign(static_cast<size_t>(pitch) * (h + 2 * kGuard), 0xA5);
        for (int c = 0; c < 3; ++c) {
            const int max = (1 << f.bits[c]) - 1;
            for (int i = 0; i <= 2 * max; ++i) add[c].push_back(std::min(i, max));
        }
        Fill(0);
    }
    // Address of pixel (0,0): kGuard rows down, then kGuard pixels into that row.
    uint8_t* Origin() { return mem.data() + static_cast<size_t>(kGuard) * pitch + kGuard * f.bpp / 8; }
    // Describes only the inner w x h region, but with the full pitch, so a row overrun lands in
    // the guard band. The add pointers point into this Surface's vectors, so the Surface must
    // outlive any use of the target.
    SurfaceTarget Target() {
        SurfaceTarget t;
        t.bits = Origin();
        t.pitch = pitch;
        t.bpp = f.bpp;
        t.width = w;
        t.height = h;
        for (int c = 0; c < 3; ++c) {
            t.mask[c] = f.mask[c];
            t.shift[c] = f.shift[c];
            t.bits_[c] = f.bits[c];
            t.add[c] = add[c].data();
        }
        return t;
    }
    // No bounds check: x and y must lie inside the inner rectangle. 16-bit layouts return the
    // pixel in the low half of the result.
    uint32_t Get(int x, int y) {
        uint8_t* p = Origin() + static_cast<ptrdiff_t>(y) * pitch;
        return f.bpp == 16 ? reinterpret_cast<uint16_t*>(p)[x] : reinterpret_cast<uint32_t*>(p)[x];
    }
    // For 16-bit layouts only the low 16 bits of v are stored.
    void Set(int x, int y, uint32_t v) {
        uint8_t* p = Origin() + static_cast<ptrdiff_t>(y) * pitch;
        if (f.bpp == 16)
            reinterpret_cast<uint16_t*>(p)[x] = static_cast<uint16_t>(v);
        else
            reinterpret_cast<uint32_t*>(p)[x] = v;
    }
    void Fill(uint32_t v) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, v);
    }
    // Walks the buffer byte by byte, so the inside test works in bytes (pixel columns times bytes
    // per pixel); any byte outside the inner rectangle that no longer holds 0xA5 means something
    // was written outside the target.
    bool GuardIntact() {
        const int bpp = f.bpp / 8;
        for (int y = 0; y < h + 2 * kGuard; ++y)
            for (int x = 0; x < (w + 2 * kGuard) * bpp; ++x) {
                const bool inside = y >= kGuard && y < kGuard + h && x >= kGuard * bpp && x < (kGuard + w) * bpp;
                if (!inside && mem[static_cast<size_t>(y) * pitch + x] != 0xA5) return false;
            }
        return true;
    }
    // Row-major copy of the inner pixels, so whole surfaces can be compared with one equality.
    std::vector<uint32_t> Snapshot() {
        std::vector<uint32_t> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v.push_back(Get(x, y));
        return v;
    }
};

// An ARGB source sized exactly, so reading past it trips the sanitizer.
struct Source {
    int w, h;
    std::vector<uint32_t> px;
    std::vector<uint8_t> idx;
    std::vector<uint32_t> palette;
    // Exactly w*h words with no padding, so any read past the last texel leaves the vector.
    Source(int width, int height, uint32_t fill = 0) : w(width), h(height), px(static_cast<size_t>(w) * h, fill) {}
    // The stride equals the width because the rows are packed.
    TexelSource Argb() const {
        TexelSource s;
        s.words = px.data();
        s.stride = s.width = w;
        s.height = h;
        return s;
    }
    // The same texels as indices into a palette of the distinct values.
    TexelSource Indexed() {
        // Cleared first so calling it again rebuilds the palette from the current texels.
        palette.clear();
        idx.clear();
        // A linear search gives each distinct value an index in order of first appearance; the
        // index is stored as one byte.
        for (uint32_t p : px) {
            auto it = std::find(palette.begin(), palette.end(), p);
            if (it == palette.end()) palette.push_back(p), it = palette.end() - 1;
            idx.push_back(static_cast<uint8_t>(it - palette.begin()));
        }
        // Padding to 256 zero entries means any byte index reads inside the table. The returned
        // pointers point into this Source's vectors.
        palette.resize(256, 0);
        TexelSource s;
        s.indices = idx.data();
        s.table = palette.data();
        s.stride = s.width = w;
        s.height = h;
        return s;
    }
};

// --- reference of the rotated blit, one pixel at a time, from the
// per-channel formulas, with the sample-inside rule for the span.

uint32_t RefRotPixel(const Format& f, const Source& src, const Rect& r, uint32_t d, int64_t u, int64_t v,
                     const Color& col, int mode) {
    // u and v are 16.16 fixed-point coordinates relative to the rect's corner; tu and tv are their
    // whole parts.
    const int tu = static_cast<int>(u >> 16), tv = static_cast<int>(v >> 16);
    // Neighbours at or past the rect's right or bottom edge read as 0, a fully transparent texel.
    // Negative indices never occur because RefRotated skips samples with u or v below 0.
    auto texel = [&](int i, int j) -> uint64_t {
        if (i >= r.width || j >= r.height) return 0;
        return src.px[static_cast<size_t>(r.y + j) * src.w + r.x + i];
    };
    // The four bilinear neighbours: top-left, top-right, bottom-left, bottom-right.
    const uint64_t c[4] = {texel(tu, tv), texel(tu + 1, tv), texel(tu, tv + 1), texel(tu + 1, tv + 1)};
    // Clearing the low bit and adding 1 makes each fraction odd, between 1 and 65535, so no corner
    // ever gets the whole area. At a whole texel position fu is 1 and the top-left area is (65535
    // * 65535) >> 16 = 65534.
    const uint64_t fu = (u & 0xFFFE) + 1, fv = (v & 0xFFFE) + 1;
    // Areas in 16-bit fixed point; together they stay below 0x10000.
    const uint64_t area[4] = {((0x10000 - fu) * (0x10000 - fv)) >> 16, (fu * (0x10000 - fv)) >> 16,
                              ((0x10000 - fu) * fv) >> 16, (fu * fv) >> 16};
    // Any nonzero mode is additive; tinting applies only in mode 0 with a colour other than White.
    const bool additive = mode != 0, colourised = !additive && col != Color::White;
    uint64_t w[4], wsum = 0;
    for (int i = 0; i < 4; ++i) {
        // Area times texel alpha, shifted down to an 8-bit weight. For an opaque texel with the
        // whole area this gives (65534 * 255) >> 16 = 254, so wsum stays at 254 or below. A tint
        // then scales the weight by its alpha over 256.
        w[i] = (area[i] * (c[i] >> 24)) >> 16;
        if (colourised) w[i] = (w[i] * static_cast<uint64_t>(col.a)) >> 8;
        wsum += w[i];
    }
    const int colour[3] = {col.r, col.g, col.b};
    uint32_t out = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const int texShift = 16 - 8 * ch;  // 16, 8, 0 in the ARGB word
        uint64_t sum = 0;
        // Each channel is multiplied by its weight while still at its ARGB position, so the
        // channel's top bit moves 8 bits up.
        for (int i = 0; i < 4; ++i) sum += (c[i] & (0xFFull << texShift)) * w[i];
        const int top = 32 - 8 * ch;  // 32, 24, 16: where the sum's top lies
        // The destination's current value for this channel, shifted down to bit 0.
        const uint64_t dch = (d & f.mask[ch]) >> f.shift[ch];
        const uint64_t max = (1u << f.bits[ch]) - 1;
        if (additive) {
            const uint64_t cp = static_cast<uint64_t>(colour[ch]) * col.a / 255;
            // cp is the colour channel scaled by the colour's alpha. Red is shifted down to the
            // channel width before it is multiplied by cp, while green and blue are multiplied
            // first and shifted once; the order changes the rounding.
            uint64_t add = ch == 0 ? ((sum >> (top - f.bits[ch])) * cp) >> 8 : (sum * cp) >> (top - f.bits[ch] + 8);
            // Adds to the destination channel and saturates at the channel maximum, so an additive
            // draw never spills into the next channel.
            out |= static_cast<uint32_t>(std::min(add + dch, max) << f.shift[ch]);
        } else {
            // A tint multiplies by colour + 1, so a channel value of 255 multiplies by 256, which
            // the later shift cancels out.
            uint64_t val = colourised ? ((sum >> 8) * static_cast<uint64_t>(colour[ch] + 1)) >> (top - f.bits[ch])
                                      : sum >> (top - f.bits[ch]);
            // Scales the destination channel in place by what the weights leave over: with wsum
            // 254, two 256ths remain; with wsum 0 the channel is kept whole, so a transparent
            // sample leaves the pixel as it was.
            const uint64_t kept = (((d & f.mask[ch]) * (256 - wsum)) >> 8) & f.mask[ch];
            out |= static_cast<uint32_t>((val << f.shift[ch]) + kept);
        }
    }
    return out;
}

void RefRotated(Surface& s, const Source& src, const Rect& r, float x, float y, const Rect& clip, const Color& col,
                int mode, double angle, float cx, float cy) {
    FRect b;
    // The clip is first cut to the surface; if no bounds come back, nothing is drawn.
    if (!Vant::GetRotatedBounds(x, y, r, clip.Intersection(Rect(0, 0, s.w, s.h)), angle, b, cx, cy)) return;
    const double c = std::cos(angle), sn = std::sin(angle);
    // Per-column step of the sample point in 16.16: at angle 0, du is 65536 (one texel) and dv is
    // 0.
    const int du = static_cast<int>(c * 65536), dv = static_cast<int>(sn * 65536);
    const int x0 = static_cast<int>(b.x), y0 = static_cast<int>(b.y);
    // Offset of the last column: bounds at x 4 and width 5 give ceil(9) - 1 - 4 = 4, so columns 4
    // to 8 are visited.
    const int e0 = static_cast<int>(std::ceil(b.x + b.width)) - 1 - x0;
    const int rows = static_cast<int>(std::ceil(b.y + b.height)) - y0;
    // a and bb are the offsets of the row's first pixel from the pivot at (x + cx, y + cy);
    // rotating them backwards gives that pixel's sample point in the source rect.
    const double a = x0 - cx - x;
    for (int row = 0; row < rows; ++row) {
        const double bb = (y0 + row) - cy - y;
        int64_t u = static_cast<int64_t>((c * a - sn * bb + cx) * 65536);
        int64_t v = static_cast<int64_t>((c * bb + cy + sn * a) * 65536);
        // After the first pixel, u and v advance by the fixed steps rather than being recomputed,
        // so they round in the same way as a stepped loop.
        for (int k = 0; k <= e0; ++k, u += du, v += dv) {
            // A pixel is written only when its sample lies in [0, width) x [0, height) of the
            // rect; otherwise the destination pixel is left untouched.
            if (u < 0 || v < 0 || u >= (int64_t{r.width} << 16) || v >= (int64_t{r.height} << 16)) continue;
            s.Set(x0 + k, y0 + row, RefRotPixel(s.f, src, r, s.Get(x0 + k, y0 + row), u, v, col, mode));
        }
    }
}

// Random ARGB texels: a quarter fully clear, a quarter opaque and half with a random alpha. The
// colour bits are random in every case, so clear texels still carry colour.
Source Pattern(int w, int h, uint32_t seed) {
    Source s(w, h);
    std::mt19937 rng(seed);
    for (auto& p : s.px) {
        const uint32_t kind = rng() % 4;
        const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256;
        p = alpha << 24 | (rng() & 0xFFFFFF);
    }
    return s;
}

// The span covers every pixel whose sample point lies inside the source
// rect, and neighbours outside it read as transparent. Against the bare
// fixed-point span limits this changes three things: at angle 0 and an
// integer position a W x H rect writes all W x H pixels, not only columns
// 1..W-2 of rows 0..H-2; a rect one texel wide or tall draws instead of
// nothing; and a box at a fractional position reaches every column and row
// it touches. The weights inside are unchanged: an opaque texel weighs 254
// and keeps 2 of the destination.
TEST(RotatedSurfaceBlit, AngleZeroWritesEveryTexelWithWeight254) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        Surface s(f, 20, 12);
        // Both the red and blue masks are full, so every pixel the blit skips can be told apart
        // from a written one.
        const uint32_t dest = f.mask[0] | f.mask[2];  // magenta
        s.Fill(dest);
        Source src(5, 3, 0xFF20C040);  // opaque
        // At position (4,2) with pivot (0,0) and angle 0, the 5 x 3 rect covers columns 4 to 8 and
        // rows 2 to 4.
        Vant::RotatedSurfaceBlit(s.Target(), src.Argb(), Rect(0, 0, 5, 3), 4.0f, 2.0f, Rect(0, 0, 20, 12),
                                 Color::White, 0, 0.0, 0.0f, 0.0f);
        // Expected per channel: texel * 254 / 256 in the channel's bits plus dest * 2 / 256.
        const uint32_t tex[3] = {0x20, 0xC0, 0x40};
        uint32_t expect = 0;
        for (int c = 0; c < 3; ++c) {
            // Worked for 5-6-5 red: (0x20 << 16) * 254 >> 27 gives 3 of 31.
            const uint32_t v = ((tex[c] << 16) * 254) >> (24 + 8 - f.bits[c]);
            // The destination share is dest * 2 / 256 in place; a full 5-6-5 red of 0xF800 gives
            // 0x1F0, which the mask turns into 0.
            expect |= (v << f.shift[c]) + ((((dest & f.mask[c]) * 2) >> 8) & f.mask[c]);
        }
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= 4 && x < 9 && y >= 2 && y < 5;
                EXPECT_EQ(s.Get(x, y), inside ? expect : dest) << x << "," << y;
            }
        EXPECT_TRUE(s.GuardIntact());
    }
}

TEST(RotatedSurfaceBlit, ThinSourcesDraw) {
    for (const Rect& r : {Rect(0, 0, 1, 4), Rect(0, 0, 4, 1), Rect(0, 0, 1, 1)}) {
        Surface s(k888, 10, 10);
        Source src(r.width, r.height, 0xFFFFFFFF);
        // White opaque texels weigh 254 over a zero destination, so every drawn pixel is nonzero,
        // and the count must equal the rect's area exactly.
        Vant::RotatedSurfaceBlit(s.Target(), src.Argb(), r, 2.0f, 3.0f, Rect(0, 0, 10, 10), Color::White, 0, 0.0,
                                 0.0f, 0.0f);
        int written = 0;
        for (uint32_t p : s.Snapshot()) written += p != 0;
        EXPECT_EQ(written, r.width * r.height);
        // A turned thin line still shows.
        s.Fill(0);
        // Turned by 0.7 radians about the centre of its first texel at a half-pixel position, so
        // the sample points no longer fall on whole texels.
        Vant::RotatedSurfaceBlit(s.Target(), src.Argb(), r, 4.5f, 4.5f, Rect(0, 0, 10, 10), Color::White, 0, 0.7,
                                 0.5f, 0.5f);
        written = 0;
        for (uint32_t p : s.Snapshot()) written += p != 0;
        EXPECT_GT(written, 0);
    }
}

TEST(RotatedSurfaceBlit, InvisibleDrawsLeaveTheDestination) {
    for (const Format& f : kFormats) {
        Surface s(f, 16, 16);
        std::mt19937 rng(3);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) s.Set(x, y, rng() & (f.mask[0] | f.mask[1] | f.mask[2]));
        const auto before = s.Snapshot();
        Source clear(8, 8, 0x00FFFFFF);
        Source opaque(8, 8, 0xFFFFFFFF);
        // Each draw contributes nothing: a clear texel has no weight, and a colour alpha of 0
        // zeroes the additive amount or the tinted weight.
        struct Draw {
            const Source* src;
            Color color;
            int mode;
        } draws[] = {
            {&clear, Color::White, 0},
            {&clear, Color(10, 200, 30, 128), 0},
            {&clear, Color(255, 255, 255, 255), 1},
            {&opaque, Color(255, 255, 255, 0), 1},  // additive with colour alpha 0
            {&opaque, Color(255, 0, 0, 0), 0},      // colourised with alpha 0
        };
        for (const Draw& d : draws)
            for (double angle : {0.0, 0.3, 2.0})
                Vant::RotatedSurfaceBlit(s.Target(), d.src->Argb(), Rect(0, 0, 8, 8), 3.3f, 2.7f,
                                         Rect(0, 0, 16, 16), d.color, d.mode, angle, 4.0f, 4.0f);
        // Every draw, at every angle, must leave each pixel bit for bit as it was.
        EXPECT_EQ(s.Snapshot(), before) << f.name;
    }
}

TEST(RotatedSurfaceBlit, NearNinetyDegreesStaysInsideTheSourceRect) {
    // Red all round a green rect: no red may reach the destination.
    Source src(12, 12, 0xFFFF0000);
    // Fills rect (2,3,8,6) with green, so red surrounds it on all sides.
    for (int y = 3; y < 9; ++y)
        for (int x = 2; x < 10; ++x) src.px[static_cast<size_t>(y) * 12 + x] = 0xFF00FF00;
    // Angles where cosine or sine sit at or near 0 and ±1, where conversion to fixed point could
    // push a sample just past the rect's edge.
    for (double angle : {M_PI / 2, M_PI / 2 - 1e-6, M_PI / 2 + 1e-6, -M_PI / 2, M_PI}) {
        Surface s(k888, 30, 30);
        Vant::RotatedSurfaceBlit(s.Target(), src.Argb(), Rect(2, 3, 8, 6), 10.2f, 9.7f, Rect(0, 0, 30, 30),
                                 Color::White, 0, angle, 4.0f, 3.0f);
        int green = 0;
        for (uint32_t p : s.Snapshot()) {
            // No red may show, even as a bilinear neighbour, because neighbours past the rect read
            // as transparent.
            EXPECT_EQ(p & 0xFF0000, 0u) << angle;
            green += (p & 0xFF00) != 0;
        }
        // 48 is the rect's 8 x 6 texels: the turned rect must still show at least that many green
        // pixels.
        EXPECT_GE(green, 48) << angle;
    }
}

TEST(RotatedSurfaceBlit, SixVariantsMatchTheReference) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-6.0f, 20.0f);
    std::uniform_real_distribution<double> ang(-7.0, 7.0);
    const Color colours[] = {Color::White, Color(200, 100, 50, 180), Color(255, 255, 255, 90)};
    int compared = 0;
    for (const Format& f : kFormats)
        for (int mode : {0, 1})
            for (const Color& col : colours)
                for (bool indexed : {false, true})
                    for (int trial = 0; trial < 6; ++trial) {
                        Source src = Pattern(9, 7, rng());
                        // At most 256 distinct texels for the indexed form.
                        if (indexed)
                            for (auto& p : src.px) p &= 0xC0F0F0F0;
                        // The rect leaves a one-texel border of the image that must never be
                        // sampled; the reference reads those neighbours as 0.
                        const Rect r(1, 1, 7, 5);
                        // Positions from -6 to 20 put some draws partly or wholly off the 24 x 20
                        // surface; pivots fall between -1.5 and 5.
                        const float x = pos(rng), y = pos(rng), cx = pos(rng) / 4, cy = pos(rng) / 4;
                        // The first trial of each combination is unrotated, which covers the
                        // axis-aligned case.
                        const double a = trial == 0 ? 0.0 : ang(rng);
                        Surface got(f, 24, 20), want(f, 24, 20);
                        for (int yy = 0; yy < 20; ++yy)
                            for (int xx = 0; xx < 24; ++xx) {
                                // For 8-8-8 the top byte stays zero, matching the bits a channel
                                // mask can hold.
                                const uint32_t v = rng() & (f.bpp == 16 ? 0xFFFF : 0xFFFFFF);
                                got.Set(xx, yy, v);
                                want.Set(xx, yy, v);
                            }
                        // The clip is narrower than the surface on every side, so both clipping
                        // against the clip and against the surface are exercised.
                        const Rect clip(2, 1, 19, 17);
                        Vant::RotatedSurfaceBlit(got.Target(), indexed ? src.Indexed() : src.Argb(), r, x, y, clip,
                                                 col, mode, a, cx, cy);
                        RefRotated(want, src, r, x, y, clip, col, mode, a, cx, cy);
                        ASSERT_EQ(got.Snapshot(), want.Snapshot())
                            << f.name << " mode " << mode << " colour " << col.r << " indexed " << indexed
                            << " at " << x << "," << y << " angle " << a;
                        ASSERT_TRUE(got.GuardIntact());
                        ++compared;
                    }
    // 3 layouts x 2 modes x 3 colours x 2 source forms x 6 trials = 216 comparisons.
    EXPECT_EQ(compared, 3 * 2 * 3 * 2 * 6);
}

TEST(RotatedSurfaceBlit, RectsPartlyOutsideTheImageDrawTheirInsidePart) {
    Source src(6, 6, 0xFFFFFFFF);
    Surface a(k888, 20, 20), b(k888, 20, 20);
    // The rect starts 2 texels left of and above the image: the image's
    // texels land where they would have been.
    Vant::RotatedSurfaceBlit(a.Target(), src.Argb(), Rect(-2, -2, 10, 10), 3.0f, 3.0f, Rect(0, 0, 20, 20),
                             Color::White, 0, 0.0, 0.0f, 0.0f);
    Vant::RotatedSurfaceBlit(b.Target(), src.Argb(), Rect(0, 0, 6, 6), 5.0f, 5.0f, Rect(0, 0, 20, 20),
                             Color::White, 0, 0.0, 0.0f, 0.0f);
    EXPECT_EQ(a.Snapshot(), b.Snapshot());
    // Wild inputs draw nothing and stay inside.
    Surface c(k565, 20, 20);
    // Infinite and huge positions, a NaN angle, colour parts outside 0 to 255, and a rect reaching
    // past the image; only the guard band is checked.
    const float inf = INFINITY;
    Vant::RotatedSurfaceBlit(c.Target(), src.Argb(), Rect(0, 0, 6, 6), inf, 0, Rect(0, 0, 20, 20), Color::White, 0,
                             0.0, 0, 0);
    Vant::RotatedSurfaceBlit(c.Target(), src.Argb(), Rect(0, 0, 6, 6), 0, 0, Rect(0, 0, 20, 20), Color::White, 0,
                             NAN, 0, 0);
    Vant::RotatedSurfaceBlit(c.Target(), src.Argb(), Rect(0, 0, 6, 6), 3e9f, 0, Rect(-100, -100, 999, 999),
                             Color(999, -5, 300, 1000), 1, 1.0, -3e9f, 0);
    Vant::RotatedSurfaceBlit(c.Target(), src.Argb(), Rect(4, 4, 6, 6), 1, 1, Rect(-100, -100, 999, 999),
                             Color(999, -5, 300, 1000), 1, 1.0, 0, 0);
    EXPECT_TRUE(c.GuardIntact());
}

// --- stretch

// The four rules for one premultiplied sample t onto d, written per channel.
uint32_t RefStretch(const Format& f, uint32_t t, uint32_t d, const Color& col, int mode) {
    // Four cases: plain blend, tinted blend, additive, and tinted additive. t holds the colour in
    // the destination's channel layout, with alpha in the top byte.
    const bool white = col == Color::White;
    const uint32_t ta = t >> 24;
    if (mode == 0 && white) {
        if (!ta) return d;
        // Each destination channel is scaled by (256 - alpha) and added to t. For 16-bit layouts
        // the mask drops the alpha byte; for 8-8-8 it stays in the top byte.
        uint64_t out = t;
        for (int c = 0; c < 3; ++c) out += (((d & f.mask[c]) * uint64_t(256 - ta)) >> 8) & f.mask[c];
        return static_cast<uint32_t>(f.bpp == 16 ? out & 0xFFFF : out & 0xFFFFFFFF);
    }
    const int colour[3] = {col.r, col.g, col.b};
    if (mode == 0) {
        // Texel alpha scaled by the colour's alpha; a result of 0 leaves the destination.
        const uint32_t a = ta * col.a / 255;
        if (!a) return d;
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            const uint64_t cp = uint64_t(colour[c]) * col.a / 255;
            // Each texel channel is scaled by its tint, with the destination weighted by the rest
            // of 256, then masked back into place.
            out += static_cast<uint32_t>((((t & f.mask[c]) * cp + (d & f.mask[c]) * uint64_t(256 - a)) >> 8) &
                                         f.mask[c]);
        }
        return out;
    }
    // Additive: an all-zero texel leaves the destination. Otherwise each channel, tinted when the
    // colour is not White, is added to the destination and saturated at the channel's maximum.
    if (!t) return d;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t max = (1u << f.bits[c]) - 1;
        uint32_t tc = (t & f.mask[c]) >> f.shift[c];
        if (!white) tc = (tc * (colour[c] * col.a / 255)) >> 8;
        out |= std::min(tc + ((d & f.mask[c]) >> f.shift[c]), max) << f.shift[c];
    }
    return out;
}

TEST(StretchSurfaceBlit, TwoTimesSamplesEachTexelTwiceInEveryVariant) {
    const Color colours[] = {Color::White, Color(90, 180, 250, 200)};
    for (const Format& f : kFormats)
        for (int mode : {0, 1})
            for (const Color& col : colours)
                for (bool indexed : {false, true})
                    for (bool mirror : {false, true}) {
                        SCOPED_TRACE(testing::Message() << f.name << " mode " << mode << " colour " << col.r
                                                        << " indexed " << indexed << " mirror " << mirror);
                        // Ten distinct premultiplied texels: alpha 255, channels growing.
                        Source src(12, 2);
                        for (int i = 0; i < 12; ++i) {
                            uint32_t t = 0xFF000000u;
                            for (int c = 0; c < 3; ++c) {
                                const uint32_t max = (1u << f.bits[c]) - 1;
                                // Channel c of texel i is max * (i + 1 + c) / 14, so the texels
                                // increase step by step; 5-6-5 green for i = 1 is 63 * 3 / 14 =
                                // 13. Both rows hold the same values.
                                t |= ((max * (i + 1 + c) / 14) & max) << f.shift[c];
                            }
                            src.px[i] = src.px[12 + i] = t;
                        }
                        Surface s(f, 30, 4);
                        // A partial green: for 5-6-5, 0x7E0 & 0x1F8 = 0x1E0.
                        const uint32_t d = f.mask[1] & (f.mask[1] >> 2);
                        s.Fill(d);
                        FRect fr;
                        Rect clipped;
                        // Ten texels stretched over 20 columns and one source row over two
                        // destination rows, so each texel covers exactly 2 x 2 pixels.
                        const Rect srcRect(1, 0, 10, 1), dest(3, 1, 20, 2);
                        ASSERT_TRUE(mirror ? Vant::GetStretchMirrorClip(srcRect, Rect(0, 0, 30, 4), dest, fr, clipped)
                                           : Vant::GetStretchClip(srcRect, Rect(0, 0, 30, 4), dest, fr, clipped));
                        Vant::StretchSurfaceBlit(s.Target(), indexed ? src.Indexed() : src.Argb(), fr, clipped, col,
                                                 mode, mirror);
                        for (int y = 1; y < 3; ++y)
                            for (int i = 0; i < 20; ++i) {
                                // Destination column i shows texel 1 + i/2; mirroring reverses the
                                // columns, so i = 0 lands at x = 22.
                                const int texel = 1 + i / 2;
                                const int x = mirror ? 3 + 19 - i : 3 + i;
                                EXPECT_EQ(s.Get(x, y), RefStretch(f, src.px[texel], d, col, mode)) << "pixel " << i;
                            }
                        // The pixels just left of, right of, above and below the destination must
                        // be unchanged.
                        EXPECT_EQ(s.Get(2, 1), d);
                        EXPECT_EQ(s.Get(23, 1), d);
                        EXPECT_EQ(s.Get(5, 0), d);
                        EXPECT_EQ(s.Get(5, 3), d);
                        EXPECT_TRUE(s.GuardIntact());
                    }
}

TEST(StretchSurfaceBlit, TransparentSourcesLeaveTheDestination) {
    for (const Format& f : kFormats)
        for (int mode : {0, 1}) {
            Surface s(f, 16, 16);
            std::mt19937 rng(5);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) s.Set(x, y, rng() & (f.bpp == 16 ? 0xFFFF : 0xFFFFFF));
            const auto before = s.Snapshot();
            // Alpha 0 with zero colour bits, which is what a premultiplied clear texel is.
            Source src(5, 5, 0);  // alpha 0 and, premultiplied, all zero
            for (const Color& col : {Color::White, Color(1, 2, 3, 200)})
                for (bool mirror : {false, true}) {
                    FRect fr;
                    Rect c;
                    // The destination starts 3 pixels left of the surface and ends past its right
                    // edge. The same unmirrored clip result is used for both mirror settings.
                    ASSERT_TRUE(Vant::GetStretchClip(Rect(0, 0, 5, 5), Rect(0, 0, 16, 16), Rect(-3, 2, 30, 9), fr, c));
                    Vant::StretchSurfaceBlit(s.Target(), src.Argb(), fr, c, col, mode, mirror);
                }
            EXPECT_EQ(s.Snapshot(), before) << f.name << " mode " << mode;
        }
}

TEST(StretchSurfaceBlit, ClipTable) {
    // In the second case, the clip starting at 15 removes 5 destination pixels; at half a texel
    // per pixel that is 2.5 texels, so the source becomes (2.5, 0, 7.5, 10). Mirrored, the removed
    // pixels come from the source's right end instead, so it stays at 0 with width 7.5. In the
    // fourth case, the 20 x 20 clip keeps half the destination, so 5 x 5 texels remain, and
    // mirrored they start at 4 + 5 = 9.
    struct Case {
        Rect src, clip, dest;
        bool ok, mirror;
        FRect s;
        Rect clipped;
    } cases[] = {
        {{0, 0, 10, 10}, {0, 0, 100, 100}, {10, 10, 20, 20}, true, false, {0, 0, 10, 10}, {10, 10, 20, 20}},
        {{0, 0, 10, 10}, {15, 0, 100, 100}, {10, 10, 20, 20}, true, false, {2.5, 0, 7.5, 10}, {15, 10, 15, 20}},
        {{0, 0, 10, 10}, {15, 0, 100, 100}, {10, 10, 20, 20}, true, true, {0, 0, 7.5, 10}, {15, 10, 15, 20}},
        {{4, 2, 10, 10}, {0, 0, 20, 20}, {10, 10, 20, 20}, true, false, {4, 2, 5, 5}, {10, 10, 10, 10}},
        {{4, 2, 10, 10}, {0, 0, 20, 20}, {10, 10, 20, 20}, true, true, {9, 2, 5, 5}, {10, 10, 10, 10}},
        {{0, 0, 10, 10}, {0, 0, 0, 0}, {10, 10, 20, 20}, false, false, {}, {}},      // empty clip
        {{0, 0, 10, 10}, {0, 0, 0, 0}, {10, 10, 20, 20}, false, true, {}, {}},
        {{0, 0, 10, 10}, {50, 50, 9, 9}, {10, 10, 20, 20}, false, false, {}, {}},    // disjoint
        {{0, 0, 10, 10}, {0, 0, 100, 100}, {10, 10, 0, 20}, false, false, {}, {}},   // empty destination
        {{0, 0, 0, 10}, {0, 0, 100, 100}, {10, 10, 20, 20}, false, false, {}, {}},   // empty source
    };
    for (const Case& c : cases) {
        FRect s;
        Rect clipped;
        const bool ok = c.mirror ? Vant::GetStretchMirrorClip(c.src, c.clip, c.dest, s, clipped)
                                 : Vant::GetStretchClip(c.src, c.clip, c.dest, s, clipped);
        EXPECT_EQ(ok, c.ok);
        // The output rects are only compared when clipping succeeds.
        if (!ok) continue;
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(clipped, c.clipped);
    }
}

TEST(StretchSurfaceBlit, SourceRectsOutsideTheImageDrawNothing) {
    Source src(8, 8, 0xFFFFFFFF);
    Surface s(k888, 16, 16);
    // Rects that start before the image or end past it (5 + 4 > 8, 6 + 2.5 > 8), and one with a
    // NaN position.
    for (const FRect& f : {FRect(-1, 0, 4, 4), FRect(0, -0.5, 4, 4), FRect(5, 0, 4, 4), FRect(0, 6, 4, 2.5),
                           FRect(NAN, 0, 4, 4)})
        Vant::StretchSurfaceBlit(s.Target(), src.Argb(), f, Rect(0, 0, 8, 8), Color::White, 0, false);
    // And destinations reaching past the surface.
    Vant::StretchSurfaceBlit(s.Target(), src.Argb(), FRect(0, 0, 8, 8), Rect(10, 10, 8, 8), Color::White, 0, true);
    for (uint32_t p : s.Snapshot()) EXPECT_EQ(p, 0u);
    EXPECT_TRUE(s.GuardIntact());
}

}  // namespace
