// The fillers' AVX2 kernels: eight or sixteen pixels a step, each pixel
// what the plain path gives it.
#include "raster/FillerRuns.h"

#if defined(ZELKOR_RASTER_AVX2)
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "raster/PixelFormats.h"

namespace Vant::SWRaster::runs {

namespace {

// Pixels before the first 32-byte boundary of dst, for the vector kernels
// (none when dst is not even pixel aligned).
inline int32_t pixelsToAlign(const uint8_t* dst, int32_t n) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(dst);
    if (at & 3) return 0;
    return std::min<int32_t>(n, static_cast<int32_t>(((32 - (at & 31)) & 31) >> 2));
}

// The first m of eight lanes.
__attribute__((target("avx2"))) inline __m256i firstLanes(int32_t m) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(m), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Texels stored as they are, with `top` ORed in (the 0x8888 alpha).
__attribute__((target("avx2"))) void copyRunAvx2(uint8_t* dst, const uint32_t* src, int32_t n, uint32_t top) {
    const __m256i topBits = _mm256_set1_epi32(static_cast<int>(top));
    int* const words = reinterpret_cast<int*>(dst);
    int32_t k = pixelsToAlign(dst, n);
    if (k > 0) {
        const __m256i lanes = firstLanes(k);
        _mm256_maskstore_epi32(words, lanes,
                               _mm256_or_si256(_mm256_maskload_epi32(reinterpret_cast<const int*>(src), lanes), topBits));
    }
    for (; k + 16 <= n; k += 16) {
        // Asking for the destination line before its stores keeps them from
        // queueing behind one another's misses.
        prefetchAhead(dst + k * 4, 0, true);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k * 4), _mm256_or_si256(a, topBits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k * 4 + 32), _mm256_or_si256(b, topBits));
    }
    if (k + 8 <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k * 4), _mm256_or_si256(a, topBits));
        k += 8;
    }
    if (k < n) {
        const __m256i lanes = firstLanes(n - k);
        _mm256_maskstore_epi32(words + k, lanes,
                               _mm256_or_si256(_mm256_maskload_epi32(reinterpret_cast<const int*>(src + k), lanes),
                                               topBits));
    }
}

// The 0x8888 destination's copy: the texel with an opaque top byte. Returns n.
__attribute__((target("avx2"))) int32_t copyRun8888Avx2(uint8_t* dst, const uint32_t* src, int32_t n) {
    copyRunAvx2(dst, src, n, 0xFF000000u);
    return n;
}

// The 16-bit copies as FillersSse2.cpp packs them, sixteen pixels a step.
template <bool Is565>
__attribute__((target("avx2"), always_inline)) inline __m256i pack16Avx2(__m256i s) {
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(s, Is565 ? 8 : 9), _mm256_set1_epi32(Is565 ? 0xF800 : 0x7C00));
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(s, Is565 ? 5 : 6), _mm256_set1_epi32(Is565 ? 0x07E0 : 0x03E0));
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(s, 3), _mm256_set1_epi32(0x001F));
    return _mm256_srai_epi32(_mm256_slli_epi32(_mm256_or_si256(_mm256_or_si256(r, g), b), 16), 16);
}

template <bool Is565>
__attribute__((target("avx2"))) int32_t copyRun16Avx2(uint8_t* dst, const uint32_t* src, int32_t n) {
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i a = pack16Avx2<Is565>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k)));
        const __m256i b = pack16Avx2<Is565>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k + 8)));
        // The pack works within each 128-bit half: put the quarters in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k * 2), packed);
    }
    return k;
}

// Texture alpha over 5-6-5 (or 5-5-5) as FillersSse2.cpp blends it,
// sixteen pixels a step: the texels' channels scaled by their alpha and
// packed, the destination's fields scaled by ((255 - a) >> 3) / 32 one by
// one, summed with the same 16-bit wrap; stored above StoreAlpha - 1,
// skipped below SkipAlpha + 1. The 32-to-16-bit packs work within 128-bit
// halves, which leaves the pixels in the order 0-3, 8-11, 4-7, 12-15: the
// destination is read and written in that order too. A last group of eight
// goes through the SSE2 kernel; returns the pixels done, the caller
// finishes the rest.
template <bool Is565>
__attribute__((target("avx2"))) int32_t alphaRun16Avx2(uint8_t* dst, const uint32_t* src, int32_t n) {
    constexpr int RedShift = Is565 ? 11 : 10, GreenDrop = Is565 ? 2 : 3;
    const __m256i byte = _mm256_set1_epi32(0xFF), five = _mm256_set1_epi16(31), six = _mm256_set1_epi16(Is565 ? 63 : 31);
    const __m256i lanes255 = _mm256_set1_epi16(255);
    const __m256i skipBelow = _mm256_set1_epi16(SkipAlpha + 1), storeAbove = _mm256_set1_epi16(StoreAlpha - 1);
    const auto channel = [&](__m256i t0, __m256i t1, int shift) __attribute__((target("avx2"), always_inline)) {
        return _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(t0, shift), byte),
                                  _mm256_and_si256(_mm256_srli_epi32(t1, shift), byte));
    };
    const auto pack = [&](__m256i r, __m256i g, __m256i b) __attribute__((target("avx2"), always_inline)) {
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), RedShift),
                                               _mm256_slli_epi16(_mm256_srli_epi16(g, GreenDrop), 5)),
                               _mm256_srli_epi16(b, 3));
    };
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
        const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k + 8));
        const __m256i a = _mm256_packs_epi32(_mm256_srli_epi32(t0, 24), _mm256_srli_epi32(t1, 24));
        const __m256i store = _mm256_cmpgt_epi16(a, storeAbove), skip = _mm256_cmpgt_epi16(skipBelow, a);
        __m256i* const out = reinterpret_cast<__m256i*>(dst + k * 2);
        if (static_cast<unsigned>(_mm256_movemask_epi8(skip)) == 0xFFFFFFFFu) continue;
        const __m256i r = channel(t0, t1, 16), g = channel(t0, t1, 8), b = channel(t0, t1, 0);
        const __m256i stored = pack(r, g, b);
        if (static_cast<unsigned>(_mm256_movemask_epi8(store)) == 0xFFFFFFFFu) {
            _mm256_storeu_si256(out, _mm256_permute4x64_epi64(stored, 0xD8));
            continue;
        }
        const __m256i p = pack(_mm256_srli_epi16(_mm256_mullo_epi16(r, a), 8), _mm256_srli_epi16(_mm256_mullo_epi16(g, a), 8),
                               _mm256_srli_epi16(_mm256_mullo_epi16(b, a), 8));
        const __m256i d = _mm256_permute4x64_epi64(_mm256_loadu_si256(out), 0xD8);
        const __m256i f = _mm256_srli_epi16(_mm256_sub_epi16(lanes255, a), 3);
        const __m256i dr = _mm256_and_si256(_mm256_srli_epi16(d, RedShift), five);
        const __m256i dg = _mm256_and_si256(_mm256_srli_epi16(d, 5), six);
        const __m256i db = _mm256_and_si256(d, five);
        const __m256i scaled = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(dr, f), 5), RedShift),
                            _mm256_slli_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(dg, f), 5), 5)),
            _mm256_srli_epi16(_mm256_mullo_epi16(db, f), 5));
        const __m256i blended = _mm256_add_epi16(scaled, p);
        const __m256i result = _mm256_blendv_epi8(_mm256_blendv_epi8(blended, stored, store), d, skip);
        _mm256_storeu_si256(out, _mm256_permute4x64_epi64(result, 0xD8));
    }
    return k + alphaRun16Sse2<Is565>(dst + k * 2, src + k, n - k);
}

// Texture alpha over 0x888 for eight pixels, of which `lanes` selects those
// that exist (a partial group at either end of a run is read and written
// only through the mask). The per-channel arithmetic runs in 16-bit lanes,
// every product below 2^16.
template <bool Partial>
__attribute__((target("avx2"), always_inline)) inline void alphaGroup888Avx2(uint8_t* out, const uint32_t* src,
                                                                              __m256i lanes) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lanes255 = _mm256_set1_epi16(255);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Compares are strict: above StoreAlpha - 1 stores, below SkipAlpha + 1 skips.
    const __m256i skipBelow = _mm256_set1_epi32(SkipAlpha + 1), storeAbove = _mm256_set1_epi32(StoreAlpha - 1);
    int* const outWords = reinterpret_cast<int*>(out);
    const __m256i t = Partial ? _mm256_maskload_epi32(reinterpret_cast<const int*>(src), lanes)
                              : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i alpha = _mm256_srli_epi32(t, 24);
    const __m256i store = _mm256_cmpgt_epi32(alpha, storeAbove);
    const __m256i skip = _mm256_cmpgt_epi32(skipBelow, alpha);
    if constexpr (!Partial) {
        // Wholly stored or wholly skipped groups never read the destination.
        if (static_cast<unsigned>(_mm256_movemask_epi8(store)) == 0xFFFFFFFFu) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), t);
            return;
        }
        if (static_cast<unsigned>(_mm256_movemask_epi8(skip)) == 0xFFFFFFFFu) return;
    }
    const __m256i d = Partial ? _mm256_maskload_epi32(outWords, lanes)
                              : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
    const auto half = [&](__m256i t16, __m256i d16) __attribute__((target("avx2"))) {
        __m256i a = _mm256_shufflelo_epi16(t16, 0xFF);
        a = _mm256_shufflehi_epi16(a, 0xFF);
        const __m256i inv = _mm256_sub_epi16(lanes255, a);
        return _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(d16, inv), 8),
                                _mm256_srli_epi16(_mm256_mullo_epi16(t16, a), 8));
    };
    // Unpacking and packing both work within 128-bit halves, so every
    // pixel comes back to its own place.
    const __m256i lo = half(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = half(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(d, zero));
    const __m256i blended = _mm256_or_si256(_mm256_packus_epi16(lo, hi), opaque);
    const __m256i keep = _mm256_or_si256(_mm256_and_si256(store, t), _mm256_and_si256(skip, d));
    const __m256i result = _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(store, skip), blended), keep);
    if constexpr (Partial)
        _mm256_maskstore_epi32(outWords, lanes, result);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
}

// A whole run of texture alpha over 0x888 where the processor has AVX2:
// whole groups on 32-byte boundaries of the destination, masked groups at
// the ends. Returns n.
__attribute__((target("avx2"))) int32_t alphaRun888Avx2(uint8_t* dst, const uint32_t* src, int32_t n) {
    int32_t k = pixelsToAlign(dst, n);
    if (k > 0) alphaGroup888Avx2<true>(dst, src, firstLanes(k));
    for (; k + 16 <= n; k += 16) {
        // Ask for the texels of the next few lines and for a destination
        // line ahead: each span is a short stream that the hardware's own
        // prefetchers pick up late, and a load that misses here stalls the
        // branches below.
        prefetchAhead(src + k, 256, false);
        prefetchAhead(src + k, 512, false);
        prefetchAhead(src + k, 768, false);
        prefetchAhead(dst + k * 4, 256, true);
        alphaGroup888Avx2<false>(dst + k * 4, src + k, _mm256_setzero_si256());
        alphaGroup888Avx2<false>(dst + k * 4 + 32, src + k + 8, _mm256_setzero_si256());
    }
    if (k + 8 <= n) {
        alphaGroup888Avx2<false>(dst + k * 4, src + k, _mm256_setzero_si256());
        k += 8;
    }
    if (k < n) alphaGroup888Avx2<true>(dst + k * 4, src + k, firstLanes(n - k));
    return n;
}

// Texture alpha added onto 0x888 as FillersSse2.cpp adds it, eight pixels
// a step, a last short group through a mask.
__attribute__((target("avx2"))) int32_t addRun888Avx2(uint8_t* dst, const uint32_t* src, int32_t n) {
    const __m256i pairs = _mm256_set1_epi32(0x00FF00FF), greens = _mm256_set1_epi32(0xFF00);
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF), top = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i storeAbove = _mm256_set1_epi32(StoreAlpha - 1), skipBelow = _mm256_set1_epi32(SkipAlpha + 1);
    for (int32_t k = 0; k < n; k += 8) {
        const bool whole = k + 8 <= n;
        const __m256i lanes = whole ? _mm256_set1_epi32(-1) : firstLanes(n - k);
        int* out = reinterpret_cast<int*>(dst + k * 4);
        const __m256i t = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k))
                                : _mm256_maskload_epi32(reinterpret_cast<const int*>(src + k), lanes);
        const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                : _mm256_maskload_epi32(out, lanes);
        const __m256i alpha = _mm256_srli_epi32(t, 24);
        const __m256i a2 = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
        const __m256i rb = _mm256_and_si256(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(t, pairs), a2), 8), pairs);
        const __m256i g = _mm256_and_si256(_mm256_mullo_epi16(_mm256_srli_epi16(t, 8), a2), greens);
        const __m256i colour = _mm256_blendv_epi8(_mm256_or_si256(rb, g), _mm256_and_si256(t, rgb),
                                                  _mm256_cmpgt_epi32(alpha, storeAbove));
        const __m256i c = _mm256_andnot_si256(_mm256_cmpgt_epi32(skipBelow, alpha), colour);
        const __m256i added = _mm256_or_si256(_mm256_adds_epu8(d, c), top);
        const __m256i result = _mm256_blendv_epi8(added, d, _mm256_cmpeq_epi32(c, _mm256_setzero_si256()));
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
        else
            _mm256_maskstore_epi32(out, lanes, result);
    }
    return n;
}

// The filtered samples of eight pixels from their four texels each (T00
// the base, T10 right of it, T01 below, T11 below right) and the areas of
// their shares (A00 = ((65536 - FU) * (65536 - FV)) >> 16, and so on):
// each lane's sample what fetchFiltered gives. Every area lies below 65536
// and every alpha below 256, so the weights are the high halves of 16-bit
// products, exactly; the high half of each 32-bit lane stays 0.
__attribute__((target("avx2"), always_inline)) inline __m256i filteredMix8(__m256i t00, __m256i t10, __m256i t01,
                                                                            __m256i t11, __m256i a00, __m256i a10,
                                                                            __m256i a01, __m256i a11) {
    const __m256i zero = _mm256_setzero_si256();
    const auto weight = [&](__m256i area, __m256i t) __attribute__((target("avx2"), always_inline)) {
        return _mm256_mulhi_epu16(area, _mm256_srli_epi32(t, 24));
    };
    const __m256i w00 = weight(a00, t00), w10 = weight(a10, t10), w01 = weight(a01, t01), w11 = weight(a11, t11);
    // Each channel times its texel's weight in 16-bit lanes: a channel of
    // 255 by the weights' sum of 254 at most still fits, so the four
    // products add up without a carry. The weight of each texel goes to its
    // four channels' lanes by one byte shuffle (it fits its lane's low
    // byte), two pixels of each half at a time.
    const __m256i toLow = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1,  //
                                           0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
    const __m256i toHigh = _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1,  //
                                            8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1);
    __m256i lo = zero, hi = zero;
    const auto add = [&](__m256i t, __m256i w) __attribute__((target("avx2"), always_inline)) {
        lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(t, zero), _mm256_shuffle_epi8(w, toLow)));
        hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(t, zero), _mm256_shuffle_epi8(w, toHigh)));
    };
    add(t00, w00);
    add(t10, w10);
    add(t01, w01);
    add(t11, w11);
    const __m256i rgb = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
    // The weights sum to 254 at most, so alpha fits its byte.
    const __m256i alpha = _mm256_add_epi32(_mm256_add_epi32(w00, w10), _mm256_add_epi32(w01, w11));
    return _mm256_or_si256(_mm256_slli_epi32(alpha, 24), _mm256_and_si256(rgb, _mm256_set1_epi32(0x00FFFFFF)));
}

// The u and v of a span's first eight pixels and their step per group. A
// span one texel a pixel along a texel row (an unturned draw between
// pixels, or at a pixel's centre) has one fraction for every pixel: the
// areas of its shares are made once, and its texels are consecutive.
struct FilteredLanes {
    __m256i uu, vv, stepU, stepV;
    bool alongRow;
    __m256i a00, a10, a01, a11;
};

__attribute__((target("avx2"), always_inline)) inline FilteredLanes filteredLanes(uint32_t u, uint32_t v, int32_t du,
                                                                                   int32_t dv) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    FilteredLanes l{_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(du))),
                    _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dv))),
                    _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(du) * 8u)),
                    _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(dv) * 8u)),
                    du == 0x10000 && dv == 0,
                    {}, {}, {}, {}};
    if (l.alongRow) {
        const uint32_t fu = (u & 0xFFFEu) + 1, fv = (v & 0xFFFEu) + 1;
        l.a00 = _mm256_set1_epi32(static_cast<int>(((65536 - fu) * (65536 - fv)) >> 16));
        l.a10 = _mm256_set1_epi32(static_cast<int>((fu * (65536 - fv)) >> 16));
        l.a01 = _mm256_set1_epi32(static_cast<int>(((65536 - fu) * fv) >> 16));
        l.a11 = _mm256_set1_epi32(static_cast<int>((fu * fv) >> 16));
    }
    return l;
}

// Eight filtered samples at the lanes' u and v, which carry the half-texel
// offset already. A group reaching past the texture's border gathers only
// the texels inside it, the others 0, so sprites that touch their border
// stay on this path. The texture is not empty.
__attribute__((target("avx2"), always_inline)) inline __m256i filteredSamples8(const TextureInfo& tex,
                                                                                const FilteredLanes& l) {
    const int* const bits = reinterpret_cast<const int*>(tex.bits);
    if (l.alongRow) {
        // Columns col .. col + 8 of rows row and row + 1, all inside, are
        // read as they lie. A texture of 32768 texels a row or fewer keeps
        // the eight u from wrapping.
        const int32_t col = _mm256_cvtsi256_si32(l.uu) >> 16, row = _mm256_cvtsi256_si32(l.vv) >> 16;
        if (col >= 0 && row >= 0 && col + 8 < tex.width && row + 1 < tex.height && tex.width <= 32768) {
            const int* const p = bits + static_cast<ptrdiff_t>(row) * tex.width + col;
            const auto at = [&](const int* q) __attribute__((target("avx2"), always_inline)) {
                return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
            };
            return filteredMix8(at(p), at(p + 1), at(p + tex.width), at(p + tex.width + 1), l.a00, l.a10, l.a01,
                                l.a11);
        }
    }
    const __m256i lastCol = _mm256_set1_epi32(tex.width - 1), lastRow = _mm256_set1_epi32(tex.height - 1);
    const __m256i width = _mm256_set1_epi32(tex.width);
    const __m256i minusOne = _mm256_set1_epi32(-1), zero = _mm256_setzero_si256();
    const __m256i col = _mm256_srai_epi32(l.uu, 16), row = _mm256_srai_epi32(l.vv, 16);
    // 0 <= col < width - 1 and 0 <= row < height - 1 in every lane.
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(col, minusOne), _mm256_cmpgt_epi32(lastCol, col)),
        _mm256_and_si256(_mm256_cmpgt_epi32(row, minusOne), _mm256_cmpgt_epi32(lastRow, row)));
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(row, width), col);
    __m256i t00, t10, t01, t11;
    if (_mm256_movemask_epi8(inside) == -1) {
        t00 = _mm256_i32gather_epi32(bits, index, 4);
        t10 = _mm256_i32gather_epi32(bits + 1, index, 4);
        t01 = _mm256_i32gather_epi32(bits + tex.width, index, 4);
        t11 = _mm256_i32gather_epi32(bits + tex.width + 1, index, 4);
    } else {
        // Each of the two columns and rows on its own, with a mask of
        // whether it lies inside: a texel outside is not read, and stays 0.
        const __m256i col1 = _mm256_sub_epi32(col, minusOne), row1 = _mm256_sub_epi32(row, minusOne);
        const auto within = [&](__m256i i, __m256i last) __attribute__((target("avx2"), always_inline)) {
            return _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(zero, i), _mm256_cmpgt_epi32(i, last)),
                                       minusOne);
        };
        const __m256i inCol0 = within(col, lastCol), inCol1 = within(col1, lastCol);
        const __m256i inRow0 = within(row, lastRow), inRow1 = within(row1, lastRow);
        t00 = _mm256_mask_i32gather_epi32(zero, bits, index, _mm256_and_si256(inCol0, inRow0), 4);
        t10 = _mm256_mask_i32gather_epi32(zero, bits + 1, index, _mm256_and_si256(inCol1, inRow0), 4);
        t01 = _mm256_mask_i32gather_epi32(zero, bits + tex.width, index, _mm256_and_si256(inCol0, inRow1), 4);
        t11 = _mm256_mask_i32gather_epi32(zero, bits + tex.width + 1, index, _mm256_and_si256(inCol1, inRow1), 4);
    }
    // FU and FV lie in 1..65535, and so do 65536 less them: the areas are
    // the high halves of 16-bit products.
    const __m256i fracMask = _mm256_set1_epi32(0xFFFE), one = _mm256_set1_epi32(1), full = _mm256_set1_epi32(65536);
    const __m256i fu = _mm256_add_epi32(_mm256_and_si256(l.uu, fracMask), one);
    const __m256i fv = _mm256_add_epi32(_mm256_and_si256(l.vv, fracMask), one);
    const __m256i gu = _mm256_sub_epi32(full, fu), gv = _mm256_sub_epi32(full, fv);
    return filteredMix8(t00, t10, t01, t11, _mm256_mulhi_epu16(gu, gv), _mm256_mulhi_epu16(fu, gv),
                        _mm256_mulhi_epu16(gu, fv), _mm256_mulhi_epu16(fu, fv));
}

// Filtered texture alpha over 0x888 (feature set 9), eight pixels at a time
// where the processor has AVX2. Returns how many pixels it did: all of
// them, unless the texture is empty.
__attribute__((target("avx2"))) int32_t filteredRun888Avx2(uint8_t* dst, const TextureInfo& tex, uint32_t u,
                                                            uint32_t v, int32_t du, int32_t dv, int32_t n) {
    if (tex.width < 1 || tex.height < 1) return 0;
    FilteredLanes l = filteredLanes(u, v, du, dv);
    const __m256i greenMask = _mm256_set1_epi32(0xFF00);
    const __m256i redKeep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i rbMask = _mm256_set1_epi32(0x00FF00FF), rgbMask = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i storeAbove = _mm256_set1_epi32(StoreAlpha - 1), skipBelow = _mm256_set1_epi32(SkipAlpha + 1);
    const __m256i c255 = _mm256_set1_epi32(255);
    // A last group of fewer than eight is read and written through a mask:
    // short spans (a turned sprite's) would leave a large share of their
    // pixels to the plain path otherwise. Its samples past the span are
    // made and dropped; they read only inside the texture, like any other.
    int32_t k = 0;
    for (; k < n; k += 8, l.uu = _mm256_add_epi32(l.uu, l.stepU), l.vv = _mm256_add_epi32(l.vv, l.stepV)) {
        const bool whole = k + 8 <= n;
        const __m256i lanes = whole ? _mm256_set1_epi32(-1) : firstLanes(n - k);
        const __m256i sample = filteredSamples8(tex, l);
        const __m256i alpha = _mm256_srli_epi32(sample, 24);
        // Skip at 8 or less, store from 240, blend the premultiplied sample
        // in between: d scaled by 255 - alpha plus the sample, opaque. A
        // whole group skipped, or stored, needs no destination.
        uint8_t* out = dst + k * 4;
        const __m256i store = _mm256_cmpgt_epi32(alpha, storeAbove);
        const __m256i skip = _mm256_cmpgt_epi32(skipBelow, alpha);
        if (whole && _mm256_movemask_epi8(skip) == -1) continue;
        if (whole && _mm256_movemask_epi8(store) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), sample);
            continue;
        }
        const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                : _mm256_maskload_epi32(reinterpret_cast<const int*>(out), lanes);
        const __m256i inv = _mm256_sub_epi32(c255, alpha);
        const __m256i scaled = _mm256_or_si256(
            _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(d, rbMask), inv), 8), rbMask),
            _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(d, greenMask), inv), 8), greenMask));
        const __m256i blended = _mm256_or_si256(_mm256_add_epi32(scaled, _mm256_and_si256(sample, rgbMask)), redKeep);
        const __m256i result = _mm256_blendv_epi8(_mm256_blendv_epi8(blended, sample, store), d, skip);
        if (whole)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
        else
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out), lanes, result);
    }
    return n;
}

// Filtered texture alpha (feature set 9) onto the 16-bit and additive
// destinations, eight pixels at a time where the processor has AVX2, each
// pixel as the plain path's store, blend or sum gives it. Returns how many
// pixels it did: all of them, unless the texture is empty.
template <class Fmt>
__attribute__((target("avx2"))) int32_t filteredRunAvx2(uint8_t* dst, const TextureInfo& tex, uint32_t u, uint32_t v,
                                                         int32_t du, int32_t dv, int32_t n) {
    constexpr bool Is565 = std::is_same_v<Fmt, px::Fmt565> || std::is_same_v<Fmt, px::FmtAdd565>;
    constexpr int RedShift = Is565 ? 11 : 10, GreenBits = Is565 ? 6 : 5;
    if (tex.width < 1 || tex.height < 1) return 0;
    FilteredLanes l = filteredLanes(u, v, du, dv);
    const __m256i zero = _mm256_setzero_si256(), low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i rgbMask = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i storeAbove = _mm256_set1_epi32(StoreAlpha - 1), skipBelow = _mm256_set1_epi32(SkipAlpha + 1);
    const __m256i five = _mm256_set1_epi32(31), green = _mm256_set1_epi32((1 << GreenBits) - 1);
    // A last short group goes through a mask (32-bit pixels), or through a
    // copy of its pixels (16-bit ones), as the 0x888 kernel does: short
    // spans would leave a large share of their pixels to the per-pixel
    // path otherwise.
    int32_t k = 0;
    for (; k < n; k += 8, l.uu = _mm256_add_epi32(l.uu, l.stepU), l.vv = _mm256_add_epi32(l.vv, l.stepV)) {
        const __m256i sample = filteredSamples8(tex, l);
        const __m256i alpha = _mm256_srli_epi32(sample, 24);
        const __m256i skip = _mm256_cmpgt_epi32(skipBelow, alpha);
        uint8_t* out = dst + k * static_cast<int32_t>(sizeof(typename Fmt::Pixel));
        if constexpr (std::is_same_v<Fmt, px::FmtAdd888>) {
            // Over black the store and the blend both leave the sample's
            // colour; the sum is a saturating byte add, black adding nothing.
            const bool whole = k + 8 <= n;
            const __m256i lanes = whole ? _mm256_set1_epi32(-1) : firstLanes(n - k);
            const __m256i c = _mm256_andnot_si256(skip, _mm256_and_si256(sample, rgbMask));
            const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                    : _mm256_maskload_epi32(reinterpret_cast<const int*>(out), lanes);
            const __m256i added = _mm256_or_si256(_mm256_adds_epu8(d, c), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
            const __m256i result = _mm256_blendv_epi8(added, d, _mm256_cmpeq_epi32(c, zero));
            if (whole)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
            else
                _mm256_maskstore_epi32(reinterpret_cast<int*>(out), lanes, result);
            continue;
        }
        // 16-bit pixels in 32-bit lanes, packed back in order at the end
        // (the pack works within 128-bit halves: the low quarter of each).
        const auto pack = [&](__m256i words) __attribute__((target("avx2"), always_inline)) {
            return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(words, words), 0x08));
        };
        const int32_t m = std::min<int32_t>(8, n - k);
        __m256i stored = zero, store = zero;
        if constexpr (!Fmt::additive) {
            stored = _mm256_and_si256(pack16Avx2<Is565>(sample), low16);
            store = _mm256_cmpgt_epi32(alpha, storeAbove);
            // A whole group skipped, or stored, needs no destination: the
            // clear corners and the opaque middle of a turned sprite.
            if (m == 8 && _mm256_movemask_epi8(skip) == -1) continue;
            if (m == 8 && _mm256_movemask_epi8(store) == -1) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pack(stored));
                continue;
            }
        }
        alignas(16) uint16_t part[8] = {};
        uint8_t* const at = m == 8 ? out : reinterpret_cast<uint8_t*>(part);
        if (m < 8) std::memcpy(part, out, static_cast<size_t>(m) * 2);
        const __m256i d = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        __m256i result;
        if constexpr (Fmt::additive) {
            const __m256i c = _mm256_andnot_si256(skip, _mm256_and_si256(sample, rgbMask));
            const __m256i r = _mm256_min_epu32(
                five, _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(d, RedShift), five),
                                       _mm256_and_si256(_mm256_srli_epi32(c, 19), five)));
            const __m256i g = _mm256_min_epu32(
                green, _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(d, 5), green),
                                        _mm256_and_si256(_mm256_srli_epi32(c, 16 - GreenBits), green)));
            const __m256i b = _mm256_min_epu32(
                five, _mm256_add_epi32(_mm256_and_si256(d, five), _mm256_and_si256(_mm256_srli_epi32(c, 3), five)));
            const __m256i added = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi32(r, RedShift), _mm256_slli_epi32(g, 5)), b);
            result = _mm256_blendv_epi8(added, d, _mm256_cmpeq_epi32(c, zero));
        } else {
            // Stored from StoreAlpha, skipped to SkipAlpha, in between the
            // premultiplied sample packed and added to the fields scaled by
            // ((255 - a) >> 3) / 32, wrapping in 16 bits as the plain blend.
            const __m256i f = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), alpha), 3);
            const __m256i outerMask = _mm256_set1_epi32(Is565 ? 0xF81F : 0x7C1F);
            const __m256i middleMask = _mm256_set1_epi32(Is565 ? 0x07E0 : 0x03E0);
            const __m256i outer = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(d, outerMask), f), 5);
            const __m256i middle = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(d, middleMask), f), 5);
            const __m256i blended = _mm256_and_si256(
                _mm256_add_epi32(_mm256_or_si256(_mm256_and_si256(outer, outerMask), _mm256_and_si256(middle, middleMask)),
                                 stored),
                low16);
            result = _mm256_blendv_epi8(_mm256_blendv_epi8(blended, stored, store), d, skip);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pack(result));
        if (m < 8) std::memcpy(out, part, static_cast<size_t>(m) * 2);
    }
    return n;
}

// The filtered samples of n pixels, eight at a time, into out, which has
// room for n rounded up to eight (a last group past the span reads only
// inside the texture, like any other). Returns false for an empty texture.
__attribute__((target("avx2"))) bool filteredSamplesAvx2(const TextureInfo& tex, uint32_t u, uint32_t v, int32_t du,
                                                          int32_t dv, int32_t n, uint32_t* out) {
    if (tex.width < 1 || tex.height < 1) return false;
    FilteredLanes l = filteredLanes(u, v, du, dv);
    for (int32_t k = 0; k < n; k += 8, l.uu = _mm256_add_epi32(l.uu, l.stepU), l.vv = _mm256_add_epi32(l.vv, l.stepV))
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), filteredSamples8(tex, l));
    return true;
}

const Kernels kAvx2 = {
    .copy8888 = copyRun8888Avx2,
    .copy565 = copyRun16Avx2<true>,
    .copy555 = copyRun16Avx2<false>,
    .alpha888 = alphaRun888Avx2,
    .alpha565 = alphaRun16Avx2<true>,
    .alpha555 = alphaRun16Avx2<false>,
    .add888 = addRun888Avx2,
    .filtered888 = filteredRun888Avx2,
    .filtered565 = filteredRunAvx2<px::Fmt565>,
    .filtered555 = filteredRunAvx2<px::Fmt555>,
    .filteredAdd888 = filteredRunAvx2<px::FmtAdd888>,
    .filteredAdd565 = filteredRunAvx2<px::FmtAdd565>,
    .filteredAdd555 = filteredRunAvx2<px::FmtAdd555>,
    .filteredSamples = filteredSamplesAvx2,
};

}  // namespace

const Kernels* Avx2Kernels() { return &kAvx2; }

}  // namespace Vant::SWRaster::runs

#endif
