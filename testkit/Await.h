#pragma once
// The real-window tests' one way of waiting, the C++ twin of
// testkit/await.sh: a loaded machine can take minutes for what a quiet one
// does in a second, so a wait has no fixed limit of its own. It goes on
// while what it waits for makes progress, and gives up when that stalls or
// at the test's ceiling, a little before ctest would kill the program, so
// that the test fails with its own report rather than being killed.
//
// Each case has a budget of its own (ZELKOR_CASE_TIMEOUT seconds from its
// start, else ZELKOR_WINDOW_TEST_TIMEOUT), within the program's
// (ZELKOR_TEST_TIMEOUT seconds from its start, else one case's): ctest
// gives a program that runs all its cases their sum (of four at most) as
// its TIMEOUT, and passes both in the environment. A case's clock starts
// at its start (StartCase, called by the test programs' main).
#include <chrono>
#include <functional>
#include <string>

namespace apptest {

// When every wait of the case under way gives up at the latest.
std::chrono::steady_clock::time_point Ceiling();

// Starts the budget of the next case.
void StartCase();

// Whole seconds left until the ceiling, at least 1.
int SecondsLeft();

// The ceiling as seconds since the epoch: ZELKOR_WAIT_UNTIL for scripts.
long long CeilingEpochSeconds();

// Polls done() every `every` until it holds (true). Gives up (false, and
// *why says so when given) at the ceiling, or when progress(), some count
// that grows while the awaited thing works, has not changed for `stall`;
// without progress() only the ceiling ends it.
bool Await(const std::function<bool()>& done, const std::function<long long()>& progress = nullptr,
           std::string* why = nullptr, std::chrono::milliseconds every = std::chrono::milliseconds(20),
           std::chrono::milliseconds stall = std::chrono::seconds(120));

// Progress counts for Await, each growing while what it watches works.
// How often the threads of this process other than the caller have slept so
// far: a worker that goes round (an audio device's mixing thread, say)
// sleeps once a round, so a count that grew says it went on.
long long OtherThreadsPasses();
// The processor time a process has used so far, in clock ticks; -1 once it
// is gone.
long long CpuTicks(int pid);

}  // namespace apptest
