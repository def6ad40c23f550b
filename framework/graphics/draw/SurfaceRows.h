#pragma once
// Row kernels of the surface image's straight blits onto a locked 16-bit or
// x8-8-8 surface, from premultiplied native words: the plain rows, and the
// untinted rows several pixels a step at the kernel level in force
// (SWRaster::CurrentKernelLevel). One file per instruction set:
// SurfaceRows.cpp (plain), SurfaceRowsSse2.cpp, SurfaceRowsAvx2.cpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Vant::surfacerows {

// One row of the alpha blend onto a 16- or 32-bit surface, by runs of the
// source's alpha classes (rl: the run left at each pixel); the arithmetic is
// the per-pixel blend's.
template <typename P>
void AlphaRow(P* d, const std::uint32_t* s, const std::uint8_t* rl, int n, const std::uint64_t masks[3],
              const std::uint64_t k[3], int ca) {
    const std::uint64_t m0 = masks[0], m1 = masks[1], m2 = masks[2];
    const std::uint64_t k0 = k[0], k1 = k[1], k2 = k[2];
    int i = 0;
    while (i < n) {
        const int end = i + std::min<int>(rl[i], n - i);
        const std::uint64_t a = s[i] >> 24;
        if (a == 0) {
            i = end;
        } else if (a == 255 && ca == 255) {
            for (; i < end; ++i) {
                const std::uint64_t v = s[i];
                d[i] = static_cast<P>((((v & m0) * k0) >> 8 & m0) | (((v & m1) * k1) >> 8 & m1) |
                                      (((v & m2) * k2) >> 8 & m2));
            }
        } else {
            for (; i < end; ++i) {
                const std::uint64_t v = s[i];
                const std::uint64_t w = 256 - (v >> 24) * static_cast<std::uint64_t>(ca) / 255;
                const std::uint64_t o = d[i];
                d[i] = static_cast<P>((((o & m0) * w + (v & m0) * k0) >> 8 & m0) |
                                      (((o & m1) * w + (v & m1) * k1) >> 8 & m1) |
                                      (((o & m2) * w + (v & m2) * k2) >> 8 & m2));
            }
        }
    }
}

// One untinted row of the additive loop: the display's saturating tables
// per channel, by runs of the source's black and coloured pixels.
template <typename P>
void AddRow(P* d, const std::uint32_t* s, const std::uint8_t* rl, int n, const int shifts[3],
            const std::uint32_t masks[3], const int* const tables[3]) {
    const int s0 = shifts[0], s1 = shifts[1], s2 = shifts[2];
    const std::uint32_t m0 = masks[0], m1 = masks[1], m2 = masks[2];
    const int *t0 = tables[0], *t1 = tables[1], *t2 = tables[2];
    int i = 0;
    while (i < n) {
        const int end = i + std::min<int>(rl[i], n - i);
        if ((s[i] & 0xFFFFFF) == 0) {
            i = end;
            continue;
        }
        for (; i < end; ++i) {
            const std::uint32_t v = s[i], p = d[i];
            d[i] = static_cast<P>(
                static_cast<std::uint32_t>(t0[((p & m0) >> s0) + ((v & m0) >> s0)]) << s0 |
                static_cast<std::uint32_t>(t1[((p & m1) >> s1) + ((v & m1) >> s1)]) << s1 |
                static_cast<std::uint32_t>(t2[((p & m2) >> s2) + ((v & m2) >> s2)]) << s2);
        }
    }
}

// One row of the opaque copy onto x8-8-8 from native words: the colour bits
// of every pixel outside the clear runs of rl (the source's alpha runs),
// or of every pixel when rl is null.
void CopyRow32Plain(std::uint32_t* d, const std::uint32_t* s, const std::uint8_t* rl, int n,
                    std::uint32_t colourBits);

// What the turned draw's rows read (SurfaceBlit.cpp): the source's texels
// from the source rect's first one, ARGB words or colour indices into a
// table of them; the surface's channel layout; the draw's kind and colour.
struct TurnedRow {
    enum Mode { Normal, Colourised, Additive };
    const std::uint32_t* words;  // null for indices
    const std::uint8_t* indices;
    const std::uint32_t* table;
    std::ptrdiff_t stride;
    std::uint32_t mask[3];
    int shift[3], bits[3];
    Mode mode;
    // Colourised: the colour's alpha, and each channel + 1. Additive: each
    // channel times the alpha / 255 (ca unused).
    std::uint32_t ca, k[3];
};

struct Kernels {
    // CopyRow32Plain, whole runs a step; at every level.
    void (*copy32)(std::uint32_t* d, const std::uint32_t* s, const std::uint8_t* rl, int n,
                   std::uint32_t colourBits);

    // The vector steps of the untinted rows: each takes the first pixels of
    // a row and returns how many it did; the plain row does the rest. Null
    // at a level that has none.
    // AlphaRow at colour alpha 255 (k: the colour's channels) over a block
    // of rows, onto 16-bit pixels of the given channel masks and onto
    // x8-8-8: d and s are the first row's first pixels, dpitch in bytes,
    // sstride in words; the pixels done are the same first ones of every
    // row. Set up once for the block, not once a row.
    int (*alpha16)(std::uint8_t* d, std::ptrdiff_t dpitch, const std::uint32_t* s, std::ptrdiff_t sstride,
                   int rows, int n, const std::uint64_t masks[3], const std::uint64_t k[3]);
    int (*alpha888)(std::uint8_t* d, std::ptrdiff_t dpitch, const std::uint32_t* s, std::ptrdiff_t sstride,
                    int rows, int n, const std::uint64_t k[3]);
    // AddRow's saturating sums, the same two ways.
    int (*add16)(std::uint16_t* d, const std::uint32_t* s, int n, const std::uint32_t masks[3]);
    int (*add888)(std::uint32_t* d, const std::uint32_t* s, int n);
    // The turned draw's pixels whose four texels all lie inside the source
    // rect, on 16- and 32-bit surfaces: u and v (16.16, from the rect's
    // first texel) are the first pixel's, du and dv the steps. The additive
    // sums saturate at each channel's maximum, as the display's tables do.
    int (*turned16)(std::uint16_t* d, int n, std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv,
                    const TurnedRow& t);
    int (*turned32)(std::uint32_t* d, int n, std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv,
                    const TurnedRow& t);
};

// A level's turned rows picked by the draw's kind, the source's form
// (words or colour indices) and its angle (0: one texel a pixel along a
// row): Level::Row<P, Mode, Straight, Indexed>, which takes Kernels'
// turned16 or turned32 arguments.
template <class Level, class P>
int TurnedRows(P* d, int n, std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv, const TurnedRow& t) {
    const auto byKind = [&]<TurnedRow::Mode M>() {
        const bool straight = du == 0x10000 && dv == 0;
        if (t.words)
            return straight ? Level::template Row<P, M, true, false>(d, n, u, v, du, dv, t)
                            : Level::template Row<P, M, false, false>(d, n, u, v, du, dv, t);
        return straight ? Level::template Row<P, M, true, true>(d, n, u, v, du, dv, t)
                        : Level::template Row<P, M, false, true>(d, n, u, v, du, dv, t);
    };
    switch (t.mode) {
    case TurnedRow::Normal: return byKind.template operator()<TurnedRow::Normal>();
    case TurnedRow::Colourised: return byKind.template operator()<TurnedRow::Colourised>();
    default: return byKind.template operator()<TurnedRow::Additive>();
    }
}

// The kernels at the level in force.
const Kernels& Current();

// Each level's kernels; null for a level this build has none of.
const Kernels& PlainKernels();
const Kernels* Sse2Kernels();
const Kernels* Avx2Kernels();

}  // namespace Vant::surfacerows
