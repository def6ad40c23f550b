// The real-window tests' waits (testkit/await.sh and testkit/Await.h): a
// wait outlasts its stall window while what it awaits keeps working, and
// gives up, saying why, when that stalls or ends or the case's time runs out;
// and what a script leaves running is ended after it (testkit/Leftovers.h).
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "testkit/Await.h"
#include "testkit/Leftovers.h"

namespace {

std::string RunBash(const std::string& script) {
    testsupport::TempDir dir;
    const std::string cmd = "cd " + dir.str() + " && bash -c '. " ZELKOR_SOURCE_DIR "/testkit/await.sh\n" + script +
                            "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
    return out;
}

TEST(Await, TheShellWaitFollowsTheWatchedProcess) {
    // A worker busy for 2 s (twice the stall window) before it leaves the
    // file, then asleep; one whose last act is the awaited one; one that
    // ends without it; and one busy past the ceiling.
    const std::string out = RunBash(R"SH(
ZELKOR_WAIT_UNTIL=$((EPOCHSECONDS + 30))
bash -c "end=\$((SECONDS + 2)); while [ \$SECONDS -lt \$end ]; do :; done; touch done; exec sleep 30" &
P=$!
AWAIT_STALL=1 await busy test -e done && echo "busy: done"
AWAIT_STALL=1 await asleep false || echo "$AWAIT_WHY"
kill $P
bash -c "touch last" &
P=$!
await last test -e last && echo "last: done"
sleep 0.2 &
P=$!
await gone false || echo "$AWAIT_WHY"
bash -c "while :; do :; done" &
P=$!
ZELKOR_WAIT_UNTIL=$((EPOCHSECONDS + 1)) await late false || echo "$AWAIT_WHY"
kill $P
)SH");
    EXPECT_EQ(out, "busy: done\nasleep: no progress for 1 s\nlast: done\ngone: the program ended\n"
                   "late: ran out of time on a slow machine, still at work\n");
}

TEST(Await, TheProgramsWaitOutlastsItsStallWindowWhileProgressGrows) {
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::now();
    const auto after = [&start](milliseconds t) {
        return [&start, t] { return std::chrono::steady_clock::now() - start >= t; };
    };
    long long work = 0;
    std::string why;
    EXPECT_TRUE(apptest::Await(after(milliseconds(300)), [&work] { return ++work; }, &why, milliseconds(10),
                               milliseconds(100)))
        << why;
    EXPECT_FALSE(apptest::Await(after(milliseconds(5000)), [] { return 7LL; }, &why, milliseconds(10),
                                milliseconds(100)));
    EXPECT_EQ(why, "no progress for 0.1 s");
}

// Every test program, this one as any, adopts what its cases' programs
// leave from its start: whatever a case starts ends with the case.
TEST(Leftovers, TheTestProgramAdoptsOrphansFromItsStart) {
    EXPECT_TRUE(testsupport::adopts_orphans_from_the_start());
}

// A script that ended leaving a program that takes no TERM, and one in a
// session of its own, both orphans: they are found below the test, killed
// and named.
TEST(Leftovers, WhatAScriptLeftRunningIsKilledAndNamed) {
    testsupport::TempDir dir;
    apptest::AdoptOrphans();
    const std::string script = "cd " + dir.str() +
                               " && { bash -c 'trap \"\" TERM; exec sleep 301' & echo $! > a; }"
                               " && { setsid sleep 302 & echo $! > b; }";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const auto pid = [&](const char* name) {
        int p = 0;
        std::ifstream(dir.file(name)) >> p;
        return p;
    };
    const int a = pid("a"), b = pid("b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Both are started by the time the script ends, not yet what they exec.
    const auto sleeping = [](int p) {
        std::string comm;
        std::ifstream("/proc/" + std::to_string(p) + "/comm") >> comm;
        return comm == "sleep";
    };
    for (int i = 0; i < 1000 && !(sleeping(a) && sleeping(b)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<std::string> told = apptest::EndLeftovers();
    std::string all;
    for (const std::string& t : told) all += t + "\n";
    EXPECT_NE(all.find(std::to_string(a) + " sleep 301"), std::string::npos) << all;
    EXPECT_NE(all.find("sleep 302"), std::string::npos) << all;
    EXPECT_NE(::kill(a, 0), 0);
    EXPECT_NE(::kill(b, 0), 0);
    EXPECT_TRUE(apptest::EndLeftovers().empty());
}

}  // namespace
