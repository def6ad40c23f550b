/*
 * Backs Clock with the standard steady clock, hands out one shared instance of it, and reads the
 * whole process's CPU time from the POSIX clock.
 */
#include "platform/Clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace plat {
namespace {

class RealClock : public Clock {
public:
    std::uint32_t TickMs() override {
        using namespace std::chrono;
        // The cast keeps the low 32 bits, which gives the wrapping tick that TickDiff compares.
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    std::uint64_t SteadyNs() override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

Clock& SystemClock() {
    // Built on the first call and shared by every later one.
    static RealClock clock;
    return clock;
}

std::uint64_t ProcessCpuNs() {
    timespec t{};
    // A failed read reports 0 ns.
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace plat
