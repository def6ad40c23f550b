#include "framework/graphics/draw/SurfaceRows.h"

#include "framework/graphics/draw/KernelLevels.h"

#if defined(ZELKOR_KERNELS_SSE2)
#include "framework/graphics/draw/SurfaceRowsSse2.h"

namespace Vant::surfacerows {

namespace {

const Kernels kSse2 = {AlphaRow16Sse2, AlphaRow32Sse2, AddRow16Sse2, AddRow32Sse2};

}  // namespace

const Kernels* Sse2Kernels() { return &kSse2; }

}  // namespace Vant::surfacerows

#endif
