// One running copy per place of the player's files: a lock file in the
// folder that holds them, only the player's to open, and one beside where
// his links in it lead. The second copy sees it held, knocks, and the
// first hears the knock; a crashed first instance leaves nothing that
// blocks. Whatever stands beside the folder (a FIFO at a name the lock once
// had, another user's files, another user holding what he can open of it)
// and whatever the runtime folder is, one copy runs and none waits; a
// folder that cannot be made, opened, trusted or written is told, naming
// it and whose it is.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "orvek/File.h"
#include "platform/SingleInstance.h"
#include "support/SecondUser.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using State = plat::SingleInstance::State;

const long kMe = static_cast<long>(::geteuid());
const std::string kMine = "ZelkorMutex." + std::to_string(kMe);

const char* Name(State s) {
    switch (s) {
    case State::kNone: return "none";
    case State::kFirst: return "first";
    case State::kRunning: return "running";
    case State::kUnsaved: return "unsaved";
    }
    return "?";
}

// "another user (ben, uid 1001)", as the player is told whose a folder is.
std::string Whose(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return "another user (" + (pw ? std::string(pw->pw_name) + ", " : std::string()) + "uid " + std::to_string(uid) +
           ")";
}

// Runs `what` in a child process that a hang ends (a start takes
// microseconds): the text it gives, then why it did not end.
std::string Bounded(const std::function<std::string()>& what) { return testsupport::in_child_within(30, what); }

// Two starts of one user on one folder, one after the other, as a second
// copy comes while the first runs: what each found, what the first locks
// and whether the second's knock reached it; or what stood in the way.
std::string TwoStarts(const std::string& folder, const std::string& runtime, const std::string& runtime2 = {},
                      long user = -1) {
    return Bounded([&] {
        plat::SingleInstance first("ZelkorMutex", folder, runtime, user);
        const bool holds = first.Acquire();
        plat::SingleInstance second("ZelkorMutex", folder, runtime2.empty() ? runtime : runtime2, user);
        if (second.Acquire()) return std::string("two holders");
        std::string out = std::string(Name(first.state())) + " " + Name(second.state());
        if (holds) out += " " + first.lockPath() + (second.NotifyFirst() && first.PollNotify() ? " heard" : " unheard");
        else out += ": " + first.problem() + (first.untrusted() ? " (untrusted)" : "");
        return out;
    });
}

void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path; }

TEST(SingleInstance, SecondInstanceNotifiesTheFirst) {
    testsupport::TempDir dir;
    const std::string saves = dir.file("saves");
    plat::SingleInstance first("ZelkorMutex", saves);
    ASSERT_TRUE(first.Acquire());
    EXPECT_EQ(first.lockPath(), saves + "/ZelkorMutex.lock");
    EXPECT_FALSE(first.PollNotify());

    // The second instance is another process, as in real life.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        plat::SingleInstance second("ZelkorMutex", saves);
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
    const std::string saves = dir.file("saves");
    std::string socket;
    {
        plat::SingleInstance first("Product Mutex", saves, runtime.str());
        ASSERT_TRUE(first.Acquire());
        plat::SingleInstance second("Product Mutex", saves, runtime.str());
        EXPECT_FALSE(second.Acquire());
        EXPECT_EQ(second.state(), State::kRunning);
        socket = first.socketPath();
    }
    // A crashed holder leaves a stale socket behind (bound through its
    // folder: the build tree's path may be longer than an address holds).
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
    plat::SingleInstance next("Product Mutex", saves, runtime.str());
    EXPECT_TRUE(next.Acquire());
    plat::SingleInstance knocker("Product Mutex", saves, runtime.str());
    EXPECT_TRUE(knocker.NotifyFirst());
    EXPECT_TRUE(next.PollNotify());
}

// The socket's name stays in the runtime folder and a lock file's in the
// player's folder, whatever the product name holds.
TEST(SingleInstance, NamesCannotLeaveTheirFolders) {
    testsupport::TempDir dir, runtime;
    plat::SingleInstance inst("../x/y", dir.file("saves"), runtime.str());
    EXPECT_EQ(fs::path(inst.socketPath()).parent_path(), runtime.path());
    EXPECT_TRUE(inst.Acquire());
    EXPECT_EQ(fs::path(inst.lockPath()).parent_path(), dir.path() / "saves");
}

// The lock is a file in the folder: whatever stands beside it in the game's folder
// (a FIFO at the name the lock once had, another user's files, a folder
// every user writes), whatever the runtime folder is (another for the
// second start, none, a shared one with FIFOs at the names the lock once
// had there, one deeper than a socket's address holds), one copy runs, the
// other is told so at once, and the raise alone may be lost.
TEST(SingleInstance, WhateverStandsBesideTheFolderOneCopyRunsAndNoneWaits) {
    struct Case {
        const char* what;
        std::function<void(const testsupport::TempDir& game, const std::string& runtime)> put;
        bool heard = true;
        std::string runtimeBelow = {};   // the runtime folder below a folder of the test's
        std::string secondRuntime = {};  // the second start's, below the same
        fs::perms mode = fs::perms::owner_all;
    };
    // Deeper than a socket's address holds.
    const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
    const Case cases[] = {
        {"a FIFO at the lock's old names",
         [](auto& game, auto&) {
             MakeFifo(game.file("ZelkorMutex.lock"));
             MakeFifo(game.file(kMine + ".lock"));
         }},
        {"another user's files at the lock's old names in a folder every user writes",
         [](auto& game, auto&) {
             for (const std::string& name : {std::string("ZelkorMutex.lock"), kMine + ".lock"}) {
                 testsupport::write_file(game.file(name), "not the game's");
                 if (kMe == 0) {
                     ASSERT_EQ(::chown(game.file(name).c_str(), 65534, 65534), 0);
                 }
             }
         },
         true, {}, {}, fs::perms::all | fs::perms::sticky_bit},
        {"FIFOs in a shared runtime folder at the lock's old names and the socket's",
         [](auto& game, const std::string& runtime) {
             fs::permissions(runtime, fs::perms::all | fs::perms::sticky_bit);
             const std::string socket = plat::SingleInstance("ZelkorMutex", game.file("saves"), runtime).socketPath();
             const std::string old = plat::SingleInstance("ZelkorMutex", game.str(), runtime).socketPath();
             for (const std::string& fifo : {socket, old.substr(0, old.size() - 5) + ".lock",
                                             runtime + "/ZelkorMutex.lock", runtime + "/" + kMine + ".lock"})
                 MakeFifo(fifo);
         },
         false},
        {"another runtime folder for the second start", [](auto&, auto&) {}, false, "one", "two"},
        {"no runtime folder", [](auto&, auto&) {}, false, "missing/below"},
        {"a runtime folder deep in the tree", [](auto&, auto&) {}, true, deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir game, runtimeDir;
        fs::permissions(game.path(), c.mode);
        const std::string runtime = c.runtimeBelow.empty() ? runtimeDir.str() : runtimeDir.file(c.runtimeBelow);
        const std::string second = c.secondRuntime.empty() ? std::string() : runtimeDir.file(c.secondRuntime);
        for (const std::string& folder : {runtime, second})
            if (!folder.empty() && folder.find("missing") == std::string::npos) fs::create_directories(folder);
        c.put(game, runtime);
        const std::string saves = game.file("saves");
        EXPECT_EQ(TwoStarts(saves, runtime, second),
                  "first running " + saves + "/ZelkorMutex.lock" + (c.heard ? " heard" : " unheard"));
        // Made as the player's own, for the player alone.
        struct stat st;
        ASSERT_EQ(::stat(saves.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(static_cast<long>(st.st_uid), kMe);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

// Where the player's files are reached through the player's own link, the
// folder it leads to is the lock: a start through either name meets it.
TEST(SingleInstance, ThePlayersOwnLinkLeadsToTheSameLock) {
    testsupport::TempDir game, elsewhere, runtime;
    fs::create_directory(elsewhere.file("saves"));
    fs::create_directory_symlink(elsewhere.file("saves"), game.file("saves"));
    plat::SingleInstance first("ZelkorMutex", game.file("saves"), runtime.str());
    ASSERT_TRUE(first.Acquire());
    plat::SingleInstance second("ZelkorMutex", elsewhere.file("saves"), runtime.str());
    EXPECT_FALSE(second.Acquire());
    EXPECT_EQ(second.state(), State::kRunning);
}

// What stands at the folder's name where it cannot hold the player's
// files: the start is told, naming the folder and what stands there (or
// whose it is), at once. A folder that is there but not the player's own
// is untrusted: nothing may be read from it either. The constructor's user
// stands in for the player where the test cannot own a file as another
// user; run as root, the other user's files are given to nobody.
TEST(SingleInstance, AFolderThatCannotHoldThePlayersFilesIsTold) {
    const bool root = kMe == 0;
    // Whose the test's files count as, and who the player is.
    const long player = root ? kMe : kMe + 1;
    const auto theirs = [root](const std::string& path) {
        if (root) {
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
        }
    };
    const std::string other = Whose(root ? 65534 : static_cast<uid_t>(kMe));
    struct Case {
        const char* what;
        std::function<void(const std::string& saves)> put;
        std::string told;  // {f} the folder
        bool mine = false;  // the player's own mess, told as what it is whoever runs
        const char* at = "saves";
    };
    const auto folder = [](const std::string& f, fs::perms mode) {
        fs::create_directory(f);
        fs::permissions(f, mode);
    };
    const Case cases[] = {
        {"no folder above it", [](auto&) {}, "'{f}' cannot be made: No such file or directory", true, "gone/saves"},
        {"a FIFO", [](const std::string& f) { MakeFifo(f); }, "'{f}' is a FIFO, not a folder", true},
        {"a file", [](const std::string& f) { testsupport::write_file(f, "x"); }, "'{f}' is a file, not a folder",
         true},
        {"a device behind a link", [](const std::string& f) { fs::create_symlink("/dev/null", f); },
         "'{f}' is a device, not a folder", true},
        {"a link that leads nowhere", [](const std::string& f) { fs::create_symlink(f + ".gone", f); },
         "'{f}' is a link that leads nowhere", true},
        {"a folder every user writes",
         [&](const std::string& f) { folder(f, fs::perms::all | fs::perms::sticky_bit); },
         "every user may write '{f}' (mode 1777) (untrusted)", true},
        {"another user's folder",
         [&](const std::string& f) {
             folder(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
             theirs(f);
         },
         "'{f}' is a folder of " + other + " (untrusted)"},
        {"another user's folder every user writes",
         [&](const std::string& f) {
             folder(f, fs::perms::all);
             theirs(f);
         },
         "'{f}' is a folder of " + other + ", which every user may write too (mode 0777) (untrusted)"},
        {"another user's link to a folder",
         [&](const std::string& f) {
             fs::create_directory(f + ".there");
             fs::create_directory_symlink(f + ".there", f);
             theirs(f);
         },
         "'{f}' is a link of " + other + " (untrusted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir game, runtime;
        const std::string saves = game.file(c.at);
        c.put(saves);
        std::string told = c.told;
        told.replace(told.find("{f}"), 3, saves);
        EXPECT_EQ(TwoStarts(saves, runtime.str(), {}, c.mine ? -1 : player), "unsaved unsaved: " + told);
        // Nothing was made in the way.
        EXPECT_FALSE(fs::exists(saves + "/ZelkorMutex.lock"));
    }
}

// The lock is a file inside the folder, made for the player alone whatever
// the umask; what stands at its name is told, whose it is too.
TEST(SingleInstance, TheLockIsAFileForThePlayerAloneAndWhatStandsAtItsNameIsTold) {
    for (const mode_t mask : {mode_t(0), mode_t(0777)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        testsupport::TempDir game, runtime;
        const std::string saves = game.file("saves");
        const mode_t before = ::umask(mask);
        const std::string starts = TwoStarts(saves, runtime.str());
        ::umask(before);
        EXPECT_EQ(starts, "first running " + saves + "/ZelkorMutex.lock heard");
        struct stat st;
        ASSERT_EQ(::stat((saves + "/ZelkorMutex.lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(saves.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    struct Case {
        const char* what;
        std::function<void(const std::string& lock)> put;
        std::string told;
    };
    std::vector<Case> cases = {
        {"a FIFO", [](const std::string& lock) { MakeFifo(lock); }, " is a FIFO, not a file"},
        {"a link to a file",
         [](const std::string& lock) {
             testsupport::write_file(lock + ".there", "");
             fs::create_symlink(lock + ".there", lock);
         },
         " is a link, not a file"},
    };
    // Only root can give a file away.
    if (kMe == 0)
        cases.push_back({"another user's file",
                         [](const std::string& lock) {
                             testsupport::write_file(lock, "");
                             ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
                         },
                         " is a file of " + Whose(65534)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir game, runtime;
        const std::string saves = game.file("saves");
        fs::create_directory(saves);
        fs::permissions(saves, fs::perms::owner_all);
        c.put(saves + "/ZelkorMutex.lock");
        EXPECT_EQ(TwoStarts(saves, runtime.str()), "unsaved unsaved: '" + saves + "/ZelkorMutex.lock'" + c.told);
    }
}

// One lock, whatever a file system can lock: a copy held by another process
// keeps the next start out, which can name that process; what anyone who
// may read the folder can take of it (a lock on the folder itself, the
// older copies' lock) neither keeps the player's game out nor lets two run.
TEST(SingleInstance, OneLockWhateverTheFolderCanLock) {
    testsupport::TempDir game, runtime;
    const std::string saves = game.file("saves");
    const auto start = [&] {
        plat::SingleInstance copy("ZelkorMutex", saves, runtime.str());
        copy.Acquire();
        return std::string(Name(copy.state())) + " " + copy.heldLock() + " " + copy.Holder();
    };

    // Another process: it holds until the test ends it.
    pid_t other = testsupport::holder([&] {
        static plat::SingleInstance copy("ZelkorMutex", saves, runtime.str());
        return copy.Acquire();
    });
    ASSERT_GT(other, 0);
    // The name the system gives the test's own program, whatever it is.
    std::string comm;
    std::getline(std::ifstream("/proc/" + std::to_string(other) + "/comm"), comm);
    EXPECT_EQ(start(), "running " + saves + "/ZelkorMutex.lock process " + std::to_string(other) + " (" + comm + ")");
    testsupport::end_holder(other);

    for (const int how : {LOCK_EX, LOCK_SH}) {
        other = testsupport::holder([&] {
            const int fd = ::open(saves.c_str(), O_RDONLY | O_DIRECTORY);
            return fd >= 0 && ::flock(fd, how | LOCK_NB) == 0;
        });
        EXPECT_GT(other, 0);
        EXPECT_EQ(start(), "first  ");
        testsupport::end_holder(other);
    }
}

// Two checkouts run a copy each: neither takes the other's lock or socket,
// and each one's second start knocks on its own first.
TEST(SingleInstance, TwoFoldersRunACopyEach) {
    testsupport::TempDir one, two, runtime;
    plat::SingleInstance first("ZelkorMutex", one.file("saves"), runtime.str());
    plat::SingleInstance other("ZelkorMutex", two.file("saves"), runtime.str());
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(other.Acquire());
    EXPECT_NE(first.socketPath(), other.socketPath());
    ASSERT_GE(first.fd(), 0);
    ASSERT_GE(other.fd(), 0);
    plat::SingleInstance second("ZelkorMutex", two.file("saves"), runtime.str());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.NotifyFirst());
    EXPECT_TRUE(other.PollNotify());
    EXPECT_FALSE(first.PollNotify());
    // One folder's name is one socket, however it is written, made or not.
    EXPECT_EQ(plat::SingleInstance("ZelkorMutex", one.file("saves") + "/", runtime.str()).socketPath(),
              first.socketPath());
    const std::string unmade = plat::SingleInstance("ZelkorMutex", one.file("new"), runtime.str()).socketPath();
    fs::create_directory(one.file("new"));
    EXPECT_EQ(plat::SingleInstance("ZelkorMutex", one.file("new"), runtime.str()).socketPath(), unmade);
}

// With neither a runtime nor a temporary folder named, the socket lies in
// the shared temporary folder under names of the user's own; the lock
// stays in the folder.
TEST(SingleInstance, TheSharedTemporaryFolderGetsTheUsersNames) {
    testsupport::TempDir dir;
    std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpdir = tmp ? tmp : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    const plat::SingleInstance inst("ZelkorMutex", dir.file("saves"));
    if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (tmp) ::setenv("TMPDIR", tmpdir.c_str(), 1);
    EXPECT_EQ(inst.lockPath(), dir.file("saves/ZelkorMutex.lock"));
    const std::string own = "/tmp/" + kMine + ".";
    EXPECT_EQ(inst.socketPath().rfind(own, 0), 0u) << inst.socketPath();
    EXPECT_EQ(inst.socketPath().size(), own.size() + 8 + 5) << inst.socketPath();
}

// Another folder of the player's files (the settings) is trusted where it
// is the player's own, or the system's, and nobody else may write it; what
// is no folder is left to the file layer, which cannot read through it.
TEST(UntrustedFolder, NamesWhatOthersCanChangeAndWhose) {
    const bool root = kMe == 0;
    const long player = root ? kMe : kMe + 1;
    const std::string other = Whose(root ? 65534 : static_cast<uid_t>(kMe));
    testsupport::TempDir dir;
    const auto give = [root](const std::string& path) {
        if (root) {
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
        }
    };
    const std::string missing = dir.file("missing"), own = dir.file("own"), open = dir.file("open");
    const std::string theirs = dir.file("theirs"), fifo = dir.file("fifo"), link = dir.file("link");
    fs::create_directory(own);
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    fs::create_directory(theirs);
    give(theirs);
    MakeFifo(fifo);
    fs::create_directory_symlink(own, link);
    give(link);
    EXPECT_EQ(plat::UntrustedFolder(missing), "");
    EXPECT_EQ(plat::UntrustedFolder(own), "");
    EXPECT_EQ(plat::UntrustedFolder(fifo), "");
    EXPECT_EQ(plat::UntrustedFolder(open), "every user may write '" + open + "' (mode 0777)");
    EXPECT_EQ(plat::UntrustedFolder(theirs, player), "'" + theirs + "' is a folder of " + other);
    EXPECT_EQ(plat::UntrustedFolder(link, player), "'" + link + "' is a link of " + other);
    if (root) {
        // The system's folder may hold them; a group that is not its
        // owner's own may not write it.
        const std::string groups = dir.file("groups");
        fs::create_directory(groups);
        fs::permissions(groups, fs::perms::owner_all | fs::perms::group_all);
        EXPECT_EQ(plat::UntrustedFolder(groups, 1000), "");
        ASSERT_EQ(::chown(groups.c_str(), 0, 65534), 0);
        const group* nogroup = ::getgrgid(65534);
        EXPECT_EQ(plat::UntrustedFolder(groups, 1000),
                  "'" + groups + "' is a folder of " + Whose(0) + ", which the group " +
                      (nogroup ? std::string(nogroup->gr_name) : std::string("65534")) + " may write (mode 0770)");
    }
}

// Two game folders whose saved files are the player's links to one file
// run one copy between them, whichever starts first: each locks beside
// where its links lead as well, and the second finds that lock held. So
// does a game folder whose saved games are a link into another game's
// saves/. A link to a folder others may write gets no lock there.
TEST(SingleInstance, GameFoldersLinkedToOneFileRunOneCopy) {
    testsupport::TempDir one, two, three, shared, open, runtime;
    fs::permissions(open.path(), fs::perms::all | fs::perms::sticky_bit);
    testsupport::write_file(shared.file("profiles.dat"), "the players");
    testsupport::write_file(open.file("stats.dat"), "statistics");
    for (const auto* game : {&one, &two}) {
        fs::create_directory(game->file("saves"));
        fs::create_symlink(shared.file("profiles.dat"), game->file("saves/profiles.dat"));
        fs::create_symlink(open.file("stats.dat"), game->file("saves/stats.dat"));
    }
    fs::create_directory(three.file("saves"));
    fs::create_directory(one.file("saves/autosave"));
    fs::create_directory_symlink(one.file("saves/autosave"), three.file("saves/autosave"));
    const std::string lock = shared.file("ZelkorMutex.lock");
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "the second folder first" : "the first folder first");
        const std::string first = (reversed ? two : one).file("saves"), second = (reversed ? one : two).file("saves");
        EXPECT_EQ(Bounded([&] {
                      plat::SingleInstance a("ZelkorMutex", first, runtime.str());
                      if (!a.Acquire()) return std::string("the first did not run: ") + a.problem();
                      std::string said;
                      for (const std::string& held : a.linkedLocks()) said += held + " ";
                      plat::SingleInstance b("ZelkorMutex", second, runtime.str());
                      b.Acquire();
                      return said + Name(b.state()) + " " + b.heldLock();
                  }),
                  lock + " running " + lock);
    }
    EXPECT_EQ(Bounded([&] {
                  plat::SingleInstance a("ZelkorMutex", one.file("saves"), runtime.str());
                  if (!a.Acquire()) return std::string("the first did not run: ") + a.problem();
                  plat::SingleInstance c("ZelkorMutex", three.file("saves"), runtime.str());
                  c.Acquire();
                  return std::string(Name(c.state())) + " " + c.heldLock();
              }),
              "running " + one.file("saves/ZelkorMutex.lock"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(open.file("ZelkorMutex.lock"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(one.file("saves/autosave/ZelkorMutex.lock"))));
    struct stat st;
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Another user who may read the player's folder (one an older build made
// mode 0755) holds whatever he can open of the lock: the folder, locked
// both ways. The lock file is the player's alone, and the player's game
// runs; in a folder of another's, the player's copy takes no lock at all.
TEST(SingleInstanceTwoUsers, AnotherUserHoldingWhatHeCanOpenOfTheLockKeepsNoGameOut) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    using testsupport::as_user;
    const testsupport::UsersDir game(0755, testsupport::kPlayer), runtime(0700, testsupport::kPlayer);
    const std::string saves = game.file("saves");
    const auto start = [&] {
        return as_user(testsupport::kPlayer, [&] {
            plat::SingleInstance copy("ZelkorMutex", saves, runtime.str());
            copy.Acquire();
            return std::string(Name(copy.state())) + " " + copy.problem();
        });
    };
    ASSERT_EQ(start(), "first ");
    ASSERT_EQ(::chmod(saves.c_str(), 0755), 0);

    const pid_t other = testsupport::holder([&] {
        if (!testsupport::become_user(testsupport::kOtherUser)) return false;
        const int folder = ::open(saves.c_str(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || ::flock(folder, LOCK_EX | LOCK_NB) != 0) return false;
        // Where the system lets a folder be locked so too, that as well.
        struct flock whole {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        ::fcntl(folder, F_OFD_SETLK, &whole);
        // The lock file itself is the player's alone.
        return ::open((saves + "/ZelkorMutex.lock").c_str(), O_RDONLY) < 0;
    });
    ASSERT_GT(other, 0) << "he could not lock the folder, or could open the lock";
    EXPECT_EQ(start(), "first ");
    testsupport::end_holder(other);

    // His folder: nothing is made in it, and the player is told whose it is.
    const testsupport::UsersDir theirs(0755, testsupport::kOtherUser);
    ASSERT_EQ(::mkdir(theirs.file("saves").c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs.file("saves").c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
    EXPECT_EQ(as_user(testsupport::kPlayer,
                      [&] {
                          plat::SingleInstance copy("ZelkorMutex", theirs.file("saves"), runtime.str());
                          copy.Acquire();
                          return std::string(Name(copy.state())) + " " + copy.problem();
                      }),
              "unsaved '" + theirs.file("saves") + "' is a folder of " + Whose(testsupport::kOtherUser));
    EXPECT_FALSE(fs::exists(theirs.file("saves/ZelkorMutex.lock")));
}

// A folder the player may not write is told as what it is: whose, its mode.
// Root's saves/ (left by a run as root) is that, as the lock meets it; run
// as root, the game leaves another user's game folder alone.
TEST(UnwritableFolder, NamesTheFolderWhoseItIsAndItsMode) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    using testsupport::as_user;
    const testsupport::UsersDir game(0755, testsupport::kPlayer), runtime(0700, testsupport::kPlayer);
    const std::string saves = game.file("saves"), config = game.file("config"), own = game.file("own");
    for (const std::string& folder : {saves, config}) ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(plat::UnwritableFolder(saves), "") << "root writes anywhere";
    EXPECT_EQ(plat::LeftAloneByRoot(game.str()),
              "'" + game.str() + "' is a folder of " + Whose(testsupport::kPlayer) +
                  ", where a game run as root makes nothing");
    EXPECT_EQ(plat::LeftAloneByRoot(saves), "") << "root's own";
    const std::string roots = "' is a folder of " + Whose(0) + ", mode 0755, which you may not write";
    EXPECT_EQ(as_user(testsupport::kPlayer,
                      [&] {
                          std::string said = plat::UnwritableFolder(config) + "\n" + plat::LeftAloneByRoot(game.str());
                          if (::mkdir(own.c_str(), 0555) != 0) return said + "no folder of his own";
                          said += "\n" + plat::UnwritableFolder(own) + "\n" + plat::UnwritableFolder(game.str());
                          plat::SingleInstance copy("ZelkorMutex", saves, runtime.str());
                          copy.Acquire();
                          return said + "\n" + Name(copy.state()) + " " + copy.problem();
                      }),
              "'" + config + roots + "\n\nyou may not write '" + own + "' (mode 0555)\n\nunsaved '" + saves + roots);
    EXPECT_FALSE(fs::exists(saves + "/ZelkorMutex.lock"));
}

}  // namespace
