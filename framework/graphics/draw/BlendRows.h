#pragma once
// Row kernels of the memory image's blits, bit for bit the per-pixel
// arithmetic of PixelBlend.h, several pixels a step at the kernel level in
// force (SWRaster::CurrentKernelLevel).
#include <cstdint>

namespace Vant::blendrows {

struct Kernels {
    // blend::Normal of every pixel with its own alpha: a clear source pixel
    // leaves its destination, an opaque one is copied (groups wholly clear
    // or opaque skip the arithmetic).
    void (*normal)(uint32_t* d, const uint32_t* s, int n);
    // blend::OntoOpaque for translucent source pixels; clear ones leave
    // their destination, opaque ones are copied.
    void (*ontoOpaque)(uint32_t* d, const uint32_t* s, int n);
    // normal by the source's runs (rl: MemoryImage's alpha run table from
    // the row's first pixel): clear runs skipped, opaque ones copied,
    // translucent ones blended in vector steps from their first pixel, which
    // may reach past the run (the blend is exact for clear and opaque pixels
    // too) but not past n.
    void (*normalRuns)(uint32_t* d, const uint32_t* s, const uint8_t* rl, int n);
    // The filtered stretch's vertical pass: for each of n source columns,
    // each channel (in memory order B, G, R, A) weighed over `taps` rows,
    // rows[t] starting at the first column. The weights add up to 256 at
    // most, so every sum fits its 16 bits.
    void (*columns)(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int n);
    // Its horizontal pass: cell i weighs the `taps` consecutive columns
    // from first[i] by weights[i * taps ...] (257 at most in all), and the
    // sums over 65536, held to 255, make the straight sample word. `taps`
    // is even; col must hold first[i] + taps columns for every cell.
    void (*cells)(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps,
                  int n);
};

// The kernels at the level in force.
const Kernels& Current();

}  // namespace Vant::blendrows
