// The game's start-up, on SDL's dummy drivers and on an X display.
//
// From exec, as a player waits for it: the real program is started as a
// separate process in a scratch folder of its own (its lock folder too)
// with the build's data tree linked in, reports its frames
// (ZELKOR_FRAME_REPORT) and skips the logos on their first frame as a
// player's key would (ZELKOR_KEY_ON_LOGO); the clock starts just before the
// exec. It runs first on the dummy drivers, then on a private X server of
// the bench's own (Xvfb), where it finds its drivers as on a desktop;
// ZELKOR_DISPLAYS names one of them ("dummy" or "x") alone. Per start: the
// first logo frame and the main menu's first frame, wall time from exec and
// the process's CPU time; the peak resident memory; the writes of both
// settings files ("config/Trelm.cfg.xml" and "config/registry.txt"), before
// the menu and after it; and the time from the quit request (SIGTERM, the
// session's end) to the process's end. The medians and the worst start are
// printed, and every start slower than twice the median. The player is a
// returning one (her profile is there and she was the last to play); the
// first start in the folder finds no other settings yet, the others find
// what it left, as a player's next start. A last start stays on the main
// menu for ZELKOR_IDLE_SECONDS (10), on the X display when there is one, and
// gives the share of a processor it takes there. ZELKOR_STARTS sets the
// number of starts (10), ZELKOR_BUSY=1 keeps every processor but one busy
// meanwhile, ZELKOR_PROGRAM names another build of the program to time.
//
// In one warm process, as before, each run in a scratch folder of its own:
// from the application's construction to its first drawn logo frame, then
// a key on the logos and on to the main menu's first drawn frame, on the
// look fixture and the data tree (medians of the runs): time and the
// process's CPU time to the first logo frame and to the main menu, when the
// resource group "Common" was ready, peak resident memory at the main menu,
// the bytes memset and memcpy (and memmove) touched up to each point, and
// the settings-file writes before the main menu. As the peer, libpng alone
// decodes the image the first frame draws (the publisher's logo). The last
// line is the ratio (the first logo frame from exec, on the X display when
// there is one / libpng's decode) on the data set, or (in process) on the
// fixture when no data set was generated. Nothing is written into the build
// tree, where a player's settings and saves live.
#include <dlfcn.h>
#include <png.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchMain.h"
#include "framework/app/resources/ResourceManager.h"
#include "framework/app/shell/PlatformHost.h"
#include "core/Profile.h"
#include "core/Profiles.h"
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
const std::string kShippedConfig = ZELKOR_SHIPPED_CONFIG;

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

// A folder of the bench's own for one start in this process: the data tree
// of root linked in, the shipped configuration (where root is the build's
// tree) and nothing else, so the game writes its settings, saves and log
// there and never where a player's files live.
std::string scratch_folder(const std::string& root) {
    char name[] = "/tmp/zelkor-startup-XXXXXX";
    if (!mkdtemp(name)) return "";
    const std::string folder = name;
    std::error_code ec;
    fs::create_directory_symlink(root + "/data", folder + "/data", ec);
    fs::create_directories(folder + "/config", ec);
    if (root == kBuildData) fs::copy_file(kShippedConfig, folder + "/config/Trelm.cfg.xml", ec);
    return folder;
}

// One start: to the first logo frame, then a key on the logos, to the
// main menu's first frame. Every run starts as the first: no settings file
// and no player yet.
Figures start_once(const std::string& root) {
    const std::string folder = scratch_folder(root);
    if (folder.empty()) {
        std::fprintf(stderr, "no scratch folder for a start\n");
        std::exit(1);
    }
    fs::current_path(folder);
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
        // Its configuration lies beside the program it takes itself for.
        app->program_path = folder + "/zelkor";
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
    fs::current_path("/");
    std::error_code ec;
    fs::remove_all(folder, ec);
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


// ---- from exec ----

// ZELKOR_PROGRAM times another build of the program (an older one, say) on
// the same data tree.
const std::string kProgram = std::getenv("ZELKOR_PROGRAM") ? std::getenv("ZELKOR_PROGRAM") : ZELKOR_EXE;
cpu_set_t g_all_processors;  // the bench's own affinity before it pins itself

double steady_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// One start from exec. Times are milliseconds from the fork.
struct ExecStart {
    std::string failure;  // empty when it reached the main menu and ended
    double logo_ms = -1, logo_cpu_ms = -1, menu_ms = -1, menu_cpu_ms = -1, quit_ms = -1, peak_mb = 0;
    int logo_alpha = -1;
    int status = -1;
    double idle_share = -1;  // of one processor, on the idle main menu
    // Settings files written: the configuration and the framework's settings,
    // before the main menu and after it.
    int config_before = 0, registry_before = 0, config_after = 0, registry_after = 0;
};

// Every start sets the run marker in config/registry.txt and its clean end
// clears it: those two writes are by design; any other is a save nothing asked for.
int beyond_run_marker(const ExecStart& r) {
    return r.config_before + r.config_after + std::max(r.registry_before + r.registry_after - 2, 0);
}

// Every save renames its temporary over the file: the renames of the two
// settings files into config/ are their writes.
class SettingsWatch {
public:
    explicit SettingsWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SettingsWatch() {
        if (fd_ >= 0) close(fd_);
    }
    void drain(int* config, int* registry) {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
            if (n <= 0) return;
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                const std::string name = e->len ? e->name : "";
                if (name == "Trelm.cfg.xml") ++*config;
                if (name == "registry.txt") ++*registry;
                p += sizeof(inotify_event) + e->len;
            }
        }
    }

private:
    int fd_;
};

// The lines of the frame report written so far, from `done` on.
std::vector<std::string> new_lines(const std::string& file, std::size_t* done) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    while (*done < text.size()) {
        const std::size_t end = text.find('\n', *done);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(*done, end - *done));
        *done = end + 1;
    }
    return lines;
}

// The processor time a process has used so far, in milliseconds.
double process_cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Where a start from exec shows its window: SDL's dummy drivers, or an X
// display (DISPLAY=:N), where the game finds its drivers as on a player's
// desktop.
struct Display {
    std::string name;     // as the report names it
    std::string x;        // ":N", empty for the dummy drivers
};

ExecStart start_from_exec(const std::string& folder, const Display& display, double idle_seconds = 0) {
    ExecStart r;
    const std::string report = folder + "/frames.txt";
    std::error_code ec;
    fs::remove(report, ec);
    SettingsWatch watch(folder + "/config");
    // The clock starts just before the exec, as a player's click starts the
    // program: the bench's own fork is not the game's.
    void* page = mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return r.failure = "no shared page", r;
    const std::unique_ptr<void, void (*)(void*)> unmap(page, [](void* p) { munmap(p, sizeof(double)); });
    volatile double* exec_at = static_cast<double*>(page);
    *exec_at = -1;
    const pid_t bench = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The game and what it starts end with the bench, however it ends:
        // they are a group of their own, which goes with the game's end.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != bench) _exit(126);
        // The game runs where the scheduler puts it, not on the bench's processor.
        sched_setaffinity(0, sizeof g_all_processors, &g_all_processors);
        if (chdir(folder.c_str()) != 0) _exit(126);
        if (display.x.empty()) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("SDL_AUDIODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("XAUTHORITY");
            setenv("DISPLAY", display.x.c_str(), 1);
        }
        // Its raise socket in its own folder, as its saves/ is its own lock.
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("ZELKOR_FRAME_REPORT", report.c_str(), 1);
        setenv("ZELKOR_KEY_ON_LOGO", "1", 1);
        const std::string exe = folder + "/zelkor";
        *exec_at = steady_ms();
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return r.failure = "fork failed", r;
    // Whatever the game left running goes when this start ends.
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> group(&pid, [](const pid_t* game) {
        kill(-*game, SIGKILL);
    });
    // The child writes the page before it execs; the game's first report
    // line comes after that.
    double t0 = -1;
    std::size_t done = 0;
    bool menu = false;
    while (!menu) {
        if (t0 < 0 && *exec_at >= 0) t0 = *exec_at;
        for (const std::string& line : t0 < 0 ? std::vector<std::string>() : new_lines(report, &done)) {
            std::istringstream in(line);
            std::string kind, screen;
            long long count = 0;
            unsigned long long steady = 0, cpu = 0;
            if (!(in >> kind >> count >> steady >> cpu >> screen) || kind != "frame") continue;
            const double at = static_cast<double>(steady) * 1e-6 - t0, cpu_ms = static_cast<double>(cpu) * 1e-6;
            int logo = -1, alpha = -1;
            if (screen == "logo" && in >> logo >> alpha && alpha >= 0 && r.logo_ms < 0) {
                r.logo_ms = at;
                r.logo_cpu_ms = cpu_ms;
                r.logo_alpha = alpha;
            }
            if (screen == "menu" && !menu) {
                menu = true;
                r.menu_ms = at;
                r.menu_cpu_ms = cpu_ms;
            }
        }
        watch.drain(&r.config_before, &r.registry_before);
        if (menu) break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            r.status = status;
            return r.failure = "ended before the main menu (status " + std::to_string(status) + ")", r;
        }
        if (t0 >= 0 && steady_ms() - t0 > 60000) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return r.failure = "no main menu within 60 s", r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (idle_seconds > 0) {
        // Left alone on the main menu, once the group has loaded and the
        // menu has settled: the share of a processor it takes.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(idle_seconds, 3.0)));
        const double cpu0 = process_cpu_ms(pid), wall0 = steady_ms();
        std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
        r.idle_share = (process_cpu_ms(pid) - cpu0) / (steady_ms() - wall0);
    }
    const double asked = steady_ms();
    kill(pid, SIGTERM);
    rusage usage{};
    int status = 0;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (steady_ms() - asked > 60000) {
            kill(-pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return r.failure = "no end within 60 s of the quit request", r;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    r.quit_ms = steady_ms() - asked;
    r.status = status;
    r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    watch.drain(&r.config_after, &r.registry_after);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        r.failure = "ended with status " + std::to_string(status) + " after the quit request";
    return r;
}

// A folder for the starts: the program (a hard link, so its folder is this
// one) and the data tree of the build.
std::string make_start_folder() {
    char name[] = "/tmp/zelkor-startup-XXXXXX";
    if (!mkdtemp(name)) return "";
    const std::string folder = name;
    std::error_code ec;
    fs::create_hard_link(kProgram, folder + "/zelkor", ec);
    if (ec) fs::copy_file(kProgram, folder + "/zelkor", ec);
    fs::create_directory_symlink(kBuildData + "/data", folder + "/data", ec);
    fs::create_directories(folder + "/config", ec);
    // A returning player: the main menu greets her, no dialog over it.
    orvek::trelm::core::Profiles players(folder + "/saves/profiles.dat");
    players.add(std::make_shared<orvek::trelm::core::Profile>("Ana"));
    players.save();
    std::ofstream(folder + "/config/Trelm.cfg.xml")
        << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>\n  <profiles\n    last_logged=\"Ana\"/>\n</root>\n";
    return folder;
}


struct Spread {
    double median = 0, worst = 0;
};

Spread spread(const std::vector<ExecStart>& runs, double ExecStart::*field) {
    std::vector<double> v;
    for (const ExecStart& r : runs) v.push_back(r.*field);
    Spread s;
    s.median = median(v);
    s.worst = v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    return s;
}

// Processes that keep every processor but one busy while they live.
class BusyProcessors {
public:
    explicit BusyProcessors(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                sched_setaffinity(0, sizeof g_all_processors, &g_all_processors);
                for (;;) asm volatile("" ::: "memory");
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyProcessors() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

// An X server of the bench's own (Xvfb), which picks its display number
// itself; none when Xvfb is not installed or does not start.
class PrivateX {
public:
    PrivateX() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            sched_setaffinity(0, sizeof g_all_processors, &g_all_processors);
            // The server's number goes to descriptor 3, open across the exec.
            if (fds[1] == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(fds[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its number once it listens; a server that
        // ends first closes the pipe.
        char text[32] = {};
        std::size_t got = 0;
        for (ssize_t n; got + 1 < sizeof text && (n = read(fds[0], text + got, sizeof text - 1 - got)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            got += static_cast<std::size_t>(n);
            if (std::memchr(text, '\n', got)) break;
        }
        close(fds[0]);
        if (got > 0 && text[0] >= '0' && text[0] <= '9') display_ = ":" + std::to_string(std::atoi(text));
    }
    ~PrivateX() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The starts on one display. Returns the median first logo frame (ms), or
// -1 when no start got there.
double starts_from_exec(const Display& display, double idle_seconds) {
    const char* count_text = std::getenv("ZELKOR_STARTS");
    const int count = count_text ? std::max(1, std::atoi(count_text)) : 10;
    const char* busy_text = std::getenv("ZELKOR_BUSY");
    const bool busy = busy_text && *busy_text == '1';
    const int processors = CPU_COUNT(&g_all_processors);
    std::unique_ptr<BusyProcessors> load;
    if (busy) load = std::make_unique<BusyProcessors>(std::max(processors - 1, 0));
    const std::string folder = make_start_folder();
    if (folder.empty()) return -1;

    auto print = [](const char* what, const ExecStart& r) {
        std::printf("  %s: first logo frame %.0f ms (CPU %.0f ms, opacity %d), main menu %.0f ms (CPU %.0f ms), "
                    "quit to end %.0f ms, peak resident %.1f MB, settings written: configuration %d + %d, "
                    "registry %d + %d (before the menu + after)%s%s\n",
                    what, r.logo_ms, r.logo_cpu_ms, r.logo_alpha, r.menu_ms, r.menu_cpu_ms, r.quit_ms, r.peak_mb,
                    r.config_before, r.config_after, r.registry_before, r.registry_after,
                    r.failure.empty() ? "" : "; FAILED: ", r.failure.c_str());
    };
    std::printf("from exec on %s (%s build, the build's data tree, %d processors%s; program %s):\n",
                display.name.c_str(), benchmain::build_kind(), processors, busy ? ", all but one kept busy" : "",
                kProgram.c_str());
    // The first start finds no settings and no player, and fills the caches.
    print("first start", start_from_exec(folder, display));
    std::vector<ExecStart> runs;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        runs.push_back(start_from_exec(folder, display));
        failed |= !runs.back().failure.empty();
        if (!runs.back().failure.empty()) print(("start " + std::to_string(i + 1)).c_str(), runs.back());
    }
    ExecStart idle;
    if (idle_seconds > 0) idle = start_from_exec(folder, display, idle_seconds);
    load.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (failed) std::printf("  some starts failed (above)\n");

    const Spread logo = spread(runs, &ExecStart::logo_ms), logo_cpu = spread(runs, &ExecStart::logo_cpu_ms),
                 menu = spread(runs, &ExecStart::menu_ms), menu_cpu = spread(runs, &ExecStart::menu_cpu_ms),
                 quit = spread(runs, &ExecStart::quit_ms), peak = spread(runs, &ExecStart::peak_mb);
    int writes = 0;
    for (const ExecStart& r : runs) writes += beyond_run_marker(r);
    std::printf("  later starts (%d): median / worst\n", count);
    std::printf("    first logo frame %.0f / %.0f ms, CPU %.0f / %.0f ms\n", logo.median, logo.worst, logo_cpu.median,
                logo_cpu.worst);
    std::printf("    main menu        %.0f / %.0f ms, CPU %.0f / %.0f ms\n", menu.median, menu.worst, menu_cpu.median,
                menu_cpu.worst);
    std::printf("    quit to end      %.0f / %.0f ms\n", quit.median, quit.worst);
    std::printf("    peak resident    %.1f / %.1f MB\n", peak.median, peak.worst);
    std::printf("    settings files written in all %d starts, beyond the run marker's two a start: %d\n", count,
                writes);
    if (idle.idle_share >= 0)
        std::printf("  idle main menu: %.2f%% of a processor over %.0f s\n", idle.idle_share * 100, idle_seconds);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ExecStart& r = runs[i];
        if (r.logo_ms > 2 * logo.median || r.menu_ms > 2 * menu.median || r.quit_ms > 2 * quit.median)
            print(("slower than twice the median: start " + std::to_string(i + 1)).c_str(), r);
        else if (beyond_run_marker(r) > 0)
            print(("wrote settings: start " + std::to_string(i + 1)).c_str(), r);
    }
    return logo.median;
}

// The starts on SDL's dummy drivers and on an X display of the bench's own
// (ZELKOR_DISPLAYS names either, "dummy" or "x"; both by default). Returns
// the median first logo frame (ms) on the X display, or on the dummy drivers
// when there was none; -1 when no start got there.
double starts_from_exec() {
    if (!fs::exists(kBuildData + "/data/Skin.xml") || !fs::exists(kProgram)) {
        std::printf("from exec: no generated data set or no program; skipped\n");
        return -1;
    }
    const char* which_text = std::getenv("ZELKOR_DISPLAYS");
    const std::string which = which_text && *which_text ? which_text : "dummy,x";
    const char* idle_text = std::getenv("ZELKOR_IDLE_SECONDS");
    const double idle_seconds = idle_text ? std::atof(idle_text) : 10.0;
    double result = -1;
    std::unique_ptr<PrivateX> x;
    if (which.find('x') != std::string::npos) {
        x = std::make_unique<PrivateX>();
        if (x->display().empty()) std::printf("from exec on an X display: Xvfb did not start; skipped\n");
    }
    const bool on_x = x && !x->display().empty();
    // The idle main menu where a player sees it: on the X display when there is one.
    if (which.find("dummy") != std::string::npos)
        result = starts_from_exec({"SDL's dummy drivers", ""}, on_x ? 0 : idle_seconds);
    if (on_x)
        result = starts_from_exec({"a private X display (Xvfb " + x->display() + ", 1280x1024x24)", x->display()},
                                  idle_seconds);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A lock folder of the bench's own: no running game is asked to come to
    // the front, and none is in the way.
    char lock[] = "/tmp/zelkor-startup-lock-XXXXXX";
    if (!mkdtemp(lock)) return 1;
    setenv("XDG_RUNTIME_DIR", lock, 1);
    g_by_caller = std::getenv("ZELKOR_BENCH_MEM_CALLERS") != nullptr;
    sched_getaffinity(0, sizeof g_all_processors, &g_all_processors);
    const fs::path home = fs::current_path();
    return benchmain::Main(argc, argv, {}, [&home, &lock](const benchmain::Collector& c) {
        fs::current_path(home);
        for (const auto& entry : g_runs) {
            const auto& name = entry.first;
            const auto& runs = entry.second;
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
        const double from_exec = starts_from_exec();
        const bool data = from_exec >= 0 || g_runs.count("data set") != 0;
        const auto& runs = g_runs[data ? "data set" : "fixture"];
        const double ours =
            from_exec >= 0 ? from_exec * 1e-3 : median_of(runs, [](const Figures& f) { return f.logo.ms; }) * 1e-3;
        const double peer = c.Cpu(data ? "BM_LibpngFirstFrameDataSet" : "BM_LibpngFirstFrameFixture");
        std::printf("first logo frame (%s, %s): %.1f ms; libpng decoding the first frame's image: %.2f ms\n",
                    data ? "data set" : "fixture", from_exec >= 0 ? "from exec" : "in process", ours * 1e3, peer * 1e3);
        std::printf("ratio %.2f\n", peer > 0 ? ours / peer : 0.0);
        std::error_code ec;
        fs::remove_all(lock, ec);
        return 0;
    });
}
