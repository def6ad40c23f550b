// The vector kernels at each instruction-set level this machine runs (plain,
// SSE2, AVX2), on the work the game's frames give them: the software
// rasteriser's (the 3D device's draws) and the surface images' rows (the
// draws with 3D off), each into 800x600 pixels of 5-6-5, x8-8-8 (and for
// the rasteriser 8-8-8-8, 5-5-5 and the additive forms):
//  - copy: the opaque background drawn 1:1;
//  - alpha: 200 soft-edged 64x64 sprites drawn 1:1 (added, for add);
//  - filtered: 200 soft-edged 32x32 balls turned by 30 degrees at places
//    between pixels (through a draw colour, for samples: the sampling kernel
//    under per-pixel colour stages);
//  - sub-pixel: the same balls unturned at places between pixels.
// Before timing, every workload is drawn at every level and the pictures
// must be the same to the byte. Then each workload's levels are timed in
// turns, and every level must be at least as fast as the one below on
// every row: a level that brings a vector kernel where the level below
// draws pixel by pixel must beat it by GainFloor (but for the copies, bound
// by memory), any other must keep within NoiseFloor of it (see Expected). Prints a table of microseconds
// per workload and level with each level's speed-up over the one below
// and, last, the smallest margin over what was expected; exits with 1 when
// a level falls short.
#include "bench/BenchMain.h"
#include "framework/graphics/draw/SurfaceRows.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/display/DDInterface.h"
#include "platform/headless/HeadlessDisplay.h"
#include "raster/FillerRuns.h"
#include "raster/Raster.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sw = Vant::SWRaster;
constexpr int DestW = 800, DestH = 600, Count = 200;
constexpr double Pi = 3.14159265358979323846;

const sw::KernelLevel kLevels[] = {sw::KernelLevel::Plain, sw::KernelLevel::Sse2, sw::KernelLevel::Avx2};
const char* levelName(sw::KernelLevel l) {
    return l == sw::KernelLevel::Plain ? "plain" : l == sw::KernelLevel::Sse2 ? "SSE2" : "AVX2";
}

// Forces a level while it lives.
struct AtLevel {
    explicit AtLevel(sw::KernelLevel l) { sw::SetKernelLevel(l); }
    ~AtLevel() { sw::SetKernelLevel(sw::SupportedKernelLevel()); }
};

// ---- pictures ---------------------------------------------------------------

std::vector<uint32_t> background() {
    std::vector<uint32_t> px(static_cast<size_t>(DestW) * DestH);
    for (int y = 0; y < DestH; ++y)
        for (int x = 0; x < DestW; ++x)
            px[static_cast<size_t>(y) * DestW + x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / DestW) << 16 |
                                                     static_cast<uint32_t>(y * 255 / DestH) << 8 |
                                                     static_cast<uint32_t>((x + y) & 0xFF);
    return px;
}

// An opaque disc with a soft rim on a clear square, as the game's balls and
// sprites are.
std::vector<uint32_t> disc(int side) {
    std::vector<uint32_t> px(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double tx = x + 0.5 - side / 2.0, ty = y + 0.5 - side / 2.0;
            const double r = std::sqrt(tx * tx + ty * ty) / (side / 2.0);
            const auto a = static_cast<uint32_t>(std::clamp((1.0 - r) * 6.0, 0.0, 1.0) * 255.0);
            px[static_cast<size_t>(y) * side + x] =
                a << 24 | static_cast<uint32_t>(x * 255 / side) << 16 | static_cast<uint32_t>(y * 255 / side) << 8 | 0x40;
        }
    return px;
}

struct Spot {
    float x, y;
};

// Count places, spread over the destination with a margin; fractional
// ones when asked.
std::vector<Spot> spots(int margin, bool fractional) {
    std::vector<Spot> v;
    uint32_t seed = 12345;
    for (int i = 0; i < Count; ++i) {
        seed = seed * 214013u + 2531011u;
        const int x = static_cast<int>((seed >> 8) % static_cast<uint32_t>(DestW - 2 * margin)) + margin / 2;
        seed = seed * 214013u + 2531011u;
        const int y = static_cast<int>((seed >> 8) % static_cast<uint32_t>(DestH - 2 * margin)) + margin / 2;
        const float fx = fractional ? static_cast<float>((seed >> 4) % 97) / 97.0f : 0.0f;
        const float fy = fractional ? static_cast<float>((seed >> 12) % 89) / 89.0f : 0.0f;
        v.push_back({static_cast<float>(x) + fx, static_cast<float>(y) + fy});
    }
    return v;
}

// ---- the rasteriser ----------------------------------------------------------

class Texture final : public sw::TextureSource {
public:
    explicit Texture(std::vector<uint32_t> texels, int w, int h) : texels_(std::move(texels)), w_(w), h_(h) {
        for (uint32_t t : texels_) {
            trans_ |= (t >> 24) == 0;
            alpha_ |= (t >> 24) != 0 && (t >> 24) != 255;
        }
    }
    void commitBits() override {}
    const uint32_t* bits() override { return texels_.data(); }
    int width() const override { return w_; }
    int height() const override { return h_; }
    bool hasTrans() const override { return trans_; }
    bool hasAlpha() const override { return alpha_; }

private:
    std::vector<uint32_t> texels_;
    int w_, h_;
    bool trans_ = false, alpha_ = false;
};

// The strip a matrix draw makes of a w x h image turned by `degrees` about
// its centre, its top-left corner's unturned place at (x, y): as the 3D
// layer hands it over, moved by -0.5.
std::vector<sw::TriVertex> strip(float x, float y, int w, int h, double degrees) {
    const double c = std::cos(degrees * Pi / 180.0), s = std::sin(degrees * Pi / 180.0);
    const double cx = x + w / 2.0, cy = y + h / 2.0;
    const double xs[4] = {-w / 2.0, w / 2.0, -w / 2.0, w / 2.0}, ys[4] = {-h / 2.0, -h / 2.0, h / 2.0, h / 2.0};
    const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
    std::vector<sw::TriVertex> out(4);
    for (int i = 0; i < 4; ++i)
        out[i] = {static_cast<float>(cx + c * xs[i] - s * ys[i] - 0.5), static_cast<float>(cy + s * xs[i] + c * ys[i] - 0.5),
                  us[i], vs[i], 0xFFFFFFFFu};
    return out;
}

// One workload of the rasteriser: strips of one texture into one format.
struct RasterScene {
    int format;
    Texture texture;
    std::vector<std::vector<sw::TriVertex>> strips;
    sw::DrawColor colour;
    bool linear;
    std::vector<uint8_t> dest;
    std::vector<uint8_t> start;

    RasterScene(int f, Texture t, std::vector<std::vector<sw::TriVertex>> s, sw::DrawColor c, bool l)
        : format(f), texture(std::move(t)), strips(std::move(s)), colour(c), linear(l) {
        const int bytes = sw::pixelBytes(format);
        dest.resize(static_cast<size_t>(DestW) * DestH * bytes);
        // A varied destination, so that blends and sums show their work.
        uint32_t seed = 99;
        for (auto& b : dest) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        start = dest;
    }
    void Draw() {
        const sw::ClipRect clip{0, 0, DestW, DestH};
        const int pitch = DestW * sw::pixelBytes(format);
        for (const auto& s : strips)
            sw::DrawTriangleStrip(s.data(), static_cast<int>(s.size()), &texture, &colour, 0, &clip, dest.data(), pitch,
                                  DestW, DestH, format, linear, false);
    }
    std::vector<uint8_t> Picture() {
        dest = start;
        Draw();
        return dest;
    }
};

// ---- the surface images -------------------------------------------------------

struct SurfaceScene {
    enum Kind { Copy, Alpha, Add, Turned };
    Kind kind;
    plat::headless::HeadlessDisplay device;
    std::unique_ptr<Vant::DDInterface> display;
    std::unique_ptr<Vant::DDImage> dest, sprite;
    std::vector<Spot> at;

    SurfaceScene(bool sixteen, Kind k) : kind(k) {
        device.desktop = sixteen ? plat::kFormat565 : plat::kFormat888;
        device.clientWidth = DestW;
        device.clientHeight = DestH;
        display = std::make_unique<Vant::DDInterface>(device);
        display->config.width = DestW;
        display->config.height = DestH;
        if (display->Init(1, true) != 0) std::abort();
        dest = std::make_unique<Vant::DDImage>(display.get());
        Reset();
        sprite = std::make_unique<Vant::DDImage>(display.get());
        if (kind == Copy) {
            const auto px = background();
            sprite->SetBits(px.data(), DestW, DestH);
        } else {
            const int side = kind == Turned ? 32 : 64;
            const auto px = disc(side);
            sprite->SetBits(px.data(), side, side);
        }
        if (kind == Copy && !sprite->GenerateDDSurface()) std::abort();
        at = spots(64, kind == Turned);
    }
    void Reset() {
        auto back = background();
        // Turned about, so the copy workload's picture is not the start.
        std::reverse(back.begin(), back.end());
        dest->SetBits(back.data(), DestW, DestH);
        if (!dest->GenerateDDSurface()) std::abort();
        dest->DropMemoryForms();
    }
    void Draw() {
        const Vant::Rect whole(0, 0, DestW, DestH);
        switch (kind) {
        case Copy: dest->Blit(sprite.get(), 0, 0, whole, Vant::Color::White, 0); break;
        case Alpha:
        case Add:
            for (const Spot& s : at)
                dest->Blit(sprite.get(), static_cast<int>(s.x), static_cast<int>(s.y), Vant::Rect(0, 0, 64, 64),
                           Vant::Color::White, kind == Add ? 1 : 0);
            break;
        case Turned:
            for (const Spot& s : at)
                dest->BlitRotated(sprite.get(), s.x, s.y, Vant::Rect(0, 0, 32, 32), whole, Vant::Color::White, 0,
                                  30 * Pi / 180, 16.0f, 16.0f);
            break;
        }
    }
    std::vector<uint8_t> Picture() {
        Reset();
        Draw();
        const plat::Surface& s = *dest->surface;
        const auto* b = static_cast<const uint8_t*>(s.Data());
        return {b, b + static_cast<size_t>(s.Pitch()) * DestH};
    }
};

// ---- the workloads -------------------------------------------------------------

// The entry of a kernel table a workload runs on, at each level: its
// kernel there, or null where the level draws it pixel by pixel.
using KernelAt = std::function<const void*(sw::KernelLevel)>;

template <class Table, class Entry>
KernelAt entryOf(Entry Table::*entry, const Table& plain, const Table* sse2, const Table* avx2) {
    return [=, &plain](sw::KernelLevel l) -> const void* {
        const Table* t = l == sw::KernelLevel::Plain ? &plain : l == sw::KernelLevel::Sse2 ? sse2 : avx2;
        return t && t->*entry ? reinterpret_cast<const void*>(t->*entry) : nullptr;
    };
}

template <class Entry>
KernelAt rasterEntry(Entry sw::runs::Kernels::*entry) {
    return entryOf(entry, sw::runs::PlainKernels(), sw::runs::Sse2Kernels(), sw::runs::Avx2Kernels());
}

template <class Entry>
KernelAt surfaceEntry(Entry Vant::surfacerows::Kernels::*entry) {
    namespace rows = Vant::surfacerows;
    return entryOf(entry, rows::PlainKernels(), rows::Sse2Kernels(), rows::Avx2Kernels());
}

struct Workload {
    std::string name;
    // A fresh scene's draw and picture.
    std::function<std::function<void()>()> timed;
    std::function<std::vector<uint8_t>()> picture;
    KernelAt kernel;
    // A copy: its speed is the memory's, whatever the kernel.
    bool copy = false;
};

std::vector<Workload> workloads() {
    std::vector<Workload> v;
    const auto raster = [&v](const std::string& name, KernelAt kernel, std::function<RasterScene*()> make) {
        v.push_back({"raster " + name,
                     [make] {
                         std::shared_ptr<RasterScene> s(make());
                         return std::function<void()>([s] { s->Draw(); });
                     },
                     [make] { return std::unique_ptr<RasterScene>(make())->Picture(); }, std::move(kernel),
                     name.rfind("copy", 0) == 0});
    };
    using K = sw::runs::Kernels;
    const sw::DrawColor white{}, tint{200, 220, 180, 255};
    const auto sprites = [](int side, bool fractional, double degrees) {
        std::vector<std::vector<sw::TriVertex>> out;
        for (const Spot& s : spots(2 * side, fractional)) out.push_back(strip(s.x, s.y, side, side, degrees));
        return out;
    };
    struct Form {
        const char* name;
        int format;
        KernelAt kernel;
    };
    const Form copies[] = {{"8888", sw::Format8888, rasterEntry(&K::copy8888)},
                           {"565", sw::Format565, rasterEntry(&K::copy565)},
                           {"555", sw::Format555, rasterEntry(&K::copy555)}},
               alphas[] = {{"888", sw::Format888, rasterEntry(&K::alpha888)},
                           {"565", sw::Format565, rasterEntry(&K::alpha565)},
                           {"555", sw::Format555, rasterEntry(&K::alpha555)},
                           {"add 888", sw::FormatAdd888, rasterEntry(&K::add888)}},
               filtered[] = {{"888", sw::Format888, rasterEntry(&K::filtered888)},
                             {"565", sw::Format565, rasterEntry(&K::filtered565)},
                             {"555", sw::Format555, rasterEntry(&K::filtered555)},
                             {"add 888", sw::FormatAdd888, rasterEntry(&K::filteredAdd888)},
                             {"add 565", sw::FormatAdd565, rasterEntry(&K::filteredAdd565)},
                             {"add 555", sw::FormatAdd555, rasterEntry(&K::filteredAdd555)}};
    for (const auto& f : copies)
        raster("copy " + std::string(f.name), f.kernel, [f, white] {
            return new RasterScene(f.format, Texture(background(), DestW, DestH),
                                   {strip(0, 0, DestW, DestH, 0)}, white, false);
        });
    for (const auto& f : alphas)
        raster("alpha " + std::string(f.name), f.kernel, [f, white, sprites] {
            return new RasterScene(f.format, Texture(disc(64), 64, 64), sprites(64, false, 0), white, false);
        });
    for (const auto& f : filtered)
        raster("filtered " + std::string(f.name), f.kernel, [f, white, sprites] {
            return new RasterScene(f.format, Texture(disc(32), 32, 32), sprites(32, true, 30), white, true);
        });
    for (const auto& f : {filtered[1], filtered[0]})
        raster("sub-pixel " + std::string(f.name), f.kernel, [f, white, sprites] {
            return new RasterScene(f.format, Texture(disc(32), 32, 32), sprites(32, true, 0), white, true);
        });
    // Tinted: the samples alone come from a kernel.
    for (const auto& f : {filtered[1], filtered[0]})
        raster("samples " + std::string(f.name), rasterEntry(&K::filteredSamples), [f, tint, sprites] {
            return new RasterScene(f.format, Texture(disc(32), 32, 32), sprites(32, true, 30), tint, true);
        });

    using R = Vant::surfacerows::Kernels;
    const struct {
        const char* name;
        SurfaceScene::Kind kind;
        KernelAt sixteen, thirtyTwo;
    } kinds[] = {{"copy", SurfaceScene::Copy, nullptr, surfaceEntry(&R::copy32)},
                 {"alpha", SurfaceScene::Alpha, surfaceEntry(&R::alpha16), surfaceEntry(&R::alpha888)},
                 {"add", SurfaceScene::Add, surfaceEntry(&R::add16), surfaceEntry(&R::add888)},
                 {"turned", SurfaceScene::Turned, surfaceEntry(&R::turned16), surfaceEntry(&R::turned32)}};
    for (const auto& k : kinds)
        for (const bool sixteen : {true, false}) {
            if (k.kind == SurfaceScene::Copy && sixteen) continue;  // the 16-bit copy has no row kernel
            const SurfaceScene::Kind kind = k.kind;
            v.push_back({std::string("surface ") + k.name + (sixteen ? " 565" : " x888"),
                         [kind, sixteen] {
                             auto s = std::make_shared<SurfaceScene>(sixteen, kind);
                             return std::function<void()>([s] { s->Draw(); });
                         },
                         [kind, sixteen] { return SurfaceScene(sixteen, kind).Picture(); },
                         sixteen ? k.sixteen : k.thirtyTwo, kind == SurfaceScene::Copy});
        }
    return v;
}

const std::vector<Workload>& all() {
    static const std::vector<Workload> w = workloads();
    return w;
}

bool runs(sw::KernelLevel l) { return l <= sw::SupportedKernelLevel(); }

std::string benchName(const Workload& w, sw::KernelLevel l) { return w.name + " / " + levelName(l); }

void run(benchmark::State& state, const Workload* w, sw::KernelLevel level) {
    const AtLevel at(level);
    const std::function<void()> draw = w->timed();
    for (auto _ : state) draw();
}

// Every workload at every level: the same bytes.
bool SamePictures() {
    std::printf("\npictures at each level against the plain one:\n");
    bool ok = true;
    for (const Workload& w : all()) {
        std::vector<uint8_t> plain;
        {
            const AtLevel at(sw::KernelLevel::Plain);
            plain = w.picture();
        }
        std::string line;
        for (const sw::KernelLevel l : kLevels) {
            if (l == sw::KernelLevel::Plain || !runs(l)) continue;
            const AtLevel at(l);
            const bool same = w.picture() == plain;
            ok = ok && same;
            line += std::string(" ") + levelName(l) + (same ? " same" : " DIFFERS");
        }
        std::printf("%-30s%s\n", w.name.c_str(), line.c_str());
    }
    return ok;
}

// What a level must give on a row against the level below it, the median
// of the rounds' ratios of their times (below / level). A level whose
// kernel takes over pixels the level below draws one by one must win
// clearly: a vector kernel no faster than the plain loop (the plain path's
// speed at SSE2) fails it. Any other level, and a copy, which runs at the
// memory's speed, must not lose, within the noise that is left once the
// levels are timed in turns: the medians of one loop at two levels spread
// over 0.94 to 1.05 on a machine others kept busy.
constexpr double GainFloor = 1.10, NoiseFloor = 0.90;

double Expected(const Workload& w, sw::KernelLevel level, sw::KernelLevel below) {
    const bool takesOver = !w.copy && w.kernel && w.kernel(level) && !w.kernel(below);
    return takesOver ? GainFloor : NoiseFloor;
}

}  // namespace

int main(int argc, char** argv) {
    sw::InitFillerTable();
    for (const Workload& w : all()) {
        std::vector<benchmain::Member> levels;
        for (const sw::KernelLevel l : kLevels)
            if (runs(l))
                levels.push_back({benchName(w, l), [&w, l](benchmark::State& s) { run(s, &w, l); },
                                  benchmark::kMicrosecond});
        benchmain::RegisterGroup(std::move(levels));
    }
    return benchmain::Main(argc, argv, SamePictures, [](const benchmain::Collector& c) {
        std::printf("\nlevel in force: %s; each level's speed-up over the one below is the median of the rounds'\n"
                    "ratios, with what it must reach (a kernel taking over per-pixel work: %.2f, else %.2f)\n",
                    levelName(sw::SupportedKernelLevel()), GainFloor, NoiseFloor);
        std::printf("%-26s %9s %9s %9s  %-22s %-22s\n", "workload (us)", "plain", "SSE2", "AVX2", "SSE2/plain",
                    "AVX2/SSE2");
        const Workload* worst = nullptr;
        sw::KernelLevel worstLevel = sw::KernelLevel::Plain;
        double smallest = 0;
        bool short_ = false;
        for (const Workload& w : all()) {
            std::printf("%-26s", w.name.c_str());
            for (const sw::KernelLevel l : kLevels) {
                const double t = c.Cpu(benchName(w, l));
                if (t > 0) std::printf(" %9.1f", t * 1e6);
                else std::printf(" %9s", "-");
            }
            for (const sw::KernelLevel l : {sw::KernelLevel::Sse2, sw::KernelLevel::Avx2}) {
                const sw::KernelLevel below = static_cast<sw::KernelLevel>(static_cast<int>(l) - 1);
                const benchmain::PairedRatio r = c.Paired(benchName(w, below), benchName(w, l));
                if (!runs(l) || r.rounds == 0) {
                    std::printf("  %-22s", "-");
                    continue;
                }
                const double floor = Expected(w, l, below), margin = r.median / floor;
                char cell[64];
                std::snprintf(cell, sizeof cell, "%.2f (%.2f-%.2f)%s%s", r.median, r.lowest, r.highest,
                              floor == GainFloor ? "*" : "", margin < 1 ? " SHORT" : "");
                std::printf("  %-22s", cell);
                short_ = short_ || margin < 1;
                if (!worst || margin < smallest) worst = &w, worstLevel = l, smallest = margin;
            }
            std::printf("\n");
        }
        std::printf("* a kernel of the level's own takes over per-pixel work (not a copy): %.2f expected\n",
                    GainFloor);
        if (worst)
            std::printf("smallest margin of a level over what it must reach against the level below, on CPU time: "
                        "%.2f (%s at %s)\n",
                        smallest, worst->name.c_str(), levelName(worstLevel));
        return short_ ? 1 : 0;
    });
}
