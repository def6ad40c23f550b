#pragma once
// The main every benchmark runs (one core; each benchmark timed five times
// unless the command line asks otherwise, the sides of a comparison in
// turns), and what the side-by-side ones share: the pictures compared and
// the ratios.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace benchmain {

struct Args {
    std::vector<char*> args;
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool pinned = false;
    // How many times each benchmark is timed: the repetitions asked for,
    // five unless the command line says otherwise.
    int rounds = 5;
    // The CPU seconds a timing must fill: the library's minimum time, 0.5 s
    // unless the command line says otherwise.
    double minTime = 0.5;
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_min_time=", 0) == 0) {
            if (const double t = std::atof(arg.c_str() + 21); t > 0) a.minTime = t;
            continue;
        }
        if (arg.rfind("--benchmark_repetitions", 0) != 0) continue;
        repetitionsGiven = true;
        if (const auto eq = arg.find('='); eq != std::string::npos)
            a.rounds = std::max(1, std::atoi(arg.c_str() + eq + 1));
    }
    if (!repetitionsGiven) {
        a.args.push_back(a.repetitions.data());
        a.args.push_back(a.aggregates.data());
    }
    argc = static_cast<int>(a.args.size());
    a.args.push_back(nullptr);
    argv = a.args.data();
}

// The calling thread's CPU time in seconds, for what a benchmark times by
// hand.
inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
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

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A ratio of two benchmarks timed in turns: the median of the rounds'
// ratios, their lowest and highest, how many rounds timed both, and the
// median of the wall-time ratios.
struct PairedRatio {
    double median = 0, lowest = 0, highest = 0, wall = 0;
    int rounds = 0;
};

// Keeps every timing of every benchmark by the round it ran in (CPU time,
// which preemption on a shared machine does not inflate, and wall time as a
// second figure), and the medians the library makes of a benchmark timed
// as repetitions of its own.
class Collector : public benchmark::ConsoleReporter {
public:
    struct Timing {
        int round = 0;
        double cpu = 0, wall = 0;  // seconds per iteration
        benchmark::IterationCount iterations = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, std::vector<Timing>> timings;
    std::map<std::string, Timing> medians;
    // The round the runs being reported belong to.
    int round = 0;

    // The machine's description once, not once a round.
    bool ReportContext(const Context& context) override {
        if (contextShown_) {
            name_field_width_ = std::max(name_field_width_, context.name_field_width);
            return true;
        }
        contextShown_ = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            Timing t{round, run.GetAdjustedCPUTime() / unit, run.GetAdjustedRealTime() / unit, run.iterations, {}};
            for (const auto& [key, counter] : run.counters) t.counters[key] = counter.value;
            if (median)
                medians[run.run_name.function_name] = t;
            else
                timings[run.run_name.function_name].push_back(t);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A benchmark's median seconds per iteration; 0 when it did not run.
    double Cpu(const std::string& name) const {
        return Of(name, [](const Timing& t) { return t.cpu; });
    }
    double Wall(const std::string& name) const {
        return Of(name, [](const Timing& t) { return t.wall; });
    }
    // A counter's median (or only) value; 0 when absent.
    double Counter(const std::string& name, const std::string& key) const {
        return Of(name, [&key](const Timing& t) {
            const auto it = t.counters.find(key);
            return it == t.counters.end() ? 0.0 : it->second;
        });
    }
    // A benchmark's timing in a round; null when it was not timed there.
    const Timing* Find(const std::string& name, int inRound) const {
        const auto it = timings.find(name);
        if (it == timings.end()) return nullptr;
        for (const Timing& t : it->second)
            if (t.round == inRound) return &t;
        return nullptr;
    }
    // Takes a round's timing of a benchmark out of every figure.
    void Drop(const std::string& name, int inRound) {
        const auto it = timings.find(name);
        if (it == timings.end()) return;
        std::erase_if(it->second, [inRound](const Timing& t) { return t.round == inRound; });
        ++dropped;
    }
    // Timings taken out of the figures.
    int dropped = 0;

    // numerator / denominator, round by round where both were timed in
    // turns; else the ratio of their medians.
    PairedRatio Paired(const std::string& numerator, const std::string& denominator) const {
        PairedRatio r;
        std::vector<double> cpu, wall;
        const auto n = timings.find(numerator), d = timings.find(denominator);
        if (n != timings.end() && d != timings.end())
            for (const Timing& a : n->second)
                for (const Timing& b : d->second)
                    if (a.round == b.round && b.cpu > 0 && b.wall > 0) {
                        cpu.push_back(a.cpu / b.cpu);
                        wall.push_back(a.wall / b.wall);
                    }
        if (cpu.empty()) {
            const double cd = Cpu(denominator), wd = Wall(denominator);
            if (cd <= 0 || Cpu(numerator) <= 0) return r;
            r.median = r.lowest = r.highest = Cpu(numerator) / cd;
            r.wall = wd > 0 ? Wall(numerator) / wd : 0.0;
            r.rounds = 1;
            return r;
        }
        r.median = Median(cpu);
        r.lowest = *std::min_element(cpu.begin(), cpu.end());
        r.highest = *std::max_element(cpu.begin(), cpu.end());
        r.wall = Median(wall);
        r.rounds = static_cast<int>(cpu.size());
        return r;
    }

private:
    template <class Field>
    double Of(const std::string& name, Field field) const {
        if (const auto m = medians.find(name); m != medians.end()) return field(m->second);
        const auto it = timings.find(name);
        if (it == timings.end()) return 0.0;
        std::vector<double> v;
        for (const Timing& t : it->second) v.push_back(field(t));
        return Median(v);
    }

    bool contextShown_ = false;
};

// Benchmarks timed in turns: each member of a group once a round, one
// after another, the order turned round by round, so that a change of the
// machine's load falls on every member alike and the members' ratio is
// taken round by round. Registered here, not with the library: Main
// registers each round's runs itself.
struct Member {
    std::string name;
    std::function<void(benchmark::State&)> run;
    benchmark::TimeUnit unit = benchmark::kNanosecond;
};

inline std::vector<std::vector<Member>>& Groups() {
    static std::vector<std::vector<Member>> groups;
    return groups;
}

inline void RegisterGroup(std::vector<Member> members) { Groups().push_back(std::move(members)); }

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

// "ratio (spread, wall ratio)" of two benchmarks: the median of the
// rounds' ratios on CPU time, the lowest and highest of them, and the
// median on wall time.
inline std::string Ratio(const Collector& c, const std::string& numerator, const std::string& denominator) {
    const PairedRatio r = c.Paired(numerator, denominator);
    char buf[96];
    if (r.rounds > 1)
        std::snprintf(buf, sizeof buf, "%.2f (%.2f-%.2f over %d rounds, wall %.2f)", r.median, r.lowest, r.highest,
                      r.rounds, r.wall);
    else
        std::snprintf(buf, sizeof buf, "%.2f (wall %.2f)", r.median, r.wall);
    return buf;
}

// One side-by-side comparison: the names of our benchmark and the peer's,
// and for a throughput table the pixels one iteration draws.
struct Pair {
    std::string label, ours, theirs;
    double pixels = 0;
};

// Registers our benchmark and the peer's as "<label> / ours" and
// "<label> / <peer>", run with the same arguments and timed in turns, and
// answers the pair.
template <class Ours, class Theirs, class... Args>
Pair RegisterPair(const std::string& label, const std::string& peer, benchmark::TimeUnit unit, Ours ours,
                  Theirs theirs, Args... args) {
    Pair p{label, label + " / ours", label + " / " + peer};
    RegisterGroup({{p.ours, [=](benchmark::State& s) { ours(s, args...); }, unit},
                   {p.theirs, [=](benchmark::State& s) { theirs(s, args...); }, unit}});
    return p;
}

// Each pair's throughput in megapixels a second, ours and the peer's, and
// their ratio on CPU time with its spread and the wall ratio beside it.
inline void PrintThroughput(const Collector& c, const std::string& peer, const std::vector<Pair>& pairs) {
    std::printf("\n%-30s %14s %14s %12s  %s\n", "workload", "ours Mpx/s", (peer + " Mpx/s").c_str(),
                ("ours/" + peer).c_str(), "(spread, wall)");
    for (const Pair& p : pairs) {
        const double ours = c.Cpu(p.ours), theirs = c.Cpu(p.theirs);
        if (ours <= 0 || theirs <= 0) continue;
        const PairedRatio r = c.Paired(p.theirs, p.ours);
        std::printf("%-30s %14.1f %14.1f %12.2f  (%.2f-%.2f, wall %.2f)\n", p.label.c_str(),
                    p.pixels / ours * 1e-6, p.pixels / theirs * 1e-6, r.median, r.lowest, r.highest, r.wall);
    }
}

// The last line of a side-by-side benchmark: the smallest of the pairs'
// ratios, the peer's time over ours on CPU time (its spread and the wall
// ratio beside it), and which pair it was; `what` names the ratio as the
// report's table does.
inline void PrintSmallestRatio(const Collector& c, const char* what, const std::vector<Pair>& pairs) {
    const Pair* worst = nullptr;
    double smallest = 0;
    for (const Pair& p : pairs) {
        const PairedRatio r = c.Paired(p.theirs, p.ours);
        if (r.rounds == 0) continue;
        if (!worst || r.median < smallest) {
            worst = &p;
            smallest = r.median;
        }
    }
    if (worst)
        std::printf("smallest ratio %s on CPU time: %s (%s)\n", what, Ratio(c, worst->theirs, worst->ours).c_str(),
                    worst->label.c_str());
}

// The rounds of the groups: in each, every group's members one after
// another, starting one member further on than the round before. The
// library sizes a member's first round (as many iterations as fill its
// minimum CPU time, unless five times that passed on the wall clock); the
// later rounds repeat the count that fills the minimum at that round's pace. One stall must not decide the count:
// a round under half the minimum CPU time (a count sized on a stall, or a
// sizing the wall clock stopped) is too short to count, and a sized round
// that ran once (a stall may have filled the minimum alone) is sized
// again, where a second single run stands. Such a round counts for no
// member of its group, the output says so, and the next is sized anew; a
// group runs rounds until `rounds` count, twice as many at most.
inline void RunInTurns(Collector& collector, int rounds, double minTime) {
    struct Sizing {
        benchmark::IterationCount count = 0;  // 0: the library sizes it
        bool ranOnce = false;                  // a sized round ran once
    };
    std::map<std::string, Sizing> sizing;
    std::vector<int> counted(Groups().size(), 0);
    for (int round = 0; round < 2 * rounds; ++round) {
        collector.round = round;
        std::vector<std::size_t> running;
        for (std::size_t g = 0; g < Groups().size(); ++g) {
            if (counted[g] >= rounds) continue;
            running.push_back(g);
            const std::vector<Member>& group = Groups()[g];
            for (std::size_t k = 0; k < group.size(); ++k) {
                const Member& m = group[(k + static_cast<std::size_t>(round)) % group.size()];
                benchmark::internal::Benchmark* b =
                    benchmark::RegisterBenchmark(m.name.c_str(), m.run)->Unit(m.unit)->Repetitions(1);
                // The library takes a count or a time, not both.
                if (const benchmark::IterationCount n = sizing[m.name].count; n > 0)
                    b->Iterations(n);
                else
                    b->MinTime(minTime);
            }
        }
        if (running.empty()) break;
        benchmark::RunSpecifiedBenchmarks(&collector);
        benchmark::ClearRegisteredBenchmarks();

        std::ostream& out = collector.GetOutputStream();
        for (const std::size_t g : running) {
            bool counts = true;
            for (const Member& m : Groups()[g]) {
                Sizing& s = sizing[m.name];
                // A member that failed is not timed: nothing to size.
                const Collector::Timing* t = collector.Find(m.name, round);
                if (!t) continue;
                const double cpu = t->cpu * static_cast<double>(t->iterations);
                // A count the library sized fills the minimum CPU time only
                // when the wall clock let it: on a busy machine the sizing
                // stops at five times the minimum on the wall clock with a
                // fraction of it in CPU time. The rounds after it run the
                // count that fills the minimum at this round's pace.
                const bool sized = s.count == 0 && t->iterations > 1 && cpu > 0;
                const auto filling = [&] {
                    const double scaled = std::ceil(static_cast<double>(t->iterations) * minTime / cpu);
                    return std::max<benchmark::IterationCount>(t->iterations,
                                                               static_cast<benchmark::IterationCount>(scaled));
                };
                char why[160] = "";
                if (cpu < minTime / 2) {
                    std::snprintf(why, sizeof why,
                                  "too short to count: %lld iteration%s took %.3f s of CPU, under half the "
                                  "minimum time of %.3g s",
                                  static_cast<long long>(t->iterations), t->iterations == 1 ? "" : "s", cpu,
                                  minTime);
                    s.count = sized ? filling() : 0;
                } else if (s.count == 0 && t->iterations == 1 && !s.ranOnce) {
                    std::snprintf(why, sizeof why, "it ran once (%.3f s of CPU), which a stall can fill", cpu);
                    s.ranOnce = true;
                } else if (s.count == 0) {
                    s.count = sized ? filling() : t->iterations;
                }
                if (*why) {
                    out << m.name << ": round " << round + 1 << " not counted, " << why << "; sized again\n";
                    counts = false;
                }
            }
            if (counts) {
                ++counted[g];
            } else {
                for (const Member& m : Groups()[g])
                    if (collector.Find(m.name, round)) collector.Drop(m.name, round);
            }
        }
        out.flush();
    }
}

// The main of every benchmark, once it registered its benchmarks: `same`
// (when given) checks that both sides drew the same picture, and nothing
// is timed when they do not; then every benchmark runs (the groups in
// turns, the library's own registrations as repetitions of each: a
// benchmark uses one or the other), a line says how they were built and
// run, and `report` prints the figures, the ratio last. Answers the exit
// status.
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
    if (Groups().empty())
        benchmark::RunSpecifiedBenchmarks(&collector);
    else
        RunInTurns(collector, args.rounds, args.minTime);
    benchmark::Shutdown();
    std::printf("\ncompiler %s, %s build, %s", __VERSION__, build_kind(),
                args.pinned ? "pinned to one core" : "not pinned");
    if (!Groups().empty()) {
        std::printf(", %d rounds timed in turns", args.rounds);
        if (collector.dropped > 0) std::printf(" (%d timings not counted, said above)", collector.dropped);
    }
    std::printf("\n");
    return report ? report(collector) : 0;
}

}  // namespace benchmain
