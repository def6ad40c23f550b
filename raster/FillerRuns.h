#pragma once
// The fillers' vector kernels, one table per instruction-set level, each
// level in a file of its own: FillersSse2.cpp, FillersAvx2.cpp. The plain
// frame (Fillers.cpp) picks the table of the level in force
// (SWRaster::SetKernelLevel) once per run or span; a level this build has no
// table for falls back to the next one down. Private to the rasteriser.
#include <cstddef>
#include <cstdint>

#include "raster/Raster.h"

// The vector levels this build has kernels for; the level files of the
// others compile to nothing, and MissingLevels.cpp gives them no table.
#if defined(__SSE2__)
#define ZELKOR_RASTER_SSE2 1
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELKOR_RASTER_AVX2 1
#endif

namespace Vant::SWRaster {

// The alpha decision of every blending filler. A texture alpha at or below
// SkipAlpha leaves the pixel alone (too faint to matter); an effective alpha
// from StoreAlpha up is written without reading the destination (too opaque
// for the rest to show). The untextured fillers compare their 8.16 alpha
// strictly above the same two values.
inline constexpr uint32_t SkipAlpha = 8;
inline constexpr uint32_t StoreAlpha = 240;

// Prefetches the line `bytes` past p, which may lie past the run or the
// buffer: a prefetch never faults, and the address is formed as an integer.
__attribute__((always_inline)) inline void prefetchAhead(const void* p, uintptr_t bytes, bool forWriting) {
    const void* at = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + bytes);
    if (forWriting)
        __builtin_prefetch(at, 1);
    else
        __builtin_prefetch(at, 0);
}

namespace runs {

// The texel at (col, row); 0 outside the texture, on either axis.
inline uint32_t texelAt(const TextureInfo& t, int32_t col, int32_t row) {
    if (static_cast<uint32_t>(col) < static_cast<uint32_t>(t.width) &&
        static_cast<uint32_t>(row) < static_cast<uint32_t>(t.height))
        return t.bits[static_cast<size_t>(row) * static_cast<uint32_t>(t.width) + static_cast<uint32_t>(col)];
    return 0;
}

// A run of n pixels that take consecutive texels src[0..n-1]: the kernel
// does its first pixels in vector steps and returns how many; the frame's
// per-pixel path does the rest.
using TexelRun = int32_t (*)(uint8_t* dst, const uint32_t* src, int32_t n);
// A filtered span of n pixels from (u, v), which carry the half-texel
// offset, stepping by (du, dv): as TexelRun, its first pixels done.
using FilteredRun = int32_t (*)(uint8_t* dst, const TextureInfo& tex, uint32_t u, uint32_t v, int32_t du,
                                int32_t dv, int32_t n);
// The filtered samples of such a span into out, which has room for n
// rounded up to eight; false for an empty texture.
using FilteredSamples = bool (*)(const TextureInfo& tex, uint32_t u, uint32_t v, int32_t du, int32_t dv, int32_t n,
                                 uint32_t* out);

// Null where the level has no such kernel.
struct Kernels {
    // The plain texture copied or packed.
    TexelRun copy8888, copy565, copy555;
    // Texture alpha blended, and added onto 0x888.
    TexelRun alpha888, alpha565, alpha555, add888;
    // Filtered texture alpha, by destination.
    FilteredRun filtered888, filtered565, filtered555, filteredAdd888, filteredAdd565, filteredAdd555;
    // The sampling alone, for the filtered members whose colour stages and
    // store stay per pixel.
    FilteredSamples filteredSamples;
};

// The kernels at the level in force.
const Kernels& Current();

// Each level's kernels; null for a level this build has none of.
const Kernels& PlainKernels();
const Kernels* Sse2Kernels();
const Kernels* Avx2Kernels();

#if defined(ZELKOR_RASTER_SSE2)
// Texture alpha over 16-bit pixels: the AVX2 kernel leaves its last group
// of eight to this one.
template <bool Is565>
int32_t alphaRun16Sse2(uint8_t* dst, const uint32_t* src, int32_t n);
#endif

}  // namespace runs

}  // namespace Vant::SWRaster
