// Update timing and frame pacing against a manual clock: the clock moves
// only when the loop sleeps, when the display waits for its refresh, or when
// a case says so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/app/shell/PlatformHost.h"
#include "framework/app/sound/DSoundManager.h"
#include "framework/app/support/FakeHost.h"
#include "platform/audio/Audio.h"
#include "platform/headless/HeadlessShell.h"
#include "platform/headless/HeadlessWindow.h"
#include "platform/headless/ManualClock.h"
#include "support/TestSupport.h"

namespace {

using apptest::FakeHost;
using apptest::TestApp;

// A window, a running application and its resources loaded: the loop's
// timing alone decides what each step does.
void ready_to_loop(Vant::VantAppBase& app) {
    app.mHWnd = 1;
    app.mRunning = true;
    app.mLoadingThreadCompleted = true;
    app.mLoadingThreadCompletedSeen = true;
    app.mLoadingThrottle = false;
}

struct Event {
    char kind;  // 'U' update, 'D' draw, 'B' blit
    std::uint32_t tick;
};

class HookedWidgets : public apptest::RecordingWidgetManager {
public:
    bool UpdateFrame() override {
        apptest::RecordingWidgetManager::UpdateFrame();
        timeline->push_back({'U', clock->now});
        if (onUpdate) onUpdate(updates);
        return true;
    }
    bool DrawScreen() override {
        timeline->push_back({'D', clock->now});
        return drawAlways || apptest::RecordingWidgetManager::DrawScreen();
    }
    std::vector<Event>* timeline = nullptr;
    apptest::ManualClock* clock = nullptr;
    std::function<void(int)> onUpdate;
    bool drawAlways = true;
};

// A display that presents at its refresh rate: a blit waits for the next
// refresh (0 Hz presents at once), or takes a fixed time.
class PacedDisplay : public Vant::DisplayInterface {
public:
    int Init(plat::WindowHandle, bool) override { return kOk; }
    bool Redraw() override {
        if (refresh > 0) {
            const double period = 1000.0 / refresh;
            const double next = std::floor((clock->now - origin) / period + 1e-9) * period + period;
            clock->now = origin + static_cast<std::uint32_t>(std::ceil(next - 1e-9));
        }
        clock->now += blitCost;
        events->push_back({'B', clock->now});
        return true;
    }
    int RefreshRate() const override { return refresh > 0 ? refresh : 100; }
    std::vector<Event>* events = nullptr;
    apptest::ManualClock* clock = nullptr;
    int refresh = 0;
    std::uint32_t blitCost = 0;
    std::uint32_t origin = 1000;
};

struct Loop {
    Loop() {
        widgets = new HookedWidgets;
        widgets->timeline = &events;
        widgets->clock = &host.clock;
        app.mWidgetManager.reset(widgets);
        display = new PacedDisplay;
        display->events = &events;
        display->clock = &host.clock;
        app.mDisplay.reset(display);
        ready_to_loop(app);
    }
    // Pump steps until the clock reaches the tick (0: no limit) or the
    // condition holds.
    void RunUntil(std::uint32_t tick, const std::function<bool()>& stop = {}) {
        for (int i = 0; i < 200000 && (tick == 0 || host.clock.now < tick) && !(stop && stop()); ++i) {
            bool updated = false;
            ASSERT_TRUE(app.UpdateAppStep(&updated));
        }
    }
    int Count(char kind, std::uint32_t from, std::uint32_t to) const {
        int n = 0;
        for (const Event& e : events)
            if (e.kind == kind && e.tick >= from && e.tick < to) ++n;
        return n;
    }

    FakeHost host;
    TestApp app{&host};
    HookedWidgets* widgets;
    PacedDisplay* display;
    std::vector<Event> events;
};

struct TimingCase {
    const char* name;
    std::function<void(Loop&)> run;
};

const TimingCase kTimingCases[] = {
    {"10 ms frames and 10 ms clock steps: one update a step",
     [](Loop& l) {
         l.RunUntil(2000);
         EXPECT_NEAR(l.Count('U', 1000, 2000), 100, 1);
         std::uint32_t last = 0;
         for (const Event& e : l.events) {
             if (e.kind != 'U') continue;
             if (last) {
                 EXPECT_EQ(e.tick - last, 10u);
             }
             last = e.tick;
         }
         for (std::uint32_t s : l.host.clock.sleeps) EXPECT_LE(s, 10u);
     }},
    {"a 5 s stall: elapsed 200 ms, at most 20 catch-ups, at most 10 between draws",
     [](Loop& l) {
         std::uint32_t stallEnd = 0;
         double elapsedAfter = -1;
         l.widgets->onUpdate = [&](int n) {
             if (n == 50) {
                 l.host.clock.Advance(5000);
                 stallEnd = l.host.clock.now;
             }
             if (n == 51) elapsedAfter = l.app.mUpdateFTimeAcc;
         };
         l.RunUntil(9000);
         ASSERT_NE(stallEnd, 0u);
         // Sampled as 200, less the 10 ms of the update just before.
         EXPECT_EQ(elapsedAfter, 190.0);
         EXPECT_LE(l.Count('U', stallEnd, stallEnd + 1), 20);
         EXPECT_GE(l.Count('U', stallEnd, stallEnd + 1), 19);
         int run = 0, longest = 0;
         for (const Event& e : l.events) {
             if (e.kind == 'U') longest = std::max(longest, ++run);
             if (e.kind == 'D') run = 0;
         }
         EXPECT_LE(longest, 10);
         // Afterwards the game runs at its own pace again.
         EXPECT_NEAR(l.Count('U', stallEnd + 1000, stallEnd + 2000), 100, 1);
     }},
    {"vsync at 60 Hz owes 1.6667 updates a frame and carries the fraction",
     [](Loop& l) {
         l.app.mVSyncUpdates = true;
         l.app.mIsPhysWindowed = false;
         l.app.mSyncRefreshRate = 60;
         l.display->refresh = 60;
         std::vector<double> carried;
         l.widgets->onUpdate = [&](int) { carried.push_back(l.app.mPendingUpdatesAcc); };
         l.RunUntil(3000);
         EXPECT_NEAR(l.Count('U', 2000, 3000), 100, 2);
         EXPECT_NEAR(l.Count('B', 2000, 3000), 60, 1);
         bool sawTwoThirds = false;
         for (double a : carried) sawTwoThirds |= std::fabs(a - 2.0 / 3.0) < 1e-6;
         EXPECT_TRUE(sawTwoThirds);
         EXPECT_FALSE(l.app.mVSyncBroken);
     }},
    {"vsync at 120 Hz with 10 ms updates runs 100 updates a second, not 120",
     [](Loop& l) {
         l.app.mVSyncUpdates = true;
         l.app.mIsPhysWindowed = false;
         l.app.mSyncRefreshRate = 120;
         l.display->refresh = 120;
         l.RunUntil(4000);
         EXPECT_NEAR(l.Count('B', 3000, 4000), 120, 1);
         EXPECT_NEAR(l.Count('U', 3000, 4000), 100, 2);
     }},
    {"100 updates within 800 ms three seconds in a row: vsync broken for good",
     [](Loop& l) {
         l.app.mVSyncUpdates = true;
         l.app.mIsPhysWindowed = false;
         l.display->blitCost = 2;  // presents at once: no real vsync
         l.RunUntil(60000, [&] { return l.app.mVSyncBroken; });
         EXPECT_TRUE(l.app.mVSyncBroken);
         // The first mark starts the count; three fast seconds follow.
         EXPECT_GE(l.app.mUpdateCount.load(), 300);
         EXPECT_LE(l.app.mUpdateCount.load(), 400);
         // Back on the clock: 100 a second.
         const std::uint32_t t = l.host.clock.now;
         l.RunUntil(t + 2000);
         EXPECT_NEAR(l.Count('U', t + 1000, t + 2000), 100, 1);
     }},
    {"a real 60 Hz vsync is never taken as broken",
     [](Loop& l) {
         l.app.mVSyncUpdates = true;
         l.app.mIsPhysWindowed = false;
         l.app.mSyncRefreshRate = 60;
         l.display->refresh = 60;
         l.RunUntil(10000);
         EXPECT_FALSE(l.app.mVSyncBroken);
     }},
    {"multiplier 0 runs no update while input is still pumped",
     [](Loop& l) {
         l.app.mUpdateMultiplier = 0.0;
         l.RunUntil(0, [&] { return l.host.pumps >= 5; });
         l.host.Post(plat::msg::kKeyDown, 'A');
         l.host.Post(plat::msg::kChar, 'a');
         l.RunUntil(0, [&] { return l.host.pumps >= 20; });
         EXPECT_EQ(l.app.mUpdateCount.load(), 0);
         EXPECT_EQ(l.widgets->events, (std::vector<std::string>{"keydown 65", "char 97"}));
     }},
    {"pausing resets the elapsed time: resuming does not catch up",
     [](Loop& l) {
         l.RunUntil(1500);
         l.app.mPaused = true;
         const int before = l.app.mUpdateCount;
         l.RunUntil(0, [&] { return l.host.pumps >= 10; });
         l.host.clock.Advance(3000);
         const int pumps = l.host.pumps;
         l.RunUntil(0, [&] { return l.host.pumps >= pumps + 10; });
         EXPECT_EQ(l.app.mUpdateCount, before);
         l.app.mPaused = false;
         const std::uint32_t resumed = l.host.clock.now;
         l.RunUntil(resumed + 100);
         EXPECT_LE(l.Count('U', resumed, resumed + 1), 1);
         EXPECT_NEAR(l.Count('U', resumed, resumed + 100), 10, 1);
     }},
    {"allowSleep false returns false instead of sleeping or throttling",
     [](Loop& l) {
         l.RunUntil(1100);
         // Go to the start of a due check that will not be due.
         l.app.mUpdateAppState = 1;
         l.app.mHasPendingDraw = false;
         l.app.mUpdateFTimeAcc = 0.0;
         l.app.mLastTimeCheck = l.host.clock.now;
         const std::uint32_t now = l.host.clock.now;
         const int sleeps = l.app.mSleepCount;
         EXPECT_FALSE(l.app.ProcessTimedUpdate(false));
         EXPECT_EQ(l.host.clock.now, now);
         EXPECT_EQ(l.app.mSleepCount, sleeps);
         // While loading throttles: an update that took time owes a rest.
         l.app.mLoadingThreadStarted = true;
         l.app.mLoadingThreadCompleted = false;
         l.app.mLoadingThrottle = true;
         l.app.mUpdateAppState = 1;
         l.app.mUpdateFTimeAcc = 50.0;
         l.widgets->onUpdate = [&](int) { l.host.clock.Advance(30); };
         const std::size_t slept = l.host.clock.sleeps.size();
         EXPECT_FALSE(l.app.ProcessTimedUpdate(false));
         EXPECT_EQ(l.host.clock.sleeps.size(), slept);
     }},
    {"while loading, draws at least 50 ms apart and no throttle above 250 ms",
     [](Loop& l) {
         l.app.mLoadingThreadStarted = true;
         l.app.mLoadingThreadCompleted = false;
         l.app.mLoadingThreadCompletedSeen = false;
         l.app.mLoadingThrottle = true;
         l.widgets->onUpdate = [&](int n) { l.host.clock.Advance(n == 30 ? 400 : 3); };
         l.RunUntil(8000);
         std::uint32_t last = 0;
         int blits = 0;
         for (const Event& e : l.events) {
             if (e.kind != 'B') continue;
             if (last) {
                 EXPECT_GE(e.tick - last, 50u);
             }
             last = e.tick;
             ++blits;
         }
         EXPECT_GT(blits, 20);
         bool capped = false;
         for (std::uint32_t s : l.host.clock.sleeps) {
             EXPECT_LE(s, 250u);
             capped |= s == 250;
         }
         EXPECT_TRUE(capped);
     }},
    {"loading on this thread, each update overrunning its step: a draw at least every 10 updates, no throttle",
     [](Loop& l) {
         l.app.mWantsLoadingThread = false;
         l.app.mLoadingThreadCompleted = false;
         l.app.mLoadingThreadCompletedSeen = false;
         l.widgets->onUpdate = [&](int) { l.host.clock.Advance(15); };
         l.RunUntil(4000);
         int run = 0, longest = 0;
         for (const Event& e : l.events) {
             if (e.kind == 'U') longest = std::max(longest, ++run);
             if (e.kind == 'B') run = 0;
         }
         EXPECT_LE(longest, 10);
         EXPECT_GE(l.Count('B', 3000, 4000), 5);
         // No throttle: nothing longer than a frame is slept.
         for (std::uint32_t slept : l.host.clock.sleeps) EXPECT_LE(slept, 10u);
         EXPECT_FALSE(l.app.mLoadingThreadCompletedSeen);
     }},
};

TEST(MainLoop, TimingTable) {
    for (const TimingCase& c : kTimingCases) {
        SCOPED_TRACE(c.name);
        Loop l;
        c.run(l);
    }
}

TEST(MainLoop, ShutdownFromAnotherThreadWaitsForThePrimaryThread) {
    Loop l;
    l.app.mPrimaryThreadId = std::this_thread::get_id();
    l.app.mPrimaryThreadKnown = true;
    l.app.mReadFromRegistry = true;
    std::thread other([&] { l.app.Shutdown(); });
    other.join();
    EXPECT_FALSE(l.app.mShutdown);
    EXPECT_TRUE(l.app.mShutdownRequestedAsync);
    EXPECT_TRUE(l.host.store.empty());
    l.app.ProcessTimedUpdate(true);
    EXPECT_TRUE(l.app.mShutdown);
    EXPECT_EQ(l.host.Dword("InProgress"), 0u);
    bool updated = false;
    EXPECT_FALSE(l.app.UpdateAppStep(&updated));
}

TEST(MainLoop, DeferredDeletesWaitForTheirPumpLevel) {
    Loop l;
    int deleted = 0;
    l.app.mUpdateAppDepth = 2;
    l.app.SafeDeleteWidget(nullptr, [&] { ++deleted; });
    l.app.mUpdateAppDepth = 3;
    bool updated = false;
    // The sweep of a deeper step leaves it alone.
    l.app.mUpdateAppState = 2;
    l.app.UpdateAppStep(&updated);
    EXPECT_EQ(deleted, 0);
    l.app.mUpdateAppDepth = 1;
    l.app.mUpdateAppState = 2;
    l.app.UpdateAppStep(&updated);
    EXPECT_EQ(deleted, 1);
}

// The windowed screen-saver emulation on the platform layer's headless
// window: the test sets the desktop's saver, and the desktop's idle time
// runs with the clock from the last input the window handed out.
struct Resting {
    class CountingDisplay : public Vant::DisplayInterface {
    public:
        int Init(plat::WindowHandle, bool) override { return kOk; }
        bool Redraw() override {
            ++redraws;
            return true;
        }
        int redraws = 0;
    };

    // Counts the draws that found something marked dirty, and when they
    // came. With a period, every period-th update changes something (a
    // caret's blink), and the widgets say so.
    struct Widgets : apptest::RecordingWidgetManager {
        using RecordingWidgetManager::RecordingWidgetManager;
        bool UpdateFrame() override {
            RecordingWidgetManager::UpdateFrame();
            if (period > 0 && updates % period == 0) dirty = true;
            return dirty;
        }
        int QuietUpdateFrames() const override {
            if (period <= 0 || dirty) return RecordingWidgetManager::QuietUpdateFrames();
            return period - updates % period - 1;
        }
        bool DrawScreen() override {
            const bool drew = RecordingWidgetManager::DrawScreen();
            filled += drew;
            if (drew) drawn.push_back({updates, clock->TickMs()});
            return drew;
        }
        bool OnKeyDown(int key) override {
            keyAt = {updates, clock->TickMs()};
            return RecordingWidgetManager::OnKeyDown(key);
        }
        int filled = 0;
        int period = 0;
        plat::Clock* clock = nullptr;
        struct Drawn {
            int update;
            std::uint32_t tick;
        };
        std::vector<Drawn> drawn;
        Drawn keyAt{-1, 0};
    };

    // A clock whose sleep input cuts short: it arrives at a tick of its own.
    struct ArrivingClock : plat::headless::ManualClock {
        void SleepMs(std::uint32_t ms) override {
            if (arrive && plat::TickDiff(TickMs() + ms, arriveAt) >= 0) {
                const std::uint32_t part = arriveAt - TickMs();
                sleeps.push_back(part);
                Advance(part);
                const auto f = std::move(arrive);
                arrive = nullptr;
                f();
                return;
            }
            ManualClock::SleepMs(ms);
        }
        std::uint32_t arriveAt = 0;
        std::function<void()> arrive;
    };

    Resting() {
        window.screenSaver = {true, 5};  // the game rests after 3 s without input
        widgets = new Widgets(&app);
        // Idle widgets: nothing changes until input comes.
        widgets->quiet = Vant::WidgetContainer::kQuietForever;
        widgets->clock = &clock;
        app.mWidgetManager.reset(widgets);
        display = new CountingDisplay;
        app.mDisplay.reset(display);
        ready_to_loop(app);
    }
    // Pump steps for ms of the clock, which moves only when the loop sleeps,
    // and then the updates a sleep past the end owes.
    void Run(std::uint32_t ms) {
        const std::uint32_t end = clock.TickMs() + ms;
        int steps = 0;
        while ((plat::TickDiff(clock.TickMs(), end) < 0 || app.mCatchingUp) && ++steps < 100000) {
            bool updated = false;
            ASSERT_TRUE(app.UpdateAppStep(&updated));
        }
        ASSERT_LT(steps, 100000) << "the loop spins without sleeping";
    }
    // Runs until the emulation is as wanted, at most ms; the time from the
    // start to the change (a resting loop sleeps on right after it).
    std::uint32_t RunUntilResting(bool resting, std::uint32_t ms) {
        const std::uint32_t start = clock.TickMs();
        for (int steps = 0; app.mScreenSaverEmulation != resting && plat::TickDiff(clock.TickMs(), start + ms) < 0 &&
                            steps < 100000;
             ++steps) {
            bool updated = false;
            app.UpdateAppStep(&updated);
        }
        return app.mScreenSaverEmulation == resting ? app.changedAt - start : clock.TickMs() - start;
    }

    struct App : Vant::VantAppBase {
        using VantAppBase::VantAppBase;
        using VantAppBase::UpdateScreenSaverInhibit;
        void LoadingThreadCompleted() override { ++completions; }
        bool DrawDirtyStuff() override {
            const bool was = mScreenSaverEmulation;
            const bool drew = VantAppBase::DrawDirtyStuff();
            if (was != mScreenSaverEmulation) changedAt = Tick();
            return drew;
        }
        int completions = 0;
        std::uint32_t changedAt = 0;
    };

    testsupport::TempDir dir;
    ArrivingClock clock;
    plat::headless::HeadlessWindow window{clock};
    plat::headless::HeadlessShell shell;
    Vant::PlatformHost host{window, shell, clock, dir.file("registry.txt")};
    App app{&host};
    Widgets* widgets;
    CountingDisplay* display;
};

TEST(ScreenSaverEmulation, IdleBeyondTheTimeoutStopsUpdatesAndDrawsUntilInput) {
    Resting r;
    // Widgets that may change every update: the loop keeps the clock's
    // pace up to the rest.
    r.widgets->quiet = 0;
    r.Run(2500);
    EXPECT_FALSE(r.app.mScreenSaverEmulation);
    EXPECT_GT(r.app.mUpdateCount, 200);
    // Past the 3 s, at the next check (once a second).
    const std::uint32_t waited = r.RunUntilResting(true, 2000);
    ASSERT_TRUE(r.app.mScreenSaverEmulation);
    EXPECT_LE(2500 + waited, 3000u + 1030u);
    const int updates = r.app.mUpdateCount, redraws = r.display->redraws, draws = r.widgets->draws;
    r.Run(3000);
    EXPECT_EQ(r.app.mUpdateCount, updates);
    EXPECT_EQ(r.display->redraws, redraws);
    EXPECT_EQ(r.widgets->draws, draws);
    EXPECT_FALSE(r.app.DoUpdateFrames());
    EXPECT_FALSE(r.app.DrawDirtyStuff());
    r.app.Redraw();
    EXPECT_EQ(r.display->redraws, redraws);

    // Input while the desktop's own saver shows leaves the game resting.
    r.window.screenSaverRunning = true;
    r.window.QueueInput({1, plat::msg::kMouseMove, 0, plat::MakePointParam(5, 5)});
    r.Run(1500);
    EXPECT_TRUE(r.app.mScreenSaverEmulation);
    EXPECT_EQ(r.app.mUpdateCount, updates);
    // Once it is gone, the game wakes within a second and draws everything.
    r.window.screenSaverRunning = false;
    r.widgets->dirty = false;
    const int filled = r.widgets->filled;
    EXPECT_LE(r.RunUntilResting(false, 1100), 1010u);
    EXPECT_FALSE(r.app.mScreenSaverEmulation);
    EXPECT_EQ(r.widgets->filled, filled + 1) << "everything was marked to be drawn anew";
    r.Run(500);
    EXPECT_GT(r.app.mUpdateCount, updates + 40);
    EXPECT_GT(r.display->redraws, redraws);
    EXPECT_GT(r.widgets->draws, draws);

    // Resting again, then switched to full screen (the keys still work):
    // awake at the next check although nobody touched the desktop since.
    EXPECT_LE(r.RunUntilResting(true, 4100), 4100u);
    ASSERT_TRUE(r.app.mScreenSaverEmulation);
    r.app.mIsPhysWindowed = false;
    EXPECT_LE(r.RunUntilResting(false, 1100), 1010u);
    EXPECT_FALSE(r.app.mScreenSaverEmulation);
}

TEST(ScreenSaverEmulation, NeverWithoutAWindowedGameAndASwitchedOnSaver) {
    struct Case {
        const char* name;
        std::function<void(Resting&)> set;
    } cases[] = {
        {"full screen", [](Resting& r) { r.app.mIsPhysWindowed = false; }},
        {"the desktop's saver switched off", [](Resting& r) { r.window.screenSaver.enabled = false; }},
        {"the program is the screen saver", [](Resting& r) { r.app.mIsScreenSaver = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resting r;
        c.set(r);
        r.window.SetIdle(60000);
        r.Run(3000);
        EXPECT_FALSE(r.app.mScreenSaverEmulation);
        EXPECT_GT(r.app.mUpdateCount, 250);
    }
}

// The loop's pacing on the headless window: awake and idle it sleeps
// through the updates that change nothing, until the once-a-second look,
// runs them when it wakes and pumps once a wake; resting it sleeps until
// the look; input waiting ends any sleep at once.
TEST(LoopPacing, AnIdleLoopSleepsThroughItsUpdatesAndRunsThemOnWaking) {
    Resting r;
    r.window.screenSaver.enabled = false;
    r.Run(1000);
    const int pumps = r.window.pumps, waits = r.window.waits, updates = r.app.mUpdateCount;
    const int redraws = r.display->redraws, filled = r.widgets->filled;
    const std::uint32_t start = r.clock.TickMs();
    r.Run(3000);
    // Every update the clock owes has run, if later.
    EXPECT_NEAR(r.app.mUpdateCount - updates, (r.clock.TickMs() - start) / 10, 1);
    EXPECT_LE(r.window.waits - waits, 4) << "a wake a look";
    EXPECT_LE(r.window.pumps - pumps, r.window.waits - waits + 1) << "one pump a wake";
    EXPECT_EQ(r.widgets->filled, filled) << "nothing changed, nothing drawn";
    EXPECT_EQ(r.display->redraws, redraws) << "an unchanged frame is not shown again";

    // A key waiting is pumped and delivered before the clock moves on.
    r.window.QueueInput({1, plat::msg::kKeyDown, 'A', 0});
    const std::uint32_t queued = r.clock.TickMs();
    for (int steps = 0; r.widgets->events.empty() && steps < 1000; ++steps) {
        bool updated = false;
        r.app.UpdateAppStep(&updated);
    }
    EXPECT_EQ(r.widgets->events, std::vector<std::string>{"keydown 65"});
    EXPECT_EQ(r.clock.TickMs(), queued);
    // So does a wake-up from another thread (the music's end).
    r.host.WakeLoop();
    EXPECT_TRUE(r.host.WaitForInput(1000));
    EXPECT_EQ(r.clock.TickMs(), queued);
}

// The loop counts its wakes by what ended each wait, for the run's
// summary: the time it chose, with what chose it, input, and who woke it
// from another thread.
TEST(LoopPacing, TheLoopCountsItsWakesByWhatEndedEachWait) {
    Resting r;
    r.window.screenSaver.enabled = false;
    const Vant::LoopWakes& wakes = r.app.mLoopWakes;
    r.Run(3000);
    EXPECT_GE(wakes.Of("timed, quiet until", "the look at the saver"), 2u) << wakes.Summary();
    EXPECT_LE(wakes.Total(), 4u) << wakes.Summary();

    // Each wake-up ends one wait.
    const auto step = [&](const std::function<void()>& before) {
        before();
        const std::uint64_t total = wakes.Total();
        for (int steps = 0; wakes.Total() == total && steps < 1000; ++steps) {
            bool updated = false;
            r.app.UpdateAppStep(&updated);
        }
    };
    step([&] { r.window.QueueInput({1, plat::msg::kKeyDown, 'A', 0}); });
    EXPECT_EQ(wakes.Of("input", "the desktop"), 1u) << wakes.Summary();
    step([&] { r.app.WakeLoop(Vant::VantAppBase::kWakerMusicEnd); });
    EXPECT_EQ(wakes.Of("woken", "the music's end"), 1u) << wakes.Summary();
    step([&] { r.host.WakeLoop(); });
    EXPECT_EQ(wakes.Of("woken", "another thread"), 1u) << wakes.Summary();

    // Widgets that may change at every update: the loop wakes for each.
    r.widgets->quiet = 0;
    const std::uint64_t before = wakes.Total();
    r.Run(1000);
    EXPECT_GE(wakes.Of("timed, next update for", "the widgets"), 90u) << wakes.Summary();
    EXPECT_LE(wakes.Total() - before, 105u) << "one a frame: " << wakes.Summary();
    const std::string summary = wakes.Summary();
    EXPECT_EQ(summary.rfind("Wakes         = " + std::to_string(wakes.Total()) + "\n  timed, next update for: the widgets = ", 0),
              0u)
        << summary;
}

// What is due wakes the loop on time: a change every 25th update is drawn
// at its update's own time, the loop sleeping in between; input that comes
// in the middle of such a sleep reaches the widgets after every update due
// before it, as it would have without the sleep.
TEST(LoopPacing, WhatIsDueWakesTheLoopAndInputWaitsForTheUpdatesBeforeIt) {
    Resting r;
    r.window.screenSaver.enabled = false;
    r.widgets->period = 25;
    r.Run(1000);
    const int waits = r.window.waits, updates = r.app.mUpdateCount;
    const std::uint32_t start = r.clock.TickMs();
    r.widgets->drawn.clear();
    r.Run(2000);
    EXPECT_LE(r.window.waits - waits, 2 * (4 + 1) + 1) << "a wake a change, and the looks";
    ASSERT_GE(r.widgets->drawn.size(), 7u);
    for (const auto& d : r.widgets->drawn) {
        EXPECT_EQ(d.update % 25, 0);
        // Drawn when its update was due, not at a later wake.
        const std::uint32_t due = start + static_cast<std::uint32_t>(d.update - updates) * 10;
        EXPECT_LE(plat::TickDiff(d.tick, due), 10) << d.update;
        EXPECT_GE(plat::TickDiff(d.tick, due), -10) << d.update;
    }

    // A key 137 ms into a sleep: the updates of those 137 ms run first,
    // and the key is handed out at once, the clock where it came.
    r.widgets->period = 0;
    r.Run(100);
    const int before = r.widgets->updates;
    r.clock.arriveAt = r.clock.TickMs() + 137;
    const std::uint32_t arrived = r.clock.arriveAt;
    r.clock.arrive = [&] { r.window.QueueInput({1, plat::msg::kKeyDown, 'B', 0}); };
    r.Run(1000);
    ASSERT_EQ(r.widgets->events, std::vector<std::string>{"keydown 66"});
    EXPECT_NEAR(r.widgets->keyAt.update - before, 13, 1);
    EXPECT_EQ(r.widgets->keyAt.tick, arrived);
}

// A widget that moves every update and forgets to say so, under a real
// widget manager: the loop does not sleep through its updates; each runs
// and is drawn on time, not a second's worth at once on waking.
TEST(LoopPacing, AWidgetThatAnimatesWithoutSayingSoRunsEveryUpdateOnTime) {
    struct Spinner : Vant::Widget {
        void Update() override {
            Vant::Widget::Update();
            ticks.push_back(clock->TickMs());
            MarkDirty();
        }
        plat::Clock* clock = nullptr;
        std::vector<std::uint32_t> ticks;
    };
    Resting r;
    r.window.screenSaver.enabled = false;
    r.app.mWidgetManager = std::make_unique<Vant::WidgetManager>(&r.app);
    r.app.mWidgetManager->SetSize(640, 480);
    Spinner spinner;
    spinner.clock = &r.clock;
    spinner.Resize(0, 0, 32, 32);
    r.app.mWidgetManager->AddWidget(&spinner);
    r.Run(100);
    const std::size_t first = spinner.ticks.size();
    const int redraws = r.display->redraws;
    r.Run(1000);
    r.app.mWidgetManager->RemoveWidget(&spinner);
    ASSERT_GE(spinner.ticks.size(), first + 95);
    for (std::size_t i = first + 1; i < spinner.ticks.size(); ++i)
        ASSERT_LE(plat::TickDiff(spinner.ticks[i], spinner.ticks[i - 1]), 11) << i;
    EXPECT_GE(r.display->redraws - redraws, 95) << "each update's picture shown";
}

// A song that plays on: one frame a read, its value 1000 + the frame's
// number.
class Song : public plat::SoundStream {
public:
    int channels() const override { return 1; }
    int rate() const override { return plat::kMixRate; }
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<std::int16_t>(1000 + at_++ % 10000);
        return frames;
    }
    bool Rewind() override {
        at_ = 0;
        return true;
    }

private:
    std::size_t at_ = 0;
};

// The headless twin of the sound device on the loop's clock, telling when
// it closed.
struct SoundDevice : plat::HeadlessAudioDevice {
    explicit SoundDevice(plat::Clock& c) : clock(c) { SetClock(&c); }
    std::function<void()> CloseOutput() override {
        closedAt.push_back(clock.TickMs());
        return HeadlessAudioDevice::CloseOutput();
    }
    plat::Clock& clock;
    std::vector<std::uint32_t> closedAt;
};

// The same, opening and closing on a thread of its own as the real device
// does: there each open and close runs what the test makes for it when it
// is asked for (the time it takes). It counts the opens taken into use.
struct ThreadedSoundDevice : SoundDevice {
    using SoundDevice::SoundDevice;
    ~ThreadedSoundDevice() override { FinishOpenOrClose(); }
    Opening OpenOutput() override {
        return {false, [slow = slowOpen(), open = SoundDevice::OpenOutput().open] {
                    slow();
                    return open;
                }};
    }
    bool OutputOpened(bool opened) override {
        ++taken;
        return opened;
    }
    std::function<void()> CloseOutput() override {
        SoundDevice::CloseOutput();
        return slowClose();
    }
    std::function<std::function<void()>()> slowOpen, slowClose;
    int taken = 0;
};

// Resting, nothing is heard: the sound device closes (its thread would
// wake for every buffer of silence), and on waking the song plays on from
// where it was.
TEST(LoopPacing, RestingClosesTheSoundDeviceAndTheSongPlaysOnWaking) {
    Resting r;
    SoundDevice device(r.clock);
    r.app.mSoundManager = std::make_unique<Vant::DSoundManager>(&device, false);
    auto song = plat::SoundBuffer::CreateStream(device, std::make_unique<Song>());
    ASSERT_NE(song, nullptr);
    song->Play(true);
    ASSERT_TRUE(device.Running());
    EXPECT_EQ(device.Render(10)[0], 1000);
    r.RunUntilResting(true, 5000);
    ASSERT_TRUE(r.app.mScreenSaverEmulation);
    r.Run(100);
    EXPECT_TRUE(device.Held());
    EXPECT_FALSE(device.Running());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.closes, 1);
    r.window.QueueInput({1, plat::msg::kKeyDown, 'A', 0});
    EXPECT_EQ(r.RunUntilResting(false, 2000), 0u);
    EXPECT_FALSE(device.Held());
    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(device.Running());
    EXPECT_EQ(device.opens, 1);
    EXPECT_EQ(device.Render(1)[0], 1010) << "the song goes on from its place";
    song.reset();
    r.app.mSoundManager.reset();
}

// Awake and idle, the music goes quiet in the middle of a sleep (turned
// down to nothing here; a song's end on the mixing thread is the same): the
// loop wakes for the quiet device's close on time, not at a look up to a
// second later, and sleeps on.
TEST(LoopPacing, AnIdleLoopClosesAQuietSoundDeviceOnTime) {
    Resting r;
    r.window.screenSaver.enabled = false;
    SoundDevice device(r.clock);
    r.app.mSoundManager = std::make_unique<Vant::DSoundManager>(&device, false);
    auto song = plat::SoundBuffer::CreateStream(device, std::make_unique<Song>());
    song->Play(true);
    r.Run(1000);
    ASSERT_TRUE(device.Running());
    const int waits = r.window.waits;
    const std::uint32_t quiet = r.clock.TickMs() + 437;
    r.clock.arriveAt = quiet;
    r.clock.arrive = [&] { song->SetLevel(0.0); };
    r.Run(5000);
    ASSERT_EQ(device.closedAt.size(), 1u);
    EXPECT_GE(plat::TickDiff(device.closedAt[0], quiet), static_cast<int>(plat::kQuietCloseMs));
    EXPECT_LE(plat::TickDiff(device.closedAt[0], quiet), static_cast<int>(plat::kQuietCloseMs) + 10);
    EXPECT_LE(r.window.waits - waits, 5 + 2) << "a wake a look, the one the music's change cut short, the close";
    song->SetLevel(1.0);
    EXPECT_TRUE(device.IsOpen());
    song.reset();
    r.app.mSoundManager.reset();
}

// A widget that changes at every update, as a game in play does, telling
// when each update ran.
struct Ticker : Vant::Widget {
    explicit Ticker(plat::Clock& c) : clock(c) {}
    void Update() override {
        Vant::Widget::Update();
        if (onUpdate) onUpdate();
        ticks.push_back(clock.TickMs());
        ++updates;
        MarkDirty();
    }
    // The longest time between two updates from the first'th on.
    int LongestGap(std::size_t first) const {
        int longest = 0;
        for (std::size_t i = first + 1; i < ticks.size(); ++i)
            longest = std::max(longest, plat::TickDiff(ticks[i], ticks[i - 1]));
        return longest;
    }
    plat::Clock& clock;
    std::function<void()> onUpdate;
    std::vector<std::uint32_t> ticks;
    std::atomic<int> updates{0};
};

// A game in play whose sound device closes and opens again, each taking 50
// ms as a real one's do (a close waits for the device's thread to end, an
// open for the system and its sound server). Each is made off the loop's
// thread, and there it holds on until the loop has gone on, however slow
// the machine; on the loop's thread it would take 50 ms of the loop's
// clock. No update is late for either. The music, turned down to nothing,
// lets the device close; turned up again at an update while it closes, it
// waits for the close and the open that follows it, not the loop, and goes
// on from its place. A sound that comes once the device is closed waits
// for its open alike, and is heard from its first frame.
TEST(LoopPacing, ClosingOrOpeningTheSoundDeviceHoldsUpNoUpdate) {
    struct SlowCall {
        std::thread::id loop = std::this_thread::get_id(), on;
        int atStart = 0, atEnd = 0;
        std::atomic<bool> ended{false};

        void Run(Ticker& t, plat::headless::ManualClock& clock) {
            on = std::this_thread::get_id();
            atStart = t.updates;
            if (on == loop) {
                clock.Advance(50);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (t.updates == atStart && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            atEnd = t.updates;
            ended = true;
        }
    };
    Resting r;
    r.window.screenSaver.enabled = false;
    r.app.mWidgetManager = std::make_unique<Vant::WidgetManager>(&r.app);
    r.app.mWidgetManager->SetSize(640, 480);
    Ticker ticker(r.clock);
    ticker.Resize(0, 0, 32, 32);
    r.app.mWidgetManager->AddWidget(&ticker);
    std::shared_ptr<SlowCall> closing, opening;
    const auto slow = [&](std::shared_ptr<SlowCall>& call) {
        call = std::make_shared<SlowCall>();
        return [c = call, &ticker, &clock = r.clock] { c->Run(ticker, clock); };
    };
    ThreadedSoundDevice device(r.clock);
    device.slowOpen = [&] { return slow(opening); };
    device.slowClose = [&] { return slow(closing); };
    r.app.mSoundManager = std::make_unique<Vant::DSoundManager>(&device, false);
    r.app.ListenToSoundManager();
    auto song = plat::SoundBuffer::CreateStream(device, std::make_unique<Song>());
    song->Play(true);
    r.Run(1000);
    ASSERT_TRUE(device.Running());
    const std::size_t first = ticker.ticks.size();
    const auto runUntil = [&](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            bool updated = false;
            ASSERT_TRUE(r.app.UpdateAppStep(&updated));
        }
    };

    bool raised = false, raisedWhileClosing = false;
    ticker.onUpdate = [&] {
        if (raised || device.closedAt.empty()) return;
        raised = true;
        raisedWhileClosing = !closing->ended;
        song->SetLevel(1.0);
    };
    song->SetLevel(0.0);
    r.Run(plat::kQuietCloseMs + 100);
    ASSERT_EQ(device.closedAt.size(), 1u);
    runUntil([&] { return device.taken == 1; });
    ASSERT_TRUE(closing->ended);
    EXPECT_NE(closing->on, closing->loop) << "closed on the loop's thread";
    EXPECT_GT(closing->atEnd, closing->atStart) << "the loop waited for the close";
    EXPECT_TRUE(raisedWhileClosing);
    ASSERT_EQ(device.opens, 1);
    ASSERT_TRUE(opening->ended);
    EXPECT_NE(opening->on, opening->loop) << "opened on the loop's thread";
    EXPECT_GT(opening->atEnd, opening->atStart) << "the loop waited for the open";
    EXPECT_TRUE(device.Running());
    EXPECT_EQ(device.Render(1)[0], 1000) << "the song goes on from its place";

    // Quiet again, closed, and then a sound.
    song->Stop();
    r.Run(plat::kQuietCloseMs + 100);
    ASSERT_EQ(device.closedAt.size(), 2u);
    runUntil([&] { return closing->ended.load(); });
    auto sound = plat::SoundBuffer::Create(device, {1, plat::kMixRate, 16}, 2 * 100);
    auto* pcm = reinterpret_cast<std::int16_t*>(sound->Lock());
    for (int i = 0; i < 100; ++i) pcm[i] = static_cast<std::int16_t>(500 + i);
    sound->Unlock();
    ticker.onUpdate = [&] {
        ticker.onUpdate = nullptr;
        sound->Play(false);
    };
    runUntil([&] { return device.taken == 2; });
    ASSERT_EQ(device.opens, 2);
    EXPECT_NE(opening->on, opening->loop) << "opened on the loop's thread";
    EXPECT_GT(opening->atEnd, opening->atStart) << "the loop waited for the open";
    EXPECT_TRUE(device.Running());
    const std::vector<std::int16_t> heard = device.Render(2);
    EXPECT_EQ(heard, (std::vector<std::int16_t>{500, 500, 501, 501})) << "heard from its first frame";
    EXPECT_LE(ticker.LongestGap(first), 11) << "an update was late";

    ticker.onUpdate = nullptr;
    sound.reset();
    song.reset();
    r.app.mSoundManager.reset();
    r.app.mWidgetManager->RemoveWidget(&ticker);
}

// An idle loop with a sound waiting for the device, whose close does not
// end (a sound server that hangs, say) and whose open then takes its time:
// the loop sleeps meanwhile, a wake a look, as it does with nothing to
// hear, rather than look again and again. Once the device is open, the
// thread that opened it wakes the loop, which has the sound heard from
// where it waited.
TEST(LoopPacing, AnIdleLoopSleepsWhileASoundWaitsForTheDevice) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool begun = false, letGo = false;
        void Hold() {
            std::unique_lock<std::mutex> lock(m);
            begun = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::minutes(1), [&] { return letGo; });
        }
        void LetGo() {
            std::lock_guard<std::mutex> lock(m);
            letGo = true;
            cv.notify_all();
        }
        bool AwaitBegun() {
            std::unique_lock<std::mutex> lock(m);
            return cv.wait_for(lock, std::chrono::minutes(1), [&] { return begun; });
        }
    };
    Resting r;
    r.window.screenSaver.enabled = false;
    auto closing = std::make_shared<Gate>(), opening = std::make_shared<Gate>();
    ThreadedSoundDevice device(r.clock);
    device.slowOpen = [&] { return [g = opening] { g->Hold(); }; };
    device.slowClose = [&] { return [g = closing] { g->Hold(); }; };
    r.app.mSoundManager = std::make_unique<Vant::DSoundManager>(&device, false);
    r.app.ListenToSoundManager();
    auto song = plat::SoundBuffer::CreateStream(device, std::make_unique<Song>());
    song->Play(true);
    r.Run(1000);
    EXPECT_EQ(device.Render(10)[0], 1000);
    song->SetLevel(0.0);
    r.Run(plat::kQuietCloseMs + 100);
    ASSERT_EQ(device.closes, 1);
    ASSERT_TRUE(closing->AwaitBegun());
    song->SetLevel(1.0);
    int waits = r.window.waits;
    r.Run(3000);
    EXPECT_LE(r.window.waits - waits, 4) << "the loop looked again and again while the device closed";
    closing->LetGo();
    ASSERT_TRUE(opening->AwaitBegun());
    waits = r.window.waits;
    r.Run(3000);
    EXPECT_LE(r.window.waits - waits, 4) << "the loop looked again and again while the device opened";
    EXPECT_EQ(device.taken, 0);

    opening->LetGo();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!(r.app.mWokenBy & Vant::VantAppBase::kWakerSoundDevice) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Vant::LoopWakes& wakes = r.app.mLoopWakes;
    const std::uint64_t woken = wakes.Of("woken", "the sound device");
    const std::uint32_t at = r.clock.TickMs();
    for (int steps = 0; wakes.Of("woken", "the sound device") == woken && steps < 1000; ++steps) {
        bool updated = false;
        r.app.UpdateAppStep(&updated);
    }
    EXPECT_EQ(wakes.Of("woken", "the sound device"), woken + 1) << wakes.Summary();
    EXPECT_EQ(device.taken, 1);
    EXPECT_EQ(r.clock.TickMs(), at) << "the sound waited for a later look";
    EXPECT_TRUE(device.Running());
    EXPECT_EQ(device.Render(1)[0], 1010) << "the song goes on from where it waited";
    song.reset();
    r.app.mSoundManager.reset();
}

TEST(LoopPacing, RestingSleepsUntilTheLookOrInputAndInputWakesAtOnce) {
    Resting r;
    r.RunUntilResting(true, 5000);
    ASSERT_TRUE(r.app.mScreenSaverEmulation);
    r.Run(100);
    const int pumps = r.window.pumps, waits = r.window.waits;
    r.Run(3000);
    EXPECT_TRUE(r.app.mScreenSaverEmulation);
    EXPECT_LE(r.window.waits - waits, 4) << "a sleep a look";
    EXPECT_LE(r.window.pumps - pumps, 4);

    // A key: awake and drawing before the clock moves on.
    r.window.QueueInput({1, plat::msg::kKeyDown, 'A', 0});
    EXPECT_EQ(r.RunUntilResting(false, 2000), 0u);
    EXPECT_FALSE(r.app.mScreenSaverEmulation);
}

// A game that loads on the primary thread tells the framework when it is
// done; the framework takes it as a loading thread's completion: seen once
// at the next update, and the screen saver and the monitor's power saving
// are the desktop's again in a window, the saver still held off in full screen.
// Loading not over yet: on the primary thread, or on a loading thread.
void still_loading(Resting& r, bool thread) {
    r.app.mWantsLoadingThread = thread;
    r.app.mLoadingThreadStarted = thread;
    r.app.mLoadingThreadCompleted = false;
    r.app.mLoadingThreadCompletedSeen = false;
}

TEST(ScreenSaverEmulation, LoadingOnThePrimaryThreadEndsAsAThreadsWould) {
    Resting r;
    still_loading(r, false);
    r.app.mIsPhysWindowed = true;
    r.app.UpdateScreenSaverInhibit();
    const auto allowed = [&](std::uintptr_t command) {
        return r.app.WindowProc({1, plat::msg::kSysCommand, command, 0}) != 0;
    };
    constexpr std::uintptr_t kScreenSave = 0xF140, kMonitorPower = 0xF170;
    r.Run(500);
    EXPECT_TRUE(r.window.screenSaverInhibited);
    EXPECT_FALSE(allowed(kScreenSave));
    EXPECT_FALSE(allowed(kMonitorPower));
    EXPECT_DOUBLE_EQ(r.app.GetLoadingThreadProgress(), 0.0);

    r.app.LoadingCompletedOnPrimaryThread();
    EXPECT_FALSE(r.app.mLoadingThreadCompletedSeen) << "seen at the next update, as a thread's";
    r.Run(100);
    r.app.LoadingCompletedOnPrimaryThread();
    r.Run(100);
    EXPECT_TRUE(r.app.mLoadingThreadCompletedSeen);
    EXPECT_EQ(r.app.completions, 1);
    EXPECT_FALSE(r.app.mLoadingThrottle);
    EXPECT_DOUBLE_EQ(r.app.GetLoadingThreadProgress(), 1.0);
    EXPECT_FALSE(r.window.screenSaverInhibited);
    EXPECT_TRUE(allowed(kScreenSave));
    EXPECT_TRUE(allowed(kMonitorPower));

    r.app.mIsPhysWindowed = false;
    r.app.UpdateScreenSaverInhibit();
    EXPECT_TRUE(r.window.screenSaverInhibited);
    EXPECT_FALSE(allowed(kScreenSave));
    EXPECT_TRUE(allowed(kMonitorPower));
}

// A game with a loading thread is told by the thread alone.
TEST(ScreenSaverEmulation, ALoadingThreadsGameIsNotToldByThePrimaryThread) {
    Resting r;
    still_loading(r, true);
    r.app.LoadingCompletedOnPrimaryThread();
    r.Run(100);
    EXPECT_FALSE(r.app.mLoadingThreadCompletedSeen);
    EXPECT_EQ(r.app.completions, 0);
}

}  // namespace
