#pragma once
// The main every benchmark runs (one core, and the median of five runs
// unless the command line asks otherwise), and what the side-by-side ones
// share: the pictures compared and the ratios.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchmain {

struct Args {
    std::vector<char*> args;
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool pinned = false;
};

// Pins the process to the core it runs on and rewrites argc/argv (which
// point into `a` afterwards).
inline void prepare(Args& a, int& argc, char**& argv) {
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    CPU_SET(cpu >= 0 ? cpu : 0, &one);
    a.pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    a.args.assign(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i) repetitionsGiven |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!repetitionsGiven) {
        a.args.push_back(a.repetitions.data());
        a.args.push_back(a.aggregates.data());
    }
    argc = static_cast<int>(a.args.size());
    a.args.push_back(nullptr);
    argv = a.args.data();
}

// Figures from a build that is not optimised mean little: every report says
// which it was.
inline const char* build_kind() {
#ifdef NDEBUG
    return "optimised";
#else
    return "not optimised";
#endif
}

// Keeps the median of each benchmark's repetitions (or its only run): CPU
// time, which preemption on a shared machine does not inflate, and wall
// time as a second figure.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> secondsPerIteration;  // CPU
    std::map<std::string, double> wallPerIteration;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            secondsPerIteration[run.run_name.function_name] = run.GetAdjustedCPUTime() / unit;
            wallPerIteration[run.run_name.function_name] = run.GetAdjustedRealTime() / unit;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A benchmark's median seconds per iteration; 0 when it did not run.
    double Cpu(const std::string& name) const { return Find(secondsPerIteration, name); }
    double Wall(const std::string& name) const { return Find(wallPerIteration, name); }

private:
    static double Find(const std::map<std::string, double>& m, const std::string& name) {
        const auto it = m.find(name);
        return it == m.end() ? 0.0 : it->second;
    }
};

}  // namespace benchmain

namespace benchmain {

// A picture as 8-bit red, green and blue per pixel (0x00RRGGBB), from
// rows of 16- or 32-bit pixels with the given channel masks; 5- and 6-bit
// channels are widened by repeating their top bits.
inline std::vector<std::uint32_t> Rgb(const void* bits, int w, int h, int pitch, int bpp, std::uint32_t rMask,
                                      std::uint32_t gMask, std::uint32_t bMask) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    const std::uint32_t masks[3] = {rMask, gMask, bMask};
    for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bits) + static_cast<std::size_t>(y) * pitch;
        for (int x = 0; x < w; ++x) {
            std::uint32_t p;
            if (bpp == 16) {
                std::uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                p = v;
            } else {
                std::memcpy(&p, row + 4 * x, 4);
            }
            std::uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                const int shift = __builtin_ctz(masks[c]);
                const int n = __builtin_popcount(masks[c]);
                std::uint32_t v = (p & masks[c]) >> shift;
                v = n >= 8 ? v >> (n - 8) : (v << (8 - n)) | (v >> (2 * n - 8));
                rgb |= v << (16 - 8 * c);
            }
            out[static_cast<std::size_t>(y) * w + x] = rgb;
        }
    }
    return out;
}

// Compares two pictures of the same size (0x..RRGGBB words) and prints one
// line: the largest difference of one colour channel, the share of pixels
// differing by more than 8, and the tolerance. False when more than
// `beyondShare` of the pixels (none by default) differ by more than the
// tolerance: timings of two different pictures would not compare like with
// like.
inline bool SamePicture(const std::string& name, const std::vector<std::uint32_t>& ours,
                        const std::vector<std::uint32_t>& theirs, int tolerance, double beyondShare = 0,
                        int width = 800) {
    if (ours.size() != theirs.size() || ours.empty()) {
        std::printf("%-30s pictures of different sizes  TOO FAR APART\n", name.c_str());
        return false;
    }
    int largest = 0;
    std::size_t differing = 0, beyond = 0, at = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        int pixel = 0;
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((ours[i] >> shift) & 0xFF), b = static_cast<int>((theirs[i] >> shift) & 0xFF);
            pixel = std::max(pixel, std::abs(a - b));
        }
        if (pixel > largest) at = i;
        largest = std::max(largest, pixel);
        differing += pixel > 8;
        beyond += pixel > tolerance;
    }
    // ZELKOR_BENCH_PICTURES=folder keeps both pictures there, as PPM, to
    // look at where they differ.
    if (const char* folder = std::getenv("ZELKOR_BENCH_PICTURES"); folder && width > 0) {
        for (int side = 0; side < 2; ++side) {
            std::string file = std::string(folder) + "/" + name + (side ? ".theirs.ppm" : ".ours.ppm");
            std::replace(file.begin() + static_cast<std::ptrdiff_t>(std::strlen(folder)) + 1, file.end(), ' ', '_');
            if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
                const auto& px = side ? theirs : ours;
                std::fprintf(f, "P6\n%d %zu\n255\n", width, px.size() / static_cast<std::size_t>(width));
                for (std::uint32_t p : px) {
                    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                                  static_cast<unsigned char>(p)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
    }
    const double n = static_cast<double>(ours.size());
    const bool ok = static_cast<double>(beyond) <= beyondShare * n;
    std::printf("%-30s largest diff %4d (pixel %zu: %06X against %06X), tolerance %4d, pixels differing by >8 "
                "%7.3f%%",
                name.c_str(), largest, at, static_cast<unsigned>(ours[at] & 0xFFFFFF),
                static_cast<unsigned>(theirs[at] & 0xFFFFFF), tolerance, 100.0 * static_cast<double>(differing) / n);
    if (beyondShare > 0)
        std::printf(", beyond the tolerance %.3f%% (allowed %.3f%%)", 100.0 * static_cast<double>(beyond) / n,
                    100.0 * beyondShare);
    std::printf("%s\n", ok ? "" : "  TOO FAR APART");
    return ok;
}

// numerator / denominator of two wall-time medians kept by the collector.
inline double WallRatio(const Collector& c, const std::string& numerator, const std::string& denominator) {
    const double d = c.Wall(denominator);
    return d > 0 ? c.Wall(numerator) / d : 0.0;
}

// "ratio (wall ratio)" of two medians kept by the collector: the first is
// on CPU time.
inline std::string Ratio(const Collector& c, const std::string& numerator, const std::string& denominator) {
    const double cn = c.Cpu(numerator), cd = c.Cpu(denominator);
    const double wn = c.Wall(numerator), wd = c.Wall(denominator);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f (wall %.2f)", cd > 0 ? cn / cd : 0.0, wd > 0 ? wn / wd : 0.0);
    return buf;
}

// One side-by-side comparison: the names of our benchmark and the peer's,
// and for a throughput table the pixels one iteration draws.
struct Pair {
    std::string label, ours, theirs;
    double pixels = 0;
};

// Registers our benchmark and the peer's as "<label> / ours" and
// "<label> / <peer>", run with the same arguments, and answers the pair.
template <class Ours, class Theirs, class... Args>
Pair RegisterPair(const std::string& label, const std::string& peer, benchmark::TimeUnit unit, Ours ours,
                  Theirs theirs, Args... args) {
    Pair p{label, label + " / ours", label + " / " + peer};
    benchmark::RegisterBenchmark(p.ours.c_str(), ours, args...)->Unit(unit);
    benchmark::RegisterBenchmark(p.theirs.c_str(), theirs, args...)->Unit(unit);
    return p;
}

// Each pair's throughput in megapixels a second, ours and the peer's, and
// their ratio on CPU time with the wall ratio beside it.
inline void PrintThroughput(const Collector& c, const std::string& peer, const std::vector<Pair>& pairs) {
    std::printf("\n%-30s %14s %14s %12s  %s\n", "workload", "ours Mpx/s", (peer + " Mpx/s").c_str(),
                ("ours/" + peer).c_str(), "(wall)");
    for (const Pair& p : pairs) {
        const double ours = c.Cpu(p.ours), theirs = c.Cpu(p.theirs);
        if (ours <= 0 || theirs <= 0) continue;
        const double a = p.pixels / ours * 1e-6, b = p.pixels / theirs * 1e-6;
        std::printf("%-30s %14.1f %14.1f %12.2f  (wall %.2f)\n", p.label.c_str(), a, b, a / b,
                    WallRatio(c, p.theirs, p.ours));
    }
}

// The last line of a side-by-side benchmark: the smallest of the pairs'
// ratios, the peer's time over ours on CPU time (the wall ratio beside it),
// and which pair it was; `what` names the ratio as the report's table does.
inline void PrintSmallestRatio(const Collector& c, const char* what, const std::vector<Pair>& pairs) {
    const Pair* worst = nullptr;
    double smallest = 0;
    for (const Pair& p : pairs) {
        const double ours = c.Cpu(p.ours), theirs = c.Cpu(p.theirs);
        if (ours <= 0 || theirs <= 0) continue;
        const double ratio = theirs / ours;
        if (!worst || ratio < smallest) {
            worst = &p;
            smallest = ratio;
        }
    }
    if (worst)
        std::printf("smallest ratio %s on CPU time: %s (%s)\n", what, Ratio(c, worst->theirs, worst->ours).c_str(),
                    worst->label.c_str());
}

// The main of every benchmark, once it registered its benchmarks: `same`
// (when given) checks that both sides drew the same picture, and nothing
// is timed when they do not; then every benchmark runs, a line says how
// they were built and run, and `report` prints the figures, the ratio
// last. Answers the exit status.
inline int Main(int argc, char** argv, const std::function<bool()>& same,
                const std::function<int(const Collector&)>& report) {
    Args args;
    prepare(args, argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (same && !same()) {
        std::printf("the two sides differ by more than the rounding allows: not timed\n");
        return 1;
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::printf("\ncompiler %s, %s build, %s\n", __VERSION__, build_kind(),
                args.pinned ? "pinned to one core" : "not pinned");
    return report ? report(collector) : 0;
}

}  // namespace benchmain
