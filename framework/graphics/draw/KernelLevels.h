#pragma once
// The row kernels come in one table per instruction-set level, each level
// in a file of its own (plain, SSE2, AVX2). The level in force
// (SWRaster::SetKernelLevel) picks the table; a level this build has no
// table for falls back to the next one down.
#include "raster/Raster.h"

// The vector levels this build has kernels for; the level files of the
// others compile to nothing, and MissingLevels.cpp gives them no table.
#if defined(__SSE2__)
#define ZELKOR_KERNELS_SSE2 1
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELKOR_KERNELS_AVX2 1
#endif

namespace Vant {

template <class Kernels>
const Kernels& KernelsInForce(const Kernels& plain, const Kernels* sse2, const Kernels* avx2) {
    const SWRaster::KernelLevel level = SWRaster::CurrentKernelLevel();
    if (avx2 && level >= SWRaster::KernelLevel::Avx2) return *avx2;
    if (sse2 && level >= SWRaster::KernelLevel::Sse2) return *sse2;
    return plain;
}

}  // namespace Vant
