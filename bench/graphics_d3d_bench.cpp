// One 800x600 frame, a full background, 200 rotated 64x64 alpha sprites and
// 50 additive ones, drawn through the 3D layer and the software 3D device,
// and through SDL2's software renderer (rotated copies with blend and add
// modes, sampled linearly as ours are). The two pictures are compared
// first. Prints CPU milliseconds per frame for both and, last, the ratio
// SDL2's time / ours on CPU time (wall time beside it).
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchMain.h"
#include "framework/graphics/d3d/D3DInterface.h"
#include "framework/graphics/image/MemoryImage.h"
#include "platform/SoftwareDevice3D.h"

namespace {

constexpr int W = 800, H = 600, Sprites = 200, Adds = 50;

std::vector<uint32_t> Background() {
    std::vector<uint32_t> p(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) p[std::size_t(y) * W + x] = 0xFF000000u | uint32_t((x ^ y) & 255) << 16 | uint32_t(y & 255) << 8 | 64u;
    return p;
}

std::vector<uint32_t> Ball() {
    std::vector<uint32_t> p(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f);
            const uint32_t a = d >= 32 ? 0 : uint32_t(255 * (1 - d / 32));
            p[std::size_t(y) * 64 + x] = a << 24 | uint32_t(200 - 2 * y) << 16 | uint32_t(60 + 3 * x) << 8 | 180u;
        }
    return p;
}

struct Place {
    float x, y, angle;
};

std::vector<Place> Places(int n, unsigned seed) {
    std::vector<Place> v;
    for (int i = 0; i < n; ++i) {
        seed = seed * 214013u + 2531011u;
        const float x = float((seed >> 8) % (W - 64));
        seed = seed * 214013u + 2531011u;
        const float y = float((seed >> 8) % (H - 64));
        v.push_back({x, y, float(i) * 0.37f});
    }
    return v;
}

struct Ours {
    plat::SoftwareDevice3D dev;
    std::shared_ptr<plat::Surface> surface =
        std::make_shared<plat::Surface>(W, H, plat::kFormat888, plat::MemoryKind::Video);
    Vant::D3DInterface d3d;
    Vant::MemoryImage bg, ball;
    std::vector<Place> sprites = Places(Sprites, 1), adds = Places(Adds, 2);
    bool started = false;
    Ours() {
        started = d3d.Init(&dev, surface, W, H, true);
        const auto bgBits = Background(), ballBits = Ball();
        bg.SetBits(bgBits.data(), W, H);
        ball.SetBits(ballBits.data(), 64, 64);
    }
    void Frame() {
        const Vant::Rect clip(0, 0, W, H), all(0, 0, 64, 64);
        d3d.Blt(&bg, 0, 0, Vant::Rect(0, 0, W, H), Vant::Color::White, 0, false);
        for (const Place& p : sprites) d3d.BltRotated(&ball, p.x, p.y, all, clip, Vant::Color::White, 0, p.angle, 32, 32);
        for (const Place& p : adds) d3d.BltRotated(&ball, p.x, p.y, all, clip, Vant::Color::White, 1, p.angle, 32, 32);
        d3d.EndScene();
        benchmark::DoNotOptimize(surface->Data());
    }
    std::vector<uint32_t> Picture() const {
        return benchmain::Rgb(surface->Data(), W, H, surface->Pitch(), 32, 0xFF0000, 0xFF00, 0xFF);
    }
};

// SDL at its best for this frame: the background copied without blending
// from a texture in the target's format (no conversion a frame), the
// sprites filtered linearly as ours are.
struct Theirs {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
    std::vector<uint32_t> bgBits = Background(), ballBits = Ball();
    SDL_Texture *bgt = nullptr, *blend = nullptr, *add = nullptr;
    std::vector<Place> sprites = Places(Sprites, 1), adds = Places(Adds, 2);
    Theirs() {
        SDL_Surface* bgs = SDL_CreateRGBSurfaceWithFormatFrom(bgBits.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* balls =
            SDL_CreateRGBSurfaceWithFormatFrom(ballBits.data(), 64, 64, 32, 64 * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* native = SDL_ConvertSurfaceFormat(bgs, target->format->format, 0);
        bgt = SDL_CreateTexture(r, target->format->format, SDL_TEXTUREACCESS_STATIC, W, H);
        SDL_UpdateTexture(bgt, nullptr, native->pixels, native->pitch);
        SDL_FreeSurface(native);
        blend = SDL_CreateTextureFromSurface(r, balls);
        add = SDL_CreateTextureFromSurface(r, balls);
        SDL_FreeSurface(bgs);
        SDL_FreeSurface(balls);
        SDL_SetTextureBlendMode(bgt, SDL_BLENDMODE_NONE);
        SDL_SetTextureBlendMode(blend, SDL_BLENDMODE_BLEND);
        SDL_SetTextureBlendMode(add, SDL_BLENDMODE_ADD);
        SDL_SetTextureScaleMode(blend, SDL_ScaleModeLinear);
        SDL_SetTextureScaleMode(add, SDL_ScaleModeLinear);
    }
    ~Theirs() {
        SDL_DestroyTexture(bgt);
        SDL_DestroyTexture(blend);
        SDL_DestroyTexture(add);
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(target);
    }
    Theirs(const Theirs&) = delete;
    Theirs& operator=(const Theirs&) = delete;
    void Frame() {
        SDL_RenderCopy(r, bgt, nullptr, nullptr);
        for (const Place& p : sprites) {
            const SDL_FRect d{p.x, p.y, 64, 64};
            SDL_RenderCopyExF(r, blend, nullptr, &d, double(-p.angle) * 180.0 / M_PI, nullptr, SDL_FLIP_NONE);
        }
        for (const Place& p : adds) {
            const SDL_FRect d{p.x, p.y, 64, 64};
            SDL_RenderCopyExF(r, add, nullptr, &d, double(-p.angle) * 180.0 / M_PI, nullptr, SDL_FLIP_NONE);
        }
        SDL_RenderPresent(r);
        benchmark::DoNotOptimize(target->pixels);
    }
    std::vector<uint32_t> Picture() const {
        return benchmain::Rgb(target->pixels, W, H, target->pitch, 32, 0xFF0000, 0xFF00, 0xFF);
    }
};

// The largest difference of one channel the two frames may show: both
// filter bilinearly, but with their own weights' precision, and SDL's
// software renderer clamps at the sprite's edge where ours fades into
// clear texels, so the soft rims of overlapping turned balls differ (23
// measured); a pixel nothing covers must match.
constexpr int Tolerance = 32;

void RunOurs(benchmark::State& state) {
    Ours o;
    if (!o.started) {
        state.SkipWithError("3D layer did not start");
        return;
    }
    for (auto _ : state) o.Frame();
}

void RunSdl(benchmark::State& state) {
    Theirs t;
    for (auto _ : state) t.Frame();
}

}  // namespace

int main(int argc, char** argv) {
    const benchmain::Pair frame = benchmain::RegisterPair("frame", "SDL2", benchmark::kMillisecond, RunOurs, RunSdl);
    const auto same = [] {
        Ours o;
        Theirs t;
        if (!o.started) return false;
        o.Frame();
        t.Frame();
        std::printf("\npicture, ours against SDL2's:\n");
        return benchmain::SamePicture("frame", o.Picture(), t.Picture(), Tolerance);
    };
    return benchmain::Main(argc, argv, same, [&frame](const benchmain::Collector& c) {
        std::printf("ours: %.3f ms/frame, SDL2 software renderer: %.3f ms/frame\n", c.Cpu(frame.ours) * 1e3,
                    c.Cpu(frame.theirs) * 1e3);
        benchmain::PrintSmallestRatio(c, "SDL2/ours", {frame});
        return 0;
    });
}
