// Every test process runs in a folder of its own: ctest runs the cases of one
// executable side by side, and the log file, saves and settings that the code
// writes by relative name must never be shared between them. The folder is
// also the runtime folder of every program or application it starts (their
// single-instance lock lies in the folder they work in, their socket here),
// so a game the player is running, or another test, is never asked to come
// to the front, nor makes one exit early as a second copy.
//
// Nor does a test reach the player's desktop beyond a window of its own: it
// plays on SDL's silent audio driver (a test about the real device sets its
// own), and SDL, which connects to the desktop's session bus whenever it
// starts a subsystem, finds none. With a display and no bus running, that
// connection's failure left a block of the bus library behind, and the leak
// check failed every program that started SDL.
//
// Whatever a case starts ends with it, however the case ended: what still
// runs below this process at a case's end (a program, what it started, what
// a script left) is killed, and named.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "orvek/io/SafeWrite.h"
#include "platform/CrashHandler.h"
#include "support/TestSupport.h"
#include "testkit/Await.h"
#include "testkit/Leftovers.h"

namespace {

class EndWhatTheCaseStarted : public testing::EmptyTestEventListener {
    // Each case's waits have a budget of their own: a long case before it
    // leaves it no less.
    void OnTestStart(const testing::TestInfo&) override { apptest::StartCase(); }
    void OnTestEnd(const testing::TestInfo& test) override {
        for (const std::string& left : apptest::EndLeftovers())
            std::cerr << test.test_suite_name() << "." << test.name() << " left running, now killed: " << left
                      << std::endl;
    }
};

// One program runs the cases of a whole folder of test files: what a suite
// changes of the process and leaves behind (its folder, umask, environment,
// the safe writer's test hooks) would reach the suites after it, which run
// alone without it. It is put back at the suite's end; a folder, umask or
// hook left behind fails the suite. (Signal handlers stay: SDL and the
// crash hooks install theirs once a process.)
class KeepProcessState : public testing::EmptyTestEventListener {
    struct State {
        std::string cwd;
        mode_t mask = 0;
        std::map<std::string, std::string> env;
    };

    static State take() {
        State s;
        std::error_code ec;
        s.cwd = std::filesystem::current_path(ec).string();
        s.mask = ::umask(0);
        ::umask(s.mask);
        for (char** e = environ; *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq) s.env[std::string(*e, eq - *e)] = eq + 1;
        }
        return s;
    }

    void OnTestSuiteStart(const testing::TestSuite&) override { saved_ = take(); }

    void OnTestSuiteEnd(const testing::TestSuite& suite) override {
        std::string left;
        const State now = take();
        if (now.cwd != saved_.cwd) {
            left += " the current folder (" + now.cwd + ")";
            if (::chdir(saved_.cwd.c_str()) != 0) std::perror("back to the work folder");
        }
        if (now.mask != saved_.mask) {
            left += " the umask";
            ::umask(saved_.mask);
        }
        if (orvek::io::set_safe_write_fault({})) left += " the safe writer's fault";
        if (orvek::io::set_temp_name_source({})) left += " the safe writer's temporary names";
        for (const auto& [name, value] : now.env)
            if (!saved_.env.count(name)) ::unsetenv(name.c_str());
        for (const auto& [name, value] : saved_.env) {
            auto is = now.env.find(name);
            if (is == now.env.end() || is->second != value) ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (!left.empty()) ADD_FAILURE() << suite.name() << " left behind, now put back:" << left;
    }

    State saved_;
};

bool gAdoptsFromTheStart = false;

}  // namespace

bool testsupport::adopts_orphans_from_the_start() { return gAdoptsFromTheStart; }

int main(int argc, char** argv) {
    // A test that crashed while an application in it had the game's crash
    // hooks in starts this program again to take the report over: the copy
    // runs no tests (which might crash and start another), and the crashed
    // test ends with its signal, its report in its folder.
    if (std::getenv(plat::crash::kReportEnv)) return 0;
    testing::InitGoogleTest(&argc, argv);
    apptest::AdoptOrphans();
    testing::UnitTest::GetInstance()->listeners().Append(new EndWhatTheCaseStarted);
    testing::UnitTest::GetInstance()->listeners().Append(new KeepProcessState);
    const std::string work = testsupport::work_in_own_folder();
    ::setenv("XDG_RUNTIME_DIR", work.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int adopting = 0;
    gAdoptsFromTheStart = ::prctl(PR_GET_CHILD_SUBREAPER, &adopting) == 0 && adopting != 0;
    return RUN_ALL_TESTS();
}
