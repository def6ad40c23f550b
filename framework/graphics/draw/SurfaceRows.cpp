#include "framework/graphics/draw/SurfaceRows.h"

#include "framework/graphics/draw/KernelLevels.h"

namespace Vant::surfacerows {

namespace {

// No vector steps: the plain rows do every pixel.
const Kernels kPlain = {nullptr, nullptr, nullptr, nullptr};

}  // namespace

const Kernels& PlainKernels() { return kPlain; }

const Kernels& Current() { return KernelsInForce(kPlain, Sse2Kernels(), Avx2Kernels()); }

}  // namespace Vant::surfacerows
