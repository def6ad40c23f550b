#pragma once
// The SSE2 rows of the surface image's untinted blits. SurfaceRowsSse2.cpp
// makes its level's table of them; the AVX2 rows finish with them, inlined.
#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace Vant::surfacerows {

// The untinted-alpha row (colour alpha 255) eight 16-bit pixels a step.
// Field by field the blend is ((d_f * (256 - a) + s_f * k) >> 8) & max_f,
// which is what the packed formula's masks keep; every term fits a 16-bit
// lane, as a premultiplied field never exceeds its alpha. A clear texel's
// fields are 0, so the formula leaves its pixel as it was; an opaque one
// takes (s_f * k) >> 8. Returns the pixels done.
inline int AlphaRow16Sse2(std::uint16_t* d, const std::uint32_t* s, int n, const std::uint64_t masks[3],
                          const std::uint64_t k[3]) {
    __m128i shift[3], field[3], weight[3];
    for (int c = 0; c < 3; ++c) {
        const int sh = masks[c] ? __builtin_ctzll(masks[c]) : 0;
        shift[c] = _mm_cvtsi32_si128(sh);
        field[c] = _mm_set1_epi16(static_cast<short>(masks[c] >> sh));
        weight[c] = _mm_set1_epi16(static_cast<short>(k[c]));
    }
    const __m128i full = _mm_set1_epi16(255), all = _mm_set1_epi16(256), zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4));
        const __m128i a = _mm_packs_epi32(_mm_srli_epi32(s0, 24), _mm_srli_epi32(s1, 24));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(a, zero)) == 0xFFFF) continue;
        const __m128i colour = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(s0, 16), 16),
                                               _mm_srai_epi32(_mm_slli_epi32(s1, 16), 16));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i opaque = _mm_cmpeq_epi16(a, full), w = _mm_sub_epi16(all, a);
        __m128i out = zero;
        for (int c = 0; c < 3; ++c) {
            const __m128i sk = _mm_mullo_epi16(_mm_and_si128(_mm_srl_epi16(colour, shift[c]), field[c]), weight[c]);
            const __m128i dw = _mm_mullo_epi16(_mm_and_si128(_mm_srl_epi16(o, shift[c]), field[c]), w);
            const __m128i sum = _mm_or_si128(_mm_and_si128(opaque, sk), _mm_andnot_si128(opaque, _mm_add_epi16(dw, sk)));
            out = _mm_or_si128(out, _mm_sll_epi16(_mm_and_si128(_mm_srli_epi16(sum, 8), field[c]), shift[c]));
        }
        // Clear texels leave their pixels whole, spare bits and all.
        const __m128i clear = _mm_cmpeq_epi16(a, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_and_si128(clear, o), _mm_andnot_si128(clear, out)));
    }
    return i;
}

// The same for x8-8-8, four pixels a step, channels as 16-bit lanes; the
// top byte is written 0, as the plain loop writes it.
inline int AlphaRow32Sse2(std::uint32_t* d, const std::uint32_t* s, int n, const std::uint64_t k[3]) {
    const __m128i kk = _mm_setr_epi16(static_cast<short>(k[2]), static_cast<short>(k[1]), static_cast<short>(k[0]), 0,
                                      static_cast<short>(k[2]), static_cast<short>(k[1]), static_cast<short>(k[0]), 0);
    const __m128i full = _mm_set1_epi16(255), all = _mm_set1_epi16(256), zero = _mm_setzero_si128();
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const auto half = [&](__m128i sv, __m128i dv) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sv, 0xFF), 0xFF);
        const __m128i opaque = _mm_cmpeq_epi16(a, full);
        const __m128i sk = _mm_mullo_epi16(sv, kk);
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(dv, _mm_sub_epi16(all, a)), sk);
        return _mm_srli_epi16(_mm_or_si128(_mm_and_si128(opaque, sk), _mm_andnot_si128(opaque, sum)), 8);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(sv, 24), zero);
        if (_mm_movemask_epi8(clear) == 0xFFFF) continue;
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        const __m128i blended = _mm_and_si128(_mm_packus_epi16(lo, hi), colour);
        // Clear texels leave their pixels whole, top byte and all.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(clear, dv), _mm_andnot_si128(clear, blended)));
    }
    return i;
}

// The untinted additive row eight 16-bit pixels a step: field by field the
// saturating sum the tables give, spare bits cleared; black source pixels
// leave theirs whole. Returns the pixels done.
inline int AddRow16Sse2(std::uint16_t* d, const std::uint32_t* s, int n, const std::uint32_t masks[3]) {
    __m128i shift[3], field[3];
    for (int c = 0; c < 3; ++c) {
        const int sh = masks[c] ? __builtin_ctz(masks[c]) : 0;
        shift[c] = _mm_cvtsi32_si128(sh);
        field[c] = _mm_set1_epi16(static_cast<short>(masks[c] >> sh));
    }
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4));
        const __m128i colour = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(s0, 16), 16),
                                               _mm_srai_epi32(_mm_slli_epi32(s1, 16), 16));
        const __m128i black = _mm_cmpeq_epi16(colour, zero);
        if (_mm_movemask_epi8(black) == 0xFFFF) continue;
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i out = zero;
        for (int c = 0; c < 3; ++c) {
            const __m128i sum = _mm_add_epi16(_mm_and_si128(_mm_srl_epi16(o, shift[c]), field[c]),
                                              _mm_and_si128(_mm_srl_epi16(colour, shift[c]), field[c]));
            out = _mm_or_si128(out, _mm_sll_epi16(_mm_min_epi16(sum, field[c]), shift[c]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_and_si128(black, o), _mm_andnot_si128(black, out)));
    }
    return i;
}

// The same for x8-8-8, four pixels a step: a saturating byte add, the top
// byte written 0 as the tables' sum writes it.
inline int AddRow32Sse2(std::uint32_t* d, const std::uint32_t* s, int n) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), colour);
        const __m128i black = _mm_cmpeq_epi32(sv, zero);
        if (_mm_movemask_epi8(black) == 0xFFFF) continue;
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sum = _mm_adds_epu8(_mm_and_si128(o, colour), sv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_and_si128(black, o), _mm_andnot_si128(black, sum)));
    }
    return i;
}

}  // namespace Vant::surfacerows

#endif
