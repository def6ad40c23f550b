#include "framework/graphics/draw/SurfaceRows.h"

#include "framework/graphics/draw/KernelLevels.h"

#if defined(ZELKOR_KERNELS_AVX2)
#include <immintrin.h>

#include "framework/graphics/draw/SurfaceRowsSse2.h"

namespace Vant::surfacerows {

namespace {

// The opaque copy's row by runs eight pixels a step, a run's last eight
// ending at its end; shorter runs go four at a time or one by one.
__attribute__((target("avx2"))) void CopyRow32Avx2(std::uint32_t* d, const std::uint32_t* s, const std::uint8_t* rl,
                                                   int n, std::uint32_t colourBits) {
    const __m256i bits = _mm256_set1_epi32(static_cast<int>(colourBits));
    const __m128i bits4 = _mm256_castsi256_si128(bits);
    const auto copy8 = [&](int k) __attribute__((target("avx2"), always_inline)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k)), bits));
    };
    const auto copy4 = [&](int k) __attribute__((target("avx2"), always_inline)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k),
                         _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)), bits4));
    };
    int i = 0;
    while (i < n) {
        const int end = rl ? i + std::min<int>(rl[i], n - i) : n;
        if (!rl || (s[i] >> 24) != 0) {
            const int len = end - i;
            if (len >= 8) {
                for (int k = i; k + 8 < end; k += 8) copy8(k);
                copy8(end - 8);
            } else if (len >= 4) {
                copy4(i);
                copy4(end - 4);
            } else {
                for (int k = i; k < end; ++k) d[k] = s[k] & colourBits;
            }
        }
        i = end;
    }
    _mm256_zeroupper();
}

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

// Drawn white, every channel's weight k is 256, so a field's blend
// ((d_f * (256 - a) + s_f * 256) >> 8) & max_f is ((d_f * (256 - a)) >> 8)
// + s_f wrapped to the field: the source's premultiplied fields are added
// as they are, which clear (a = 0) and opaque (a = 255) texels obey as well.
// The 5-6-5 and 5-5-5 layouts: 5-bit red on top of green, 5-bit blue at 0.
template <int RShift, int GShift, int GBits>
struct Layout16 {
    static constexpr int rShift = RShift, gShift = GShift;
    static constexpr std::uint16_t colourBits = static_cast<std::uint16_t>((1u << (RShift + 5)) - 1);
    static constexpr std::uint16_t gMask = static_cast<std::uint16_t>(((1u << GBits) - 1) << GShift);
    // Every field's top bit: the fields add without carrying into each other
    // as (x & ~top) + (y & ~top) with the top bits xored in.
    static constexpr std::uint16_t top =
        static_cast<std::uint16_t>(1u << (RShift + 4) | 1u << (GShift + GBits - 1) | 1u << 4);
    static bool Matches(const std::uint64_t masks[3]) {
        return masks[0] == (31u << RShift) && masks[1] == gMask && masks[2] == 31u;
    }
};
using Layout565 = Layout16<11, 5, 6>;
using Layout555 = Layout16<10, 5, 5>;

// Each field of o times w, shifted down by 8, in place. A field is at most
// 6 bits and w at most 256, so every product fits a 16-bit lane; green's is
// the high half of its field in place times w << (8 - its shift).
template <class L>
__attribute__((target("avx2"), always_inline)) inline __m256i Under(__m256i o, __m256i w) {
    const __m256i five = _mm256_set1_epi16(31);
    __m256i r = _mm256_srli_epi16(o, L::rShift);
    if constexpr (L::rShift + 5 < 16) r = _mm256_and_si256(r, five);
    r = _mm256_slli_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(r, w), 8), L::rShift);
    const __m256i g = _mm256_slli_epi16(
        _mm256_mulhi_epu16(_mm256_and_si256(o, _mm256_set1_epi16(static_cast<short>(L::gMask))),
                           _mm256_slli_epi16(w, 8 - L::gShift)),
        L::gShift);
    const __m256i b = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(o, five), w), 8);
    return _mm256_or_si256(_mm256_or_si256(r, g), b);
}

// The untinted 16-bit row sixteen pixels a step; a step of clear texels is
// passed over and one of opaque texels writes their colour fields.
template <class L>
__attribute__((target("avx2"), always_inline)) inline int WhiteRow16(std::uint16_t* d, const std::uint32_t* s, int n) {
    // Each half's four colours, then its four alphas widened, as 16-bit lanes.
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 3, -1, 7, -1, 11, -1, 15, -1,
                                           0, 1, 4, 5, 8, 9, 12, 13, 3, -1, 7, -1, 11, -1, 15, -1);
    const __m256i full = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
    // Kept in a register: the compiler would build it again every step.
    __m256i all = _mm256_set1_epi16(256);
    asm("" : "+x"(all));
    const __m256i colourBits = _mm256_set1_epi16(static_cast<short>(L::colourBits));
    const __m256i top = _mm256_set1_epi16(static_cast<short>(L::top));
    const __m256i low = _mm256_set1_epi16(static_cast<short>(L::colourBits & ~L::top));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x0 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), split);
        const __m256i x1 = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8)), split);
        // Pixels 0-3 and 8-11 in the low half, 4-7 and 12-15 in the high
        // one; the destination is put in the same order and back.
        const __m256i a = _mm256_unpackhi_epi64(x0, x1);
        const __m256i clear = _mm256_cmpeq_epi16(a, zero);
        if (_mm256_movemask_epi8(clear) == -1) continue;
        const __m256i colour = _mm256_unpacklo_epi64(x0, x1);
        __m256i* const at = reinterpret_cast<__m256i*>(d + i);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, full)) == -1) {
            _mm256_storeu_si256(at, _mm256_permute4x64_epi64(_mm256_and_si256(colour, colourBits), 0xD8));
            continue;
        }
        const __m256i o = _mm256_permute4x64_epi64(_mm256_loadu_si256(at), 0xD8);
        const __m256i under = Under<L>(o, _mm256_sub_epi16(all, a));
        const __m256i sum =
            _mm256_xor_si256(_mm256_add_epi16(_mm256_and_si256(under, low), _mm256_and_si256(colour, low)),
                             _mm256_and_si256(_mm256_xor_si256(under, colour), top));
        _mm256_storeu_si256(at, _mm256_permute4x64_epi64(_mm256_blendv_epi8(sum, o, clear), 0xD8));
    }
    return i;
}

// A sprite's rows lie a surface's pitch apart, too far for the processor
// to fetch ahead on its own: ask for the two ends of the row after next (a
// prefetch past the block's end faults nowhere). The x8-8-8 rows, twice as
// long, gain nothing from it.
__attribute__((always_inline)) inline void RowAfterNext(const std::uint8_t* d, std::ptrdiff_t dpitch, int bytes) {
    _mm_prefetch(reinterpret_cast<const char*>(d + 2 * dpitch), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(d + 2 * dpitch + bytes - 1), _MM_HINT_T0);
}

template <class L>
__attribute__((target("avx2"))) int WhiteRows16(std::uint8_t* d, std::ptrdiff_t dpitch, const std::uint32_t* s,
                                                std::ptrdiff_t sstride, int rows, int n) {
    int done = 0;
    for (int j = 0; j < rows; ++j, d += dpitch, s += sstride) {
        RowAfterNext(d, dpitch, 2 * n);
        done = WhiteRow16<L>(reinterpret_cast<std::uint16_t*>(d), s, n);
    }
    return done;
}

// The untinted x8-8-8 row eight pixels a step: a channel's (d * w) >> 8 is
// the high half of (d << 8) * w, taken for the even bytes of each 16-bit
// lane and the odd ones apart, and the source's bytes are added wrapping.
__attribute__((target("avx2"), always_inline)) inline int WhiteRow888(std::uint32_t* d, const std::uint32_t* s,
                                                                      int n) {
    const __m256i alphas = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,
                                            3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i full = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
    __m256i all = _mm256_set1_epi16(256);
    asm("" : "+x"(all));
    const __m256i colourBits = _mm256_set1_epi32(0x00FFFFFF), odd = _mm256_set1_epi16(static_cast<short>(0xFF00));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i a = _mm256_shuffle_epi8(sv, alphas);
        const __m256i clear = _mm256_cmpeq_epi16(a, zero);
        if (_mm256_movemask_epi8(clear) == -1) continue;
        __m256i* const at = reinterpret_cast<__m256i*>(d + i);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, full)) == -1) {
            _mm256_storeu_si256(at, _mm256_and_si256(sv, colourBits));
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(at);
        const __m256i w = _mm256_sub_epi16(all, a);
        const __m256i evens = _mm256_mulhi_epu16(_mm256_slli_epi16(dv, 8), w);
        const __m256i odds = _mm256_slli_epi16(_mm256_mulhi_epu16(_mm256_and_si256(dv, odd), w), 8);
        const __m256i sum = _mm256_and_si256(_mm256_add_epi8(_mm256_or_si256(evens, odds), sv), colourBits);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(sum, dv, clear));
    }
    return i;
}

// A row's last pixels, fewer than an AVX2 step, go in SSE2 steps.
__attribute__((target("avx2"))) int Alpha16(std::uint8_t* d, std::ptrdiff_t dpitch, const std::uint32_t* s,
                                            std::ptrdiff_t sstride, int rows, int n, const std::uint64_t masks[3],
                                            const std::uint64_t k[3]) {
    const bool white = k[0] == 256 && k[1] == 256 && k[2] == 256;
    int done = 0;
    if (white && Layout565::Matches(masks))
        done = WhiteRows16<Layout565>(d, dpitch, s, sstride, rows, n);
    else if (white && Layout555::Matches(masks))
        done = WhiteRows16<Layout555>(d, dpitch, s, sstride, rows, n);
    else
        for (int j = 0; j < rows; ++j)
            done = AlphaRow16Avx2(reinterpret_cast<std::uint16_t*>(d + j * dpitch), s + j * sstride, n, masks, k);
    if (n - done >= 8)
        for (int j = 0; j < rows; ++j)
            AlphaRow16Sse2(reinterpret_cast<std::uint16_t*>(d + j * dpitch) + done, s + j * sstride + done, n - done,
                           masks, k);
    _mm256_zeroupper();
    return n - done >= 8 ? done + 8 : done;
}

__attribute__((target("avx2"))) int Alpha888(std::uint8_t* d, std::ptrdiff_t dpitch, const std::uint32_t* s,
                                             std::ptrdiff_t sstride, int rows, int n, const std::uint64_t k[3]) {
    const bool white = k[0] == 256 && k[1] == 256 && k[2] == 256;
    int done = 0;
    for (int j = 0; j < rows; ++j, d += dpitch, s += sstride) {
        auto* const row = reinterpret_cast<std::uint32_t*>(d);
        done = white ? WhiteRow888(row, s, n) : AlphaRow32Avx2(row, s, n, k);
        if (n - done >= 4) done += AlphaRow32Sse2(row + done, s + done, n - done, k);
    }
    _mm256_zeroupper();
    return done;
}

__attribute__((target("avx2"))) int Add16(std::uint16_t* d, const std::uint32_t* s, int n,
                                          const std::uint32_t masks[3]) {
    const int done = AddRow16Avx2(d, s, n, masks);
    return done + AddRow16Sse2(d + done, s + done, n - done, masks);
}

// The untinted additive x8-8-8 row eight pixels a step.
__attribute__((target("avx2"))) int Add888(std::uint32_t* d, const std::uint32_t* s, int n) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), colour);
        const __m256i black = _mm256_cmpeq_epi32(sv, zero);
        if (_mm256_movemask_epi8(black) == -1) continue;
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i sum = _mm256_adds_epu8(_mm256_and_si256(o, colour), sv);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(sum, o, black));
    }
    return i + AddRow32Sse2(d + i, s + i, n - i);
}

// The bilinear areas of the four texels (before their alphas) at u and v.
struct Areas {
    __m256i a00, a10, a01, a11;
};

__attribute__((target("avx2"), always_inline)) inline Areas AreasAt(__m256i uu, __m256i vv) {
    const __m256i one = _mm256_set1_epi32(1), full = _mm256_set1_epi32(0x10000), frac = _mm256_set1_epi32(0xFFFE);
    const __m256i fu = _mm256_add_epi32(_mm256_and_si256(uu, frac), one);
    const __m256i fv = _mm256_add_epi32(_mm256_and_si256(vv, frac), one);
    const __m256i iu = _mm256_sub_epi32(full, fu), iv = _mm256_sub_epi32(full, fv);
    const auto area = [&](__m256i a, __m256i b) __attribute__((target("avx2"), always_inline)) {
        return _mm256_srli_epi32(_mm256_mullo_epi32(a, b), 16);
    };
    return {area(iu, iv), area(fu, iv), area(iu, fv), area(fu, fv)};
}

// The turned draw's rows eight pixels a step, the plain loop's arithmetic
// lane by lane. A row at angle 0 (du one texel, dv 0) reads its texels as
// runs and weighs them all by one set of areas; any other gathers them.
template <TurnedRow::Mode M, bool Straight, bool Indexed>
__attribute__((target("avx2"), always_inline)) inline __m256i TurnedStep(__m256i uu, __m256i vv, const Areas& areas,
                                                                          __m256i dw, const TurnedRow& t) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(t.stride));
    const __m256i p = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vv, 16), stride), _mm256_srai_epi32(uu, 16));
    __m256i c00, c10, c01, c11;
    if constexpr (Indexed) {
        const int* table = reinterpret_cast<const int*>(t.table);
        __m256i i00, i10, i01, i11;
        if constexpr (Straight) {
            // Only the texels the plain loop reads: the row's eight and the
            // one right of them, in this row and the next.
            const std::uint8_t* at = t.indices + _mm256_cvtsi256_si32(p);
            const auto bytes = [&](const std::uint8_t* q) __attribute__((target("avx2"), always_inline)) {
                return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
            };
            i00 = bytes(at);
            i10 = bytes(at + 1);
            i01 = bytes(at + t.stride);
            i11 = bytes(at + t.stride + 1);
        } else {
            alignas(32) int base[8];
            alignas(32) int idx[4][8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(base), p);
            for (int l = 0; l < 8; ++l) {
                const std::uint8_t* q = t.indices + base[l];
                idx[0][l] = q[0];
                idx[1][l] = q[1];
                idx[2][l] = q[t.stride];
                idx[3][l] = q[t.stride + 1];
            }
            i00 = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx[0]));
            i10 = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx[1]));
            i01 = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx[2]));
            i11 = _mm256_load_si256(reinterpret_cast<const __m256i*>(idx[3]));
        }
        c00 = _mm256_i32gather_epi32(table, i00, 4);
        c10 = _mm256_i32gather_epi32(table, i10, 4);
        c01 = _mm256_i32gather_epi32(table, i01, 4);
        c11 = _mm256_i32gather_epi32(table, i11, 4);
    } else if constexpr (Straight) {
        const std::uint32_t* at = t.words + _mm256_cvtsi256_si32(p);
        c00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        c10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        c01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.stride));
        c11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.stride + 1));
    } else {
        const int* words = reinterpret_cast<const int*>(t.words);
        const __m256i p01 = _mm256_add_epi32(p, stride);
        c00 = _mm256_i32gather_epi32(words, p, 4);
        c10 = _mm256_i32gather_epi32(words, _mm256_add_epi32(p, one), 4);
        c01 = _mm256_i32gather_epi32(words, p01, 4);
        c11 = _mm256_i32gather_epi32(words, _mm256_add_epi32(p01, one), 4);
    }
    const auto weight = [&](__m256i area, __m256i c) __attribute__((target("avx2"), always_inline)) {
        __m256i w = _mm256_srli_epi32(_mm256_mullo_epi32(area, _mm256_srli_epi32(c, 24)), 16);
        if constexpr (M == TurnedRow::Colourised)
            w = _mm256_srli_epi32(_mm256_mullo_epi32(w, _mm256_set1_epi32(static_cast<int>(t.ca))), 8);
        return w;
    };
    const __m256i w00 = weight(areas.a00, c00), w10 = weight(areas.a10, c10), w01 = weight(areas.a01, c01),
                  w11 = weight(areas.a11, c11);
    // Red and blue sums in one product each: the weights add up to 255 at
    // most, so blue's stays below 2^16.
    const auto sum = [&](__m256i mask) __attribute__((target("avx2"), always_inline)) {
        return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(c00, mask), w00),
                                                 _mm256_mullo_epi32(_mm256_and_si256(c10, mask), w10)),
                                _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(c01, mask), w01),
                                                 _mm256_mullo_epi32(_mm256_and_si256(c11, mask), w11)));
    };
    const __m256i sRB = sum(_mm256_set1_epi32(0xFF00FF)), sG = sum(_mm256_set1_epi32(0xFF00));
    const __m256i sums[3] = {_mm256_andnot_si256(_mm256_set1_epi32(0xFFFF), sRB), sG,
                             _mm256_and_si256(sRB, _mm256_set1_epi32(0xFFFF))};
    const int tops[3] = {32, 24, 16};  // where each channel's sum ends
    __m256i out = _mm256_setzero_si256();
    if constexpr (M == TurnedRow::Additive) {
        for (int c = 0; c < 3; ++c) {
            const __m256i k = _mm256_set1_epi32(static_cast<int>(t.k[c]));
            const __m256i add =
                c == 0 ? _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srl_epi32(sums[0], _mm_cvtsi32_si128(32 - t.bits[0])), k), 8)
                       : _mm256_srl_epi32(_mm256_mullo_epi32(sums[c], k), _mm_cvtsi32_si128(tops[c] - t.bits[c] + 8));
            const __m128i sh = _mm_cvtsi32_si128(t.shift[c]);
            const __m256i own = _mm256_srl_epi32(_mm256_and_si256(dw, _mm256_set1_epi32(static_cast<int>(t.mask[c]))), sh);
            const __m256i top = _mm256_set1_epi32((1 << t.bits[c]) - 1);
            out = _mm256_or_si256(out, _mm256_sll_epi32(_mm256_min_epu32(_mm256_add_epi32(add, own), top), sh));
        }
    } else {
        const __m256i keep = _mm256_sub_epi32(
            _mm256_set1_epi32(256), _mm256_add_epi32(_mm256_add_epi32(w00, w10), _mm256_add_epi32(w01, w11)));
        for (int c = 0; c < 3; ++c) {
            const __m128i down = _mm_cvtsi32_si128(tops[c] - t.bits[c]);
            const __m256i value =
                M == TurnedRow::Colourised
                    ? _mm256_srl_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(sums[c], 8), _mm256_set1_epi32(static_cast<int>(t.k[c]))), down)
                    : _mm256_srl_epi32(sums[c], down);
            const __m256i mask = _mm256_set1_epi32(static_cast<int>(t.mask[c]));
            const __m256i kept = _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(dw, mask), keep), 8), mask);
            out = _mm256_or_si256(out, _mm256_add_epi32(_mm256_sll_epi32(value, _mm_cvtsi32_si128(t.shift[c])), kept));
        }
    }
    return out;
}

// The rows TurnedRows picks from.
struct TurnedAvx2 {
    template <class P, TurnedRow::Mode M, bool Straight, bool Indexed>
    __attribute__((target("avx2"))) static int Row(P* d, int n, std::int32_t u, std::int32_t v, std::int32_t du,
                                                   std::int32_t dv, const TurnedRow& t) {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(lane, _mm256_set1_epi32(du)));
        __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv)));
        const __m256i stepU = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(du) * 8u));
        const __m256i stepV = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(dv) * 8u));
        // At angle 0 every pixel of the row has the same fractions.
        const Areas straight = AreasAt(uu, vv);
        int i = 0;
        for (; i + 8 <= n; i += 8, uu = _mm256_add_epi32(uu, stepU), vv = _mm256_add_epi32(vv, stepV)) {
            const Areas areas = Straight ? straight : AreasAt(uu, vv);
            if constexpr (sizeof(P) == 2) {
                __m128i* at = reinterpret_cast<__m128i*>(d + i);
                const __m256i out = TurnedStep<M, Straight, Indexed>(uu, vv, areas, _mm256_cvtepu16_epi32(_mm_loadu_si128(at)), t);
                // The plain loop keeps a word's low 16 bits.
                const __m256i low = _mm256_and_si256(out, _mm256_set1_epi32(0xFFFF));
                const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, low), 0xD8);
                _mm_storeu_si128(at, _mm256_castsi256_si128(packed));
            } else {
                __m256i* at = reinterpret_cast<__m256i*>(d + i);
                _mm256_storeu_si256(at, TurnedStep<M, Straight, Indexed>(uu, vv, areas, _mm256_loadu_si256(at), t));
            }
        }
        _mm256_zeroupper();
        return i;
    }
};

const Kernels kAvx2 = {CopyRow32Avx2, Alpha16, Alpha888, Add16, Add888, TurnedRows<TurnedAvx2, std::uint16_t>,
                       TurnedRows<TurnedAvx2, std::uint32_t>};

}  // namespace

const Kernels* Avx2Kernels() { return &kAvx2; }

}  // namespace Vant::surfacerows

#endif
