// One running copy per folder: the second sees the lock held, knocks, and
// the first hears the knock; a crashed first instance leaves nothing that
// blocks; whatever else stands at the lock's or the socket's names (a FIFO,
// a folder, a link, another user's file) never makes a start wait, never
// stands for the game running, and never lets two copies run.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using State = plat::SingleInstance::State;

const long kMe = static_cast<long>(::getuid());
const std::string kMine = "ZelkorMutex." + std::to_string(kMe);

const char* Name(State s) {
    switch (s) {
    case State::kNone: return "none";
    case State::kFirst: return "first";
    case State::kRunning: return "running";
    case State::kBlocked: return "blocked";
    case State::kUnchecked: return "unchecked";
    }
    return "?";
}

// Runs `what` in a child process that a hang ends: the text it gives, or
// "hung" when it was still at it after 30 s (a start takes microseconds).
std::string Bounded(const std::function<std::string()>& what) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(30);
        const std::string text = what();
        if (::write(out[1], text.data(), text.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? "hung" : "signal " + std::to_string(WTERMSIG(status));
    return text;
}

// Two starts of one user on one folder, one after the other, as a second
// copy comes while the first runs: what each found, the lock the first
// holds and whether the second's knock reached it; or what stood in the way.
std::string TwoStarts(const std::string& folder, const std::string& runtime, long user = -1) {
    return Bounded([&] {
        plat::SingleInstance first("ZelkorMutex", folder, runtime, user);
        const bool holds = first.Acquire();
        plat::SingleInstance second("ZelkorMutex", folder, runtime, user);
        if (second.Acquire()) return std::string("two holders");
        std::string out = std::string(Name(first.state())) + " " + Name(second.state());
        if (holds) out += " " + first.lockPath() + (second.NotifyFirst() && first.PollNotify() ? " heard" : " unheard");
        else out += ": " + first.problem();
        return out;
    });
}

void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path; }

TEST(SingleInstance, SecondInstanceNotifiesTheFirst) {
    testsupport::TempDir dir;
    plat::SingleInstance first("ZelkorMutex", dir.str());
    ASSERT_TRUE(first.Acquire());
    EXPECT_FALSE(first.PollNotify());

    // The second instance is another process, as in real life.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        plat::SingleInstance second("ZelkorMutex", dir.str());
        if (second.Acquire() || second.state() != State::kRunning) ::_exit(1);
        ::_exit(second.NotifyFirst() ? 0 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(first.PollNotify());
    EXPECT_FALSE(first.PollNotify()) << "one knock, one answer";
}

TEST(SingleInstance, LockIsFreedWhenTheHolderGoes) {
    testsupport::TempDir dir, runtime;
    std::string socket;
    {
        plat::SingleInstance first("Product Mutex", dir.str(), runtime.str());
        ASSERT_TRUE(first.Acquire());
        EXPECT_EQ(first.lockPath(), dir.file("Product Mutex.lock"));
        plat::SingleInstance second("Product Mutex", dir.str(), runtime.str());
        EXPECT_FALSE(second.Acquire());
        EXPECT_EQ(second.state(), State::kRunning);
        socket = first.socketPath();
    }
    // A crashed holder leaves the lock file and a stale socket behind (bound
    // through its folder: the build tree's path may be longer than an
    // address holds).
    const int folder = ::open(runtime.str().c_str(), O_PATH | O_DIRECTORY);
    const std::string name = "/proc/self/fd/" + std::to_string(folder) + "/" + fs::path(socket).filename().string();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, name.data(), name.size());
    const int stale = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(stale);
    ::close(folder);
    ASSERT_TRUE(fs::is_socket(socket));
    plat::SingleInstance next("Product Mutex", dir.str(), runtime.str());
    EXPECT_TRUE(next.Acquire());
    plat::SingleInstance knocker("Product Mutex", dir.str(), runtime.str());
    EXPECT_TRUE(knocker.NotifyFirst());
    EXPECT_TRUE(next.PollNotify());
}

// The lock's names stay in the lock's folder and the socket's in the
// runtime folder, whatever the product name holds; a folder that keeps no
// file (one that is not there stands in for a read-only one) has the lock
// in the runtime folder, named after the folder.
TEST(SingleInstance, NamesCannotLeaveTheFolder) {
    testsupport::TempDir dir, runtime;
    plat::SingleInstance inst("../x/y", dir.str(), runtime.str());
    EXPECT_EQ(fs::path(inst.lockPath()).parent_path(), dir.path());
    EXPECT_EQ(fs::path(inst.socketPath()).parent_path(), runtime.path());
    EXPECT_TRUE(inst.Acquire());

    const std::string nowhere = dir.file("missing/folder");
    const std::string got = TwoStarts(nowhere, runtime.str());
    const std::string socket = plat::SingleInstance("ZelkorMutex", nowhere, runtime.str()).socketPath();
    const std::string fallback = socket.substr(0, socket.size() - 5) + ".lock";
    EXPECT_EQ(fs::path(fallback).parent_path(), runtime.path());
    EXPECT_EQ(got, "first running " + fallback + " heard");
}

// Another user's copy holds its lock, made writable by all, where this
// user's would be (the constructor's user stands for the other user: the
// files this process makes are not that user's). In a folder every user
// can write (the shared temporary folder) this user's names carry the
// user's id; in one of the user's own, a lock file that is not the user's
// makes the names the user's too; and where even those are not the user's
// own file (another user's, or a link to elsewhere), the start is told what
// stands in the way, rather than run unchecked. The user's own lock is made
// for the user alone, and still keeps a second copy of the user's out.
TEST(SingleInstance, AnotherUsersLockIsNotTheGameRunning) {
    const long other = kMe + 1;
    struct Case {
        const char* what;
        bool shared;  // others can write the folder
        long user;    // whose copy starts
        std::vector<std::string> foreign;  // files there that are not the user's own
        std::string lock;                   // the lock file the copy uses
        State state;                        // what it finds
        std::string problem;                // what it names in the way
    };
    const std::string theirs = "ZelkorMutex." + std::to_string(other);
    const Case cases[] = {
        {"shared folder", true, kMe, {"ZelkorMutex.lock"}, kMine + ".lock", State::kFirst, ""},
        {"own folder, the lock another user's", false, other, {"ZelkorMutex.lock"}, theirs + ".lock", State::kFirst,
         ""},
        {"own folder, both names another user's", false, other, {"ZelkorMutex.lock", theirs + ".lock"},
         theirs + ".lock", State::kBlocked,
         "'@/ZelkorMutex.lock' is another user's file (user " + std::to_string(kMe) + "), and '@/" + theirs +
             ".lock' is another user's file (user " + std::to_string(kMe) + ")"},
        {"shared folder, a link at the user's name", true, kMe, {"ZelkorMutex.lock", kMine + ".lock"},
         kMine + ".lock", State::kBlocked, "'@/" + kMine + ".lock' is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir, runtime;
        if (c.shared) fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
        // Held as the other user's copy holds them: whoever could make them
        // could lock them too.
        std::vector<int> held;
        for (const std::string& name : c.foreign) {
            if (c.user == kMe && name == kMine + ".lock") {
                testsupport::write_file(dir.file("elsewhere"), "kept\n");
                ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file(name).c_str()), 0);
                continue;
            }
            const int fd = ::open(dir.file(name).c_str(), O_RDWR | O_CREAT, 0666);
            ASSERT_GE(fd, 0);
            ::fchmod(fd, 0666);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            held.push_back(fd);
        }
        plat::SingleInstance copy("ZelkorMutex", dir.str(), runtime.str(), c.user);
        EXPECT_EQ(copy.Acquire(), c.state == State::kFirst);
        EXPECT_EQ(copy.state(), c.state) << "a foreign lock is neither the game running nor taken over";
        EXPECT_EQ(copy.lockPath(), dir.file(c.lock));
        std::string problem = c.problem;
        for (std::size_t at; (at = problem.find('@')) != std::string::npos;) problem.replace(at, 1, dir.str());
        EXPECT_EQ(copy.problem(), problem);
        if (c.state == State::kFirst) {
            struct stat st;
            ASSERT_EQ(::stat(copy.lockPath().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            // The user's second copy sees the first (a test standing in
            // for another user cannot own the file it made).
            if (c.user == kMe) {
                plat::SingleInstance second("ZelkorMutex", dir.str(), runtime.str(), c.user);
                EXPECT_FALSE(second.Acquire());
                EXPECT_EQ(second.state(), State::kRunning);
                EXPECT_TRUE(second.NotifyFirst());
                EXPECT_TRUE(copy.PollNotify());
            } else {
                const int fd = ::open(copy.lockPath().c_str(), O_RDONLY);
                EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the copy holds its lock";
                ::close(fd);
            }
        }
        if (fs::exists(dir.file("elsewhere"))) {
            EXPECT_EQ(testsupport::read_file(dir.file("elsewhere")), "kept\n");
        }
        for (int fd : held) ::close(fd);
    }
}

// Whatever another user leaves at the names (a FIFO, which an open without
// O_NONBLOCK would wait on for ever; a folder), and whatever the runtime
// folder is: each pair of starts of one user on one folder gives one copy
// running and the other told so, at once; where nothing but foreign things
// stand at the lock's names, both are told what stands there.
TEST(SingleInstance, WhateverStandsAtTheNamesOneCopyRunsAndNoneWaits) {
    struct Case {
        const char* what;
        std::function<void(const testsupport::TempDir& dir, const std::string& socket)> put;
        const char* expected;  // TwoStarts, {dir} the folder and {uid} the user's id
        fs::perms mode = fs::perms::owner_all;
        std::string runtimeBelow = {};  // the runtime folder below a folder of the test's
        bool runtimeMade = true;
    };
    // Deeper than a socket's address holds.
    const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
    const Case cases[] = {
        {"a FIFO at the lock's name", [](auto& dir, auto&) { MakeFifo(dir.file("ZelkorMutex.lock")); },
         "first running {dir}/ZelkorMutex.{uid}.lock heard"},
        {"a folder at the lock's name", [](auto& dir, auto&) { fs::create_directory(dir.file("ZelkorMutex.lock")); },
         "first running {dir}/ZelkorMutex.{uid}.lock heard"},
        {"a FIFO at both of the lock's names",
         [](auto& dir, auto&) {
             MakeFifo(dir.file("ZelkorMutex.lock"));
             MakeFifo(dir.file(kMine + ".lock"));
         },
         "blocked blocked: '{dir}/ZelkorMutex.lock' is a FIFO, and '{dir}/ZelkorMutex.{uid}.lock' is a FIFO"},
        {"a FIFO at the user's name in a folder others write",
         [](auto& dir, auto&) { MakeFifo(dir.file(kMine + ".lock")); },
         "blocked blocked: '{dir}/ZelkorMutex.{uid}.lock' is a FIFO", fs::perms::all | fs::perms::sticky_bit},
        // The raise is lost, never the lock.
        {"a FIFO at the socket's name", [](auto&, const std::string& socket) { MakeFifo(socket); },
         "first running {dir}/ZelkorMutex.lock unheard"},
        {"no runtime folder", [](auto&, auto&) {}, "first running {dir}/ZelkorMutex.lock unheard",
         fs::perms::owner_all, "missing", false},
        {"a runtime folder deep in the tree", [](auto&, auto&) {}, "first running {dir}/ZelkorMutex.lock heard",
         fs::perms::owner_all, deep},
        // A group's folder is written by others as well.
        {"a folder only its group can write", [](auto&, auto&) {}, "first running {dir}/ZelkorMutex.{uid}.lock heard",
         fs::perms::owner_all | fs::perms::group_all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir, runtimeDir;
        fs::permissions(dir.path(), c.mode);
        const std::string runtime = c.runtimeBelow.empty() ? runtimeDir.str() : runtimeDir.file(c.runtimeBelow);
        if (c.runtimeMade) fs::create_directories(runtime);
        c.put(dir, plat::SingleInstance("ZelkorMutex", dir.str(), runtime).socketPath());
        std::string expected = c.expected;
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", dir.str()},
                                         std::pair<std::string, std::string>{"{uid}", std::to_string(kMe)}})
            for (std::size_t at; (at = expected.find(key)) != std::string::npos;) expected.replace(at, key.size(), value);
        EXPECT_EQ(TwoStarts(dir.str(), runtime), expected);
    }
}

// A folder where the lock cannot be made has it in the runtime folder; where
// something else stands there too, no check can be made: the start is told
// why, and goes on.
TEST(SingleInstance, NoLockAnywhereRunsUncheckedAndSaysWhy) {
    testsupport::TempDir dir, runtime;
    const std::string nowhere = dir.file("missing");
    const std::string socket = plat::SingleInstance("ZelkorMutex", nowhere, runtime.str()).socketPath();
    const std::string fallback = socket.substr(0, socket.size() - 5) + ".lock";
    MakeFifo(fallback);
    EXPECT_EQ(TwoStarts(nowhere, runtime.str()),
              "unchecked unchecked: '" + nowhere + "/ZelkorMutex.lock': No such file or directory; '" + fallback +
                  "' is a FIFO");
}

// Two checkouts run a copy each: neither takes the other's lock or socket,
// and each one's second start knocks on its own first.
TEST(SingleInstance, TwoFoldersRunACopyEach) {
    testsupport::TempDir one, two, runtime;
    plat::SingleInstance first("ZelkorMutex", one.str(), runtime.str());
    plat::SingleInstance other("ZelkorMutex", two.str(), runtime.str());
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(other.Acquire());
    EXPECT_NE(first.socketPath(), other.socketPath());
    ASSERT_GE(first.fd(), 0);
    ASSERT_GE(other.fd(), 0);
    plat::SingleInstance second("ZelkorMutex", two.str(), runtime.str());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.NotifyFirst());
    EXPECT_TRUE(other.PollNotify());
    EXPECT_FALSE(first.PollNotify());
    // One folder's name is one socket, however it is written.
    EXPECT_EQ(plat::SingleInstance("ZelkorMutex", one.str() + "/", runtime.str()).socketPath(), first.socketPath());
}

// With neither a runtime nor a temporary folder named, the socket lies in
// the shared temporary folder under names of the user's own; the lock stays
// in its folder.
TEST(SingleInstance, TheSharedTemporaryFolderGetsTheUsersNames) {
    testsupport::TempDir dir;
    std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpdir = tmp ? tmp : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    const plat::SingleInstance inst("ZelkorMutex", dir.str());
    if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (tmp) ::setenv("TMPDIR", tmpdir.c_str(), 1);
    EXPECT_EQ(inst.lockPath(), dir.file("ZelkorMutex.lock"));
    const std::string own = "/tmp/" + kMine + ".";
    EXPECT_EQ(inst.socketPath().rfind(own, 0), 0u) << inst.socketPath();
    EXPECT_EQ(inst.socketPath().size(), own.size() + 8 + 5) << inst.socketPath();
}

}  // namespace
