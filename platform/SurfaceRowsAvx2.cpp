#include "platform/SurfaceRows.h"

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELKOR_SURFACE_AVX2 1
#include <immintrin.h>
#endif

namespace plat::surfacerows {

#if defined(ZELKOR_SURFACE_AVX2)
namespace {

// CopyRun with 32-byte moves where the processor has AVX2.
__attribute__((target("avx2"), always_inline)) inline void CopyRunAvx2(std::uint8_t* d, const std::uint8_t* s,
                                                                        std::size_t n) {
    if (n < 32 || n > 512) {
        CopyRun(d, s, n);
        return;
    }
    for (std::size_t i = 0; i + 32 < n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + n - 32)));
}

__attribute__((target("avx2"))) void KeyedRows32(std::uint8_t* drow, int dpitch, const std::uint8_t* srow,
                                                   int spitch, const KeyRun* runs, const int* rowRuns, int sy,
                                                   int rows, int sx0, int sx1, int b) {
    for (int end = sy + rows; sy < end; ++sy, drow += dpitch, srow += spitch)
        for (const KeyRun *run = runs + rowRuns[sy], *last = runs + rowRuns[sy + 1]; run != last; ++run) {
            const int x0 = std::max(run->begin, sx0), x1 = std::min(run->end, sx1);
            if (x0 < x1) CopyRunAvx2(drow + (x0 - sx0) * b, srow + x0 * b, static_cast<std::size_t>(x1 - x0) * b);
        }
}

}  // namespace
#endif

KeyedRowsFn KeyedRowsAvx2() {
#if defined(ZELKOR_SURFACE_AVX2)
    return KeyedRows32;
#else
    return nullptr;
#endif
}

}  // namespace plat::surfacerows
