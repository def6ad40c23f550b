#include "framework/graphics/draw/BlendRows.h"

#include "framework/graphics/draw/KernelLevels.h"

#if defined(ZELKOR_KERNELS_AVX2)
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "framework/graphics/draw/BlendRowsSse2.h"
#include "framework/graphics/draw/PixelBlend.h"

namespace Vant::blendrows {

namespace {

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

// blend::Weight256 of eight weights of 0..255.
__attribute__((target("avx2"), always_inline)) inline __m256i Weight256x8(__m256i w) {
    return _mm256_add_epi32(w, _mm256_srli_epi32(_mm256_add_epi32(w, _mm256_set1_epi32(1)), 8));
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
    Weights8(Weight256x8(f), f2, g2);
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

// One group of eight: clear skipped, opaque copied, the rest blended. Over
// eight opaque destination pixels the blend keeps them opaque and weighs
// the source by its own alpha: no divide.
template <bool Onto>
__attribute__((target("avx2"), always_inline)) inline void Group8(uint32_t* d, const uint32_t* s) {
    const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    __m256i* dp = reinterpret_cast<__m256i*>(d);
    if (_mm256_testc_si256(sv, alphaBits))  // all opaque
        _mm256_storeu_si256(dp, sv);
    else if (!_mm256_testz_si256(sv, alphaBits)) {  // not all clear
        const __m256i dv = _mm256_loadu_si256(dp);
        _mm256_storeu_si256(dp, Onto || _mm256_testc_si256(dv, alphaBits) ? OntoOpaque8(sv, dv) : Normal8(sv, dv));
    }
}

template <bool Onto>
__attribute__((target("avx2"))) void BlendAvx2(uint32_t* d, const uint32_t* s, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) Group8<Onto>(d + i, s + i);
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

// The whole rectangle in one call, so that no row pays for a call, its
// constants or the clearing of the upper halves; a row's last pixels take
// a masked group.
__attribute__((target("avx2"))) void NormalRectAvx2(uint32_t* d, ptrdiff_t dStride, const uint32_t* s,
                                                    ptrdiff_t sStride, int w, int h) {
    const int whole = w & ~7;
    const __m256i tail = _mm256_cmpgt_epi32(_mm256_set1_epi32(w & 7), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int row = 0; row < h; ++row, d += dStride, s += sStride) {
        // A blend waits on its destination: ask for the row two below now,
        // so that it is in cache by then.
        if (row + 2 < h) {
            const uint32_t* ahead = d + 2 * dStride;
            for (int k = 0; k < w; k += 16) __builtin_prefetch(ahead + k, 1);
            __builtin_prefetch(ahead + w - 1, 1);
        }
        for (int i = 0; i < whole; i += 8) Group8<false>(d + i, s + i);
        if (whole == w) continue;
        int* dp = reinterpret_cast<int*>(d + whole);
        const __m256i sv = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + whole), tail);
        _mm256_maskstore_epi32(dp, tail, Normal8(sv, _mm256_maskload_epi32(dp, tail)));
    }
    _mm256_zeroupper();
}

// By groups, not by the runs: over the vector blend's groups, which skip
// clear and copy opaque ones, a walk of the runs costs more than the pixels
// it spares.
void RunsAvx2(uint32_t* d, const uint32_t* s, const uint8_t*, int n) { BlendAvx2<false>(d, s, n); }

// The untinted turned blit's row eight pixels a step: the four neighbours
// gathered, the weights, and the sums, red and blue in the halves of one
// 32-bit product (the weights add up to 255 at most, so neither half
// carries), green in another.
__attribute__((target("avx2"))) int TurnedRowAvx2(uint32_t* dp, int n, int32_t u, int32_t v, int32_t du, int32_t dv,
                                                  const TurnRow& t, PixelCall divide) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(lane, _mm256_set1_epi32(du)));
    __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv)));
    const __m256i stepU = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(du) * 8u));
    const __m256i stepV = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(dv) * 8u));
    const __m256i colFirst = _mm256_set1_epi32(t.usable.x), colLast = _mm256_set1_epi32(t.usable.x + t.usable.width - 1);
    const __m256i rowFirst = _mm256_set1_epi32(t.usable.y), rowLast = _mm256_set1_epi32(t.usable.y + t.usable.height - 1);
    const __m256i one = _mm256_set1_epi32(1), full = _mm256_set1_epi32(0x10000), zero = _mm256_setzero_si256();
    const __m256i fracMask = _mm256_set1_epi32(0xFFFE), pairs = _mm256_set1_epi32(0x00FF00FF);
    const __m256i greens = _mm256_set1_epi32(0xFF00), top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i width = _mm256_set1_epi32(t.sw);
    const int* bits = reinterpret_cast<const int*>(t.sp);
    // Within first..last, as a lane mask.
    const auto within = [&](__m256i i, __m256i first, __m256i last) __attribute__((target("avx2"), always_inline)) {
        return _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(first, i), _mm256_cmpgt_epi32(i, last)),
                                   _mm256_set1_epi32(-1));
    };
    const auto clamp = [&](__m256i i, __m256i first, __m256i last) __attribute__((target("avx2"), always_inline)) {
        return _mm256_min_epi32(_mm256_max_epi32(i, first), last);
    };
    const auto weight = [&](__m256i a, __m256i b, __m256i p) __attribute__((target("avx2"), always_inline)) {
        return _mm256_srli_epi32(
            _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(a, b), 16), _mm256_srli_epi32(p, 24)), 16);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8, uu = _mm256_add_epi32(uu, stepU), vv = _mm256_add_epi32(vv, stepV)) {
        const __m256i col = _mm256_srai_epi32(uu, 16), row = _mm256_srai_epi32(vv, 16);
        const __m256i col1 = _mm256_add_epi32(col, one), row1 = _mm256_add_epi32(row, one);
        // The pixel draws when its sample's block touches the usable rect.
        const __m256i inCol0 = within(col, colFirst, colLast), inCol1 = within(col1, colFirst, colLast);
        const __m256i inRow0 = within(row, rowFirst, rowLast), inRow1 = within(row1, rowFirst, rowLast);
        const __m256i valid = _mm256_and_si256(_mm256_or_si256(inCol0, inCol1), _mm256_or_si256(inRow0, inRow1));
        if (_mm256_testz_si256(valid, valid)) continue;
        const __m256i c0 = clamp(col, colFirst, colLast), c1 = clamp(col1, colFirst, colLast);
        const __m256i r0 = _mm256_mullo_epi32(clamp(row, rowFirst, rowLast), width);
        const __m256i r1 = _mm256_mullo_epi32(clamp(row1, rowFirst, rowLast), width);
        const __m256i p00 = _mm256_and_si256(_mm256_i32gather_epi32(bits, _mm256_add_epi32(r0, c0), 4), _mm256_and_si256(inCol0, inRow0));
        const __m256i p10 = _mm256_and_si256(_mm256_i32gather_epi32(bits, _mm256_add_epi32(r0, c1), 4), _mm256_and_si256(inCol1, inRow0));
        const __m256i p01 = _mm256_and_si256(_mm256_i32gather_epi32(bits, _mm256_add_epi32(r1, c0), 4), _mm256_and_si256(inCol0, inRow1));
        const __m256i p11 = _mm256_and_si256(_mm256_i32gather_epi32(bits, _mm256_add_epi32(r1, c1), 4), _mm256_and_si256(inCol1, inRow1));
        const __m256i fx = _mm256_add_epi32(_mm256_and_si256(uu, fracMask), one);
        const __m256i fy = _mm256_add_epi32(_mm256_and_si256(vv, fracMask), one);
        const __m256i gx = _mm256_sub_epi32(full, fx), gy = _mm256_sub_epi32(full, fy);
        const __m256i w00 = weight(gx, gy, p00), w10 = weight(gy, fx, p10);
        const __m256i w01 = weight(gx, fy, p01), w11 = weight(fx, fy, p11);
        const __m256i A = _mm256_add_epi32(_mm256_add_epi32(w00, w10), _mm256_add_epi32(w01, w11));
        const __m256i live = _mm256_andnot_si256(_mm256_cmpeq_epi32(A, zero), valid);
        if (_mm256_testz_si256(live, live)) continue;
        const auto sum = [&](__m256i mask) __attribute__((target("avx2"), always_inline)) {
            return _mm256_add_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(p00, mask), w00),
                                 _mm256_mullo_epi32(_mm256_and_si256(p10, mask), w10)),
                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(p01, mask), w01),
                                 _mm256_mullo_epi32(_mm256_and_si256(p11, mask), w11)));
        };
        const __m256i sRB = sum(pairs), sG = sum(greens);
        // Each channel's sum over 256, in place.
        const __m256i shifted = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(sRB, 8), pairs),
                                                _mm256_and_si256(_mm256_srli_epi32(sG, 8), greens));
        __m256i* out = reinterpret_cast<__m256i*>(dp + i);
        const __m256i d = _mm256_loadu_si256(out);
        __m256i result, keep = _mm256_andnot_si256(live, _mm256_set1_epi32(-1));
        int divided = 0;
        if (t.additive) {
            __m256i add = shifted;
            if (!t.white) {
                // ((S >> 8) * k) >> 8 per channel, in 16-bit halves.
                const __m256i kRB = _mm256_set1_epi32(static_cast<int>(t.k[0] << 16 | t.k[2]));
                const __m256i kG = _mm256_set1_epi32(static_cast<int>(t.k[1]));
                const __m256i rb = _mm256_and_si256(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(add, pairs), kRB), 8), pairs);
                const __m256i g = _mm256_and_si256(_mm256_mullo_epi16(_mm256_srli_epi16(add, 8), kG), greens);
                add = _mm256_or_si256(rb, g);
            }
            result = _mm256_adds_epu8(d, add);
        } else {
            const __m256i opaque = _mm256_or_si256(shifted, top);
            const __m256i da = _mm256_srli_epi32(d, 24), inv = _mm256_sub_epi32(_mm256_set1_epi32(256), A);
            const __m256i quotient = _mm256_sub_epi32(
                _mm256_set1_epi32(256), _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(_mm256_set1_epi32(256), da), inv), 8));
            const __m256i stored = _mm256_cmpgt_epi32(A, _mm256_set1_epi32(250));
            // ((d_c * da >> 8) * inv + S_c) >> 8, held to 255: the blend
            // where the divisor is 256.
            const auto channel = [&](__m256i dc, __m256i sc) __attribute__((target("avx2"), always_inline)) {
                const __m256i q = _mm256_add_epi32(
                    _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(dc, da), 8), inv), sc);
                return _mm256_min_epu32(_mm256_srli_epi32(q, 8), _mm256_set1_epi32(255));
            };
            const __m256i byte = _mm256_set1_epi32(0xFF);
            const __m256i red = channel(_mm256_and_si256(_mm256_srli_epi32(d, 16), byte), _mm256_srli_epi32(sRB, 16));
            const __m256i green = channel(_mm256_and_si256(_mm256_srli_epi32(d, 8), byte), _mm256_srli_epi32(sG, 8));
            const __m256i blue = channel(_mm256_and_si256(d, byte), _mm256_and_si256(sRB, _mm256_set1_epi32(0xFFFF)));
            const __m256i blended = _mm256_or_si256(
                _mm256_or_si256(top, _mm256_slli_epi32(red, 16)), _mm256_or_si256(_mm256_slli_epi32(green, 8), blue));
            result = _mm256_blendv_epi8(blended, opaque, stored);
            // The rest divide: they keep their pixel here and go one by one.
            const __m256i divides = _mm256_andnot_si256(
                _mm256_or_si256(stored, _mm256_cmpeq_epi32(quotient, _mm256_set1_epi32(256))), live);
            keep = _mm256_or_si256(keep, divides);
            divided = _mm256_movemask_ps(_mm256_castsi256_ps(divides));
        }
        _mm256_storeu_si256(out, _mm256_blendv_epi8(result, d, keep));
        for (; divided; divided &= divided - 1) divide(i + __builtin_ctz(static_cast<unsigned>(divided)));
    }
    return i;
}

// Two pixels per 128-bit half of 16-bit lanes; each lane times its pixel's
// alpha (at most 255 * 255, exact in 16 bits).
__attribute__((target("avx2"), always_inline)) inline __m256i WeighByAlpha(__m256i px) {
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(px, 0xFF), 0xFF);
    return _mm256_srli_epi16(_mm256_mullo_epi16(px, a), 8);
}

// The untinted additive row eight pixels a step, as the SSE2 row; its last
// group of four takes the SSE2 step.
__attribute__((target("avx2"))) int AddRowAvx2(uint32_t* dp, const uint32_t* sp, int n, bool srcAlpha) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + i));
        // Unpacking and packing both work within 128-bit halves, so every
        // pixel comes back to its own place.
        if (srcAlpha) sv = _mm256_packus_epi16(WeighByAlpha(_mm256_unpacklo_epi8(sv, zero)),
                                                       WeighByAlpha(_mm256_unpackhi_epi8(sv, zero)));
        __m256i* d = reinterpret_cast<__m256i*>(dp + i);
        _mm256_storeu_si256(d, _mm256_adds_epu8(_mm256_loadu_si256(d), _mm256_and_si256(sv, colour)));
    }
    _mm256_zeroupper();
    return i + AddRowSse2(dp + i, sp + i, n - i, srcAlpha);
}

const Kernels kAvx2 = {BlendAvx2<false>, BlendAvx2<true>, RunsAvx2, ColumnsAvx2, CellsAvx2, AddRowAvx2, TurnedRowAvx2,
                       NormalRectAvx2};

}  // namespace

const Kernels* Avx2Kernels() { return &kAvx2; }

}  // namespace Vant::blendrows

#endif
