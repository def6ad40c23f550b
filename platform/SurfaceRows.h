#pragma once
// The rows of the surfaces' keyed 1:1 copy: the runs of a row outside the
// colour key copied across. The plain rows are here (with 16-byte moves
// where the build has SSE2, the x86-64 baseline); SurfaceRowsAvx2.cpp has
// them with 32-byte moves, for the kernel level in force to pick.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/KeyRun.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::surfacerows {

// A sprite's run is a few dozen bytes, for which a call to the C library's
// copy costs about as much as the copy: moves of 16 bytes (the last one
// ending at the run's end, over bytes already copied) and pairs of smaller
// overlapping moves below that; long runs go to the library.
inline void CopyRun(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
    if (n > 256) {
        std::memcpy(d, s, n);
        return;
    }
#if defined(__SSE2__)
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
        return;
    }
#endif
    const auto pair = [&](auto word) {
        decltype(word) a, b;
        std::memcpy(&a, s, sizeof a);
        std::memcpy(&b, s + n - sizeof b, sizeof b);
        std::memcpy(d, &a, sizeof a);
        std::memcpy(d + n - sizeof b, &b, sizeof b);
    };
    if (n >= 16)
        std::memcpy(d, s, n);
    else if (n >= 8)
        pair(std::uint64_t{});
    else if (n >= 4)
        pair(std::uint32_t{});
    else if (n >= 2)
        pair(std::uint16_t{});
    else if (n == 1)
        *d = *s;
}

// The keyed 1:1 copy's rows: each run of the source row that lies within
// sx0..sx1 copied to the destination row. wholeRows says sx0..sx1 is the
// source's full width, so no run needs clipping (rows that need no test
// per run may take it).
template <void (*Copy)(std::uint8_t*, const std::uint8_t*, std::size_t)>
inline void KeyedRows(std::uint8_t* drow, int dpitch, const std::uint8_t* srow, int spitch, const KeyRun* runs,
                      const int* rowRuns, int sy, int rows, int sx0, int sx1, int b, bool /*wholeRows*/) {
    for (int end = sy + rows; sy < end; ++sy, drow += dpitch, srow += spitch)
        for (const KeyRun *run = runs + rowRuns[sy], *last = runs + rowRuns[sy + 1]; run != last; ++run) {
            const int x0 = std::max(run->begin, sx0), x1 = std::min(run->end, sx1);
            if (x0 < x1) Copy(drow + (x0 - sx0) * b, srow + x0 * b, static_cast<std::size_t>(x1 - x0) * b);
        }
}

using KeyedRowsFn = void (*)(std::uint8_t* drow, int dpitch, const std::uint8_t* srow, int spitch,
                             const KeyRun* runs, const int* rowRuns, int sy, int rows, int sx0, int sx1,
                             int b, bool wholeRows);

// The AVX2 rows; null when this build has none.
KeyedRowsFn KeyedRowsAvx2();

}  // namespace plat::surfacerows
