// The crash hooks' demo writer and its context: a crash on another thread
// while the primary thread sets or clears them finds a writer with its own
// context, or none; one writer set with two contexts calls each with its
// own; a crash while the process exits still finds them whole; and where
// the run may make nothing in its folder, a crash makes nothing there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/CrashHandler.h"
#include "support/TestSupport.h"

namespace {

int gA = 0, gB = 0;
std::atomic<int> gCalls{0}, gWrong{0};

void WriteA(void* context) {
    ++gCalls;
    if (context != &gA) ++gWrong;
}
void WriteB(void* context) {
    ++gCalls;
    if (context != &gB) ++gWrong;
}

TEST(CrashHooks, TheDemoWriterIsNeverCalledWithAnotherContext) {
    std::atomic<bool> stop{false};
    // The crashing thread, as often as it can.
    std::thread crash([&] {
        while (!stop) plat::crash::CallDemoWriter();
    });
    // On a busy machine the crashing thread may not run at all during the
    // first rounds: the rounds go on until it has called the writer often.
    for (int i = 0; (i < 300000 || gCalls < 1000) && gWrong == 0; ++i) {
        plat::crash::SetDemoWriter(WriteA, &gA);
        plat::crash::SetDemoWriter(WriteB, &gB);
        plat::crash::SetDemoWriter(nullptr, nullptr);
    }
    stop = true;
    crash.join();
    EXPECT_EQ(gWrong, 0);
    EXPECT_GT(gCalls, 0);
    plat::crash::CallDemoWriter();
    EXPECT_EQ(gWrong, 0) << "cleared, nothing is called";
}

void* gGot = nullptr;
void Remember(void* context) { gGot = context; }

// Two applications in one process set the same writer, each with itself.
TEST(CrashHooks, OneWriterSetWithTwoContextsGetsTheOneSetLast) {
    static int first = 0, second = 0;
    for (int* context : {&first, &second, &first, &second}) {
        plat::crash::SetDemoWriter(Remember, context);
        gGot = nullptr;
        plat::crash::CallDemoWriter();
        EXPECT_EQ(gGot, context) << (context == &first ? "first" : "second");
    }
    plat::crash::SetDemoWriter(nullptr, nullptr);
}

int gExitContext = 0;
void WriteAtExit(void* context) {
    const char ok[] = "written at exit, its own context\n";
    const char wrong[] = "written at exit with another context\n";
    if (context == &gExitContext) [[maybe_unused]] auto n = ::write(2, ok, sizeof ok - 1);
    else [[maybe_unused]] auto n = ::write(2, wrong, sizeof wrong - 1);
}

// The application exits with std::exit while it is alive (a failed start),
// and a fatal signal during the exit calls the writer: what the writer and
// its context are kept in is still there after everything the process made
// since this exit handler was registered is destroyed. In a fresh process,
// so that nothing was set before the handler.
TEST(CrashHooksDeathTest, AWriterCalledWhileTheProcessExitsIsStillThere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { plat::crash::CallDemoWriter(); });
            plat::crash::SetDemoWriter(WriteAtExit, &gExitContext);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "written at exit, its own context");
}

// Root's run in another user's game folder: the report, its mark and the
// demo would be root's files there, and a restart would write more.
TEST(CrashHooksDeathTest, WhereNothingMayBeMadeACrashKeepsNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::TempDir folder;
    EXPECT_EXIT(
        {
            if (::chdir(folder.str().c_str()) != 0) std::_Exit(3);
            plat::crash::Install();
            plat::crash::SetDemoWriter([](void*) { ::close(plat::crash::OpenCrashFile("demo.dmo")); }, nullptr);
            plat::crash::KeepNoFiles("it is another user's folder");
            plat::crash::KeepNoFiles("a later reason");
            ::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV),
        "Access Violation.*The crash.s report is not kept: it is another user.s folder");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
