/*
 * Fills the SSE2 level's table of blend-row kernels, which Sse2Kernels hands out and
 * KernelsInForce picks when the level in force is SSE2 or above and no AVX2 table takes
 * precedence. Each kernel works four pixels, cells or columns a step with the SSE2 steps of
 * BlendRowsSse2.h. It then passes the tail to a helper that takes over from a given index
 * (CellsFrom, ColumnsFrom, NormalPlain, OntoOpaquePlain); AddRowSse2 instead returns how far it
 * got. CellsSse2 and AddRowSse2 sit outside the unnamed namespace so the AVX2 kernels can reuse
 * them.
 */
#include "framework/graphics/draw/BlendRows.h"

#include "framework/graphics/draw/KernelLevels.h"

#if defined(ZELKOR_KERNELS_SSE2)
#include <algorithm>

#include "framework/graphics/draw/BlendRowsSse2.h"

namespace Vant::blendrows {

// One cell's four channel sums, two taps a step: each 32-bit product is put
// together from the 16-bit multiply's low and high halves.
__attribute__((always_inline)) inline __m128i CellSse2(const uint16_t* col, const uint16_t* w, int taps) {
    __m128i acc = _mm_setzero_si128();
    for (int t = 0; t < taps; t += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + t * 4));
        // Each load holds taps t and t + 1, four 16-bit channels each; ww puts w[t] against the
        // first four lanes and w[t + 1] against the last four. The low unpack of lo and hi then
        // yields tap t's four 32-bit products and the high unpack tap t + 1's.
        const __m128i ww = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(w[t])),
                                              _mm_set1_epi16(static_cast<short>(w[t + 1])));
        const __m128i lo = _mm_mullo_epi16(v, ww), hi = _mm_mulhi_epu16(v, ww);
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)));
    }
    return _mm_srli_epi32(acc, 16);
}

// Cell i reads its taps from column first[i] of col, four channels per column, with its own run of
// taps weights at weights + i * taps. Four cells fill one register of four output words, and
// CellsFrom finishes cells from i to n.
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

// The untinted additive row, four pixels a step.
int AddRowSse2(uint32_t* dp, const uint32_t* sp, int n, bool srcAlpha) {
    // The mask clears each source alpha byte, so the saturating add leaves the destination's alpha
    // as it was.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + i));
        if (srcAlpha) {
            // Two pixels per register of 16-bit lanes; each lane times its
            // pixel's alpha (at most 255 * 255, exact in 16 bits).
            const auto weigh = [](__m128i px) {
                // Shuffle 0xFF copies lane 3, each pixel's alpha, over its four lanes: channel 200
                // under alpha 128 adds 200 * 128 >> 8 = 100.
                const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
                return _mm_srli_epi16(_mm_mullo_epi16(px, a), 8);
            };
            sv = _mm_packus_epi16(weigh(_mm_unpacklo_epi8(sv, zero)), weigh(_mm_unpackhi_epi8(sv, zero)));
        }
        __m128i* d = reinterpret_cast<__m128i*>(dp + i);
        _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), _mm_and_si128(sv, colour)));
    }
    // A multiple of four; the caller handles the pixels from here to n.
    return i;
}

namespace {

// Groups wholly clear or wholly opaque skip the arithmetic.
template <bool Onto>
void BlendSse2(uint32_t* d, const uint32_t* s, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i a = _mm_srli_epi32(sv, 24);
        // A full movemask means all four alphas are 255: the source is copied as it is.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_set1_epi32(255))) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
            continue;
        }
        // All four clear leave the destination untouched.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF) continue;
        __m128i* dp = reinterpret_cast<__m128i*>(d + i);
        _mm_storeu_si128(dp, Onto ? OntoOpaque4(sv, _mm_loadu_si128(dp)) : Normal4(sv, _mm_loadu_si128(dp)));
    }
    // The plain blend takes the last n - i pixels, fewer than four.
    if (Onto)
        OntoOpaquePlain(d + i, s + i, n - i);
    else
        NormalPlain(d + i, s + i, n - i);
}

// Four columns a step in 16-bit lanes, both pixels' channels of a register.
void ColumnsSse2(uint16_t* out, const uint32_t* const* rows, const uint16_t* weights, int taps, int n) {
    const __m128i zero = _mm_setzero_si128();
    int c = 0;
    // Sixteen bytes are four pixels; each unpack spreads two of them into eight 16-bit lanes,
    // weighted by tap t's weight and summed over the taps. The 16 words of four columns go to out
    // at c * 4, and ColumnsFrom finishes the rest.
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


void RunsSse2(uint32_t* d, const uint32_t* s, const uint8_t* rl, int n) {
    int i = 0;
    while (i < n) {
        // rl[i] is the length of the run starting at i; zero counts as one and the run stops at n.
        // The alpha of the run's first pixel decides how the whole run is drawn.
        const int run = std::min<int>(std::max<int>(rl[i], 1), n - i);
        const uint32_t a = s[i] >> 24;
        if (a == 0) {
            i += run;
        } else if (a == 255) {
            // CopyRun4 needs at least four pixels, as its last store ends at the run's end.
            if (run >= 4)
                CopyRun4(d + i, s + i, run);
            else
                std::copy(s + i, s + i + run, d + i);
            i += run;
        } else {
            const int end = i + run;
            // The last group of four may reach past the run's end while it stays within n; the
            // walk then resumes wherever i lands, reading that pixel's run length.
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


// Entries in the Kernels table's field order; the last two slots are empty at this level.
const Kernels kSse2 = {BlendSse2<false>, BlendSse2<true>, RunsSse2, ColumnsSse2, CellsSse2, AddRowSse2, nullptr, nullptr};

}  // namespace

const Kernels* Sse2Kernels() { return &kSse2; }

}  // namespace Vant::blendrows

#endif
