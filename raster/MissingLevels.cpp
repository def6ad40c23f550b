// The tables of the vector levels this build has no kernels for: none, so
// the level below serves.
#include "raster/FillerRuns.h"

namespace Vant::SWRaster::runs {

#if !defined(ZELKOR_RASTER_SSE2)
const Kernels* Sse2Kernels() { return nullptr; }
#endif

#if !defined(ZELKOR_RASTER_AVX2)
const Kernels* Avx2Kernels() { return nullptr; }
#endif

}  // namespace Vant::SWRaster::runs
