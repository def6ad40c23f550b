// The session-ending signals: the pump takes each catch once, and a wait
// the pump does not run through (a message box's) is woken through a
// descriptor, which stays readable: the session has ended for good. Each in
// a process of its own, which the end stays with.
#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <cstdlib>

#include "platform/Signals.h"

namespace {

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 0) == 1;
}

TEST(SessionEndDeathTest, ACaughtSignalWakesAWaitAndTheEndStays) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                plat::InstallSessionEndSignals();
                const int fd = plat::SessionEndFd();
                const bool quiet = fd >= 0 && !Readable(fd) && !plat::SessionEnding();
                std::raise(sig);
                const bool caught = plat::TakeSessionEndRequest() == sig && plat::TakeSessionEndRequest() == 0;
                std::_Exit(quiet && caught && plat::SessionEnding() && Readable(fd) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

}  // namespace
