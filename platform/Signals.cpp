#include "platform/Signals.h"

#include <signal.h>

#include <atomic>

namespace plat {
namespace {

std::atomic<int> g_sessionEnd{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnSessionEndSignal(int sig) { g_sessionEnd.store(sig); }

}  // namespace

void InstallSessionEndSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSessionEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
}

int TakeSessionEndRequest() { return g_sessionEnd.exchange(0); }

void RequestSessionEnd() { g_sessionEnd.store(kSessionEndRequested); }

std::string SessionEndName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM (asked to end)";
    case SIGHUP: return "SIGHUP (its terminal or session closed)";
    case SIGINT: return "SIGINT (interrupted, as by Ctrl+C)";
    case kSessionEndRequested: return "the session's end, asked by the program";
    default: return "signal " + std::to_string(signal);
    }
}

}  // namespace plat
