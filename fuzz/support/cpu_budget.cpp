// Linked into every libFuzzer target: an input fails when it takes more than
// its budget of processor time. libFuzzer's own timeout is wall-clock time,
// and on a busy machine a seed that takes 1.5 s alone ran past 10 s of it;
// processor time is what the input itself spends, however busy the machine.
// fuzz.sh keeps libFuzzer's timeout far longer, for an input that hangs
// without spending any.
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int ZelkorFuzzOneInput(const uint8_t* data, size_t size);

namespace {

constexpr int kBudgetSeconds = 10;

void OverBudget(int) {
    static const char kWhy[] = "\n==fuzz: the input ran past 10 s of processor time\n";
    (void)!::write(2, kWhy, sizeof kWhy - 1);
    std::abort();
}

void Arm(int seconds) {
    itimerval timer{};
    timer.it_value.tv_sec = seconds;
    ::setitimer(ITIMER_PROF, &timer, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OverBudget;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGPROF, &action, nullptr) == 0;
    }();
    (void)installed;
    Arm(kBudgetSeconds);
    const int result = ZelkorFuzzOneInput(data, size);
    Arm(0);
    return result;
}
