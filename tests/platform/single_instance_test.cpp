// One running copy: the second sees the lock held, knocks, and the first
// hears the knock; a crashed first instance leaves nothing that blocks;
// another user's lock never stands for the game running.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

namespace {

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
        if (second.Acquire() || second.LockFailed()) ::_exit(1);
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
    testsupport::TempDir dir;
    {
        plat::SingleInstance first("Product Mutex", dir.str());
        ASSERT_TRUE(first.Acquire());
        plat::SingleInstance second("Product Mutex", dir.str());
        EXPECT_FALSE(second.Acquire());
        EXPECT_FALSE(second.LockFailed());
    }
    // A crashed holder leaves the lock file and a stale socket behind.
    testsupport::write_file(dir.file("Product Mutex.sock"), "stale");
    plat::SingleInstance next("Product Mutex", dir.str());
    EXPECT_TRUE(next.Acquire());
    plat::SingleInstance knocker("Product Mutex", dir.str());
    EXPECT_TRUE(knocker.NotifyFirst());
    EXPECT_TRUE(next.PollNotify());
}

TEST(SingleInstance, NamesCannotLeaveTheFolder) {
    testsupport::TempDir dir;
    plat::SingleInstance inst("../x/y", dir.str());
    EXPECT_EQ(std::filesystem::path(inst.lockPath()).parent_path(), dir.path());
    EXPECT_TRUE(inst.Acquire());
    // An unusable folder: the check is skipped rather than blocking the game.
    plat::SingleInstance nowhere("Z", dir.file("missing/folder"));
    EXPECT_FALSE(nowhere.Acquire());
    EXPECT_TRUE(nowhere.LockFailed());
}

// Another user's copy holds its lock, made writable by all, where this
// user's would be. In a folder every user can write (the shared temporary
// folder) this user's names carry the user's id; in one of the user's own,
// a lock file that is not the user's makes the names the user's too; and
// where even those are not the user's own file (another user's, or a link
// to elsewhere), the check is skipped rather than the start refused. The
// user's own lock is made for the user alone, and still keeps a second copy
// of the user's out.
TEST(SingleInstance, AnotherUsersLockIsNotTheGameRunning) {
    const long me = static_cast<long>(::getuid()), other = me + 1;
    struct Case {
        const char* what;
        bool shared;  // others can write the folder
        long user;    // whose copy starts
        std::vector<std::string> foreign;  // files there that are not the user's own
        std::string lock;                   // the lock file the copy uses
        bool first;                         // it starts as the first copy
    };
    const std::string mine = "ZelkorMutex." + std::to_string(me), theirs = "ZelkorMutex." + std::to_string(other);
    const Case cases[] = {
        {"shared folder", true, me, {"ZelkorMutex.lock"}, mine + ".lock", true},
        {"own folder, the lock another user's", false, other, {"ZelkorMutex.lock"}, theirs + ".lock", true},
        {"own folder, both names another user's", false, other, {"ZelkorMutex.lock", theirs + ".lock"},
         theirs + ".lock", false},
        {"shared folder, a link at the user's name", true, me, {"ZelkorMutex.lock", mine + ".lock"}, mine + ".lock",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        if (c.shared)
            std::filesystem::permissions(dir.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
        // Held as the other user's copy holds them: whoever could make them
        // could lock them too. (Made by this process, they are the user's
        // own only where the case's user is the process's.)
        std::vector<int> held;
        for (const std::string& name : c.foreign) {
            if (c.user == me && name == mine + ".lock") {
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
        plat::SingleInstance copy("ZelkorMutex", dir.str(), c.user);
        EXPECT_EQ(copy.Acquire(), c.first);
        EXPECT_EQ(copy.LockFailed(), !c.first) << "a foreign lock is neither the game running nor taken over";
        EXPECT_EQ(copy.lockPath(), dir.file(c.lock));
        EXPECT_EQ(copy.socketPath(), dir.file(c.lock.substr(0, c.lock.size() - 5) + ".sock"));
        if (c.first) {
            struct stat st;
            ASSERT_EQ(::stat(copy.lockPath().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            // The user's second copy sees the first (a test standing in
            // for another user cannot own the file it made).
            if (c.user == me) {
                plat::SingleInstance second("ZelkorMutex", dir.str(), c.user);
                EXPECT_FALSE(second.Acquire());
                EXPECT_FALSE(second.LockFailed());
                EXPECT_TRUE(second.NotifyFirst());
                EXPECT_TRUE(copy.PollNotify());
            }
        }
        if (std::filesystem::exists(dir.file("elsewhere"))) {
            EXPECT_EQ(testsupport::read_file(dir.file("elsewhere")), "kept\n");
        }
        for (int fd : held) ::close(fd);
    }
}

// With neither a runtime nor a temporary folder named, the lock lies in the
// shared temporary folder under names of the user's own.
TEST(SingleInstance, TheSharedTemporaryFolderGetsTheUsersNames) {
    std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpdir = tmp ? tmp : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    const plat::SingleInstance inst("ZelkorMutex");
    if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (tmp) ::setenv("TMPDIR", tmpdir.c_str(), 1);
    const std::string own = "/tmp/ZelkorMutex." + std::to_string(::getuid());
    EXPECT_EQ(inst.lockPath(), own + ".lock");
    EXPECT_EQ(inst.socketPath(), own + ".sock");
}

}  // namespace
