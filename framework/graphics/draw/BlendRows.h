#pragma once
// Row kernels of the memory image's blits, bit for bit the per-pixel
// arithmetic of PixelBlend.h, several pixels a step at the kernel level in
// force (SWRaster::CurrentKernelLevel). One file per instruction set:
// BlendRows.cpp (plain), BlendRowsSse2.cpp, BlendRowsAvx2.cpp.
#include <cstddef>
#include <cstdint>

#include "framework/graphics/Rect.h"

namespace Vant::blendrows {

// What a turned row reads: the source's words and width, the part of it the
// sampling may read, the draw mode, and the colour's channels weighed by its
// alpha (for an additive draw that is not white).
struct TurnRow {
    const uint32_t* sp;
    int sw;
    Rect usable;
    bool additive, white;
    uint32_t k[3];
};

// A borrowed callable that takes a pixel's index in a row.
class PixelCall {
public:
    template <class F>
    explicit PixelCall(const F& f) : f_(&f), call_([](const void* f, int i) { (*static_cast<const F*>(f))(i); }) {}
    void operator()(int i) const { call_(f_, i); }

private:
    const void* f_;
    void (*call_)(const void*, int);
};

struct Kernels {
    // blend::Normal of every pixel with its own alpha: a clear source pixel
    // leaves its destination, an opaque one is copied (groups wholly clear
    // or opaque skip the arithmetic).
    void (*normal)(uint32_t* d, const uint32_t* s, int n);
    // blend::OntoOpaque for translucent source pixels; clear ones leave
    // their destination, opaque ones are copied.
    void (*ontoOpaque)(uint32_t* d, const uint32_t* s, int n);
    // normal by the source's runs (rl: MemoryImage's alpha run table from
    // the row's first pixel): clear runs skipped, opaque ones copied,
    // translucent ones blended in vector steps from their first pixel, which
    // may reach past the run (the blend is exact for clear and opaque pixels
    // too) but not past n. AVX2 goes by groups of eight as normal does:
    // there the walk of the runs costs more than the pixels it spares.
    void (*normalRuns)(uint32_t* d, const uint32_t* s, const uint8_t* rl, int n);
    // The filtered stretch's vertical pass: for each of n source columns,
    // each channel (in memory order B, G, R, A) weighed over `taps` rows,
    // rows[t] starting at the first column. The weights add up to 256 at
    // most, so every sum fits its 16 bits.
    void (*columns)(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int n);
    // Its horizontal pass: cell i weighs the `taps` consecutive columns
    // from first[i] by weights[i * taps ...] (257 at most in all), and the
    // sums over 65536, held to 255, make the straight sample word. `taps`
    // is even; col must hold first[i] + taps columns for every cell.
    void (*cells)(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps,
                  int n);

    // The rows below take the first pixels of a row in vector steps and
    // return how many they did; the image's own loop does the rest. Null
    // at a level that has none.

    // The untinted additive row: each colour byte, weighed by the pixel's
    // alpha as (c * a) >> 8 when the source has alpha, added to the
    // destination with saturation; the destination's alpha stays.
    int (*additive)(uint32_t* d, const uint32_t* s, int n, bool srcAlpha);
    // The untinted turned blit's row, the image's per-pixel arithmetic lane
    // by lane: the four neighbours (those outside t.usable read as clear),
    // their weights and sums. A pixel blended onto one whose alpha leaves a
    // divisor other than 256 is handed to `divide` by its index. u and v
    // (16.16) are the first pixel's, du and dv the steps, and every pixel's
    // fits 32 bits.
    int (*turned)(uint32_t* d, int n, int32_t u, int32_t v, int32_t du, int32_t dv, const TurnRow& t,
                  PixelCall divide);
    // normal over a whole w x h rectangle, the rows dStride and sStride
    // words apart, with the destination row two below asked for ahead.
    void (*normalRect)(uint32_t* d, ptrdiff_t dStride, const uint32_t* s, ptrdiff_t sStride, int w, int h);
};

// The kernels at the level in force.
const Kernels& Current();

// Each level's kernels; null for a level this build has none of.
const Kernels& PlainKernels();
const Kernels* Sse2Kernels();
const Kernels* Avx2Kernels();

// The plain rows the vector kernels finish with; ColumnsFrom and CellsFrom
// do the columns and cells from..n-1.
void NormalPlain(uint32_t* d, const uint32_t* s, int n);
void OntoOpaquePlain(uint32_t* d, const uint32_t* s, int n);
void ColumnsFrom(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int from, int n);
void CellsFrom(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps, int from,
               int n);

}  // namespace Vant::blendrows
