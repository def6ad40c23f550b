// Crashes of a child program, what they leave behind, the report's texts and
// the upload's bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/app/diagnostics/CrashReport.h"
#include "framework/app/support/FakeHost.h"
#include "platform/CrashHandler.h"
#include "support/SecondUser.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"
#include "testkit/Await.h"
#include "testkit/LoopbackServer.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In a child: the probe with its arguments in the folder dir, with no
// display (the restarted program prints the report) and its standard
// error in stderr.txt there, added to that file when more than one run's
// output is read.
[[noreturn]] void ExecProbe(const std::string& dir, const std::vector<std::string>& args, bool added) {
    if (::chdir(dir.c_str()) != 0) ::_exit(90);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | (added ? O_APPEND : O_TRUNC), 0644);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(APP_CRASH_PROBE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(APP_CRASH_PROBE, argv.data());
    ::_exit(91);
}

// Runs the probe with its arguments in its own folder, emptied first when
// fresh; its wait status.
int RunProbe(const std::string& dir, const std::vector<std::string>& args, bool fresh = true) {
    if (fresh) std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const pid_t pid = ::fork();
    if (pid == 0) ExecProbe(dir, args, false);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Runs the probe as RunProbe does, with SDL's dummy video driver (a display
// nobody sees) and its disk audio driver (a sound device that leaves a file
// once opened), and waits until the crashed probe and the report process
// it starts have both ended: they share the pipe that is their standard
// error. False, with the group killed, when that takes longer than a
// minute; *err gets what they wrote there.
bool RunProbeWithoutAScreen(const std::string& dir, const std::vector<std::string>& args, std::string* err) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    int out[2];
    if (::pipe(out) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::chdir(dir.c_str()) != 0) ::_exit(90);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", "audio.raw", 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv{const_cast<char*>(APP_CRASH_PROBE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(APP_CRASH_PROBE, argv.data());
        ::_exit(91);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            ended = true;
            break;
        }
        err->append(buf, std::size_t(n));
    }
    ::close(out[0]);
    if (!ended) ::kill(-pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ended;
}

TEST(CrashReport, AChildThatCrashesLeavesTheReportAndEndsWithItsSignal) {
    struct Case {
        const char* mode;
        int signal;
        const char* exceptionLine;
        const char* frame;
    } cases[] = {
        {"null", SIGSEGV, "Exception: Access Violation (code 0xc0000005) at address ", "probe::WriteThroughNull(int*)+"},
        {"divide", SIGFPE, "Exception: Integer Divide by Zero (code 0xc0000094) at address ", "probe::DivideBy(int)+"},
        {"abort", SIGABRT, "Exception: Abort (code 0x40000015) at address ", "probe::Abort()+"},
        // Restarting runs no atfork handler (it could wait for a lock forever).
        {"atfork", SIGSEGV, "Exception: Access Violation (code 0xc0000005) at address ", "probe::WriteThroughNull(int*)+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string dir = std::string("crash_") + c.mode;
        const int status = RunProbe(dir, {c.mode});
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        const std::string report = ReadFile(dir + "/crash.txt");
        EXPECT_EQ(report.rfind(c.exceptionLine, 0), 0u) << report;
        EXPECT_NE(report.find("\r\nModule: "), std::string::npos);
        EXPECT_NE(report.find("\r\nLogical Address: "), std::string::npos);
        EXPECT_NE(report.find(c.frame), std::string::npos) << report;
        EXPECT_NE(report.find("\r\nRAX:"), std::string::npos);
        EXPECT_NE(report.find("\r\nRIP:"), std::string::npos);
        EXPECT_NE(report.find("\r\nFlags:"), std::string::npos);
        EXPECT_NE(report.find("\r\nLinux Ver: "), std::string::npos);
        EXPECT_NE(report.find("\r\n\r\nProduct: Probe\r\n"), std::string::npos);
        // The restarted program took the report over (no display: stderr).
        EXPECT_NE(ReadFile(dir + "/stderr.txt").find(c.exceptionLine), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir + "/atfork.txt"));
    }
}

TEST(CrashReport, ACrashWhileRecordingLeavesADemoThatPlaysUpToIt) {
    const int status = RunProbe("crash_record", {"crashrecord"});
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_TRUE(std::filesystem::exists("crash_record/crash.txt"));

    apptest::FakeHost host;
    apptest::TestApp app(&host);
    app.mPlayingDemo = true;
    app.mDemoFileName = "crash_record/crash.dmo";
    app.mCmdLineParsed = true;
    app.Init();
    EXPECT_EQ(app.mDemoLength, 40);
    for (int i = 0; i < 3000 && app.mUpdateCount < 45; ++i) app.UpdateApp();
    const std::vector<std::string> want = {"keydown 75", "char 107"};
    EXPECT_EQ(app.wm().events, want);
    EXPECT_TRUE(app.mDemoReader.Exhausted());
}

// The report process and the next start each rotate the program's log: the
// crashed run's log must be out of their way. Three crashes keep their
// logs, numbered by age; the next start names the newest, and only a crash
// since the start before, however the last session ended: a kill leaves
// no crash, a demo's playback leaves the stored settings alone.
TEST(CrashReport, TheLastThreeCrashesKeepTheirLogsAndTheNextStartNamesANewOneOnce) {
    const std::string dir = "crash_log";
    const std::string kept = (std::filesystem::current_path() / dir / "crash.log").string();
    const std::string named = "The log of the last crash is kept in '" + kept + "'.";
    const std::string abnormal = "The last session ended abnormally.";
    std::filesystem::remove_all(dir);
    const auto run = [&](std::vector<std::string> args, int signal) {
        const int status = RunProbe(dir, args, false);
        if (signal == 0)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0] << " " << args[1] << ": " << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << args[0] << " " << args[1] << ": " << status;
        return ReadFile(dir + "/app_crash_probe.log");
    };
    const auto words = [&](const std::string& file) {
        const std::string text = ReadFile(dir + "/" + file);
        const std::size_t at = text.find("[Probe] the run's words: ");
        return at == std::string::npos ? std::string("none") : text.substr(at + 25, text.find('\n', at) - at - 25);
    };
    for (const char* w : {"one", "two", "three", "four"}) run({"log", w}, SIGSEGV);
    EXPECT_EQ(words("crash.log"), "four");
    EXPECT_EQ(words("crash.1.log"), "three");
    EXPECT_EQ(words("crash.2.log"), "two");
    for (const char* f : {"crash.txt", "crash.1.txt", "crash.2.txt"}) EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
    EXPECT_FALSE(std::filesystem::exists(dir + "/crash.3.log"));

    std::string next = run({"start", "after four"}, 0);
    EXPECT_NE(next.find(abnormal + "\n"), std::string::npos) << next;
    EXPECT_NE(next.find(named), std::string::npos) << next;
    // Killed: no crash since, so none is named, and the old ones stay.
    run({"killed", "killed"}, SIGKILL);
    next = run({"start", "after the kill"}, 0);
    EXPECT_NE(next.find(abnormal), std::string::npos) << next;
    EXPECT_EQ(next.find("of the last crash"), std::string::npos) << next;
    EXPECT_EQ(words("crash.log"), "four");
    // A crash while a demo plays back.
    run({"record", "recorded"}, 0);
    run({"play", "played"}, SIGSEGV);
    next = run({"start", "after the replay"}, 0);
    EXPECT_NE(next.find(abnormal), std::string::npos) << next;
    EXPECT_NE(next.find(named), std::string::npos) << next;
    EXPECT_EQ(words("crash.log"), "played");
    EXPECT_EQ(words("crash.1.log"), "four");
    next = run({"start", "once more"}, 0);
    EXPECT_EQ(next.find(abnormal), std::string::npos) << next;
}

// A crash where no one sees a window (SDL's dummy video driver): the report
// process writes the report where it can be read and ends at once. It held
// nothing of the game's meanwhile: no descriptor the game had open (its
// log, its sound device, which SDL's disk driver opens without
// close-on-exec, a file held as a device), and no program log, which is
// the next start's (the crashed run's log is kept beside the report).
TEST(CrashReport, WithoutAScreenTheReportProcessEndsAtOnceHoldingNothingOfTheGame) {
    const std::string dir = "crash_no_screen";
    std::string err;
    ASSERT_TRUE(RunProbeWithoutAScreen(dir, {"held", "crashed words"}, &err)) << "still running: " << err;
    const std::string report = ReadFile(dir + "/crash.txt");
    EXPECT_EQ(report.rfind("Exception: Access Violation", 0), 0u) << report;
    EXPECT_NE(err.find("Exception: Access Violation"), std::string::npos) << err;
    EXPECT_NE(ReadFile(dir + "/crash.log").find("[Probe] the run's words: crashed words"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/app_crash_probe.log"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/audio.raw"));  // the game's sound device
    const std::string fds = ReadFile(dir + "/report_fds.txt");
    ASSERT_FALSE(fds.empty());
    for (const char* held : {"device.txt", ".log", "audio.raw"}) EXPECT_EQ(fds.find(held), std::string::npos) << fds;
    // The standard streams, the pipe back to the crashed process and the
    // listing's own look into /proc.
    EXPECT_LE(std::count(fds.begin(), fds.end(), '\n'), 5) << fds;
}

// The game ended cleanly, its demo saved; then the process crashes on its
// way out (a library's teardown at exit). The handler must not reach the
// application that is gone, nor report a crash of a run that has ended.
TEST(CrashReport, ACrashAfterTheCleanEndWritesNoReport) {
    const std::string dir = "crash_ended";
    const int status = RunProbe(dir, {"ended"});
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string saved = ReadFile(dir + "/saved.dmo");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(ReadFile(dir + "/ended.dmo"), saved);
    EXPECT_FALSE(std::filesystem::exists(dir + "/crash.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/crash.new"));
    const std::string err = ReadFile(dir + "/stderr.txt");
    EXPECT_EQ(err.find("Exception: "), std::string::npos) << err;
}

// Runs the probe as RunProbe does, in the folder dir (there already), as
// user uid (this process's own when -1), waiting while it works: its wait
// status, or -1 when it stalled (its process group ended), why in *why.
int RunProbeIn(const std::string& dir, const std::vector<std::string>& args, uid_t uid, std::string* why) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (uid != uid_t(-1) && !testsupport::become_user(uid)) ::_exit(92);
        ExecProbe(dir, args, true);
    }
    int status = 0;
    if (apptest::Await([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                       [&] { return apptest::CpuTicks(pid); }, why))
        return status;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// Whether the probe runs as the player: a build tree in a folder only root
// can enter is out of his reach.
bool PlayerReachesTheProbe() {
    testsupport::UsersDir dir(0777);
    std::string why;
    const int status = RunProbeIn(dir.str(), {}, testsupport::kPlayer, &why);
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

// Another user's links at the crash files' names (the report, its mark, the
// kept log, the crashed run's own log, the demo), in a game folder every
// user may write, with the sticky bit and without, each to a file of the
// player's: a crash writes through none of them, empties none, and keeps
// its report and log under names of its own where his links cannot be
// moved along, its output saying so.
TEST(CrashReport, AnotherUsersLinksAtTheCrashFilesAreNeverWrittenThrough) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    if (!PlayerReachesTheProbe()) GTEST_SKIP() << "the build tree lies out of another user's reach";
    using testsupport::as_user;
    const char* taken[] = {"crash.txt", "crash.new", "crash.log", "app_crash_probe.log", "crash.dmo"};
    for (const mode_t mode : {01777, 0777}) {
        SCOPED_TRACE(mode == 01777 ? "1777" : "0777");
        testsupport::UsersDir game(mode), own(0700, testsupport::kPlayer);
        ASSERT_EQ(as_user(testsupport::kPlayer, [&] {
                      for (const char* name : taken) testsupport::write_file(own.file(name), "the player's");
                      return std::string();
                  }),
                  "");
        ASSERT_EQ(as_user(testsupport::kOtherUser, [&] {
                      std::string said;
                      for (const char* name : taken) said += testsupport::put_link(own.file(name), game.file(name));
                      return said;
                  }),
                  "");
        std::string why;
        int status = RunProbeIn(game.str(), {"log", "crashed words"}, testsupport::kPlayer, &why);
        ASSERT_NE(status, -1) << why;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        // Where his links stay, fresh names; elsewhere they moved along.
        const std::string stem = mode == 01777 ? "crash_1" : "crash";
        EXPECT_EQ(ReadFile(game.file(stem + ".txt")).rfind("Exception: Access Violation", 0), 0u);
        EXPECT_NE(ReadFile(game.file(stem + ".log")).find("[Probe] the run's words: crashed words"), std::string::npos);
        std::string err = ReadFile(game.file("stderr.txt"));
        EXPECT_NE(err.find("crash.new: it is a link of another user (uid 65533); nothing is written there\n"),
                  std::string::npos)
            << err;
        if (mode == 01777) {
            EXPECT_NE(err.find("crash.log: it is a link of another user (uid 65533); this crash's report is crash_1.txt\n"),
                      std::string::npos)
                << err;
        } else {
            EXPECT_EQ(std::filesystem::read_symlink(game.file("crash.1.txt")), own.file("crash.txt"));
            EXPECT_EQ(std::filesystem::read_symlink(game.file("crash.1.log")), own.file("crash.log"));
        }

        status = RunProbeIn(game.str(), {"crashrecord"}, testsupport::kPlayer, &why);
        ASSERT_NE(status, -1) << why;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        err = ReadFile(game.file("stderr.txt"));
        EXPECT_NE(err.find("crash.dmo: it is a link of another user (uid 65533); nothing is written there\n"),
                  std::string::npos)
            << err;
        for (const char* name : taken) EXPECT_EQ(ReadFile(own.file(name)), "the player's") << name;
        for (const char* name : {"crash.new", "crash.dmo"}) EXPECT_TRUE(std::filesystem::is_symlink(game.file(name)));
    }
}

// FIFOs at the crash files' names: the crash neither waits on them nor
// writes into them, the report landing beside them. Where the one at the
// report's name cannot be moved along (a folder stands at the oldest
// crash's name), the report takes a fresh name.
TEST(CrashReport, FifosAtTheCrashFilesHoldNeitherTheCrashNorItsReport) {
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "the oldest crash's name taken by a folder" : "the FIFOs moved along");
        const std::string dir = std::filesystem::absolute(stuck ? "crash_fifos_stuck" : "crash_fifos").string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const char* fifo : {"crash.txt", "crash.new", "crash.dmo"})
            ASSERT_EQ(::mkfifo((dir + "/" + fifo).c_str(), 0600), 0) << fifo;
        if (stuck) std::filesystem::create_directories(dir + "/crash.2.txt/kept");
        std::string why;
        for (const char* mode : {"log", "crashrecord"}) {
            const int status = RunProbeIn(dir, {mode, "crashed words"}, uid_t(-1), &why);
            ASSERT_NE(status, -1) << mode << ": " << why;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << mode << ": " << status;
        }
        const std::string report = dir + (stuck ? "/crash_1.txt" : "/crash.txt");
        EXPECT_EQ(ReadFile(report).rfind("Exception: Access Violation", 0), 0u) << report;
        for (const char* fifo : {stuck ? "crash.txt" : "crash.2.txt", "crash.new", "crash.dmo"})
            EXPECT_TRUE(std::filesystem::is_fifo(dir + "/" + fifo)) << fifo;
        const std::string err = ReadFile(dir + "/stderr.txt");
        if (stuck) {
            EXPECT_NE(err.find("crash.txt: it is a FIFO, not a file; this crash's report is crash_1.txt\n"),
                      std::string::npos)
                << err;
        }
        EXPECT_NE(err.find("crash.new: it is a FIFO, not a file; nothing is written there\n"), std::string::npos) << err;
        EXPECT_NE(err.find("crash.dmo: it is a FIFO, not a file; nothing is written there\n"), std::string::npos) << err;
    }
}

// What stands at crash.txt and cannot be moved along (a folder stands at
// the oldest crash's name), with crash.log free: a FIFO another process
// reads, so that nothing would wait on it, and another user's link to a
// file of the player's, in a folder without the sticky bit, where the
// system would follow it. The report is only ever made fresh: it lands
// beside them, at once, and nothing goes into the FIFO or through the link.
TEST(CrashReport, TheReportGoesNeitherIntoAFifoNorThroughALinkAtItsName) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "another user's link" : "a FIFO");
        if (link && !testsupport::can_switch_users()) {
            std::cout << "another user's link not tried: " << testsupport::kNeedsRoot << std::endl;
            continue;
        }
        if (link && !PlayerReachesTheProbe()) {
            std::cout << "another user's link not tried: the build tree lies out of his reach" << std::endl;
            continue;
        }
        testsupport::UsersDir game(0777), own(0700, testsupport::kPlayer);
        std::filesystem::create_directories(game.file("crash.2.txt/kept"));
        int reader = -1;
        uid_t runner = uid_t(-1);
        if (link) {
            using testsupport::as_user;
            runner = testsupport::kPlayer;
            ASSERT_EQ(as_user(runner,
                              [&] {
                                  testsupport::write_file(own.file("crash.txt"), "the player's");
                                  return std::string();
                              }),
                      "");
            const auto put = [&] { return testsupport::put_link(own.file("crash.txt"), game.file("crash.txt")); };
            ASSERT_EQ(as_user(testsupport::kOtherUser, put), "");
        } else {
            ASSERT_EQ(::mkfifo(game.file("crash.txt").c_str(), 0600), 0);
            reader = ::open(game.file("crash.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        std::string why;
        const int status = RunProbeIn(game.str(), {"null"}, runner, &why);
        ASSERT_NE(status, -1) << why;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        EXPECT_EQ(ReadFile(game.file("crash_1.txt")).rfind("Exception: Access Violation", 0), 0u);
        const std::string err = ReadFile(game.file("stderr.txt"));
        if (link) {
            EXPECT_EQ(ReadFile(own.file("crash.txt")), "the player's");
            EXPECT_TRUE(std::filesystem::is_symlink(game.file("crash.txt")));
            EXPECT_NE(err.find("crash.txt: it is a link of another user (uid 65533); this crash's report is crash_1.txt\n"),
                      std::string::npos)
                << err;
        } else {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the report went into the FIFO";
            ::close(reader);
            EXPECT_NE(err.find("crash.txt: it is a FIFO, not a file; this crash's report is crash_1.txt\n"),
                      std::string::npos)
                << err;
        }
    }
}

TEST(CrashReport, ExceptionLines) {
    struct Case {
        std::uint32_t code;
        const char* line;
    } cases[] = {
        {0xE06D7363, "Unknown exception: (code 0xe06d7363) at address 0000000000401A2B in thread 1F\r\n"},
        {0xC0000005, "Exception: Access Violation (code 0xc0000005) at address 0000000000401A2B in thread 1F\r\n"},
        {0xC000013A, "Exception: Ctrl+C Exit (code 0xc000013a) at address 0000000000401A2B in thread 1F\r\n"},
        {0x00000000, "Exception: Wait 0 (code 0x0) at address 0000000000401A2B in thread 1F\r\n"},
    };
    for (const Case& c : cases) {
        char room[256];
        plat::crash::TextBuffer out(room, sizeof room);
        plat::crash::ExceptionLine(out, c.code, 0x401A2B, 0x1F);
        EXPECT_EQ(std::string(out.data(), out.size()), c.line);
    }
    EXPECT_EQ(plat::crash::SignalCode(SIGFPE, FPE_FLTDIV), 0xC000008Eu);
    EXPECT_EQ(plat::crash::SignalCode(SIGFPE, FPE_FLTINV), 0xC0000090u);
    EXPECT_EQ(plat::crash::SignalCode(SIGBUS, 0), 0x80000002u);
    EXPECT_EQ(plat::crash::SignalCode(SIGTERM, 0), std::uint32_t(SIGTERM));
    // Every signal the hooks catch is named, an abort among them.
    ASSERT_EQ(plat::crash::HandledSignals().size(), 5u);
    for (int s : plat::crash::HandledSignals()) {
        SCOPED_TRACE(s);
        EXPECT_NE(plat::crash::ExceptionName(plat::crash::SignalCode(s, 0)), nullptr);
    }
    char abort_room[256];
    plat::crash::TextBuffer abort_line(abort_room, sizeof abort_room);
    plat::crash::ExceptionLine(abort_line, plat::crash::SignalCode(SIGABRT, 0), 0x401A2B, 0x1F);
    EXPECT_EQ(std::string(abort_line.data(), abort_line.size()),
              "Exception: Abort (code 0x40000015) at address 0000000000401A2B in thread 1F\r\n");
    // Text that does not fit is cut, never written past.
    char tiny[8];
    plat::crash::TextBuffer cut(tiny, sizeof tiny);
    cut.Str("Exception").Hex(0xFFFF, 16);
    EXPECT_EQ(std::string(cut.data(), cut.size()), "Exceptio");
}

TEST(CrashReport, MapFileSymbolsAndLinesReplaceLogicalAddresses) {
    // Public symbols: ":" at 5, name from 21; line-number entries only in
    // lines of exactly 80 characters.
    const std::string entries = "    12 0001:00000010    14 0001:00000020    30 0002:00000000    31 0002:00000008";
    ASSERT_EQ(entries.size(), 80u);
    const std::string map = std::string(" 0001:00000000       _ZN4game4stepEv 00401000 f game.obj\r\n") +
                            " 0001:00000100       _other 00401100 f other.obj\n" +
                            " 0002:00000000       _ZN4data5tableE 00402000 d data.obj\n" +
                            "Line numbers for c:\\src\\game.obj(c:\\src\\game.cpp) segment .text\n" + entries + "\n" +
                            "    99 0001:00000300    99 0001:00000300\n";
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Logical Address: 0001:00000024\r\n",
         "Logical Address: game::step()+0x24\r\n    c:\\src\\game.cpp line 14 +0x4\r\n"},
        {"at 0001:00000000.", "at game::step()."},
        {"x 0001:00000300 y", "x _other+0x200\r\n    c:\\src\\game.cpp line 14 +0x2E0 y"},
        {"0002:00000009", "data::table+0x9\r\n    c:\\src\\game.cpp line 31 +0x1"},
        {"0003:00000010 stays", "0003:00000010 stays"},
        {"RIP:0001:0000 short", "RIP:0001:0000 short"},
    };
    for (const Case& c : cases) EXPECT_EQ(Vant::SubstituteMapSymbols(c.in, map), c.out) << c.in;
    EXPECT_EQ(Vant::SubstituteMapSymbols("0001:00000024", "no symbols here\n"), "0001:00000024");
    EXPECT_EQ(Vant::CrashErrorTitle("Exception: x\r\nLogical Address: 0002:000001A0\r\n"),
              "Exception at 0002:000001A0");
    EXPECT_EQ(Vant::DemangleReport("0 1 _ZN5probe8DivideByEi+1C\r\n0 2 _start+5\r\n"),
              "0 1 probe::DivideBy(int)+1C\r\n0 2 _start+5\r\n");
}

TEST(CrashReport, TheUploadSendsTheFormByteForByte) {
    std::ofstream("upload.dmo", std::ios::binary) << std::string("DM\0O", 4);
    apptest::LoopbackServer server;
    Vant::CrashHandoff h;
    h.prod = "Zelkor";
    h.version = "1.0";
    h.host = "127.0.0.1:" + std::to_string(server.Port());
    h.demoFile = "upload.dmo";
    h.attachDemo = true;
    h.fields = {{"zeta", "last"}, {"alpha", "first"}};
    // The hand-over survives its trip through the environment.
    const Vant::CrashHandoff back = Vant::CrashHandoff::Parse(h.Serialize());
    EXPECT_EQ(back.Serialize(), h.Serialize());
    EXPECT_EQ(back.fields, h.fields);

    const int result = Vant::UploadCrashReport(back, "it froze", "Exception at 0001:00000024", "report\r\ntext");
    EXPECT_EQ(result, 0);
    const std::string b = "---------------------------7d3e1f30eec";
    const std::string body =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"alpha\"\r\n\r\nfirst\r\n" +
        "--" + b + "\r\nContent-Disposition: form-data; name=\"zeta\"\r\n\r\nlast\r\n" +
        "--" + b + "\r\nContent-Disposition: form-data; name=\"prod\"\r\n\r\nZelkor\r\n" +
        "--" + b + "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n1.0\r\n" +
        "--" + b + "\r\nContent-Disposition: form-data; name=\"usertext\"\r\n\r\nit froze\r\n" +
        "--" + b + "\r\nContent-Disposition: form-data; name=\"errortitle\"\r\n\r\nException at 0001:00000024\r\n" +
        "--" + b + "\r\nContent-Disposition: form-data; name=\"errortext\"\r\n\r\nreport\r\ntext\r\n" +
        "--" + b + "\r\nContent-Disposition: form-data; name=\"demofile\"; filename=\"ostrel.dmo\"\r\n" +
        "Content-Type: application/octet-stream\r\n\r\n" + std::string("DM\0O", 4) + "\r\n" + "--" + b + "--\r\n";
    const std::string want = "POST /plenar_error.php HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + b +
                             "\r\nUser-Agent: Mozilla/4.0 (compatible; ostrel)\r\nHost: " + h.host +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
    EXPECT_EQ(server.Request(), want);
}

}  // namespace

namespace {

TEST(CrashReport, TheCrashWindowSendsOnlyWhenAskedAndOnlyWithAHost) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool");
    apptest::LoopbackServer server;
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    apptest::WindowRun run(ARTEFACT_DIR, "crash_window_");
    const int rc = run.Run("640x480x24", R"SH(
# A sound device that leaves a file once opened: the window opens none.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PWD/audio.raw"
click() { xdotool mousemove --window "$WID" "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.3; }
window() {
  wait_line "$1" "crash window: page 0"
  find_window "Fatal Error!"
  xdotool windowfocus --sync "$WID"; sleep 0.3
}
# A host, and "Close Now": nothing is sent.
"$2" null "$3" > closed.out 2>&1; echo "crashed $?"
window closed.out
click 300 280
wait_line closed.out "crash window: closed"
# No host: "Close Now" alone, the whole width.
"$2" null > nohost.out 2>&1
window nohost.out
click 20 280
wait_line nohost.out "crash window: closed"
# A host, "Send Report", a comment and "Continue".
"$2" null "$3" > sent.out 2>&1
window sent.out
click 100 280
wait_line sent.out "crash window: page 1"
xdotool type --delay 40 "it froze"
sleep 0.2
click 100 280
wait_line sent.out "crash window: sent"
echo "done"
)SH", APP_CRASH_PROBE, host);
    run.Keep({"run.out", "closed.out", "nohost.out", "sent.out"});
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "crashed 139"));  // the crash's own status
    EXPECT_NE(run.read("closed.out").find("page 0: Send Report,Close Now"), std::string::npos);
    EXPECT_NE(run.read("nohost.out").find("page 0: Close Now\n"), std::string::npos);
    // The window took neither the sound device nor the program's log.
    EXPECT_FALSE(std::filesystem::exists(run.file("audio.raw")));
    EXPECT_FALSE(std::filesystem::exists(run.file("app_crash_probe.log")));

    const std::string report = run.read("crash.txt");
    Vant::CrashHandoff h;
    h.prod = "Probe";
    h.version = "1.0";
    h.host = host;
    EXPECT_EQ(server.Request(), Vant::BuildCrashRequest(h, "it froze", Vant::CrashErrorTitle(report), report, nullptr));
}

}  // namespace
