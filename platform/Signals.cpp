/*
 * Turns SIGTERM, SIGHUP, SIGINT and the program's own request into a number the primary thread
 * takes and a pipe that turns readable. The handler stores the signal, then writes to the pipe on
 * the first end only. The pipe is made at the first install, which writes into it for an end that
 * came earlier. Taking clears the number; SessionEnding and the pipe stay set.
 */
#include "platform/Signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace plat {
namespace {

std::atomic<int> g_sessionEnd{0};
std::atomic<bool> g_ending{false};
std::atomic<int> g_wakeRead{-1}, g_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Async-signal-safe: one byte, once, into a pipe that never blocks.
void NoteEnding() {
    // Only the first end writes, so later signals never fill the pipe.
    if (g_ending.exchange(true)) return;
    const int fd = g_wakeWrite.load();
    if (fd < 0) return;
    // The handler may interrupt code that is about to read errno.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(fd, "", 1);
    errno = saved;
}

extern "C" void OnSessionEndSignal(int sig) {
    g_sessionEnd.store(sig);
    NoteEnding();
}

}  // namespace

void InstallSessionEndSignals() {
    if (g_wakeRead.load() < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            // The write end is stored before the read end, so once SessionEndFd reports the pipe,
            // a signal can already wake it.
            g_wakeWrite.store(fds[1]);
            g_wakeRead.store(fds[0]);
            // An end that came before the pipe wakes it too.
            if (g_ending.load()) [[maybe_unused]] const ssize_t n = ::write(fds[1], "", 1);
        }
    }
    struct sigaction sa {};
    sa.sa_handler = OnSessionEndSignal;
    sigemptyset(&sa.sa_mask);
    // Calls the signal interrupts resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
}

// Reading and clearing in one step loses no signal that arrives between them.
int TakeSessionEndRequest() { return g_sessionEnd.exchange(0); }

void RequestSessionEnd() {
    g_sessionEnd.store(kSessionEndRequested);
    NoteEnding();
}

bool SessionEnding() { return g_ending.load(); }

int SessionEndFd() { return g_wakeRead.load(); }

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
