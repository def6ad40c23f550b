#include "framework/graphics/draw/SurfaceRows.h"

#include "framework/graphics/draw/KernelLevels.h"

#if defined(ZELKOR_KERNELS_SSE2)
#include "framework/graphics/draw/SurfaceRowsSse2.h"

namespace Vant::surfacerows {

namespace {

int AlphaRows16(std::uint8_t* d, std::ptrdiff_t dpitch, const std::uint32_t* s, std::ptrdiff_t sstride, int rows,
                int n, const std::uint64_t masks[3], const std::uint64_t k[3]) {
    int done = 0;
    for (int j = 0; j < rows; ++j, d += dpitch, s += sstride)
        done = AlphaRow16Sse2(reinterpret_cast<std::uint16_t*>(d), s, n, masks, k);
    return done;
}

int AlphaRows888(std::uint8_t* d, std::ptrdiff_t dpitch, const std::uint32_t* s, std::ptrdiff_t sstride, int rows,
                 int n, const std::uint64_t k[3]) {
    int done = 0;
    for (int j = 0; j < rows; ++j, d += dpitch, s += sstride)
        done = AlphaRow32Sse2(reinterpret_cast<std::uint32_t*>(d), s, n, k);
    return done;
}

// The turned rows have no SSE2 form.
const Kernels kSse2 = {CopyRow32Sse2, AlphaRows16, AlphaRows888, AddRow16Sse2, AddRow32Sse2, nullptr, nullptr};

}  // namespace

const Kernels* Sse2Kernels() { return &kSse2; }

}  // namespace Vant::surfacerows

#endif
