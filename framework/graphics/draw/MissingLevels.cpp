// The tables of the vector levels this build has no kernels for: none, so
// the level below serves.
#include "framework/graphics/draw/KernelLevels.h"

#include "framework/graphics/draw/BlendRows.h"
#include "framework/graphics/draw/SurfaceRows.h"

namespace Vant {

#if !defined(ZELKOR_KERNELS_SSE2)
const blendrows::Kernels* blendrows::Sse2Kernels() { return nullptr; }
const surfacerows::Kernels* surfacerows::Sse2Kernels() { return nullptr; }
#endif

#if !defined(ZELKOR_KERNELS_AVX2)
const blendrows::Kernels* blendrows::Avx2Kernels() { return nullptr; }
const surfacerows::Kernels* surfacerows::Avx2Kernels() { return nullptr; }
#endif

}  // namespace Vant
