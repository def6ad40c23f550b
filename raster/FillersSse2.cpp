// The fillers' SSE2 kernels: four or eight pixels a step, each the plain
// path's arithmetic lane by lane.
#include "raster/FillerRuns.h"

#if defined(ZELKOR_RASTER_SSE2)
#include <emmintrin.h>

namespace Vant::SWRaster::runs {

namespace {

// Texels packed to 5-6-5 (or 5-5-5) fields, eight pixels a step, the tail
// left to the caller; returns the pixels done. Each lane's 16-bit result is
// sign-extended before the saturating pack, so the pack keeps its bits.
template <bool Is565>
__attribute__((always_inline)) inline __m128i pack16Sse2(__m128i s) {
    const __m128i r = _mm_and_si128(_mm_srli_epi32(s, Is565 ? 8 : 9), _mm_set1_epi32(Is565 ? 0xF800 : 0x7C00));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(s, Is565 ? 5 : 6), _mm_set1_epi32(Is565 ? 0x07E0 : 0x03E0));
    const __m128i b = _mm_and_si128(_mm_srli_epi32(s, 3), _mm_set1_epi32(0x001F));
    return _mm_srai_epi32(_mm_slli_epi32(_mm_or_si128(_mm_or_si128(r, g), b), 16), 16);
}

template <bool Is565>
int32_t copyRun16Sse2(uint8_t* dst, const uint32_t* src, int32_t n) {
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i a = pack16Sse2<Is565>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
        const __m128i b = pack16Sse2<Is565>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k * 2), _mm_packs_epi32(a, b));
    }
    return k;
}

// Texture alpha over 0x888, four pixels at a time, the tail left to the
// caller: the same per-channel arithmetic as the AVX2 kernel.
int32_t alphaRun888Sse2(uint8_t* dst, const uint32_t* src, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes255 = _mm_set1_epi16(255);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i skipBelow = _mm_set1_epi32(SkipAlpha + 1), storeAbove = _mm_set1_epi32(StoreAlpha - 1);
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        const __m128i alpha = _mm_srli_epi32(t, 24);
        const __m128i store = _mm_cmpgt_epi32(alpha, storeAbove);
        const __m128i skip = _mm_cmplt_epi32(alpha, skipBelow);
        const int storeBits = _mm_movemask_epi8(store), skipBits = _mm_movemask_epi8(skip);
        uint8_t* out = dst + k * 4;
        if (skipBits == 0xFFFF) continue;
        if (storeBits == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), t);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        auto half = [&](__m128i t16, __m128i d16) {
            __m128i a = _mm_shufflelo_epi16(t16, 0xFF);
            a = _mm_shufflehi_epi16(a, 0xFF);
            const __m128i inv = _mm_sub_epi16(lanes255, a);
            return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(d16, inv), 8),
                                 _mm_srli_epi16(_mm_mullo_epi16(t16, a), 8));
        };
        const __m128i lo = half(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(d, zero));
        const __m128i blended = _mm_or_si128(_mm_packus_epi16(lo, hi), opaque);
        const __m128i keep = _mm_or_si128(_mm_and_si128(store, t), _mm_and_si128(skip, d));
        const __m128i result = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(store, skip), blended), keep);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    }
    return k;
}

// Texture alpha added onto 0x888: what the 0x888 filler leaves over black
// (nothing up to SkipAlpha, the texel from StoreAlpha, in between the texel
// scaled by its alpha, red and blue in the halves of one 16-bit product,
// green in another), added with saturation, black leaving the pixel whole.
// Four pixels a step; returns the pixels done.
__attribute__((always_inline)) inline __m128i addedTexels4(__m128i t, __m128i d) {
    const __m128i alpha = _mm_srli_epi32(t, 24);
    const __m128i a2 = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    const __m128i rb =
        _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, _mm_set1_epi32(0x00FF00FF)), a2), 8),
                      _mm_set1_epi32(0x00FF00FF));
    const __m128i g = _mm_and_si128(_mm_mullo_epi16(_mm_srli_epi16(t, 8), a2), _mm_set1_epi32(0xFF00));
    const __m128i store = _mm_cmpgt_epi32(alpha, _mm_set1_epi32(StoreAlpha - 1));
    const __m128i skip = _mm_cmplt_epi32(alpha, _mm_set1_epi32(SkipAlpha + 1));
    const __m128i colour = _mm_or_si128(_mm_and_si128(store, _mm_and_si128(t, _mm_set1_epi32(0x00FFFFFF))),
                                        _mm_andnot_si128(store, _mm_or_si128(rb, g)));
    const __m128i c = _mm_andnot_si128(skip, colour);
    const __m128i added = _mm_or_si128(_mm_adds_epu8(d, c), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m128i black = _mm_cmpeq_epi32(c, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(black, d), _mm_andnot_si128(black, added));
}

int32_t addRun888Sse2(uint8_t* dst, const uint32_t* src, int32_t n) {
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128i* out = reinterpret_cast<__m128i*>(dst + k * 4);
        _mm_storeu_si128(out, addedTexels4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)), _mm_loadu_si128(out)));
    }
    return k;
}

}  // namespace

// Texture alpha over 5-6-5 (or 5-5-5), eight pixels a step in 16-bit lanes:
// the texel's channels scaled by its alpha and packed, the destination's
// fields scaled by ((255 - a) >> 3) / 32 one by one (which is what the
// packed blend's masks keep), summed with the same 16-bit wrap; stored
// above StoreAlpha - 1, skipped below SkipAlpha + 1. Returns the pixels
// done; the caller finishes the rest.
template <bool Is565>
int32_t alphaRun16Sse2(uint8_t* dst, const uint32_t* src, int32_t n) {
    constexpr int RedShift = Is565 ? 11 : 10, GreenDrop = Is565 ? 2 : 3;
    const __m128i byte = _mm_set1_epi32(0xFF), five = _mm_set1_epi16(31), six = _mm_set1_epi16(Is565 ? 63 : 31);
    const __m128i lanes255 = _mm_set1_epi16(255);
    const __m128i skipBelow = _mm_set1_epi16(SkipAlpha + 1), storeAbove = _mm_set1_epi16(StoreAlpha - 1);
    const auto channel = [&](__m128i t0, __m128i t1, int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(t0, shift), byte), _mm_and_si128(_mm_srli_epi32(t1, shift), byte));
    };
    const auto pack = [&](__m128i r, __m128i g, __m128i b) {
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), RedShift),
                                         _mm_slli_epi16(_mm_srli_epi16(g, GreenDrop), 5)),
                            _mm_srli_epi16(b, 3));
    };
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 4));
        const __m128i a = _mm_packs_epi32(_mm_srli_epi32(t0, 24), _mm_srli_epi32(t1, 24));
        const __m128i store = _mm_cmpgt_epi16(a, storeAbove), skip = _mm_cmplt_epi16(a, skipBelow);
        uint8_t* out = dst + k * 2;
        if (_mm_movemask_epi8(skip) == 0xFFFF) continue;
        const __m128i r = channel(t0, t1, 16), g = channel(t0, t1, 8), b = channel(t0, t1, 0);
        const __m128i stored = pack(r, g, b);
        if (_mm_movemask_epi8(store) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), stored);
            continue;
        }
        const __m128i p = pack(_mm_srli_epi16(_mm_mullo_epi16(r, a), 8), _mm_srli_epi16(_mm_mullo_epi16(g, a), 8),
                               _mm_srli_epi16(_mm_mullo_epi16(b, a), 8));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        const __m128i f = _mm_srli_epi16(_mm_sub_epi16(lanes255, a), 3);
        const __m128i dr = _mm_and_si128(_mm_srli_epi16(d, RedShift), five);
        const __m128i dg = _mm_and_si128(_mm_srli_epi16(d, 5), six);
        const __m128i db = _mm_and_si128(d, five);
        const __m128i scaled =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(_mm_mullo_epi16(dr, f), 5), RedShift),
                                      _mm_slli_epi16(_mm_srli_epi16(_mm_mullo_epi16(dg, f), 5), 5)),
                         _mm_srli_epi16(_mm_mullo_epi16(db, f), 5));
        const __m128i blended = _mm_add_epi16(scaled, p);
        const __m128i keep = _mm_or_si128(_mm_and_si128(store, stored), _mm_and_si128(skip, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_andnot_si128(_mm_or_si128(store, skip), blended), keep));
    }
    return k;
}

template int32_t alphaRun16Sse2<true>(uint8_t* dst, const uint32_t* src, int32_t n);
template int32_t alphaRun16Sse2<false>(uint8_t* dst, const uint32_t* src, int32_t n);

namespace {

// No 0x8888 copy, and no filtered kernels: the filtered members sample per
// pixel below AVX2.
const Kernels kSse2 = {
    .copy8888 = nullptr,
    .copy565 = copyRun16Sse2<true>,
    .copy555 = copyRun16Sse2<false>,
    .alpha888 = alphaRun888Sse2,
    .alpha565 = alphaRun16Sse2<true>,
    .alpha555 = alphaRun16Sse2<false>,
    .add888 = addRun888Sse2,
    .filtered888 = nullptr,
    .filtered565 = nullptr,
    .filtered555 = nullptr,
    .filteredAdd888 = nullptr,
    .filteredAdd565 = nullptr,
    .filteredAdd555 = nullptr,
    .filteredSamples = nullptr,
};

}  // namespace

const Kernels* Sse2Kernels() { return &kSse2; }

}  // namespace Vant::SWRaster::runs

#endif
