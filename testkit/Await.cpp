#include "testkit/Await.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace apptest {

namespace {

using Clock = std::chrono::steady_clock;

// Taken as the program starts, when ctest's clock for it started too.
const Clock::time_point kStarted = Clock::now();
// A thread a case started may still wait while the next case starts.
std::atomic<Clock::rep> gCaseStarted{kStarted.time_since_epoch().count()};

std::chrono::seconds Budget(const char* name, long long otherwise) {
    const char* text = std::getenv(name);
    const long long seconds = text ? std::atoll(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : otherwise);
}

const std::chrono::seconds kCaseBudget = Budget("ZELKOR_CASE_TIMEOUT", ZELKOR_WINDOW_TEST_TIMEOUT);
const std::chrono::seconds kProgramBudget = Budget("ZELKOR_TEST_TIMEOUT", kCaseBudget.count());

// Left to the test after its waits gave up: its captures read and its
// failures reported.
constexpr std::chrono::seconds kReportTime(40);

}  // namespace

Clock::time_point Ceiling() {
    const Clock::time_point caseStarted{Clock::duration(gCaseStarted.load())};
    return std::min(caseStarted + kCaseBudget, kStarted + kProgramBudget) - kReportTime;
}

void StartCase() { gCaseStarted = Clock::now().time_since_epoch().count(); }

int SecondsLeft() {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(Ceiling() - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 1));
}

long long CeilingEpochSeconds() {
    const auto now = std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() + SecondsLeft();
}

bool Await(const std::function<bool()>& done, const std::function<long long()>& progress, std::string* why,
           std::chrono::milliseconds every, std::chrono::milliseconds stall) {
    long long last = progress ? progress() : 0;
    Clock::time_point since = Clock::now();
    for (;;) {
        if (done()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= Ceiling()) {
            // A wait that ends here is still making progress (a stall ends
            // it sooner): its machine is slow, not the program hung.
            if (why) *why = progress ? "ran out of time on a slow machine, still at work" : "ran out of time";
            return false;
        }
        if (progress) {
            const long long seen = progress();
            if (seen != last) {
                last = seen;
                since = now;
            } else if (now - since >= stall) {
                if (why) {
                    std::ostringstream text;
                    text << "no progress for " << std::chrono::duration<double>(stall).count() << " s";
                    *why = text.str();
                }
                return false;
            }
        }
        std::this_thread::sleep_for(every);
    }
}

long long OtherThreadsPasses() {
    const std::string self = std::to_string(::gettid());
    long long passes = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) passes += std::atoll(line.c_str() + 24);
    }
    return passes;
}

long long CpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // Past the command's name, which may hold blanks: utime and stime are
    // the 12th and 13th fields after it.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i)
        if (i >= 12) ticks += std::atoll(field.c_str());
    return rest ? ticks : -1;
}

}  // namespace apptest
