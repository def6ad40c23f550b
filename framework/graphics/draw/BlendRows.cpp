#include "framework/graphics/draw/BlendRows.h"

#include "framework/graphics/draw/PixelBlend.h"

#include <algorithm>

#include "raster/Raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZELKOR_BLEND_AVX2 1
#endif

namespace Vant::blendrows {

namespace {

// ---------------------------------------------------------------------------
// Plain: the per-pixel formulas, and the tails of the vector kernels.

void NormalPlain(uint32_t* d, const uint32_t* s, int n) {
    for (int i = 0; i < n; ++i) d[i] = blend::Normal(d[i], s[i], s[i] >> 24);
}

void OntoOpaquePlain(uint32_t* d, const uint32_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t a = s[i] >> 24;
        if (a == 255)
            d[i] = s[i];
        else if (a != 0)
            d[i] = blend::OntoOpaque(d[i], s[i]);
    }
}

// Columns from..n-1.
void ColumnsFrom(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int from, int n) {
    for (int c = from; c < n; ++c)
        for (int ch = 0; ch < 4; ++ch) {
            uint32_t sum = 0;
            for (int t = 0; t < taps; ++t) sum += ((rows[t][c] >> (8 * ch)) & 0xFF) * weights[t];
            out[c * 4 + ch] = static_cast<uint16_t>(sum);
        }
}

void ColumnsPlain(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int n) {
    ColumnsFrom(out, rows, weights, taps, 0, n);
}

// Cells from..n-1.
void CellsFrom(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps, int from,
               int n) {
    for (int i = from; i < n; ++i) {
        uint32_t acc[4] = {0, 0, 0, 0};
        const uint16_t* c = col + static_cast<size_t>(first[i]) * 4;
        const uint16_t* w = weights + static_cast<size_t>(i) * taps;
        for (int t = 0; t < taps; ++t)
            for (int ch = 0; ch < 4; ++ch) acc[ch] += uint32_t{c[t * 4 + ch]} * w[t];
        uint32_t word = 0;
        for (int ch = 0; ch < 4; ++ch) word |= std::min<uint32_t>(acc[ch] >> 16, 255) << (8 * ch);
        out[i] = word;
    }
}

void CellsPlain(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps, int n) {
    CellsFrom(out, col, first, weights, taps, 0, n);
}

void RunsPlain(uint32_t* d, const uint32_t* s, const uint8_t* rl, int n) {
    int i = 0;
    while (i < n) {
        const int run = std::min<int>(std::max<int>(rl[i], 1), n - i);
        const uint32_t a = s[i] >> 24;
        if (a == 255)
            std::copy(s + i, s + i + run, d + i);
        else if (a != 0)
            NormalPlain(d + i, s + i, run);
        i += run;
    }
}

const Kernels kPlain = {NormalPlain, OntoOpaquePlain, RunsPlain, ColumnsPlain, CellsPlain};

#if defined(__SSE2__)
// ---------------------------------------------------------------------------
// SSE2: four pixels a step, 32-bit lanes. Each channel product of the blends
// fits 16 bits (a colour byte times a weight of 256 at most), so it is made
// by a 16-bit multiply of a lane holding the channel pair in its two halves
// and the weight in both: red and blue in one product, green and alpha in
// another.

// d * g + s * f per channel in 256ths, rounded as the scalar blends round:
// red and green from one sum, blue as two truncated terms; alpha 0. f2 and
// g2 hold the weights in both halves of each lane.
__attribute__((always_inline)) inline __m128i Weigh(__m128i s, __m128i d, __m128i f2, __m128i g2) {
    const __m128i pairs = _mm_set1_epi32(0x00FF00FF);
    const __m128i rbD = _mm_mullo_epi16(_mm_and_si128(d, pairs), g2);
    const __m128i rbS = _mm_mullo_epi16(_mm_and_si128(s, pairs), f2);
    const __m128i agD = _mm_mullo_epi16(_mm_srli_epi16(d, 8), g2);
    const __m128i agS = _mm_mullo_epi16(_mm_srli_epi16(s, 8), f2);
    const __m128i red = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(rbD, rbS), 8), _mm_set1_epi32(0x00FF0000));
    const __m128i green = _mm_and_si128(_mm_add_epi16(agD, agS), _mm_set1_epi32(0xFF00));
    const __m128i blue =
        _mm_and_si128(_mm_add_epi16(_mm_srli_epi16(rbD, 8), _mm_srli_epi16(rbS, 8)), _mm_set1_epi32(0xFF));
    return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// A weight w (at most 256) in both halves of each lane, and 256 - w.
__attribute__((always_inline)) inline void Weights(__m128i w, __m128i& w2, __m128i& rest2) {
    w2 = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    rest2 = _mm_sub_epi32(_mm_set1_epi32(0x01000100), w2);
}

// blend::Normal of four pixels.
__attribute__((always_inline)) inline __m128i Normal4(__m128i s, __m128i d) {
    const __m128i sa = _mm_srli_epi32(s, 24), da = _mm_srli_epi32(d, 24);
    // newAlpha = da + (255 - da) * sa / 255, truncated; t / 255 is
    // (t * 0x8081) >> 23 for every 16-bit t.
    const __m128i t = _mm_mullo_epi16(_mm_sub_epi32(_mm_set1_epi32(255), da), sa);
    const __m128i na = _mm_add_epi32(da, _mm_srli_epi32(_mm_mulhi_epu16(t, _mm_set1_epi16(static_cast<short>(0x8081))), 7));
    // f = sa * 255 / newAlpha, truncated. The quotient of two integers below
    // 2^16 that is not whole lies at least 1/255 from the next whole one, far
    // beyond single precision's error, so the float division truncates
    // exactly. newAlpha is 0 only where sa is, and then f is 0 either way.
    const __m128i den = _mm_sub_epi32(na, _mm_cmpeq_epi32(na, _mm_setzero_si128()));
    const __m128i f = _mm_cvttps_epi32(
        _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(sa), _mm_set1_ps(255.0f)), _mm_cvtepi32_ps(den)));
    __m128i f2, g2;
    Weights(_mm_add_epi32(f, _mm_srli_epi32(f, 7)), f2, g2);  // Weight256
    return _mm_or_si128(Weigh(s, d, f2, g2), _mm_slli_epi32(na, 24));
}

// blend::OntoOpaque of four pixels, clear ones left and opaque ones copied.
__attribute__((always_inline)) inline __m128i OntoOpaque4(__m128i s, __m128i d) {
    const __m128i a = _mm_srli_epi32(s, 24);
    __m128i a2, g2;
    Weights(a, a2, g2);
    const __m128i blended = _mm_or_si128(Weigh(s, d, a2, g2), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m128i opaque = _mm_cmpeq_epi32(a, _mm_set1_epi32(255)), clear = _mm_cmpeq_epi32(a, _mm_setzero_si128());
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(opaque, s), _mm_and_si128(clear, d)),
                        _mm_andnot_si128(_mm_or_si128(opaque, clear), blended));
}

// Groups wholly clear or wholly opaque skip the arithmetic.
template <bool Onto>
void BlendSse2(uint32_t* d, const uint32_t* s, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i a = _mm_srli_epi32(sv, 24);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_set1_epi32(255))) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) continue;
        __m128i* dp = reinterpret_cast<__m128i*>(d + i);
        _mm_storeu_si128(dp, Onto ? OntoOpaque4(sv, _mm_loadu_si128(dp)) : Normal4(sv, _mm_loadu_si128(dp)));
    }
    if (Onto)
        OntoOpaquePlain(d + i, s + i, n - i);
    else
        NormalPlain(d + i, s + i, n - i);
}

// Four columns a step in 16-bit lanes, both pixels' channels of a register.
void ColumnsSse2(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int n) {
    const __m128i zero = _mm_setzero_si128();
    int c = 0;
    for (; c + 4 <= n; c += 4) {
        __m128i lo = zero, hi = zero;
        for (int t = 0; t < taps; ++t) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + c));
            const __m128i w = _mm_set1_epi16(static_cast<short>(weights[t]));
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), w));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c * 4), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c * 4 + 8), hi);
    }
    ColumnsFrom(out, rows, weights, taps, c, n);
}

// One cell's four channel sums, two taps a step: each 32-bit product is put
// together from the 16-bit multiply's low and high halves.
__attribute__((always_inline)) inline __m128i CellSse2(const uint16_t* col, const uint16_t* w, int taps) {
    __m128i acc = _mm_setzero_si128();
    for (int t = 0; t < taps; t += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + t * 4));
        const __m128i ww = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(w[t])),
                                              _mm_set1_epi16(static_cast<short>(w[t + 1])));
        const __m128i lo = _mm_mullo_epi16(v, ww), hi = _mm_mulhi_epu16(v, ww);
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)));
    }
    return _mm_srli_epi32(acc, 16);
}

void CellsSse2(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = CellSse2(col + static_cast<size_t>(first[i + k]) * 4, weights + static_cast<size_t>(i + k) * taps,
                            taps);
        // Each sum is at most 255 after the shift: the packs keep it.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    CellsFrom(out, col, first, weights, taps, i, n);
}

// A run of n >= 4 opaque pixels copied four at a time, the last four
// ending at the run's end.
__attribute__((always_inline)) inline void CopyRun4(uint32_t* d, const uint32_t* s, int n) {
    for (int k = 0; k + 4 < n; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 4)));
}

void RunsSse2(uint32_t* d, const uint32_t* s, const uint8_t* rl, int n) {
    int i = 0;
    while (i < n) {
        const int run = std::min<int>(std::max<int>(rl[i], 1), n - i);
        const uint32_t a = s[i] >> 24;
        if (a == 0) {
            i += run;
        } else if (a == 255) {
            if (run >= 4)
                CopyRun4(d + i, s + i, run);
            else
                std::copy(s + i, s + i + run, d + i);
            i += run;
        } else {
            const int end = i + run;
            for (; i < end && i + 4 <= n; i += 4) {
                __m128i* dp = reinterpret_cast<__m128i*>(d + i);
                const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                _mm_storeu_si128(dp, Normal4(sv, _mm_loadu_si128(dp)));
            }
            if (i < end) {
                NormalPlain(d + i, s + i, end - i);
                i = end;
            }
        }
    }
}

const Kernels kSse2 = {BlendSse2<false>, BlendSse2<true>, RunsSse2, ColumnsSse2, CellsSse2};
#endif

#if defined(ZELKOR_BLEND_AVX2)
// ---------------------------------------------------------------------------
// AVX2: the SSE2 arithmetic in 256-bit registers, eight pixels a step; a
// last group of four takes the SSE2 step.

__attribute__((target("avx2"), always_inline)) inline __m256i Weigh8(__m256i s, __m256i d, __m256i f2, __m256i g2) {
    const __m256i pairs = _mm256_set1_epi32(0x00FF00FF);
    const __m256i rbD = _mm256_mullo_epi16(_mm256_and_si256(d, pairs), g2);
    const __m256i rbS = _mm256_mullo_epi16(_mm256_and_si256(s, pairs), f2);
    const __m256i agD = _mm256_mullo_epi16(_mm256_srli_epi16(d, 8), g2);
    const __m256i agS = _mm256_mullo_epi16(_mm256_srli_epi16(s, 8), f2);
    const __m256i red =
        _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(rbD, rbS), 8), _mm256_set1_epi32(0x00FF0000));
    const __m256i green = _mm256_and_si256(_mm256_add_epi16(agD, agS), _mm256_set1_epi32(0xFF00));
    const __m256i blue = _mm256_and_si256(_mm256_add_epi16(_mm256_srli_epi16(rbD, 8), _mm256_srli_epi16(rbS, 8)),
                                          _mm256_set1_epi32(0xFF));
    return _mm256_or_si256(_mm256_or_si256(red, green), blue);
}

__attribute__((target("avx2"), always_inline)) inline void Weights8(__m256i w, __m256i& w2, __m256i& rest2) {
    w2 = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    rest2 = _mm256_sub_epi32(_mm256_set1_epi32(0x01000100), w2);
}

__attribute__((target("avx2"), always_inline)) inline __m256i Normal8(__m256i s, __m256i d) {
    const __m256i sa = _mm256_srli_epi32(s, 24), da = _mm256_srli_epi32(d, 24);
    const __m256i t = _mm256_mullo_epi16(_mm256_sub_epi32(_mm256_set1_epi32(255), da), sa);
    const __m256i na = _mm256_add_epi32(
        da, _mm256_srli_epi32(_mm256_mulhi_epu16(t, _mm256_set1_epi16(static_cast<short>(0x8081))), 7));
    const __m256i den = _mm256_max_epi32(na, _mm256_set1_epi32(1));
    const __m256i f = _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sa), _mm256_set1_ps(255.0f)), _mm256_cvtepi32_ps(den)));
    __m256i f2, g2;
    Weights8(_mm256_add_epi32(f, _mm256_srli_epi32(f, 7)), f2, g2);
    return _mm256_or_si256(Weigh8(s, d, f2, g2), _mm256_slli_epi32(na, 24));
}

__attribute__((target("avx2"), always_inline)) inline __m256i OntoOpaque8(__m256i s, __m256i d) {
    const __m256i a = _mm256_srli_epi32(s, 24);
    __m256i a2, g2;
    Weights8(a, a2, g2);
    const __m256i blended =
        _mm256_or_si256(Weigh8(s, d, a2, g2), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m256i opaque = _mm256_cmpeq_epi32(a, _mm256_set1_epi32(255));
    const __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    return _mm256_blendv_epi8(_mm256_blendv_epi8(blended, s, opaque), d, clear);
}

template <bool Onto>
__attribute__((target("avx2"))) void BlendAvx2(uint32_t* d, const uint32_t* s, int n) {
    const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testc_si256(sv, alphaBits)) {  // all opaque
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
            continue;
        }
        if (_mm256_testz_si256(sv, alphaBits)) continue;  // all clear
        __m256i* dp = reinterpret_cast<__m256i*>(d + i);
        _mm256_storeu_si256(dp, Onto ? OntoOpaque8(sv, _mm256_loadu_si256(dp)) : Normal8(sv, _mm256_loadu_si256(dp)));
    }
    if (i + 4 <= n) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i* dp = reinterpret_cast<__m128i*>(d + i);
        _mm_storeu_si128(dp, Onto ? OntoOpaque4(sv, _mm_loadu_si128(dp)) : Normal4(sv, _mm_loadu_si128(dp)));
        i += 4;
    }
    // The compiler leaves the upper halves dirty before a tail call, and
    // every later SSE instruction then pays for them.
    _mm256_zeroupper();
    if (Onto)
        OntoOpaquePlain(d + i, s + i, n - i);
    else
        NormalPlain(d + i, s + i, n - i);
}

// Eight columns a step, widened to 16 bits in order.
__attribute__((target("avx2"))) void ColumnsAvx2(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights,
                                                 int taps, int n) {
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
        for (int t = 0; t < taps; ++t) {
            const __m256i w = _mm256_set1_epi16(static_cast<short>(weights[t]));
            const __m128i* p = reinterpret_cast<const __m128i*>(rows[t] + c);
            lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(p)), w));
            hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(p + 1)), w));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c * 4), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c * 4 + 16), hi);
    }
    _mm256_zeroupper();
    ColumnsFrom(out, rows, weights, taps, c, n);
}

// Two cells' sums in the two halves, two taps a step.
__attribute__((target("avx2"), always_inline)) inline __m256i CellPairAvx2(const uint16_t* colA, const uint16_t* colB,
                                                                            const uint16_t* wA, const uint16_t* wB,
                                                                            int taps) {
    __m256i acc = _mm256_setzero_si256();
    for (int t = 0; t < taps; t += 2) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colA + t * 4))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(colB + t * 4)), 1);
        const __m128i lowA = _mm_set1_epi16(static_cast<short>(wA[t])), highA = _mm_set1_epi16(static_cast<short>(wA[t + 1]));
        const __m128i lowB = _mm_set1_epi16(static_cast<short>(wB[t])), highB = _mm_set1_epi16(static_cast<short>(wB[t + 1]));
        const __m256i ww = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(lowA, highA)),
                                                   _mm_unpacklo_epi64(lowB, highB), 1);
        const __m256i lo = _mm256_mullo_epi16(v, ww), hi = _mm256_mulhi_epu16(v, ww);
        acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), _mm256_unpackhi_epi16(lo, hi)));
    }
    return _mm256_srli_epi32(acc, 16);
}

__attribute__((target("avx2"))) void CellsAvx2(uint32_t* out, const uint16_t* col, const int32_t* first,
                                               const uint16_t* weights, int taps, int n) {
    const auto pair = [&](int i) __attribute__((target("avx2"))) {
        return CellPairAvx2(col + static_cast<size_t>(first[i]) * 4, col + static_cast<size_t>(first[i + 1]) * 4,
                            weights + static_cast<size_t>(i) * taps, weights + static_cast<size_t>(i + 1) * taps, taps);
    };
    // The packs work within 128-bit halves: cells come out as
    // 0 2 4 6 | 1 3 5 7 and are put back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i p01 = pair(i), p23 = pair(i + 2), p45 = pair(i + 4), p67 = pair(i + 6);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_packs_epi32(p45, p67));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(packed, order));
    }
    _mm256_zeroupper();
    CellsSse2(out + i, col, first + i, weights + static_cast<size_t>(i) * taps, taps, n - i);
}

__attribute__((target("avx2"))) void RunsAvx2(uint32_t* d, const uint32_t* s, const uint8_t* rl, int n) {
    int i = 0;
    while (i < n) {
        const int run = std::min<int>(std::max<int>(rl[i], 1), n - i);
        const uint32_t a = s[i] >> 24;
        if (a == 0) {
            i += run;
        } else if (a == 255) {
            if (run >= 8) {
                // Eight at a time, the last eight ending at the run's end.
                uint32_t* to = d + i;
                const uint32_t* from = s + i;
                for (int k = 0; k + 8 < run; k += 8)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + run - 8),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + run - 8)));
            } else if (run >= 4) {
                CopyRun4(d + i, s + i, run);
            } else {
                std::copy(s + i, s + i + run, d + i);
            }
            i += run;
        } else {
            const int end = i + run;
            for (; i < end && i + 8 <= n; i += 8) {
                __m256i* dp = reinterpret_cast<__m256i*>(d + i);
                const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
                _mm256_storeu_si256(dp, Normal8(sv, _mm256_loadu_si256(dp)));
            }
            if (i < end && i + 4 <= n) {
                __m128i* dp = reinterpret_cast<__m128i*>(d + i);
                const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                _mm_storeu_si128(dp, Normal4(sv, _mm_loadu_si128(dp)));
                i += 4;
            }
            for (; i < end; ++i) d[i] = blend::Normal(d[i], s[i], s[i] >> 24);
        }
    }
    _mm256_zeroupper();
}

const Kernels kAvx2 = {BlendAvx2<false>, BlendAvx2<true>, RunsAvx2, ColumnsAvx2, CellsAvx2};
#endif

}  // namespace

const Kernels& Current() {
    const SWRaster::KernelLevel level = SWRaster::CurrentKernelLevel();
#if defined(ZELKOR_BLEND_AVX2)
    if (level >= SWRaster::KernelLevel::Avx2) return kAvx2;
#endif
#if defined(__SSE2__)
    if (level >= SWRaster::KernelLevel::Sse2) return kSse2;
#endif
    (void)level;
    return kPlain;
}

}  // namespace Vant::blendrows
