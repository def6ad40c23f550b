#pragma once
// The row kernels come in one table per instruction-set level, each level
// in a file of its own (plain, SSE2, AVX2). The level in force
// (SWRaster::SetKernelLevel) picks the table; a level this build has no
// table for falls back to the next one down.
#include "raster/Raster.h"

namespace Vant {

template <class Kernels>
const Kernels& KernelsInForce(const Kernels& plain, const Kernels* sse2, const Kernels* avx2) {
    const SWRaster::KernelLevel level = SWRaster::CurrentKernelLevel();
    if (avx2 && level >= SWRaster::KernelLevel::Avx2) return *avx2;
    if (sse2 && level >= SWRaster::KernelLevel::Sse2) return *sse2;
    return plain;
}

}  // namespace Vant
