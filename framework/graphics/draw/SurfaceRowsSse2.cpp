#include "framework/graphics/draw/SurfaceRows.h"

#include "framework/graphics/draw/KernelLevels.h"

#if defined(ZELKOR_KERNELS_SSE2)
#include "framework/graphics/draw/SurfaceRowsSse2.h"

#include <xmmintrin.h>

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

// Four pixels' channel sums as lo (pixels 0 and 1) and hi (2 and 3) hold
// them, each pixel's blue, green, red and alpha in four 16-bit lanes,
// sorted into one 32-bit lane a pixel for each channel: sums[0] blue, [1]
// green, [2] red.
__attribute__((always_inline)) inline void Channels(__m128i lo, __m128i hi, __m128i sums[3]) {
    const __m128i a = _mm_unpacklo_epi16(lo, hi), b = _mm_unpackhi_epi16(lo, hi);
    const __m128i blueGreen = _mm_unpacklo_epi16(a, b), redAlpha = _mm_unpackhi_epi16(a, b);
    const __m128i zero = _mm_setzero_si128();
    sums[0] = _mm_unpacklo_epi16(blueGreen, zero);
    sums[1] = _mm_unpackhi_epi16(blueGreen, zero);
    sums[2] = _mm_unpacklo_epi16(redAlpha, zero);
}

__attribute__((always_inline)) inline __m128i Words4(const std::uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The texel at u and v (16.16) of rows `stride` texels apart.
__attribute__((always_inline)) inline std::ptrdiff_t Offset(std::int32_t u, std::int32_t v, std::ptrdiff_t stride) {
    return static_cast<std::ptrdiff_t>(v >> 16) * stride + (u >> 16);
}

// The four texels of four pixels (u and v in 16.16 from the rect's first
// texel, stepping by du and dv): c[0] the base, c[1] right of it, c[2]
// below, c[3] below right. Every one lies inside the rect.
template <bool Straight, bool Indexed>
__attribute__((always_inline)) inline void Texels4(std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv,
                                                   const TurnedRow& t, __m128i c[4]) {
    const std::ptrdiff_t s = t.stride;
    if constexpr (Straight && !Indexed) {
        // A row at angle 0 reads its texels as runs.
        const std::uint32_t* at = t.words + Offset(u, v, s);
        c[0] = Words4(at);
        c[1] = Words4(at + 1);
        c[2] = Words4(at + s);
        c[3] = Words4(at + s + 1);
    } else if constexpr (Indexed) {
        alignas(16) std::uint32_t w[4][4];
        for (int l = 0; l < 4; ++l) {
            const std::ptrdiff_t p = Straight ? Offset(u, v, s) + l : Offset(u + l * du, v + l * dv, s);
            const std::uint8_t* q = t.indices + p;
            w[0][l] = t.table[q[0]];
            w[1][l] = t.table[q[1]];
            w[2][l] = t.table[q[s]];
            w[3][l] = t.table[q[s + 1]];
        }
        for (int k = 0; k < 4; ++k) c[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(w[k]));
    } else {
        // Each lane's pairs above and below, sorted into the four texels.
        __m128i top[4], bottom[4];
        for (int l = 0; l < 4; ++l) {
            const std::uint32_t* at = t.words + Offset(u + l * du, v + l * dv, s);
            top[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
            bottom[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + s));
        }
        const auto pick = [](__m128i a, __m128i b, bool odd) {
            const __m128 x = _mm_castsi128_ps(a), y = _mm_castsi128_ps(b);
            return _mm_castps_si128(odd ? _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1))
                                        : _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
        };
        const __m128i top01 = _mm_unpacklo_epi64(top[0], top[1]), top23 = _mm_unpacklo_epi64(top[2], top[3]);
        const __m128i bottom01 = _mm_unpacklo_epi64(bottom[0], bottom[1]);
        const __m128i bottom23 = _mm_unpacklo_epi64(bottom[2], bottom[3]);
        c[0] = pick(top01, top23, false);
        c[1] = pick(top01, top23, true);
        c[2] = pick(bottom01, bottom23, false);
        c[3] = pick(bottom01, bottom23, true);
    }
}

// Four pixels of the turned draw from their texels, the plain loop's
// arithmetic lane by lane: the areas and weights are high halves of
// 16-bit products, each channel's sum of texel times weight fits a 16-bit
// lane (the weights add up to 255 at most), and so does every product
// that follows; dw is the destination's four words.
template <TurnedRow::Mode M>
__attribute__((always_inline)) inline __m128i TurnedStep4(const __m128i c[4], __m128i uu, __m128i vv, __m128i dw,
                                                          const TurnedRow& t) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1), full = _mm_set1_epi32(0x10000);
    const __m128i frac = _mm_set1_epi32(0xFFFE);
    const __m128i fu = _mm_add_epi32(_mm_and_si128(uu, frac), one), fv = _mm_add_epi32(_mm_and_si128(vv, frac), one);
    const __m128i iu = _mm_sub_epi32(full, fu), iv = _mm_sub_epi32(full, fv);
    const __m128i areas[4] = {_mm_mulhi_epu16(iu, iv), _mm_mulhi_epu16(fu, iv), _mm_mulhi_epu16(iu, fv),
                              _mm_mulhi_epu16(fu, fv)};
    __m128i lo = zero, hi = zero, total = zero;
    for (int k = 0; k < 4; ++k) {
        __m128i w = _mm_mulhi_epu16(areas[k], _mm_srli_epi32(c[k], 24));
        if constexpr (M == TurnedRow::Colourised)
            w = _mm_srli_epi32(_mm_mullo_epi16(w, _mm_set1_epi32(static_cast<int>(t.ca))), 8);
        total = _mm_add_epi32(total, w);
        const __m128i twice = _mm_or_si128(w, _mm_slli_epi32(w, 16));
        lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(c[k], zero), _mm_unpacklo_epi32(twice, twice)));
        hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(c[k], zero), _mm_unpackhi_epi32(twice, twice)));
    }
    __m128i sums[3];  // blue, green, red
    Channels(lo, hi, sums);
    const auto count = [](int n) { return _mm_cvtsi32_si128(n); };
    __m128i out = zero;
    // Channel c of the layout (0 red, 1 green, 2 blue) and its sum.
    for (int ch = 0; ch < 3; ++ch) {
        const __m128i sum = sums[2 - ch];
        const int bits = t.bits[ch];
        const __m128i k = _mm_set1_epi32(static_cast<int>(t.k[ch]));
        const __m128i sh = count(t.shift[ch]);
        const __m128i own = _mm_srl_epi32(_mm_and_si128(dw, _mm_set1_epi32(static_cast<int>(t.mask[ch]))), sh);
        if constexpr (M == TurnedRow::Additive) {
            // Red is the sum's top bits times k over 256; green and blue
            // their sums times k, down by their place and 8.
            const __m128i add = ch == 0 ? _mm_srli_epi32(_mm_mullo_epi16(_mm_srl_epi32(sum, count(16 - bits)), k), 8)
                                        : _mm_srl_epi32(_mm_mulhi_epu16(sum, k), count(8 - bits));
            const __m128i top = _mm_set1_epi32((1 << bits) - 1);
            out = _mm_or_si128(out, _mm_sll_epi32(_mm_min_epi16(_mm_add_epi32(add, own), top), sh));
        } else {
            __m128i value;
            if constexpr (M == TurnedRow::Colourised)
                value = ch == 2 ? _mm_srl_epi32(_mm_mullo_epi16(_mm_srli_epi32(sum, 8), k), count(16 - bits))
                                : _mm_srl_epi32(_mm_mulhi_epu16(sum, k), count(8 - bits));
            else
                value = _mm_srl_epi32(sum, count(16 - bits));
            const __m128i keep = _mm_sub_epi32(_mm_set1_epi32(256), total);
            const __m128i kept = _mm_srli_epi32(_mm_mullo_epi16(own, keep), 8);
            out = _mm_or_si128(out, _mm_sll_epi32(_mm_add_epi32(value, kept), sh));
        }
    }
    return out;
}

// The rows TurnedRows picks from.
struct TurnedSse2 {
    template <class P, TurnedRow::Mode M, bool Straight, bool Indexed>
    static int Row(P* d, int n, std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv, const TurnedRow& t) {
        const auto lanes = [&](std::int32_t first, std::int32_t by) {
            // The lanes' coordinates wrap in 32 bits as the plain loop's do.
            const std::uint32_t b = static_cast<std::uint32_t>(by), f = static_cast<std::uint32_t>(first);
            return _mm_setr_epi32(static_cast<int>(f), static_cast<int>(f + b), static_cast<int>(f + 2 * b),
                                  static_cast<int>(f + 3 * b));
        };
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const auto at = [i](std::int32_t first, std::int32_t by) {
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(first) +
                                                 static_cast<std::uint32_t>(i) * static_cast<std::uint32_t>(by));
            };
            const std::int32_t ui = at(u, du), vi = at(v, dv);
            __m128i c[4];
            Texels4<Straight, Indexed>(ui, vi, du, dv, t, c);
            __m128i* const out = reinterpret_cast<__m128i*>(d + i);
            if constexpr (sizeof(P) == 2) {
                const __m128i dw = _mm_unpacklo_epi16(_mm_loadl_epi64(out), _mm_setzero_si128());
                // The plain loop keeps a word's low 16 bits.
                const __m128i words =
                    _mm_srai_epi32(_mm_slli_epi32(TurnedStep4<M>(c, lanes(ui, du), lanes(vi, dv), dw, t), 16), 16);
                _mm_storel_epi64(out, _mm_packs_epi32(words, words));
            } else {
                _mm_storeu_si128(out, TurnedStep4<M>(c, lanes(ui, du), lanes(vi, dv), _mm_loadu_si128(out), t));
            }
        }
        return i;
    }
};

const Kernels kSse2 = {CopyRow32Sse2, AlphaRows16, AlphaRows888, AddRow16Sse2, AddRow32Sse2,
                       TurnedRows<TurnedSse2, std::uint16_t>, TurnedRows<TurnedSse2, std::uint32_t>};

}  // namespace

const Kernels* Sse2Kernels() { return &kSse2; }

}  // namespace Vant::surfacerows

#endif
