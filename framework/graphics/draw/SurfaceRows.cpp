#include "framework/graphics/draw/SurfaceRows.h"

#include "framework/graphics/draw/KernelLevels.h"

namespace Vant::surfacerows {

void CopyRow32Plain(std::uint32_t* d, const std::uint32_t* s, const std::uint8_t* rl, int n,
                    std::uint32_t colourBits) {
    int i = 0;
    while (i < n) {
        const int end = rl ? i + std::min<int>(rl[i], n - i) : n;
        if (!rl || (s[i] >> 24) != 0)
            for (int k = i; k < end; ++k) d[k] = s[k] & colourBits;
        i = end;
    }
}

namespace {

// No vector steps: the plain rows do every pixel.
const Kernels kPlain = {CopyRow32Plain, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

const Kernels& PlainKernels() { return kPlain; }

const Kernels& Current() { return KernelsInForce(kPlain, Sse2Kernels(), Avx2Kernels()); }

}  // namespace Vant::surfacerows
