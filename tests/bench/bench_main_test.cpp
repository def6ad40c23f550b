// The rounds in which the benchmarks time the two sides of a comparison: a
// stall in the round that sizes them must not decide every later round.
// The stand-ins draw like a freshly built frame (each run's first
// iteration is slow, as a first draw is) and burn CPU time rather than
// measure it, so a busy machine changes none of their figures.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "bench/BenchMain.h"

namespace {

constexpr double kMinTime = 0.02;
constexpr double kIteration = 50e-6;  // a steady iteration's CPU seconds
constexpr double kFirst = 20 * kIteration;

void Burn(double seconds) {
    const double until = benchmain::ThreadCpuSeconds() + seconds;
    while (benchmain::ThreadCpuSeconds() < until) {
    }
}

// A frame drawn over and over; `stall`, when given, runs once, in the
// first iteration of the first run.
benchmain::Member Drawer(const std::string& name, std::function<void()> stall) {
    auto pending = std::make_shared<std::function<void()>>(std::move(stall));
    return {name, [pending](benchmark::State& state) {
                bool first = true;
                for (auto _ : state) {
                    if (first && *pending) {
                        (*pending)();
                        *pending = nullptr;
                    }
                    Burn(first ? kFirst : kIteration);
                    first = false;
                }
            }};
}

// Three rounds of the registered group, what they said kept.
struct ThreeRounds {
    benchmain::Collector collector;
    std::ostringstream out;
    ThreeRounds() {
        collector.SetOutputStream(&out);
        collector.SetErrorStream(&out);
        benchmain::RunInTurns(collector, 3, kMinTime);
    }
};

TEST(RunInTurns, AStallInTheSizingRoundDecidesNoRound) {
    struct Case {
        const char* name;
        std::function<void()> stall;
    } cases[] = {
        // The library stops sizing at five times its minimum in wall time:
        // one iteration, with a fraction of the minimum in CPU time.
        {"preempted", [] { std::this_thread::sleep_for(std::chrono::duration<double>(6 * kMinTime)); }},
        // A stall that spends CPU time fills the minimum in one iteration.
        {"busy", [] { Burn(1.5 * kMinTime); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        benchmain::Groups().clear();
        benchmain::RegisterGroup({Drawer("stalls", c.stall), Drawer("steady", nullptr)});
        ThreeRounds run;
        benchmain::Collector& collector = run.collector;
        std::ostringstream& out = run.out;

        // Both draw the same frame: one stall leaves their ratio near 1,
        // where rounds of the stalled round's single iteration made it 20.
        const benchmain::PairedRatio r = collector.Paired("stalls", "steady");
        EXPECT_EQ(r.rounds, 3) << out.str();
        EXPECT_GT(r.median, 0.67) << out.str();
        EXPECT_LT(r.median, 1.5) << out.str();
        EXPECT_NE(out.str().find("stalls: round 1 not counted"), std::string::npos) << out.str();
        EXPECT_EQ(collector.timings["stalls"].size(), 3u);
    }
    benchmain::Groups().clear();
}

// On a busy machine the wall clock cuts every sizing short, with a fraction
// of the minimum in CPU time: the rounds after it run the count that fills
// the minimum at that pace, and count.
TEST(RunInTurns, ASizingTheWallClockCutsShortIsFilledOut) {
    benchmain::Groups().clear();
    // Each iteration is held off the processor a while, as on a busy
    // machine: ten of them pass the library's wall clock limit (five times
    // the minimum) with a quarter of the minimum in CPU time.
    const benchmain::Member held{"held off", [](benchmark::State& state) {
                                     for (auto _ : state) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(15));
                                         Burn(10 * kIteration);
                                     }
                                 }};
    benchmain::RegisterGroup({held, Drawer("steady", nullptr)});
    ThreeRounds run;
    benchmain::Collector& collector = run.collector;
    std::ostringstream& out = run.out;
    const benchmain::PairedRatio r = collector.Paired("held off", "steady");
    EXPECT_EQ(r.rounds, 3) << out.str();
    EXPECT_EQ(collector.timings["held off"].size(), 3u) << out.str();
    benchmain::Groups().clear();
}

}  // namespace
