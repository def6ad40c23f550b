#include "framework/graphics/draw/SurfaceRows.h"

#include "framework/graphics/draw/KernelLevels.h"

#if defined(ZELKOR_KERNELS_AVX2)
#include <immintrin.h>

#include "framework/graphics/draw/SurfaceRowsSse2.h"

namespace Vant::surfacerows {

namespace {

// The untinted-alpha 16-bit row (SurfaceRowsSse2.cpp) sixteen pixels a step.
__attribute__((target("avx2"))) int AlphaRow16Avx2(std::uint16_t* d, const std::uint32_t* s, int n,
                                                   const std::uint64_t masks[3], const std::uint64_t k[3]) {
    __m128i shift[3];
    __m256i field[3], weight[3];
    for (int c = 0; c < 3; ++c) {
        const int sh = masks[c] ? __builtin_ctzll(masks[c]) : 0;
        shift[c] = _mm_cvtsi32_si128(sh);
        field[c] = _mm256_set1_epi16(static_cast<short>(masks[c] >> sh));
        weight[c] = _mm256_set1_epi16(static_cast<short>(k[c]));
    }
    const __m256i full = _mm256_set1_epi16(255), all = _mm256_set1_epi16(256), zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8));
        // The packs work within 128-bit halves: put the quarters in order.
        const __m256i a =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srli_epi32(s0, 24), _mm256_srli_epi32(s1, 24)), 0xD8);
        const __m256i clear = _mm256_cmpeq_epi16(a, zero);
        if (static_cast<unsigned>(_mm256_movemask_epi8(clear)) == 0xFFFFFFFFu) continue;
        const __m256i colour = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(s0, 16), 16), _mm256_srai_epi32(_mm256_slli_epi32(s1, 16), 16)),
            0xD8);
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i opaque = _mm256_cmpeq_epi16(a, full), w = _mm256_sub_epi16(all, a);
        __m256i out = zero;
        for (int c = 0; c < 3; ++c) {
            const __m256i sk =
                _mm256_mullo_epi16(_mm256_and_si256(_mm256_srl_epi16(colour, shift[c]), field[c]), weight[c]);
            const __m256i dw = _mm256_mullo_epi16(_mm256_and_si256(_mm256_srl_epi16(o, shift[c]), field[c]), w);
            const __m256i sum =
                _mm256_or_si256(_mm256_and_si256(opaque, sk), _mm256_andnot_si256(opaque, _mm256_add_epi16(dw, sk)));
            out = _mm256_or_si256(out, _mm256_sll_epi16(_mm256_and_si256(_mm256_srli_epi16(sum, 8), field[c]), shift[c]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_or_si256(_mm256_and_si256(clear, o), _mm256_andnot_si256(clear, out)));
    }
    return i;
}

// The untinted-alpha x8-8-8 row eight pixels a step.
__attribute__((target("avx2"))) int AlphaRow32Avx2(std::uint32_t* d, const std::uint32_t* s, int n,
                                                   const std::uint64_t k[3]) {
    const __m256i kk = _mm256_setr_epi16(static_cast<short>(k[2]), static_cast<short>(k[1]), static_cast<short>(k[0]), 0,
                                         static_cast<short>(k[2]), static_cast<short>(k[1]), static_cast<short>(k[0]), 0,
                                         static_cast<short>(k[2]), static_cast<short>(k[1]), static_cast<short>(k[0]), 0,
                                         static_cast<short>(k[2]), static_cast<short>(k[1]), static_cast<short>(k[0]), 0);
    const __m256i full = _mm256_set1_epi16(255), all = _mm256_set1_epi16(256), zero = _mm256_setzero_si256();
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const auto half = [&](__m256i sv, __m256i dv) __attribute__((target("avx2"), always_inline)) {
        const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sv, 0xFF), 0xFF);
        const __m256i opaque = _mm256_cmpeq_epi16(a, full);
        const __m256i sk = _mm256_mullo_epi16(sv, kk);
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(dv, _mm256_sub_epi16(all, a)), sk);
        return _mm256_srli_epi16(_mm256_blendv_epi8(sum, sk, opaque), 8);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(sv, 24), zero);
        if (_mm256_movemask_epi8(clear) == -1) continue;
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        // Unpacking and packing both work within 128-bit halves, so every
        // pixel comes back to its own place.
        const __m256i lo = half(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
        const __m256i hi = half(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
        const __m256i blended = _mm256_and_si256(_mm256_packus_epi16(lo, hi), colour);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(blended, dv, clear));
    }
    return i;
}

// The untinted additive 16-bit row sixteen pixels a step.
__attribute__((target("avx2"))) int AddRow16Avx2(std::uint16_t* d, const std::uint32_t* s, int n,
                                                 const std::uint32_t masks[3]) {
    __m128i shift[3];
    __m256i field[3];
    for (int c = 0; c < 3; ++c) {
        const int sh = masks[c] ? __builtin_ctz(masks[c]) : 0;
        shift[c] = _mm_cvtsi32_si128(sh);
        field[c] = _mm256_set1_epi16(static_cast<short>(masks[c] >> sh));
    }
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8));
        // The packs work within 128-bit halves: put the quarters in order.
        const __m256i colour = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(s0, 16), 16), _mm256_srai_epi32(_mm256_slli_epi32(s1, 16), 16)),
            0xD8);
        const __m256i black = _mm256_cmpeq_epi16(colour, zero);
        if (_mm256_movemask_epi8(black) == -1) continue;
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        __m256i out = zero;
        for (int c = 0; c < 3; ++c) {
            const __m256i sum = _mm256_add_epi16(_mm256_and_si256(_mm256_srl_epi16(o, shift[c]), field[c]),
                                                 _mm256_and_si256(_mm256_srl_epi16(colour, shift[c]), field[c]));
            out = _mm256_or_si256(out, _mm256_sll_epi16(_mm256_min_epi16(sum, field[c]), shift[c]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(out, o, black));
    }
    return i;
}

// A row's last pixels, fewer than an AVX2 step, go in SSE2 steps.
__attribute__((target("avx2"))) int Alpha16(std::uint16_t* d, const std::uint32_t* s, int n,
                                            const std::uint64_t masks[3], const std::uint64_t k[3]) {
    const int done = AlphaRow16Avx2(d, s, n, masks, k);
    return done + AlphaRow16Sse2(d + done, s + done, n - done, masks, k);
}

__attribute__((target("avx2"))) int Alpha888(std::uint32_t* d, const std::uint32_t* s, int n,
                                             const std::uint64_t k[3]) {
    const int done = AlphaRow32Avx2(d, s, n, k);
    return done + AlphaRow32Sse2(d + done, s + done, n - done, k);
}

__attribute__((target("avx2"))) int Add16(std::uint16_t* d, const std::uint32_t* s, int n,
                                          const std::uint32_t masks[3]) {
    const int done = AddRow16Avx2(d, s, n, masks);
    return done + AddRow16Sse2(d + done, s + done, n - done, masks);
}

// The x8-8-8 additive row has no AVX2 form: the SSE2 one serves.
const Kernels kAvx2 = {Alpha16, Alpha888, Add16, AddRow32Sse2};

}  // namespace

const Kernels* Avx2Kernels() { return &kAvx2; }

}  // namespace Vant::surfacerows

#endif
