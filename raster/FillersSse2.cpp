// The fillers' SSE2 kernels: four or eight pixels a step, each the plain
// path's arithmetic lane by lane.
#include "raster/FillerRuns.h"

#if defined(ZELKOR_RASTER_SSE2)
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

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

// The filtered samples of four pixels from their four texels each (T00 the
// base, T10 right of it, T01 below, T11 below right) and the areas of their
// shares (A00 = ((65536 - FU) * (65536 - FV)) >> 16, and so on): each lane's
// sample what the plain fetch gives. Every area lies below 65536 and every
// alpha below 256, so a weight is the high half of a 16-bit product; each
// channel times its weight, and their sum, fit a 16-bit lane, as the
// weights add up to 254 at most.
__attribute__((always_inline)) inline __m128i filteredMix4(__m128i t00, __m128i t10, __m128i t01, __m128i t11,
                                                            __m128i a00, __m128i a10, __m128i a01, __m128i a11) {
    const __m128i zero = _mm_setzero_si128();
    const auto weight = [](__m128i area, __m128i t) { return _mm_mulhi_epu16(area, _mm_srli_epi32(t, 24)); };
    const __m128i w00 = weight(a00, t00), w10 = weight(a10, t10), w01 = weight(a01, t01), w11 = weight(a11, t11);
    __m128i lo = zero, hi = zero;
    // Each pixel's weight goes to its four channels' lanes: pixels 0 and 1
    // in the low unpacked half, 2 and 3 in the high one.
    const auto add = [&](__m128i t, __m128i w) {
        const __m128i twice = _mm_or_si128(w, _mm_slli_epi32(w, 16));
        lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi32(twice, twice)));
        hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi32(twice, twice)));
    };
    add(t00, w00);
    add(t10, w10);
    add(t01, w01);
    add(t11, w11);
    const __m128i rgb = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
    const __m128i alpha = _mm_add_epi32(_mm_add_epi32(w00, w10), _mm_add_epi32(w01, w11));
    return _mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_and_si128(rgb, _mm_set1_epi32(0x00FFFFFF)));
}

// A span's walk in groups of four pixels: the first pixel's u and v (with
// the half-texel offset) and the steps. A span one texel a pixel along a
// texel row (an unturned draw between pixels) has one fraction for every
// pixel: the areas of its shares are made once, and its texels are
// consecutive.
struct Walk4 {
    uint32_t u, v;
    int32_t du, dv;
    bool alongRow;
    __m128i a00, a10, a01, a11;

    Walk4(uint32_t u0, uint32_t v0, int32_t stepU, int32_t stepV)
        : u(u0), v(v0), du(stepU), dv(stepV), alongRow(stepU == 0x10000 && stepV == 0) {
        if (alongRow) {
            const uint32_t fu = (u & 0xFFFEu) + 1, fv = (v & 0xFFFEu) + 1;
            a00 = _mm_set1_epi32(static_cast<int>(((65536 - fu) * (65536 - fv)) >> 16));
            a10 = _mm_set1_epi32(static_cast<int>((fu * (65536 - fv)) >> 16));
            a01 = _mm_set1_epi32(static_cast<int>(((65536 - fu) * fv) >> 16));
            a11 = _mm_set1_epi32(static_cast<int>((fu * fv) >> 16));
        }
    }
    void next() {
        u += 4 * static_cast<uint32_t>(du);
        v += 4 * static_cast<uint32_t>(dv);
    }
};

inline __m128i loadWords(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Four filtered samples from the walk's place. A block reaching past the
// texture's border reads the texels inside it, the others 0, lane by lane.
// The texture is not empty.
__attribute__((always_inline)) inline __m128i filteredSamples4(const TextureInfo& tex, const Walk4& w) {
    if (w.alongRow) {
        // Columns col .. col + 4 of rows row and row + 1, all inside, read
        // as they lie; a texture of 32768 texels a row or fewer keeps the
        // four u from wrapping.
        const int32_t col = static_cast<int32_t>(w.u) >> 16, row = static_cast<int32_t>(w.v) >> 16;
        if (col >= 0 && row >= 0 && col + 4 < tex.width && row + 1 < tex.height && tex.width <= 32768) {
            const uint32_t* p = tex.bits + static_cast<ptrdiff_t>(row) * tex.width + col;
            return filteredMix4(loadWords(p), loadWords(p + 1), loadWords(p + tex.width),
                                loadWords(p + tex.width + 1), w.a00, w.a10, w.a01, w.a11);
        }
    }
    // Each lane's two texel pairs, above and below, then sorted into T00,
    // T10, T01 and T11 of the four lanes.
    __m128i top[4], bottom[4];
    alignas(16) uint32_t us[4], vs[4];
    uint32_t u = w.u, v = w.v;
    for (int k = 0; k < 4; ++k, u += static_cast<uint32_t>(w.du), v += static_cast<uint32_t>(w.dv)) {
        us[k] = u;
        vs[k] = v;
        const int32_t col = static_cast<int32_t>(u) >> 16, row = static_cast<int32_t>(v) >> 16;
        if (col >= 0 && col < tex.width - 1 && row >= 0 && row < tex.height - 1) {
            const uint32_t* p =
                tex.bits + static_cast<size_t>(row) * static_cast<uint32_t>(tex.width) + static_cast<uint32_t>(col);
            top[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            bottom[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + tex.width));
        } else {
            const auto pair = [&](int32_t r) {
                return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(texelAt(tex, col, r))),
                                          _mm_cvtsi32_si128(static_cast<int>(texelAt(tex, col + 1, r))));
            };
            top[k] = pair(row);
            bottom[k] = pair(row + 1);
        }
    }
    const auto evens = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    const auto odds = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    };
    const __m128i top01 = _mm_unpacklo_epi64(top[0], top[1]), top23 = _mm_unpacklo_epi64(top[2], top[3]);
    const __m128i bottom01 = _mm_unpacklo_epi64(bottom[0], bottom[1]);
    const __m128i bottom23 = _mm_unpacklo_epi64(bottom[2], bottom[3]);
    // FU and FV lie in 1..65535, and so do 65536 less them: the areas are
    // the high halves of 16-bit products.
    const __m128i fracMask = _mm_set1_epi32(0xFFFE), one = _mm_set1_epi32(1), full = _mm_set1_epi32(65536);
    const auto fraction = [&](const uint32_t* lanes) {
        return _mm_add_epi32(_mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)), fracMask), one);
    };
    const __m128i fu = fraction(us), fv = fraction(vs);
    const __m128i gu = _mm_sub_epi32(full, fu), gv = _mm_sub_epi32(full, fv);
    return filteredMix4(evens(top01, top23), odds(top01, top23), evens(bottom01, bottom23), odds(bottom01, bottom23),
                        _mm_mulhi_epu16(gu, gv), _mm_mulhi_epu16(fu, gv), _mm_mulhi_epu16(gu, fv),
                        _mm_mulhi_epu16(fu, fv));
}

__attribute__((always_inline)) inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// A span's pixels four at a time; a last group of fewer goes through a
// copy of its pixels, so that the short spans of a turned sprite stay in
// vector steps. `group` writes four pixels at `at` from their samples and
// answers nothing.
template <class Pixel, class Group>
__attribute__((always_inline)) inline int32_t filteredGroups(uint8_t* dst, const TextureInfo& tex, uint32_t u,
                                                              uint32_t v, int32_t du, int32_t dv, int32_t n,
                                                              const Group& group) {
    if (tex.width < 1 || tex.height < 1) return 0;
    Walk4 w(u, v, du, dv);
    for (int32_t k = 0; k < n; k += 4, w.next()) {
        const __m128i sample = filteredSamples4(tex, w);
        uint8_t* out = dst + k * static_cast<int32_t>(sizeof(Pixel));
        const int32_t m = n - k < 4 ? n - k : 4;
        if (m == 4) {
            group(out, sample);
            continue;
        }
        alignas(16) Pixel part[4] = {};
        std::memcpy(part, out, static_cast<size_t>(m) * sizeof(Pixel));
        group(reinterpret_cast<uint8_t*>(part), sample);
        std::memcpy(out, part, static_cast<size_t>(m) * sizeof(Pixel));
    }
    return n;
}

// Filtered texture alpha over 0x888: skipped to SkipAlpha, stored from
// StoreAlpha, in between the destination scaled by 255 - alpha channel by
// channel and the premultiplied sample added to the packed word, opaque.
int32_t filteredRun888Sse2(uint8_t* dst, const TextureInfo& tex, uint32_t u, uint32_t v, int32_t du, int32_t dv,
                           int32_t n) {
    const __m128i zero = _mm_setzero_si128(), rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i storeAbove = _mm_set1_epi32(StoreAlpha - 1), skipBelow = _mm_set1_epi32(SkipAlpha + 1);
    return filteredGroups<uint32_t>(dst, tex, u, v, du, dv, n, [&](uint8_t* at, __m128i sample) {
        __m128i* const out = reinterpret_cast<__m128i*>(at);
        const __m128i alpha = _mm_srli_epi32(sample, 24);
        const __m128i store = _mm_cmpgt_epi32(alpha, storeAbove), skip = _mm_cmplt_epi32(alpha, skipBelow);
        if (_mm_movemask_epi8(skip) == 0xFFFF) return;
        if (_mm_movemask_epi8(store) == 0xFFFF) {
            _mm_storeu_si128(out, sample);
            return;
        }
        const __m128i d = _mm_loadu_si128(out);
        const __m128i inv = _mm_sub_epi32(_mm_set1_epi32(255), alpha);
        const __m128i twice = _mm_or_si128(inv, _mm_slli_epi32(inv, 16));
        const __m128i lo =
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(twice, twice)), 8);
        const __m128i hi =
            _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(twice, twice)), 8);
        const __m128i scaled = _mm_and_si128(_mm_packus_epi16(lo, hi), rgb);
        const __m128i blended = _mm_or_si128(_mm_add_epi32(scaled, _mm_and_si128(sample, rgb)), opaque);
        _mm_storeu_si128(out, select(skip, d, select(store, sample, blended)));
    });
}

// Filtered texture alpha added onto 0x888: over black the store and the
// blend both leave the sample's colour; the sum is a saturating byte add,
// black adding nothing.
int32_t filteredRunAdd888Sse2(uint8_t* dst, const TextureInfo& tex, uint32_t u, uint32_t v, int32_t du, int32_t dv,
                              int32_t n) {
    const __m128i zero = _mm_setzero_si128(), rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u)), skipBelow = _mm_set1_epi32(SkipAlpha + 1);
    return filteredGroups<uint32_t>(dst, tex, u, v, du, dv, n, [&](uint8_t* at, __m128i sample) {
        __m128i* const out = reinterpret_cast<__m128i*>(at);
        const __m128i skip = _mm_cmplt_epi32(_mm_srli_epi32(sample, 24), skipBelow);
        const __m128i c = _mm_andnot_si128(skip, _mm_and_si128(sample, rgb));
        const __m128i black = _mm_cmpeq_epi32(c, zero);
        if (_mm_movemask_epi8(black) == 0xFFFF) return;
        const __m128i d = _mm_loadu_si128(out);
        _mm_storeu_si128(out, select(black, d, _mm_or_si128(_mm_adds_epu8(d, c), opaque)));
    });
}

// Filtered texture alpha onto 5-6-5 (or 5-5-5), stored, blended or added
// as the plain path's store, blend or sum gives each pixel: the blend
// scales the destination's fields one by one by ((255 - a) >> 3) / 32 and
// adds the packed premultiplied sample with the same 16-bit wrap; the sum
// saturates each field.
template <bool Is565, bool Additive>
int32_t filteredRun16Sse2(uint8_t* dst, const TextureInfo& tex, uint32_t u, uint32_t v, int32_t du, int32_t dv,
                          int32_t n) {
    constexpr int RedShift = Is565 ? 11 : 10, GreenBits = Is565 ? 6 : 5;
    const __m128i five = _mm_set1_epi16(31), green = _mm_set1_epi16((1 << GreenBits) - 1);
    const __m128i storeAbove = _mm_set1_epi16(StoreAlpha - 1), skipBelow = _mm_set1_epi16(SkipAlpha + 1);
    return filteredGroups<uint16_t>(dst, tex, u, v, du, dv, n, [&](uint8_t* at, __m128i sample) {
        __m128i* const out = reinterpret_cast<__m128i*>(at);
        // Four pixels in the low half of 16-bit lanes.
        const __m128i alpha = _mm_packs_epi32(_mm_srli_epi32(sample, 24), _mm_srli_epi32(sample, 24));
        const __m128i skip = _mm_cmplt_epi16(alpha, skipBelow);
        if constexpr (Additive) {
            const __m128i c = _mm_andnot_si128(_mm_unpacklo_epi16(skip, skip),
                                               _mm_and_si128(sample, _mm_set1_epi32(0x00FFFFFF)));
            const __m128i black32 = _mm_cmpeq_epi32(c, _mm_setzero_si128());
            if (_mm_movemask_epi8(black32) == 0xFFFF) return;
            const __m128i d = _mm_loadl_epi64(out);
            // The field of the destination at `at` and of the colour at
            // `shift` (cut to its width before the pack), summed and held
            // to the field's largest value.
            const auto sum = [&](int at, int shift, __m128i most) {
                __m128i f = _mm_and_si128(_mm_srli_epi32(c, shift), _mm_unpacklo_epi16(most, _mm_setzero_si128()));
                f = _mm_packs_epi32(f, f);
                return _mm_min_epi16(_mm_add_epi16(_mm_and_si128(_mm_srli_epi16(d, at), most), f), most);
            };
            const __m128i r = sum(RedShift, 19, five), g = sum(5, 16 - GreenBits, green), b = sum(0, 3, five);
            const __m128i added = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, RedShift), _mm_slli_epi16(g, 5)), b);
            _mm_storel_epi64(out, select(_mm_packs_epi32(black32, black32), d, added));
        } else {
            const __m128i stored32 = pack16Sse2<Is565>(sample);
            const __m128i stored = _mm_packs_epi32(stored32, stored32);
            const __m128i store = _mm_cmpgt_epi16(alpha, storeAbove);
            // Only the low four lanes are pixels.
            if ((_mm_movemask_epi8(skip) & 0xFF) == 0xFF) return;
            if ((_mm_movemask_epi8(store) & 0xFF) == 0xFF) {
                _mm_storel_epi64(out, stored);
                return;
            }
            const __m128i d = _mm_loadl_epi64(out);
            const __m128i f = _mm_srli_epi16(_mm_sub_epi16(_mm_set1_epi16(255), alpha), 3);
            // The field at `at`, scaled in place.
            const auto scale = [&](int at, __m128i most) {
                const __m128i field = _mm_and_si128(_mm_srli_epi16(d, at), most);
                return _mm_slli_epi16(_mm_srli_epi16(_mm_mullo_epi16(field, f), 5), at);
            };
            const __m128i scaled = _mm_or_si128(_mm_or_si128(scale(RedShift, five), scale(5, green)), scale(0, five));
            _mm_storel_epi64(out, select(skip, d, select(store, stored, _mm_add_epi16(scaled, stored))));
        }
    });
}

// The filtered samples of n pixels, four at a time, into out, which has
// room for n rounded up to eight. False for an empty texture.
bool filteredSamplesSse2(const TextureInfo& tex, uint32_t u, uint32_t v, int32_t du, int32_t dv, int32_t n,
                         uint32_t* out) {
    if (tex.width < 1 || tex.height < 1) return false;
    Walk4 w(u, v, du, dv);
    for (int32_t k = 0; k < n; k += 4, w.next())
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), filteredSamples4(tex, w));
    return true;
}

// No 0x8888 copy.
const Kernels kSse2 = {
    .copy8888 = nullptr,
    .copy565 = copyRun16Sse2<true>,
    .copy555 = copyRun16Sse2<false>,
    .alpha888 = alphaRun888Sse2,
    .alpha565 = alphaRun16Sse2<true>,
    .alpha555 = alphaRun16Sse2<false>,
    .add888 = addRun888Sse2,
    .filtered888 = filteredRun888Sse2,
    .filtered565 = filteredRun16Sse2<true, false>,
    .filtered555 = filteredRun16Sse2<false, false>,
    .filteredAdd888 = filteredRunAdd888Sse2,
    .filteredAdd565 = filteredRun16Sse2<true, true>,
    .filteredAdd555 = filteredRun16Sse2<false, true>,
    .filteredSamples = filteredSamplesSse2,
};

}  // namespace

const Kernels* Sse2Kernels() { return &kSse2; }

}  // namespace Vant::SWRaster::runs

#endif
