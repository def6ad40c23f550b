/*
 * Plain per-pixel blit kernels, plus the choice of which kernel table is used. The vector kernels
 * finish their rows with NormalPlain, OntoOpaquePlain, ColumnsFrom and CellsFrom, so any change to
 * these formulas changes every level. kPlain has no additive, turned or rectangle step, so callers
 * must handle those rows in their own loops.
 */
#include "framework/graphics/draw/BlendRows.h"

#include <algorithm>

#include "framework/graphics/draw/KernelLevels.h"
#include "framework/graphics/draw/PixelBlend.h"

namespace Vant::blendrows {

// The per-pixel formulas; the vector kernels finish their rows with them.

void NormalPlain(uint32_t* d, const uint32_t* s, int n) {
    // The source's top byte is its alpha.
    for (int i = 0; i < n; ++i) d[i] = blend::Normal(d[i], s[i], s[i] >> 24);
}

void OntoOpaquePlain(uint32_t* d, const uint32_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t a = s[i] >> 24;
        // Opaque pixels are copied and clear ones skipped, as the vector groups do, so the levels
        // agree bit for bit.
        if (a == 255)
            d[i] = s[i];
        else if (a != 0)
            d[i] = blend::OntoOpaque(d[i], s[i]);
    }
}

// Columns from..n-1.
void ColumnsFrom(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int from, int n) {
    for (int c = from; c < n; ++c)
        for (int ch = 0; ch < 4; ++ch) {
            uint32_t sum = 0;
            // The weights add up to 256 at most, so a sum stays within 255 * 256 = 65280 and fits
            // 16 bits.
            for (int t = 0; t < taps; ++t) sum += ((rows[t][c] >> (8 * ch)) & 0xFF) * weights[t];
            out[c * 4 + ch] = static_cast<uint16_t>(sum);
        }
}

// Cells from..n-1.
void CellsFrom(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps, int from,
               int n) {
    for (int i = from; i < n; ++i) {
        uint32_t acc[4] = {0, 0, 0, 0};
        const uint16_t* c = col + static_cast<size_t>(first[i]) * 4;
        const uint16_t* w = weights + static_cast<size_t>(i) * taps;
        for (int t = 0; t < taps; ++t)
            for (int ch = 0; ch < 4; ++ch) acc[ch] += uint32_t{c[t * 4 + ch]} * w[t];
        uint32_t word = 0;
        // For example, a column sum of 65280 with weights totalling 257 gives 16776960, which
        // shifted right by 16 is 255; the min caps larger sums.
        for (int ch = 0; ch < 4; ++ch) word |= std::min<uint32_t>(acc[ch] >> 16, 255) << (8 * ch);
        out[i] = word;
    }
}

namespace {

void ColumnsPlain(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int n) {
    ColumnsFrom(out, rows, weights, taps, 0, n);
}

void CellsPlain(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps, int n) {
    CellsFrom(out, col, first, weights, taps, 0, n);
}

void RunsPlain(uint32_t* d, const uint32_t* s, const uint8_t* rl, int n) {
    int i = 0;
    while (i < n) {
        // A zero run length still advances by one pixel, and a run is cut at the row's end: rl 5
        // at i 8 with n 10 gives 2.
        const int run = std::min<int>(std::max<int>(rl[i], 1), n - i);
        // The run's first pixel decides how the whole run is treated.
        const uint32_t a = s[i] >> 24;
        if (a == 255)
            std::copy(s + i, s + i + run, d + i);
        else if (a != 0)
            NormalPlain(d + i, s + i, run);
        i += run;
    }
}

// No vector steps for the additive and turned rows: the image's loops do
// every pixel.
const Kernels kPlain = {NormalPlain, OntoOpaquePlain, RunsPlain, ColumnsPlain, CellsPlain, nullptr, nullptr, nullptr};

}  // namespace

const Kernels& PlainKernels() { return kPlain; }

// Sse2Kernels or Avx2Kernels may be null in a build without that level.
const Kernels& Current() { return KernelsInForce(kPlain, Sse2Kernels(), Avx2Kernels()); }

}  // namespace Vant::blendrows
