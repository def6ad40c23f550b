// The SDL window service. Without a desktop it runs on SDL's dummy driver,
// where the desktop's screen saver is not known; the RealDisplay cases need
// an X server of their own (ctest runs them under a private Xvfb) and send
// input through it with xdotool.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Shell.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"
#include "platform/sdl/SdlShell.h"
#include "platform/sdl/SdlWindow.h"
#include "orvek/support/LogCapture.h"
#include "support/TestSupport.h"
#include "testkit/Await.h"

namespace {

using plat::MsgRecord;
namespace msg = plat::msg;

// Only on the private X server ctest starts for them: on a desktop's own
// display they would move its pointer and type into its windows.
bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    const char* own = std::getenv("ZELKOR_PRIVATE_DISPLAY");
    return d && *d && own && std::strcmp(d, own) == 0;
}

TEST(SdlCursor, MaskPlanesBecomeSdlDataAndMask) {
    plat::MaskCursor c;
    // Row 0, leftmost four pixels: transparent, black, white, inverted.
    c.andPlane[0] = 0x90000000u | 0x0FFFFFFFu;   // 1 0 0 1, rest transparent
    c.xorPlane[0] = 0x30000000u;                  // 0 0 1 1
    std::uint8_t data[128], mask[128];
    plat::sdl::MaskToSdl(c, data, mask);
    // SDL: mask 0 data 0 transparent, 1 1 black, 1 0 white, 0 1 inverted.
    EXPECT_EQ(mask[0] >> 4, 0x6);   // 0 1 1 0
    EXPECT_EQ(data[0] >> 4, 0x5);   // 0 1 0 1
    EXPECT_EQ(mask[0] & 0xF, 0);
    EXPECT_EQ(data[0] & 0xF, 0);
    // Row 1 is all black (both planes 0): every pixel shown.
    EXPECT_EQ(mask[4], 0xFF);
    EXPECT_EQ(data[7], 0xFF);
}

TEST(SdlWindow, DummyDriverWindowPumpsTimerAndRegistersMessages) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    const auto id = win.CreateMainWindow("Zelkor \xC8\xE3\xF0\xE0", 10, 20, 320, 240, false);
    ASSERT_NE(id, 0u);
    win.Show(id);
    win.ClearWindow(id, 0x000000);
    EXPECT_EQ(win.ClientRect(id).w, 320);
    EXPECT_EQ(win.WindowBorders(id), plat::BorderSizes{});   // unknown on this driver
    EXPECT_EQ(win.RegisterMessage("NotifyZelkor"), msg::kFirstRegistered);
    EXPECT_FALSE(win.ScreenSaver().enabled);
    std::uint32_t idle = 0;
    EXPECT_FALSE(win.IdleMs(&idle));
    const auto hand = win.CreateMaskCursor(plat::MaskCursor{});
    win.SetCursor(hand);
    win.SetCursor(0);
    win.DestroyCursor(hand);
    win.SetTimer(id, msg::kAppTimerId, 1);
    win.PumpEvents([](const MsgRecord&) {});
    // No desktop to wait on: the wait runs out, unless a wake-up came
    // (from any thread) or a record waits.
    EXPECT_EQ(win.WaitEvents(10), 0);
    std::thread([&] { win.Wake(); }).join();
    EXPECT_EQ(win.WaitEvents(100000), 1);
    EXPECT_EQ(win.WaitEndedBy(), plat::waitend::kWoken);
    EXPECT_EQ(win.WaitEvents(10), 0) << "a wake-up ends one wait";
    win.PostMessage({id, msg::kClose, 0, 0});
    EXPECT_EQ(win.WaitEvents(1000), 1);
    EXPECT_EQ(win.WaitEndedBy(), plat::waitend::kPosted);
    std::vector<MsgRecord> got;
    for (int i = 0; i < 200 && got.size() < 2; ++i) {
        win.PumpEvents([&](const MsgRecord& r) {
            if (r.msg == msg::kClose || r.msg == msg::kTimer) got.push_back(r);
        });
        SDL_Delay(2);
    }
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].msg, msg::kClose);
    EXPECT_EQ(got[1].msg, msg::kTimer);
    EXPECT_EQ(got[1].wParam, msg::kAppTimerId);
    win.DestroyWindow(id);
}

// An event already in SDL's queue (one of SDL's threads pushed it, or a call
// of SDL's pumped it in) ends the wait at once: nothing else would wake it.
TEST(SdlWindow, AnEventAlreadyInSdlsQueueEndsTheWaitAtOnce) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    const auto id = win.CreateMainWindow("Queued", 0, 0, 64, 48, false);
    ASSERT_NE(id, 0u);
    win.PumpEvents([](const MsgRecord&) {});
    ASSERT_EQ(win.WaitEvents(10), 0);
    SDL_Event pushed{};
    pushed.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&pushed), 1);
    EXPECT_EQ(win.WaitEvents(5000), 1) << "the wait slept with an event in SDL's queue";
    win.PumpEvents([](const MsgRecord&) {});
    EXPECT_EQ(win.WaitEvents(10), 0) << "the pump took it";
    win.DestroyWindow(id);
}

// The single-instance socket on SDL's dummy driver, as every test run has
// it: it is read only when a wait saw it readable (or, with no wait since
// the last pump, when a look says so), and a second copy's knock ends a
// long wait within moments.
TEST(SdlWindow, AKnockEndsTheWaitAndTheSocketIsReadOnlyWhenReadable) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    char folder[] = "/tmp/knock_waitXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    plat::SingleInstance first("KnockTestMutex", folder);
    ASSERT_TRUE(first.Acquire());
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    const auto id = win.CreateMainWindow("Knock", 0, 0, 64, 48, false);
    ASSERT_NE(id, 0u);
    constexpr std::uint32_t kNotify = msg::kFirstRegistered + 3;
    int reads = 0;
    win.SetNotifySource([&] { return ++reads, first.PollNotify(); }, id, kNotify, first.fd());
    int notified = 0;
    const auto pump = [&] {
        win.PumpEvents([&](const MsgRecord& r) { notified += r.msg == kNotify && r.window == id; });
    };
    const auto knock = [&] { plat::SingleInstance(std::string("KnockTestMutex"), folder).NotifyFirst(); };
    pump();
    EXPECT_EQ(win.WaitEvents(10), 0);
    pump();
    pump();
    EXPECT_EQ(reads, 0) << "nothing readable, nothing read";

    std::thread second([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        knock();
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(win.WaitEvents(3000), 1) << "the wait does not watch the socket";
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    second.join();
    EXPECT_LT(waited, 2.5);
    pump();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(reads, 1);
    // A knock with no wait before the pump is found as well.
    knock();
    pump();
    EXPECT_EQ(notified, 2);
    win.SetNotifySource(nullptr, 0, 0);
    win.DestroyWindow(id);
    std::filesystem::remove_all(folder);
}

// A display that does not answer (as a loaded X server for a moment) is
// tried again briefly before the start gives up, and the error names it.
TEST(SdlWindow, AnUnreachableDisplayIsTriedBrieflyThenNamed) {
    if (std::filesystem::exists("/tmp/.X11-unix/X977")) GTEST_SKIP() << "display :977 exists here";
    struct Keep {
        const char* name;
        std::string value;
        bool set;
    } kept[] = {{"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}, {"SDL_VIDEODRIVER", "", false}};
    for (Keep& k : kept)
        if (const char* v = std::getenv(k.name)) k = {k.name, v, true};
    ::setenv("DISPLAY", ":977", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    bool started = false;
    {
        plat::sdl::SdlWindowService win;
        started = win.Start(&error);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const Keep& k : kept) {
        if (k.set) ::setenv(k.name, k.value.c_str(), 1);
        else ::unsetenv(k.name);
    }
    if (started) GTEST_SKIP() << "another video driver found a display";
    EXPECT_GE(seconds, 1.4);
    EXPECT_LT(seconds, 20.0);
    EXPECT_NE(error.find("DISPLAY=:977"), std::string::npos) << error;
    EXPECT_NE(error.find("tried 5 times"), std::string::npos) << error;
}

TEST(SdlShell, WithoutADesktopBoxesGoToStderrWithTheDefault) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    plat::sdl::SdlShell shell;
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell.MessageBox("This application requires a graphical display to run.", "Zelkor",
                               plat::mb::kOk | plat::mb::kIconError),
              plat::mb::kIdOk);
    EXPECT_EQ(shell.MessageBox("Use 3D?", "Q", plat::mb::kYesNo), plat::mb::kIdNo);
    EXPECT_EQ(shell.MessageBox("Again?", "Q", plat::mb::kRetryCancel), plat::mb::kIdCancel);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Zelkor: This application requires a graphical display to run."), std::string::npos) << err;
}

// Once the session has ended nobody answers a box: none is shown (a desktop
// that cannot show one would have said so in the log), its text goes to the
// standard error and the default answer comes back at once.
TEST(SdlShellDeathTest, NoBoxWaitsOnceTheSessionHasEnded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DISPLAY", ":977", 1);
            ::unsetenv("SDL_VIDEODRIVER");
            plat::RequestSessionEnd();
            logcapture::LogMark log;
            plat::sdl::SdlShell shell;
            const int answer = shell.MessageBox("Keep 3D?", "Zelkor", plat::mb::kYesNo);
            const bool tried = log.text().find("showed no message box") != std::string::npos;
            std::_Exit(answer == plat::mb::kIdNo && !tried ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Zelkor: Keep 3D\\?");
}

TEST(SdlShell, OpenUrlNeverPassesAnOptionAndReportsAFailedStart) {
    plat::sdl::SdlShell shell;
    EXPECT_FALSE(shell.OpenURL("--help"));
    EXPECT_FALSE(shell.OpenURL(""));
    EXPECT_FALSE(plat::sdl::SpawnWithArgument("zelkor-no-such-program", "http://example.invalid/"));
    EXPECT_TRUE(plat::sdl::SpawnWithArgument("true", "http://example.invalid/a b"));
    // Its own waiter reaps it: the case ends once it has, with nothing of
    // its own left running.
    std::string why;
    EXPECT_TRUE(apptest::Await(
        [] {
            siginfo_t info{};
            return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
        },
        nullptr, &why))
        << why;
}

TEST(RealDisplay, WindowOpensAndXInputArrivesAsMessages) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
    ::unsetenv("SDL_VIDEODRIVER");
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    const plat::Rect usable = win.UsableDesktopBounds();
    EXPECT_GT(usable.w, 0);
    const auto id = win.CreateMainWindow("Zelkor", 100, 100, 200, 150, false);
    ASSERT_NE(id, 0u);
    win.Show(id);
    win.Raise(id);
    win.ClearWindow(id, 0x203040);
    std::vector<MsgRecord> got;
    // The X server may be slow to show the window and to hand the input on:
    // the events are awaited, not given a fixed time.
    const auto pumped = [&](const std::function<bool()>& done) {
        return [&win, &got, done] {
            win.PumpEvents([&](const MsgRecord& r) { got.push_back(r); });
            return done();
        };
    };
    const auto received = [&got] { return static_cast<long long>(got.size()); };
    const auto exposed = [&got] {
        for (const MsgRecord& r : got)
            if (r.msg == msg::kPaint) return true;
        return false;
    };
    std::string why;
    ASSERT_TRUE(apptest::Await(pumped(exposed), received, &why)) << "waiting for the window to show: " << why;
    const plat::Rect client = win.ClientRect(id);
    EXPECT_EQ(client.w, 200);
    const std::string move = "xdotool mousemove " + std::to_string(client.x + 30) + " " + std::to_string(client.y + 40);
    ASSERT_EQ(std::system(move.c_str()), 0);
    ASSERT_EQ(std::system("xdotool click 1"), 0);
    ASSERT_EQ(std::system("xdotool click 5"), 0);   // wheel towards the user
    ASSERT_EQ(std::system("xdotool type b"), 0);
    bool moved = false, down = false, up = false, wheel = false, key = false, typed = false;
    const auto in_order = [&] {
        moved = down = up = wheel = key = typed = false;
        for (const MsgRecord& r : got) {
            if (r.msg == msg::kMouseMove && plat::PointParamX(r.lParam) == 30 && plat::PointParamY(r.lParam) == 40)
                moved = true;
            if (r.msg == msg::kLButtonDown) down = moved;
            if (r.msg == msg::kLButtonUp) up = down;
            if (r.msg == msg::kMouseWheel) wheel = up && plat::WheelDelta(r.wParam) == -120;
            if (r.msg == msg::kKeyDown && r.wParam == 'B') key = wheel;
            if (r.msg == msg::kChar && r.wParam == 'b') typed = key;
        }
        return typed;
    };
    apptest::Await(pumped(in_order), received, &why);
    EXPECT_TRUE(moved) << why;
    EXPECT_TRUE(down);
    EXPECT_TRUE(up);
    EXPECT_TRUE(wheel);
    EXPECT_TRUE(key);
    EXPECT_TRUE(typed);
    EXPECT_EQ(win.WindowUnderCursor(), id);
    win.DestroyWindow(id);
}

// SDL draws a box in a child it forks, and a child forked from a process
// of several threads may wait for ever on a lock another thread held at
// the fork. The box comes from the program started anew: no fork of ours
// runs its atfork handlers. This server has no core fonts, so no box shows:
// the default answer comes back, the text goes to the standard error and
// the log says why.
char gForkMark[4096];
void MarkFork() {
    const int fd = ::open(gForkMark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

TEST(RealDisplay, ABoxComesFromTheProgramStartedAnewNotFromAFork) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
    ::unsetenv("SDL_VIDEODRIVER");
    testsupport::TempDir dir;
    const std::string mark = dir.file("forked");
    ASSERT_LT(mark.size(), sizeof gForkMark);
    std::strcpy(gForkMark, mark.c_str());
    static bool registered = false;
    if (!std::exchange(registered, true)) ::pthread_atfork(nullptr, nullptr, MarkFork);
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    const auto id = win.CreateMainWindow("Zelkor", 100, 100, 200, 150, false);
    ASSERT_NE(id, 0u);
    win.Show(id);
    plat::sdl::SdlShell shell;
    shell.SetParent(id);
    logcapture::LogMark log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(shell.MessageBox("Retry the stage?", "Zelkor", plat::mb::kRetryCancel), plat::mb::kIdCancel);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Zelkor: Retry the stage?"), std::string::npos) << err;
    EXPECT_NE(log.text().find("the desktop showed no message box ("), std::string::npos) << log.text();
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the box was shown by a fork of this process";
    win.DestroyWindow(id);
}

// A window shown on the display, its own first events (mapping, focus)
// pumped until nothing more waits; pump() collects what comes next.
struct SettledWindow {
    plat::sdl::SdlWindowService win;
    plat::WindowHandle id{};
    std::vector<MsgRecord> got;
    int waited = 1;

    bool open(std::string* error) {
        if (!win.Start(error)) return false;
        id = win.CreateMainWindow("Zelkor", 100, 100, 200, 150, false);
        if (id == 0) return false;
        win.Show(id);
        win.Raise(id);
        for (int i = 0; i < 50 && waited != 0; ++i) {
            pump();
            waited = win.WaitEvents(100);
        }
        return true;
    }
    void pump() { win.PumpEvents([&](const MsgRecord& r) { got.push_back(r); }); }
    ~SettledWindow() {
        if (id != 0) win.DestroyWindow(id);
    }
};

// The main loop's wait on the X server: it runs out when nothing comes, and
// input sent meanwhile ends it for the next pump to hand out. A pump reads
// the connection only when the wait saw it readable.
TEST(RealDisplay, TheWaitRunsOutOrEndsWithInput) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
    ::unsetenv("SDL_VIDEODRIVER");
    SettledWindow w;
    std::string error;
    ASSERT_TRUE(w.open(&error)) << error;
    EXPECT_EQ(w.waited, 0);
    auto& win = w.win;
    const auto id = w.id;
    auto& got = w.got;
    const auto pump = [&] { w.pump(); };
    // SDL's own pump, shortly after the settling input, is past.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pump();
    EXPECT_EQ(win.WaitEvents(50), 0);
    const std::uint64_t reads = win.DisplayReads();
    pump();
    EXPECT_EQ(win.DisplayReads(), reads) << "nothing readable, nothing read";
    const plat::Rect client = win.ClientRect(id);
    // Not where another case left the pointer: a move there sends nothing.
    const std::string move = "xdotool mousemove " + std::to_string(client.x + 60) + " " + std::to_string(client.y + 70);
    ASSERT_EQ(std::system(move.c_str()), 0);
    got.clear();
    EXPECT_EQ(win.WaitEvents(10000), 1);
    EXPECT_EQ(win.WaitEndedBy(), plat::waitend::kDesktop);
    for (int i = 0; i < 20 && got.empty(); ++i) pump();
    bool moved = false;
    for (const MsgRecord& r : got) moved |= r.msg == msg::kMouseMove;
    EXPECT_TRUE(moved);
    EXPECT_GT(win.DisplayReads(), reads);
    win.DestroyWindow(id);
}

// Events Xlib has already read off the connection (here by the round trip
// that ends a frame's present) wait in its queue, not on the socket: the
// wait ends at once for them, not at the next input or when the time runs
// out.
TEST(RealDisplay, TheWaitEndsAtOnceForEventsAlreadyInXlibsQueue) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
    ::unsetenv("SDL_VIDEODRIVER");
    SettledWindow w;
    std::string error;
    ASSERT_TRUE(w.open(&error)) << error;
    ASSERT_EQ(w.waited, 0);
    auto& win = w.win;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(w.id), &info)) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* display = info.info.x11.display;
    const auto readable = [fd = ConnectionNumber(display)](int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    };
    const plat::Rect client = win.ClientRect(w.id);
    const std::string move = "xdotool mousemove " + std::to_string(client.x + 90) + " " + std::to_string(client.y + 50);
    ASSERT_EQ(std::system(move.c_str()), 0);
    ASSERT_TRUE(readable(10000)) << "the move never reached the connection";
    // All the move sends is in before the present reads it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    win.ClearWindow(w.id, 0x304050);
    // Should the present read nothing in, a round trip of our own does.
    if (XEventsQueued(display, QueuedAlready) == 0) XSync(display, False);
    ASSERT_GT(XEventsQueued(display, QueuedAlready), 0) << "nothing was read into Xlib's queue";
    ASSERT_FALSE(readable(0)) << "the connection still holds input: the case is not the one tested";
    ASSERT_FALSE(SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT));

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(win.WaitEvents(10000), 1) << "the wait slept with events in Xlib's queue";
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(waited, 5.0);
    w.got.clear();
    w.pump();
    bool moved = false;
    for (const MsgRecord& r : w.got)
        moved |= r.msg == msg::kMouseMove && plat::PointParamX(r.lParam) == 90 && plat::PointParamY(r.lParam) == 50;
    EXPECT_TRUE(moved) << "the pump after the wait did not hand out the move";
}

// The same one wait ends for a wake-up from another thread (the mixer's,
// at a song's end) and for a second copy's knock on the single-instance
// socket, which the next pump hands out as the notification.
TEST(RealDisplay, TheWaitEndsWithAWakeUpOrTheSingleInstanceSocket) {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    ::unsetenv("SDL_VIDEODRIVER");
    char folder[] = "/tmp/wait_socketXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    plat::SingleInstance first("WaitTestMutex", folder);
    ASSERT_TRUE(first.Acquire());
    SettledWindow w;
    std::string error;
    ASSERT_TRUE(w.open(&error)) << error;
    ASSERT_EQ(w.waited, 0);
    auto& win = w.win;
    const auto id = w.id;
    auto& got = w.got;
    const auto pump = [&] { w.pump(); };
    constexpr std::uint32_t kNotify = msg::kFirstRegistered + 7;
    win.SetNotifySource([&] { return first.PollNotify(); }, id, kNotify, first.fd());

    // A wake-up while the wait runs: a wait of 100 s ends.
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        win.Wake();
    });
    EXPECT_EQ(win.WaitEvents(100000), 1);
    EXPECT_EQ(win.WaitEndedBy(), plat::waitend::kWoken);
    waker.join();

    // A second copy knocks while the wait runs.
    std::thread second([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        plat::SingleInstance(std::string("WaitTestMutex"), folder).NotifyFirst();
    });
    EXPECT_EQ(win.WaitEvents(100000), 1);
    EXPECT_EQ(win.WaitEndedBy(), plat::waitend::kNotify);
    second.join();
    got.clear();
    pump();
    bool notified = false;
    for (const MsgRecord& r : got) notified |= r.msg == kNotify && r.window == id;
    EXPECT_TRUE(notified);
    win.SetNotifySource(nullptr, 0, 0);
    std::filesystem::remove_all(folder);
}

// The desktop's screen saver from the X server: its timeout, and the idle
// time of the screen-saver extension, which input through the server
// resets.
TEST(RealDisplay, ScreenSaverSettingsAndDesktopIdleTime) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
    ::unsetenv("SDL_VIDEODRIVER");
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    const plat::ScreenSaverSettings saver = win.ScreenSaver();
    EXPECT_EQ(saver.enabled, saver.timeoutSeconds > 0);
    EXPECT_GE(saver.timeoutSeconds, 0);
    EXPECT_FALSE(win.ScreenSaverRunning());
    std::uint32_t idle = 0;
    if (!win.IdleMs(&idle)) GTEST_SKIP() << "the X server has no screen-saver extension";
    ASSERT_EQ(std::system("xdotool mousemove 10 10 mousemove 20 20"), 0);
    ASSERT_TRUE(win.IdleMs(&idle));
    EXPECT_LT(idle, 1000u);
    SDL_Delay(400);
    ASSERT_TRUE(win.IdleMs(&idle));
    EXPECT_GE(idle, 350u);
}

}  // namespace
