/*
 * Supplies the keyed 1:1 row copy built with 32-byte AVX2 moves when compiling for x86-64 with GCC
 * or Clang, and a null pointer otherwise. Each routine carries its own avx2 target attribute, so
 * the rest of the build needs no AVX2 flag, and Surface::Blt reaches these routines only after
 * checking the raster kernel level. KeyedRows32 turns the run-time pixel size into a template
 * argument, and RowsAt turns wholeRows into a choice between a clipping loop and a non-clipping
 * loop.
 */
#include "platform/SurfaceRows.h"

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELKOR_SURFACE_AVX2 1
#include <immintrin.h>
#endif

namespace plat::surfacerows {

#if defined(ZELKOR_SURFACE_AVX2)
namespace {

using V = __m256i;

__attribute__((target("avx2"), always_inline)) inline V Load(const std::uint8_t* s) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(s));
}
__attribute__((target("avx2"), always_inline)) inline void Store(std::uint8_t* d, V v) {
    _mm256_storeu_si256(reinterpret_cast<V*>(d), v);
}

// CopyRun with 32-byte moves where the processor has AVX2.
__attribute__((target("avx2"), always_inline)) inline void CopyRunAvx2(std::uint8_t* d, const std::uint8_t* s,
                                                                        std::size_t n) {
    // Below 32 bytes a single 32-byte move would run past the run. Example for n = 40: the loop
    // copies bytes 0..31, and the final move copies bytes 8..39 again.
    if (n < 32 || n > 512) {
        CopyRun(d, s, n);
        return;
    }
    for (std::size_t i = 0; i + 32 < n; i += 32) Store(d + i, Load(s + i));
    Store(d + n - 32, Load(s + n - 32));
}

// The rows at B bytes a pixel, each row's end in the run table read once,
// and runs clipped only when the copy cuts the source's rows.
template <int B, bool Clip>
__attribute__((target("avx2"))) void RunRows(std::uint8_t* drow, int dpitch, const std::uint8_t* srow, int spitch,
                                              const KeyRun* runs, const int* rowRuns, int sy, int rows, int sx0,
                                              int sx1) {
    // After this shift, drow + x0 * B addresses destination column x0 - sx0.
    drow -= sx0 * B;
    const int* rowEnd = rowRuns + sy + 1;
    // One run pointer serves every row, because each row's runs directly follow the previous
    // row's. rowEnd[row] is rowRuns[sy + row + 1].
    const KeyRun* run = runs + rowRuns[sy];
    for (int row = 0; row < rows; ++row, drow += dpitch, srow += spitch)
        for (const KeyRun* last = runs + rowEnd[row]; run != last; ++run) {
            int x0 = run->begin, x1 = run->end;
            // The non-clipping loop relies on sx0 being 0 and sx1 the source width, so every run
            // already lies inside.
            if constexpr (Clip) {
                x0 = std::max(x0, sx0);
                x1 = std::min(x1, sx1);
                if (x0 >= x1) continue;
            }
            CopyRunAvx2(drow + x0 * B, srow + x0 * B, static_cast<std::size_t>(x1 - x0) * B);
        }
}

template <int B>
__attribute__((target("avx2"))) void RowsAt(std::uint8_t* drow, int dpitch, const std::uint8_t* srow, int spitch,
                                             const KeyRun* runs, const int* rowRuns, int sy, int rows, int sx0,
                                             int sx1, bool wholeRows) {
    if (wholeRows)
        RunRows<B, false>(drow, dpitch, srow, spitch, runs, rowRuns, sy, rows, sx0, sx1);
    else
        RunRows<B, true>(drow, dpitch, srow, spitch, runs, rowRuns, sy, rows, sx0, sx1);
}

__attribute__((target("avx2"))) void KeyedRows32(std::uint8_t* drow, int dpitch, const std::uint8_t* srow,
                                                   int spitch, const KeyRun* runs, const int* rowRuns, int sy,
                                                   int rows, int sx0, int sx1, int b, bool wholeRows) {
    switch (b) {
        case 2: RowsAt<2>(drow, dpitch, srow, spitch, runs, rowRuns, sy, rows, sx0, sx1, wholeRows); break;
        case 4: RowsAt<4>(drow, dpitch, srow, spitch, runs, rowRuns, sy, rows, sx0, sx1, wholeRows); break;
        case 1: RowsAt<1>(drow, dpitch, srow, spitch, runs, rowRuns, sy, rows, sx0, sx1, wholeRows); break;
        // Any size other than 1, 2 or 4 is handled as 3 bytes.
        default: RowsAt<3>(drow, dpitch, srow, spitch, runs, rowRuns, sy, rows, sx0, sx1, wholeRows); break;
    }
}

}  // namespace
#endif

// A null result makes Blt keep the plain rows.
KeyedRowsFn KeyedRowsAvx2() {
#if defined(ZELKOR_SURFACE_AVX2)
    return KeyedRows32;
#else
    return nullptr;
#endif
}

}  // namespace plat::surfacerows
