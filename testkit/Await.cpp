#include "testkit/Await.h"

#include <algorithm>
#include <sstream>
#include <thread>

namespace apptest {

namespace {

using Clock = std::chrono::steady_clock;

// Taken as the program starts, when ctest's clock for it started too.
const Clock::time_point kStarted = Clock::now();

// Left to the test after its waits gave up: its captures read and its
// failures reported.
constexpr std::chrono::seconds kReportTime(40);

}  // namespace

Clock::time_point Ceiling() { return kStarted + std::chrono::seconds(ZELKOR_WINDOW_TEST_TIMEOUT) - kReportTime; }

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
            if (why) *why = "the test's time is up";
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

}  // namespace apptest
