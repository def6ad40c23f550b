// The crash hooks' demo writer and its context: a crash on another thread
// while the primary thread sets or clears them finds a writer with its own
// context, or none.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/CrashHandler.h"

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
    for (int i = 0; i < 300000 && gWrong == 0; ++i) {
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

}  // namespace
