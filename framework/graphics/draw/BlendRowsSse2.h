#pragma once
// The SSE2 steps of the memory image's row kernels: BlendRowsSse2.cpp's
// kernels are made of them, and BlendRowsAvx2.cpp's finish with them.
#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace Vant::blendrows {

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

// A run of n >= 4 opaque pixels copied four at a time, the last four
// ending at the run's end.
__attribute__((always_inline)) inline void CopyRun4(uint32_t* d, const uint32_t* s, int n) {
    for (int k = 0; k + 4 < n; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 4)));
}

// The SSE2 kernels the AVX2 ones take from BlendRowsSse2.cpp.
void CellsSse2(uint32_t* out, const uint16_t* col, const int32_t* first, const uint16_t* weights, int taps, int n);
int AddRowSse2(uint32_t* dp, const uint32_t* sp, int n, bool srcAlpha);

}  // namespace Vant::blendrows

#endif
