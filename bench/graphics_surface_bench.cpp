// Our surface blitters against SDL2's own software blitters on the same
// workloads, in one run, into 800x600 surfaces of 5-6-5 and x8-8-8 pixels:
// a colour-keyed 64x64 sprite blitted 1:1 (SDL_BlitSurface with a colour
// key), the same stretched by 2 to its nearest texels (SDL_BlitScaled with
// the key), a 64x64 soft-edged alpha sprite blitted 1:1, and that sprite
// turned by 30 degrees (SDL2's software renderer, SDL_RenderCopyEx, with
// linear sampling; ours samples bilinearly too). 200 sprites per iteration.
//
// The work per pixel is matched, not the rounding: the formats and blend
// arithmetic of each side are its own; SDL keeps the keyed and alpha
// sprites run-length encoded, its fastest form. Before timing, both pictures
// of each workload are compared, and the run fails beyond the documented
// rounding (see TolKeyed). Ends with Mpixels/s and the ratio ours/SDL2 per
// workload on CPU time (wall time beside it), the 1:1 blits' time against a
// real copy of their rows (the fastest of a few forms), and one line with
// the smallest ratio.
#include "bench/BenchMain.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/display/DDInterface.h"
#include "platform/headless/HeadlessDisplay.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Vant;

constexpr int DestW = 800, DestH = 600, Sprite = 64, Count = 200;
constexpr double Pi = 3.14159265358979323846;

struct Spot {
    int x, y;
};

const std::vector<Spot>& spots() {
    static const std::vector<Spot> s = [] {
        std::vector<Spot> v;
        uint32_t seed = 12345;
        for (int i = 0; i < Count; ++i) {
            seed = seed * 214013u + 2531011u;
            const int x = static_cast<int>((seed >> 8) % (DestW - 2 * Sprite));
            seed = seed * 214013u + 2531011u;
            const int y = static_cast<int>((seed >> 8) % (DestH - 2 * Sprite));
            v.push_back({x, y});
        }
        return v;
    }();
    return s;
}

// A disc: opaque inside, transparent outside (keyed), or soft-edged (alpha).
std::vector<uint32_t> disc(bool soft) {
    std::vector<uint32_t> px(Sprite * Sprite);
    for (int y = 0; y < Sprite; ++y)
        for (int x = 0; x < Sprite; ++x) {
            const double tx = x + 0.5 - Sprite / 2.0, ty = y + 0.5 - Sprite / 2.0;
            const double r = std::sqrt(tx * tx + ty * ty) / (Sprite / 2.0);
            const uint32_t a = soft ? static_cast<uint32_t>(std::clamp((1.0 - r) * 4.0, 0.0, 1.0) * 255.0)
                                    : (r < 1.0 ? 255u : 0u);
            px[y * Sprite + x] = a << 24 | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4) << 8 | 0x40;
        }
    return px;
}

std::vector<uint32_t> background() {
    std::vector<uint32_t> px(static_cast<size_t>(DestW) * DestH);
    for (int y = 0; y < DestH; ++y)
        for (int x = 0; x < DestW; ++x)
            px[static_cast<size_t>(y) * DestW + x] =
                0xFF000000u | static_cast<uint32_t>(x * 255 / DestW) << 16 | static_cast<uint32_t>(y * 255 / DestH) << 8;
    return px;
}

// ---- ours: surface images on the headless display ----------------------------

struct Ours {
    plat::headless::HeadlessDisplay device;
    std::unique_ptr<DDInterface> display;
    std::unique_ptr<DDImage> dest, keyed, soft;
    explicit Ours(bool sixteen) {
        device.desktop = sixteen ? plat::kFormat565 : plat::kFormat888;
        device.clientWidth = DestW;
        device.clientHeight = DestH;
        display = std::make_unique<DDInterface>(device);
        display->config.width = DestW;
        display->config.height = DestH;
        if (display->Init(1, true) != 0) std::abort();
        dest = std::make_unique<DDImage>(display.get());
        const auto back = background();
        dest->SetBits(back.data(), DestW, DestH);
        if (!dest->GenerateDDSurface()) std::abort();
        dest->DropMemoryForms();
        keyed = std::make_unique<DDImage>(display.get());
        const auto k = disc(false);
        keyed->SetBits(k.data(), Sprite, Sprite);
        if (!keyed->GenerateDDSurface()) std::abort();
        soft = std::make_unique<DDImage>(display.get());
        const auto s = disc(true);
        soft->SetBits(s.data(), Sprite, Sprite);
    }
};

// ---- SDL2's software blitters -------------------------------------------------

struct Theirs {
    SDL_Surface* dest = nullptr;
    SDL_Surface* keyed = nullptr;
    SDL_Surface* soft = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* softTexture = nullptr;
    explicit Theirs(bool sixteen) {
        const Uint32 format = sixteen ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
        dest = SDL_CreateRGBSurfaceWithFormat(0, DestW, DestH, sixteen ? 16 : 32, format);
        const auto back = background();
        SDL_Surface* b = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(back.data()), DestW, DestH, 32,
                                                            DestW * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_SetSurfaceBlendMode(b, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(b, nullptr, dest, nullptr);
        SDL_FreeSurface(b);

        // The keyed sprite in the destination's format, as ours is.
        auto k = disc(false);
        SDL_Surface* kArgb = SDL_CreateRGBSurfaceWithFormatFrom(k.data(), Sprite, Sprite, 32, Sprite * 4,
                                                                SDL_PIXELFORMAT_ARGB8888);
        keyed = SDL_ConvertSurfaceFormat(kArgb, format, 0);
        SDL_FreeSurface(kArgb);
        const Uint32 key = SDL_MapRGB(keyed->format, 255, 0, 255);
        SDL_Surface* mask = SDL_CreateRGBSurfaceWithFormatFrom(k.data(), Sprite, Sprite, 32, Sprite * 4,
                                                               SDL_PIXELFORMAT_ARGB8888);
        SDL_LockSurface(keyed);
        for (int y = 0; y < Sprite; ++y)
            for (int x = 0; x < Sprite; ++x) {
                if (k[y * Sprite + x] >> 24) continue;
                auto* row = static_cast<uint8_t*>(keyed->pixels) + y * keyed->pitch;
                if (sixteen)
                    reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(key);
                else
                    reinterpret_cast<uint32_t*>(row)[x] = key;
            }
        SDL_UnlockSurface(keyed);
        SDL_FreeSurface(mask);
        SDL_SetColorKey(keyed, SDL_TRUE, key);
        // SDL's best for a sprite drawn many times: its run-length form,
        // built on the first blit.
        SDL_SetSurfaceRLE(keyed, 1);

        auto s = disc(true);
        SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(s.data(), Sprite, Sprite, 32, Sprite * 4,
                                                               SDL_PIXELFORMAT_ARGB8888);
        soft = SDL_ConvertSurfaceFormat(from, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(from);
        SDL_SetSurfaceBlendMode(soft, SDL_BLENDMODE_BLEND);
        SDL_SetSurfaceRLE(soft, 1);

        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        renderer = SDL_CreateSoftwareRenderer(dest);
        softTexture = SDL_CreateTextureFromSurface(renderer, soft);
        SDL_SetTextureBlendMode(softTexture, SDL_BLENDMODE_BLEND);
    }
    ~Theirs() {
        SDL_DestroyTexture(softTexture);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(soft);
        SDL_FreeSurface(keyed);
        SDL_FreeSurface(dest);
    }
};

// ---- workloads --------------------------------------------------------------

// How far the two pictures may lie apart, as the largest difference of one
// colour channel (0..255) after widening both to 8 bits. The 200 sprites
// overlap, up to four deep, and each layer's rounding adds up:
//  - keyed, 1:1 and stretched by 2: both copy the same converted pixels to
//    the same nearest texels, so nothing may differ;
//  - alpha 1:1: ours blends premultiplied native pixels with weights in
//    256ths (an opaque texel weighs 255/256, so its 5- or 6-bit field can
//    drop one step: 8 at 5 bits), SDL at 8 bits in 255ths before packing:
//    up to 8 a layer at 5-6-5, four layers and the packing's own step: 40;
//    at x8-8-8 one a layer: 4;
//  - turned: the bilinear filters differ as well in their weights'
//    precision and where the sprite's clear border fades out (ours reads
//    texels outside the rect as clear, SDL clamps): 48 at 5-6-5, 32 at
//    x8-8-8, on the rims only.
constexpr int TolKeyed = 0, TolAlpha16 = 40, TolAlpha32 = 4, TolTurned16 = 48, TolTurned32 = 32;

struct Workload {
    std::string name;
    double pixels;  // per iteration
    bool sixteen;
    int tolerance;  // see pictureTolerance
    std::function<void(Ours&)> ours;
    std::function<void(Theirs&)> theirs;
};

const std::vector<Workload>& workloads() {
    static const std::vector<Workload> w = [] {
        std::vector<Workload> v;
        for (bool sixteen : {true, false}) {
            const std::string depth = sixteen ? " 565" : " x888";
            v.push_back({"keyed 1:1" + depth, double(Count) * Sprite * Sprite, sixteen, TolKeyed,
                         [](Ours& o) {
                             for (const Spot& s : spots())
                                 o.dest->Blit(o.keyed.get(), s.x, s.y, Rect(0, 0, Sprite, Sprite), Color::White, 0);
                         },
                         [](Theirs& t) {
                             for (const Spot& s : spots()) {
                                 SDL_Rect d{s.x, s.y, Sprite, Sprite};
                                 SDL_BlitSurface(t.keyed, nullptr, t.dest, &d);
                             }
                         }});
            v.push_back({"keyed stretch x2" + depth, double(Count) * 4 * Sprite * Sprite, sixteen, TolKeyed,
                         [](Ours& o) {
                             for (const Spot& s : spots())
                                 o.dest->StretchBlit(o.keyed.get(), Rect(s.x, s.y, 2 * Sprite, 2 * Sprite),
                                                     Rect(0, 0, Sprite, Sprite), Rect(0, 0, DestW, DestH),
                                                     Color::White, 0, true);
                         },
                         [](Theirs& t) {
                             for (const Spot& s : spots()) {
                                 SDL_Rect d{s.x, s.y, 2 * Sprite, 2 * Sprite};
                                 SDL_BlitScaled(t.keyed, nullptr, t.dest, &d);
                             }
                         }});
            v.push_back({"alpha 1:1" + depth, double(Count) * Sprite * Sprite, sixteen,
                         sixteen ? TolAlpha16 : TolAlpha32,
                         [](Ours& o) {
                             for (const Spot& s : spots())
                                 o.dest->Blit(o.soft.get(), s.x, s.y, Rect(0, 0, Sprite, Sprite), Color::White, 0);
                         },
                         [](Theirs& t) {
                             for (const Spot& s : spots()) {
                                 SDL_Rect d{s.x, s.y, Sprite, Sprite};
                                 SDL_BlitSurface(t.soft, nullptr, t.dest, &d);
                             }
                         }});
            v.push_back({"alpha turned 30" + depth, double(Count) * Sprite * Sprite, sixteen,
                         sixteen ? TolTurned16 : TolTurned32,
                         [](Ours& o) {
                             for (const Spot& s : spots())
                                 o.dest->BlitRotated(o.soft.get(), float(s.x), float(s.y), Rect(0, 0, Sprite, Sprite),
                                                     Rect(0, 0, DestW, DestH), Color::White, 0, 30 * Pi / 180,
                                                     Sprite / 2.0f, Sprite / 2.0f);
                         },
                         [](Theirs& t) {
                             for (const Spot& s : spots()) {
                                 SDL_Rect d{s.x, s.y, Sprite, Sprite};
                                 SDL_RenderCopyEx(t.renderer, t.softTexture, nullptr, &d, -30.0, nullptr,
                                                  SDL_FLIP_NONE);
                             }
                             SDL_RenderFlush(t.renderer);
                         }});
        }
        return v;
    }();
    return w;
}

void runOurs(benchmark::State& state, const Workload* w) {
    Ours o(w->sixteen);
    for (auto _ : state) {
        w->ours(o);
        benchmark::DoNotOptimize(o.dest->surface->Data());
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(w->pixels * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void runTheirs(benchmark::State& state, const Workload* w) {
    Theirs t(w->sixteen);
    for (auto _ : state) {
        w->theirs(t);
        benchmark::DoNotOptimize(t.dest->pixels);
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(w->pixels * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The floor for a 1:1 blit: a copy of the same 200 sprites' rows at the
// same spots. A memcpy of a row length the compiler knows becomes an inline
// `rep movsq`, which costs about 7 ns a row of 128-256 bytes on this kind of
// processor, several times a real copy: not a floor. So the rows are copied
// through a function the compiler cannot see into, in a few forms, and
// inline by AVX2 moves of a row length the compiler knows (the moves
// written out, so no `rep movsq`); the fastest is the floor.
using RowCopy = void (*)(unsigned char* dest, const unsigned char* src, std::size_t bytes);

// The C library's copy, through a pointer the compiler cannot inline.
void* (*volatile libcMemcpy)(void*, const void*, std::size_t) = std::memcpy;
void CopyLibc(unsigned char* d, const unsigned char* s, std::size_t n) { libcMemcpy(d, s, n); }

// The rows are whole multiples of 16 and 32 bytes.
__attribute__((noinline)) void CopySse2(unsigned char* d, const unsigned char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
}

__attribute__((noinline, target("avx2"))) void CopyAvx2(unsigned char* d, const unsigned char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
}

template <RowCopy Copy>
void runRowCopy(benchmark::State& state, bool sixteen) {
    const int bytes = sixteen ? 2 : 4;
    std::vector<unsigned char> src(std::size_t(Sprite) * Sprite * bytes, 0x5A);
    std::vector<unsigned char> dest(std::size_t(DestW) * DestH * bytes);
    // Read once per iteration, so the row length stays unknown.
    volatile RowCopy form = Copy;
    for (auto _ : state) {
        const RowCopy f = form;
        for (const Spot& s : spots())
            for (int y = 0; y < Sprite; ++y)
                f(&dest[(std::size_t(s.y + y) * DestW + s.x) * bytes], &src[std::size_t(y) * Sprite * bytes],
                  std::size_t(Sprite) * bytes);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
}

// A row of Bytes as Bytes / 32 loads, then as many stores, in line.
template <std::size_t Bytes, std::size_t... I>
__attribute__((always_inline, target("avx2"))) inline void CopyRowKnown(unsigned char* d, const unsigned char* s,
                                                                        std::index_sequence<I...>) {
    const __m256i v[] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * I))...};
    (_mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * I), v[I]), ...);
}

template <std::size_t Bytes>
__attribute__((noinline, target("avx2"))) void runRowCopyKnown(benchmark::State& state) {
    constexpr std::size_t bytes = Bytes / Sprite;
    std::vector<unsigned char> src(std::size_t(Sprite) * Bytes, 0x5A);
    std::vector<unsigned char> dest(std::size_t(DestW) * DestH * bytes);
    for (auto _ : state) {
        for (const Spot& s : spots())
            for (int y = 0; y < Sprite; ++y)
                CopyRowKnown<Bytes>(&dest[(std::size_t(s.y + y) * DestW + s.x) * bytes], &src[std::size_t(y) * Bytes],
                                    std::make_index_sequence<Bytes / 32>());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
}

void runRowCopyAvx2Known(benchmark::State& state, bool sixteen) {
    if (sixteen)
        runRowCopyKnown<Sprite * 2>(state);
    else
        runRowCopyKnown<Sprite * 4>(state);
}

struct CopyForm {
    const char* name;
    void (*run)(benchmark::State&, bool sixteen);
    bool avx2;
};
const CopyForm kCopyForms[] = {{"libc memcpy", runRowCopy<CopyLibc>, false},
                               {"SSE2 loop", runRowCopy<CopySse2>, false},
                               {"AVX2 loop", runRowCopy<CopyAvx2>, true},
                               {"AVX2 inline, length known", runRowCopyAvx2Known, true}};
bool FormRuns(const CopyForm& f) { return !f.avx2 || __builtin_cpu_supports("avx2"); }

std::string rowCopyName(bool sixteen, const CopyForm& f) {
    return std::string(sixteen ? "row copy 565 / " : "row copy x888 / ") + f.name;
}

// The fastest form's median CPU time at one depth, and its name.
std::pair<double, const char*> copyFloor(const benchmain::Collector& c, bool sixteen) {
    std::pair<double, const char*> best{0.0, ""};
    for (const CopyForm& f : kCopyForms) {
        const double t = c.Cpu(rowCopyName(sixteen, f));
        if (t > 0 && (best.first == 0 || t < best.first)) best = {t, f.name};
    }
    return best;
}

// Draws each workload once on both sides and compares the pictures.
bool compareResults() {
    std::printf("\npictures, ours against SDL2's:\n");
    bool ok = true;
    for (const Workload& w : workloads()) {
        Ours o(w.sixteen);
        Theirs t(w.sixteen);
        w.ours(o);
        w.theirs(t);
        const plat::Surface& s = *o.dest->surface;
        const plat::PixelFormat& f = s.Format();
        const auto ours = benchmain::Rgb(s.Data(), DestW, DestH, s.Pitch(), f.bpp, f.rMask, f.gMask, f.bMask);
        const SDL_PixelFormat& tf = *t.dest->format;
        const auto theirs = benchmain::Rgb(t.dest->pixels, DestW, DestH, t.dest->pitch, tf.BitsPerPixel, tf.Rmask,
                                           tf.Gmask, tf.Bmask);
        ok = benchmain::SamePicture(w.name, ours, theirs, w.tolerance) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<benchmain::Pair> pairs;
    for (const Workload& w : workloads()) {
        pairs.push_back(benchmain::RegisterPair(w.name, "SDL2", benchmark::kMicrosecond, runOurs, runTheirs, &w));
        pairs.back().pixels = w.pixels;
    }
    // The copy forms of one depth are timed in turns too: the floor is the
    // fastest of them.
    for (bool sixteen : {true, false}) {
        std::vector<benchmain::Member> forms;
        for (const CopyForm& f : kCopyForms)
            if (FormRuns(f))
                forms.push_back({rowCopyName(sixteen, f), [&f, sixteen](benchmark::State& s) { f.run(s, sixteen); },
                                 benchmark::kMicrosecond});
        benchmain::RegisterGroup(std::move(forms));
    }
    return benchmain::Main(argc, argv, compareResults, [&pairs](const benchmain::Collector& c) {
        SDL_version v;
        SDL_GetVersion(&v);
        std::printf("SDL %d.%d.%d\n", v.major, v.minor, v.patch);
        benchmain::PrintThroughput(c, "SDL2", pairs);
        std::printf("\n");
        for (bool sixteen : {true, false}) {
            const auto [floor, form] = copyFloor(c, sixteen);
            std::printf("floor at %s: the rows copied by the %s, %.1f us\n", sixteen ? "5-6-5" : "x8-8-8", form,
                        floor * 1e6);
        }
        std::printf("\n%-30s %12s %12s %14s %14s\n", "1:1 workload", "ours us", "floor us", "ours/floor",
                    "SDL2/floor");
        for (const Workload& w : workloads()) {
            const bool keyed = w.name.rfind("keyed 1:1", 0) == 0;
            if (!keyed && w.name.rfind("alpha 1:1", 0) != 0) continue;
            const double ours = c.Cpu(w.name + " / ours"), theirs = c.Cpu(w.name + " / SDL2");
            const double floor = copyFloor(c, w.sixteen).first;
            if (ours > 0 && floor > 0)
                std::printf("%-30s %12.1f %12.1f %14.2f %14.2f  (goal: within %s)\n", w.name.c_str(), ours * 1e6,
                            floor * 1e6, ours / floor, theirs / floor, keyed ? "1.5" : "4");
        }
        benchmain::PrintSmallestRatio(c, "ours/SDL2", pairs);
        return 0;
    });
}
