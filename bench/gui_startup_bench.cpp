// The game's start-up on SDL's dummy drivers, on the look fixture and, when
// it has been generated, on the build's data tree. Each run goes from the
// application's construction to its first drawn logo frame, then presses a
// key on the logos as a player would and goes on to the main menu's first
// drawn frame. Reported per data set (medians of the runs): time and the
// process's CPU time to the first logo frame and to the main menu, when the
// resource group "Common" was ready, peak resident memory at the main menu,
// the bytes memset and memcpy (and memmove) touched up to each point, and
// the settings-file writes before the main menu. As the peer, libpng alone
// decodes the images the first frame draws (the publisher's logo). The last
// line is the ratio (ours to the first logo frame / libpng's) on the data
// set, or on the fixture when no data set was generated.
#include <dlfcn.h>
#include <png.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "framework/app/resources/ResourceManager.h"
#include "framework/app/shell/PlatformHost.h"
#include "gui/app/GameApp.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/session/ScreenSystem.h"
#include "orvek/File.h"
#include "orvek/io/SafeWrite.h"
#include "platform/sdl/SdlDisplay.h"
#include "platform/sdl/SdlShell.h"
#include "platform/sdl/SdlWindow.h"

// ---- every memset, memcpy and memmove of the process, counted ----
//
// The program's own code and the shared libraries (libpng, zlib, SDL) call
// these through the executable's definitions; the C library's internal
// calls do not, so the figures are a floor. The bytes go to the C library's
// checked entry points, named through asm labels so that the compiler does
// not turn them back into calls of these very functions.

extern "C" char __executable_start;
extern "C" char etext;

namespace {
std::atomic<bool> g_counting{false};
std::atomic<unsigned long long> g_set_bytes{0}, g_copy_bytes{0};
// Of those, the bytes asked for by the program's own code (not by libpng,
// zlib, SDL or the C++ library's shared parts).
std::atomic<unsigned long long> g_own_set{0}, g_own_copy{0};

// With ZELKOR_BENCH_MEM_CALLERS set, the bytes up to the first logo frame
// are also summed by the calling code's address (a fixed table: nothing is allocated in here), and
// the largest callers are printed at the end, for addr2line.
bool g_by_caller = false;
std::atomic<bool> g_before_logo{false};  // callers are summed up to the first logo frame
constexpr int kCallerSlots = 4096;
std::atomic<void*> g_caller[kCallerSlots];
std::atomic<unsigned long long> g_caller_set[kCallerSlots], g_caller_copy[kCallerSlots];

void note_caller(void* at, size_t n, bool set) {
    const auto h = (reinterpret_cast<std::uintptr_t>(at) >> 2) * 2654435761u;
    for (int probe = 0; probe < kCallerSlots; ++probe) {
        const int i = static_cast<int>((h + static_cast<unsigned>(probe)) % kCallerSlots);
        void* seen = g_caller[i].load(std::memory_order_relaxed);
        if (seen == nullptr && g_caller[i].compare_exchange_strong(seen, at)) seen = at;
        if (seen == at) {
            (set ? g_caller_set[i] : g_caller_copy[i]).fetch_add(n, std::memory_order_relaxed);
            return;
        }
    }
}

inline void count(void* at, size_t n, bool set) {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    (set ? g_set_bytes : g_copy_bytes).fetch_add(n, std::memory_order_relaxed);
    if (static_cast<char*>(at) >= &__executable_start && static_cast<char*>(at) < &etext)
        (set ? g_own_set : g_own_copy).fetch_add(n, std::memory_order_relaxed);
    if (g_by_caller && g_before_logo.load(std::memory_order_relaxed)) note_caller(at, n, set);
}
}  // namespace

extern "C" {
void* zelkor_memcpy_chk(void*, const void*, size_t, size_t) __asm__("__memcpy_chk");
void* zelkor_memmove_chk(void*, const void*, size_t, size_t) __asm__("__memmove_chk");
void* zelkor_memset_chk(void*, int, size_t, size_t) __asm__("__memset_chk");

void* memcpy(void* d, const void* s, size_t n) {
    count(__builtin_return_address(0), n, false);
    return zelkor_memcpy_chk(d, s, n, static_cast<size_t>(-1));
}
void* memmove(void* d, const void* s, size_t n) {
    count(__builtin_return_address(0), n, false);
    return zelkor_memmove_chk(d, s, n, static_cast<size_t>(-1));
}
void* memset(void* d, int c, size_t n) {
    count(__builtin_return_address(0), n, true);
    return zelkor_memset_chk(d, c, n, static_cast<size_t>(-1));
}
}

namespace {

namespace fs = std::filesystem;

const std::string kFixture = ZELKOR_FIXTURE_DIR;
const std::string kBuildData = ZELKOR_BUILD_DIR;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The peak resident size starts again from the current one.
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

// Where a start stood when a screen was first drawn.
struct Moment {
    double ms = 0, cpu_ms = 0, set_mb = 0, copy_mb = 0, own_set_mb = 0, own_copy_mb = 0;
};

struct Figures {
    Moment logo, menu;
    double ready_ms = -1, peak_mb = 0, settings_writes = 0;
};

std::map<std::string, std::vector<Figures>> g_runs;
int g_settings_writes = 0;

// One start: to the first logo frame, then a key on the logos, to the
// main menu's first frame.
Figures start_once(const std::string& root) {
    fs::current_path(root);
    std::error_code ec;
    // Every run starts as the first: no settings file yet.
    fs::remove("config/registry.txt", ec);
    reset_peak_rss();
    Figures f;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    auto ms_since = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    g_set_bytes = 0;
    g_copy_bytes = 0;
    g_own_set = 0;
    g_own_copy = 0;
    g_settings_writes = 0;
    // Every save renames its temporary over the file: count those of the settings.
    orvek::io::set_safe_write_fault([](const std::string& target, orvek::io::SafeWriteStep step) {
        if (step == orvek::io::SafeWriteStep::rename && target.size() >= 12 &&
            target.compare(target.size() - 12, 12, "registry.txt") == 0)
            ++g_settings_writes;
        return 0;
    });
    g_counting = true;
    g_before_logo = true;
    {
        plat::sdl::SdlWindowService window;
        plat::sdl::SdlShell shell;
        plat::sdl::SdlDisplay display{window};
        Vant::PlatformHost host{window, shell, plat::SystemClock()};
        host.SetDisplayDevice(&display);
        auto app = std::make_unique<orvek::trelm::GameApp>(&host);
        app->keep_directory = true;
        app->mOnlyAllowOneCopyToRun = false;
        int drawn_at_logo = -1, drawn_at_menu = -1;
        bool logo_seen = false, menu_seen = false;
        const auto now = [&] {
            return Moment{ms_since(),
                          (cpu_seconds() - c0) * 1e3,
                          static_cast<double>(g_set_bytes) / 1e6,
                          static_cast<double>(g_copy_bytes) / 1e6,
                          static_cast<double>(g_own_set) / 1e6,
                          static_cast<double>(g_own_copy) / 1e6};
        };
        app->on_pass_hook = [&](orvek::trelm::GameApp& a) {
            auto* ss = a.game_screen_system();
            if (f.ready_ms < 0 && a.mResourceManager->IsGroupLoaded("Common"))
                f.ready_ms = ms_since();
            if (!ss) return;
            if (!logo_seen) {
                const bool logo = ss->top_screen() != nullptr;
                if (logo && drawn_at_logo < 0) drawn_at_logo = a.mDrawCount;
                if (drawn_at_logo >= 0 && a.mDrawCount > drawn_at_logo) {
                    logo_seen = true;
                    g_before_logo = false;
                    f.logo = now();
                    ss->post_message(256, 'A', 0);  // a player's key on the logos
                }
                return;
            }
            if (menu_seen) return;
            const bool menu = dynamic_cast<orvek::trelm::gui::MainMenuScreen*>(ss->top_screen()) != nullptr;
            if (menu && drawn_at_menu < 0) drawn_at_menu = a.mDrawCount;
            if (drawn_at_menu >= 0 && a.mDrawCount > drawn_at_menu) {
                menu_seen = true;
                f.menu = now();
                f.peak_mb = peak_rss_mb();
                f.settings_writes = static_cast<double>(g_settings_writes);
                a.mShutdown = true;
            }
            // Far past any sensible start: give up rather than hang.
            if (ms_since() > 60000) a.mShutdown = true;
        };
        app->init();
        app->Start();
    }
    g_counting = false;
    orvek::io::set_safe_write_fault({});
    return f;
}

void run_startups(benchmark::State& state, const std::string& root, const std::string& name) {
    for (auto _ : state) g_runs[name].push_back(start_once(root));
}

void BM_StartupFixture(benchmark::State& state) { run_startups(state, kFixture, "fixture"); }
BENCHMARK(BM_StartupFixture)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupDataSet(benchmark::State& state) {
    if (!fs::exists(kBuildData + "/data/Skin.xml")) {
        state.SkipWithError("no generated data set");
        return;
    }
    run_startups(state, kBuildData, "data set");
}
BENCHMARK(BM_StartupDataSet)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the first frame draws: the publisher's logo (named as the game
// names it, without regard to case).
std::string first_frame_image(const std::string& root) {
    return orvek::resolve_path(root + "/data/gui/logo/publisher.png");
}

void print_callers() {
    struct Row {
        void* at;
        unsigned long long set, copy;
    };
    std::vector<Row> rows;
    for (int i = 0; i < kCallerSlots; ++i)
        if (void* at = g_caller[i].load()) rows.push_back({at, g_caller_set[i].load(), g_caller_copy[i].load()});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.set + a.copy > b.set + b.copy; });
    for (std::size_t i = 0; i < rows.size() && i < 25; ++i) {
        Dl_info info{};
        dladdr(rows[i].at, &info);
        std::printf("  caller %s+0x%zx (%s): memset %.1f MB, memcpy %.1f MB\n", info.dli_fname ? info.dli_fname : "?",
                    static_cast<size_t>(static_cast<char*>(rows[i].at) - static_cast<char*>(info.dli_fbase)),
                    info.dli_sname ? info.dli_sname : "?", rows[i].set / 1e6, rows[i].copy / 1e6);
    }
}

void libpng_decode(benchmark::State& state, const std::string& root) {
    const std::string file = first_frame_image(root);
    if (!fs::exists(file)) {
        state.SkipWithError("no logo image");
        return;
    }
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str())) continue;
        image.format = PNG_FORMAT_BGRA;
        std::unique_ptr<png_byte[]> pixels(new png_byte[PNG_IMAGE_SIZE(image)]);
        png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void BM_LibpngFirstFrameFixture(benchmark::State& state) { libpng_decode(state, kFixture); }
BENCHMARK(BM_LibpngFirstFrameFixture)->Unit(benchmark::kMillisecond);

void BM_LibpngFirstFrameDataSet(benchmark::State& state) { libpng_decode(state, kBuildData); }
BENCHMARK(BM_LibpngFirstFrameDataSet)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

template <class Get>
double median_of(const std::vector<Figures>& runs, Get get) {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(get(f));
    return median(v);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_by_caller = std::getenv("ZELKOR_BENCH_MEM_CALLERS") != nullptr;
    const fs::path home = fs::current_path();
    return benchmain::Main(argc, argv, {}, [&home](const benchmain::Collector& c) {
        fs::current_path(home);
        for (const auto& [name, runs] : g_runs) {
            auto m = [&](double Figures::*field) { return median_of(runs, [field](const Figures& f) { return f.*field; }); };
            auto at = [&](Moment Figures::*moment, double Moment::*field) {
                return median_of(runs, [=](const Figures& f) { return f.*moment.*field; });
            };
            std::printf("%s (%s build, median of %zu starts):\n", name.c_str(), benchmain::build_kind(), runs.size());
            std::printf("  first logo frame: %.1f ms, CPU %.1f ms; memset %.1f MB, memcpy %.1f MB (by our own code: %.1f "
                        "and %.1f MB)\n",
                        at(&Figures::logo, &Moment::ms), at(&Figures::logo, &Moment::cpu_ms),
                        at(&Figures::logo, &Moment::set_mb), at(&Figures::logo, &Moment::copy_mb),
                        at(&Figures::logo, &Moment::own_set_mb), at(&Figures::logo, &Moment::own_copy_mb));
            std::printf("  \"Common\" ready: %.1f ms\n", m(&Figures::ready_ms));
            std::printf("  main menu drawn (key on the first logo frame): %.1f ms, CPU %.1f ms; memset %.1f MB, "
                        "memcpy %.1f MB (by our own code: %.1f and %.1f MB); peak resident %.1f MB; settings-file "
                        "writes %.0f\n",
                        at(&Figures::menu, &Moment::ms), at(&Figures::menu, &Moment::cpu_ms),
                        at(&Figures::menu, &Moment::set_mb), at(&Figures::menu, &Moment::copy_mb),
                        at(&Figures::menu, &Moment::own_set_mb), at(&Figures::menu, &Moment::own_copy_mb),
                        m(&Figures::peak_mb), m(&Figures::settings_writes));
        }
        if (g_by_caller) print_callers();
        const bool data = g_runs.count("data set") != 0;
        const auto& runs = g_runs[data ? "data set" : "fixture"];
        const double ours = median_of(runs, [](const Figures& f) { return f.logo.ms; }) * 1e-3;
        const double peer = c.Cpu(data ? "BM_LibpngFirstFrameDataSet" : "BM_LibpngFirstFrameFixture");
        std::printf("first logo frame (%s): %.1f ms; libpng decoding the first frame's image: %.2f ms\n",
                    data ? "data set" : "fixture", ours * 1e3, peer * 1e3);
        std::printf("ratio %.2f\n", peer > 0 ? ours / peer : 0.0);
        return 0;
    });
}
