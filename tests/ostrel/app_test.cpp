// The adapter's application: configuration file, fixed-step clock, and the
// window procedure that queues input for the screen system.
#include <gtest/gtest.h>

#include <cfenv>
#include <filesystem>
#include <limits>
#include <optional>

#include "orvek/config/ConfigValue.h"
#include "platform/Window.h"
#include "support/AdapterHarness.h"
#include "support/Recorder.h"

namespace {

using adaptertest::Platform;
using adaptertest::TestApp;
using orvek::ostrel::App;
using orvek::ostrel::ConfigRegistry;
using namespace plat::msg;

// One more registered key, to see that init writes every key in use.
orvek::ostrel::ConfigValueReadOnly<int> extra_key("test/@extra", 7);

std::size_t count(const adaptertest::Log& log, const std::string& what) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), what));
}

// The first pump reports the pointer as gone (it was never over the window):
// that leave and what it queued are taken out of the way.
void settle(Platform& p, TestApp& app) {
    p.host.PumpMessages(&app);
    p.clock.Advance(33);
    app.step_clock();
    app.log.clear();
}

std::string msg_line(std::uint32_t m, std::uint32_t w = 0, std::int32_t l = 0) {
    return "msg " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l);
}

TEST(AppClock, IntervalFromTheStepLength) {
    struct Case {
        const char* dt;
        std::uint64_t interval;
    };
    // 0.01 as a float lies just below 0.01, so its milliseconds truncate to 9.
    const Case cases[] = {{"0.032", 33}, {"0.025", 26}, {"0.01", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Platform p;
        std::filesystem::create_directories(p.dir.file("bin/config"));
        testsupport::write_file(p.config_file("Clock"), std::string("<root><app dt=\"") + c.dt + "\"/></root>");
        TestApp app(&p.host, p.program);
        app.set_config_name("Clock");
        app.init();
        EXPECT_EQ(app.update_interval(), c.interval);
    }
}

TEST(AppClock, StepsPerPass) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.set_config_name("Clock");
    app.init();
    ASSERT_EQ(app.update_interval(), 33u);
    ASSERT_EQ(app.clock_ms(), 0u);
    struct Pass {
        std::uint32_t advance;
        std::size_t steps;
        std::uint64_t left;
    };
    const Pass passes[] = {
        {20, 0, 0},    // below one interval: nothing changes
        {15, 1, 2},    // measured from the same point: 35 ms
        {1000, 5, 2},  // a stall adds at most 5 steps
        {31, 1, 0},
        {32, 0, 0},
        {1, 1, 0},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.advance);
        app.log.clear();
        p.clock.Advance(pass.advance);
        app.step_clock();
        EXPECT_EQ(count(app.log, "update"), pass.steps);
        EXPECT_EQ(app.accumulated(), pass.left);
    }
}

TEST(AppClock, MillisecondsWithoutOverflow) {
    // 300 days at a nanosecond counter: counts x 1000 would not fit 64 bits.
    const std::uint64_t ms = 300ull * 86400000ull + 7;
    const std::uint64_t counts = ms * 1000000ull + 999999ull;
    ASSERT_GT(counts, std::numeric_limits<std::uint64_t>::max() / 1000);
    EXPECT_EQ(orvek::ostrel::counts_to_ms(counts, 1000000000ull), ms);
    EXPECT_EQ(orvek::ostrel::counts_to_ms(2500, 1000), 2500u);
    EXPECT_EQ(orvek::ostrel::counts_to_ms(3579545ull * 5 + 1, 3579545ull), 5000u);

    Platform p;
    TestApp app(&p.host, p.program);
    for (std::uint64_t left = ms; left > 0;) {
        const std::uint32_t step = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 4000000000u));
        p.clock.Advance(step);
        left -= step;
    }
    EXPECT_EQ(app.clock_ms(), ms);
}

TEST(AppClock, EachStepStartsAtRoundToNearest) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    std::vector<int> modes;
    app.recording->on_each_update = [&] {
        modes.push_back(std::fegetround());
        std::fesetround(FE_UPWARD);
    };
    p.clock.Advance(66);
    app.step_clock();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(modes, (std::vector<int>{FE_TONEAREST, FE_TONEAREST}));
}

// With nothing due the loop sleeps; on waking, the steps it slept through
// run each among the framework's updates of its time, as many as the
// clock owes; a step the screens say is due wakes the loop for it. In play
// every step is due, and the loop wakes once a step, not once an update.
TEST(AppClock, StepsSleptThroughRunAmongTheirUpdatesAndADueStepWakesTheLoop) {
    struct Case {
        const char* name;
        int every;  // a step that changes something every so many; 0 none
        int most_waits;
    } cases[] = {{"nothing due: a wake a look", 0, 4},
                 {"every 10th step due", 10, 3 * 4 + 4},
                 {"every step due, as in play", 1, 3000 / 33 + 1 + 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform p;
        TestApp app(&p.host, p.program);
        app.init();
        app.mLoadingThreadCompleted = true;
        app.mLoadingThreadCompletedSeen = true;
        app.mRunning = true;
        struct Step {
            std::uint32_t tick;
            int updates;
            bool due;
        };
        std::vector<Step> ran;
        app.recording->on_each_update = [&] {
            const bool due = c.every && (ran.size() + 1) % static_cast<std::size_t>(c.every) == 0;
            ran.push_back({p.clock.TickMs(), app.mUpdateCount, due});
        };
        app.recording->quiet = [&] {
            if (!c.every) return orvek::screens::Screen::quiet_forever;
            return c.every - static_cast<int>(ran.size() % static_cast<std::size_t>(c.every)) - 1;
        };
        // Passes as the main loop runs them (pump steps until an update,
        // then the fixed steps), until the clock reaches the end and what a
        // sleep past it owes has run.
        const auto pass_until = [&](std::uint32_t end) {
            while (plat::TickDiff(p.clock.TickMs(), end) < 0 || app.mCatchingUp) {
                bool updated = false;
                app.UpdateAppStep(&updated);
                if (updated) app.step_clock();
            }
        };
        pass_until(p.clock.TickMs() + 500);
        const int waits = p.window.waits;
        const std::size_t first = ran.size();
        const std::uint32_t start = p.clock.TickMs();
        const int updates = app.mUpdateCount;
        pass_until(start + 3000);
        EXPECT_LE(p.window.waits - waits, c.most_waits);
        // The steps the clock owes, each three or four updates after the last.
        EXPECT_NEAR(static_cast<double>(ran.size() - first), (p.clock.TickMs() - start) / 33.0, 1.5);
        int due = 0;
        for (std::size_t i = first + 1; i < ran.size(); ++i) {
            EXPECT_GE(ran[i].updates - ran[i - 1].updates, 3) << i;
            EXPECT_LE(ran[i].updates - ran[i - 1].updates, 4) << i;
            if (!ran[i].due) continue;
            ++due;
            // Run when its updates were due, not at a later wake.
            const std::uint32_t owed_at = start + static_cast<std::uint32_t>(ran[i].updates - updates) * 10;
            EXPECT_LE(std::abs(plat::TickDiff(ran[i].tick, owed_at)), 33) << i;
        }
        EXPECT_GE(due, c.every ? 8 : 0);
    }
}

TEST(AppClock, QuitNowEndsTheMainLoopAfterThatPass) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    app.quit_after = 3;
    app.Start();
    EXPECT_EQ(app.quit_questions, 3);
    EXPECT_TRUE(app.mShutdown);
}

TEST(AppWindowProc, WhichMessagesAreQueued) {
    Platform p;
    TestApp app(&p.host, p.program);
    // Before the screen system exists nothing is queued.
    app.window_proc({0, kKeyDown, 'A', 0});
    EXPECT_EQ(app.queued_messages(), 0u);
    app.init();
    settle(p, app);
    struct Case {
        std::uint32_t msg;
        bool queued;
    };
    const Case cases[] = {
        {160, true},          {256, true},   {257, true},   {258, true},   {259, true},   {260, true},
        {261, true},          {262, true},   {263, true},   {264, true},   {512, true},   {513, true},
        {514, true},          {515, true},   {516, true},   {517, true},   {518, true},   {519, true},
        {520, true},          {521, true},   {522, true},   {32768, true}, {0xC005, true}, {3, false},
        {15, false},          {28, false},   {255, false},  {265, false},  {275, false},  {511, false},
        {523, false},         {673, false},  {32767, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        p.queue(c.msg, 0, plat::MakePointParam(10, 20));
        p.host.PumpMessages(&app);
        EXPECT_EQ(app.queued_messages(), c.queued ? 1u : 0u);
        p.clock.Advance(33);
        app.step_clock();
        EXPECT_EQ(app.queued_messages(), 0u);
    }
}

// Alt+Enter switches the screen mode in the window and goes no further: the
// screens see its release alone, as a demo records it.
TEST(AppWindowProc, AltEnterIsTheWindowsOwn) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    settle(p, app);
    ASSERT_TRUE(app.mIsWindowed);
    p.queue(kSysKeyDown, plat::vk::kReturn, kKeyAltHeld);
    p.queue(kSysKeyUp, plat::vk::kReturn, kKeyAltHeld);
    p.host.PumpMessages(&app);
    EXPECT_FALSE(app.mIsWindowed);
    p.clock.Advance(33);
    app.step_clock();
    EXPECT_EQ(app.log, (adaptertest::Log{msg_line(kSysKeyUp, plat::vk::kReturn, kKeyAltHeld), "update"}));
}

TEST(AppWindowProc, OrderKeptAndInputBeforeTheUpdate) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    p.queue(kLButtonDown, 1, plat::MakePointParam(5, 6));
    p.queue(kKeyDown, 'Q', 1);
    p.queue(kChar, 'q', 1);
    p.queue(kMouseMove, 0, plat::MakePointParam(7, 8));
    p.queue(kFirstRegistered, 3, 4);
    p.host.PumpMessages(&app);
    EXPECT_TRUE(app.log.empty());
    p.clock.Advance(66);
    app.step_clock();
    EXPECT_EQ(app.log, (adaptertest::Log{msg_line(kLButtonDown, 1, 5 | 6 << 16), msg_line(kKeyDown, 'Q', 1),
                                         msg_line(kChar, 'q', 1), msg_line(kMouseMove, 0, 7 | 8 << 16),
                                         msg_line(kFirstRegistered, 3, 4), "update", "update"}));
}

TEST(AppWindowProc, HoverAtOnceClickAtTheNextStep) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    p.queue(kLButtonDown, 1, plat::MakePointParam(5, 6));
    p.queue(kMouseHover, 0, plat::MakePointParam(5, 6));
    p.host.PumpMessages(&app);
    p.clock.Advance(10);
    app.step_clock();  // a pass without steps
    EXPECT_EQ(app.log, (adaptertest::Log{msg_line(kMouseHover, 0, 5 | 6 << 16)}));
    p.clock.Advance(23);
    app.step_clock();
    EXPECT_EQ(app.log, (adaptertest::Log{msg_line(kMouseHover, 0, 5 | 6 << 16), msg_line(kLButtonDown, 1, 5 | 6 << 16),
                                         "update"}));
}

TEST(AppWindowProc, LeaveQueuesAFrameMoveOutsideAndTrackingIsRearmed) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    ASSERT_EQ(p.window.trackRequests, (std::vector<unsigned>{plat::kTrackLeave | plat::kTrackHover}));
    p.queue(kMouseMove, 0, plat::MakePointParam(1, 1));
    p.queue(kMouseLeave);
    p.host.PumpMessages(&app);
    EXPECT_EQ(p.window.trackRequests, (std::vector<unsigned>{plat::kTrackLeave | plat::kTrackHover,
                                                             plat::kTrackHover | plat::kTrackLeave,
                                                             plat::kTrackHover}));
    p.clock.Advance(33);
    app.step_clock();
    const std::int32_t outside = static_cast<std::int32_t>(plat::MakePointParam(-1, -1));
    EXPECT_EQ(app.log, (adaptertest::Log{msg_line(kMouseMove, 0, 1 | 1 << 16), msg_line(160, 0, outside), "update"}));
}

TEST(AppWindowProc, CloseAskedFirst) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    settle(p, app);
    app.close_answers = {false, false};
    p.queue(kClose);
    p.queue(kSysKeyDown, plat::vk::kF1 + 3, kKeyAltHeld);
    p.host.PumpMessages(&app);
    app.ProcessDeferredMessages(false);
    EXPECT_EQ(app.close_requests, 2);
    EXPECT_FALSE(app.mShutdown);
    EXPECT_EQ(app.queued_messages(), 0u);
    // Accepted: the framework ends the run.
    p.queue(kClose);
    app.Start();
    EXPECT_EQ(app.close_requests, 3);
    EXPECT_TRUE(app.mShutdown);
}

// A refused close puts its question up at the next step: the input that
// came after the close waits a step for it, the input before goes on, and
// a close with no input behind it holds back nothing later.
TEST(AppWindowProc, InputAfterARefusedCloseWaitsForTheStepAfter) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    settle(p, app);
    const auto step = [&] {
        app.log.clear();
        p.host.PumpMessages(&app);
        p.clock.Advance(33);
        app.step_clock();
        return app.log;
    };
    app.close_answers = {false, false};
    p.queue(kKeyDown, 'A');
    p.queue(kClose);
    p.queue(kKeyDown, 'B');
    p.queue(kKeyDown, 'C');
    EXPECT_EQ(step(), (adaptertest::Log{msg_line(kKeyDown, 'A'), "update"}));
    EXPECT_EQ(step(), (adaptertest::Log{msg_line(kKeyDown, 'B'), msg_line(kKeyDown, 'C'), "update"}));
    p.queue(kClose);
    EXPECT_EQ(step(), (adaptertest::Log{"update"}));
    p.queue(kKeyDown, 'D');
    EXPECT_EQ(step(), (adaptertest::Log{msg_line(kKeyDown, 'D'), "update"}));
    EXPECT_EQ(app.close_requests, 2);
}

// Starts an application that records a demo into, or plays one from, the
// scratch folder's "run.dmo".
void start_demo(Platform& p, TestApp& app, bool playing) {
    if (playing) app.mPlayingDemo = true;
    else app.mRecordingDemo = true;
    app.mDemoFileName = p.dir.file("run.dmo");
    app.init();
}

// While a demo is recorded the steps count the framework's updates (10 ms
// each against the 33 ms step), whatever the clock says, and take the
// input as the demo records it, when the framework takes it from its queue.
TEST(AppDemo, StepsCountTheUpdatesAndInputComesAsTheDemoHasIt) {
    Platform p;
    TestApp app(&p.host, p.program);
    start_demo(p, app, false);
    settle(p, app);
    app.ProcessDeferredMessages(false);
    app.log.clear();
    p.queue(kKeyDown, 'Q', kKeyWasDown);
    p.queue(kMouseMove, 0, plat::MakePointParam(7, 8));
    p.queue(kMouseMove, 0, plat::MakePointParam(7, 8));  // not moved: the demo has nothing
    p.queue(kMouseHover, 0, plat::MakePointParam(7, 8));
    p.host.PumpMessages(&app);
    EXPECT_EQ(app.queued_messages(), 0u);
    app.ProcessDeferredMessages(false);
    EXPECT_EQ(app.queued_messages(), 2u);
    p.clock.Advance(1000);
    app.step_clock();
    EXPECT_EQ(app.log, (adaptertest::Log{msg_line(kMouseHover, 0, 7 | 8 << 16)}));  // tooltips stay live
    app.log.clear();
    for (int u = 0; u < 3; ++u) app.UpdateFrames();
    EXPECT_TRUE(app.log.empty());
    app.UpdateFrames();
    EXPECT_EQ(app.log, (adaptertest::Log{msg_line(kKeyDown, 'Q', 0), msg_line(kMouseMove, 0, 7 | 8 << 16), "update"}));
    for (int u = 0; u < 6; ++u) app.UpdateFrames();
    EXPECT_EQ(count(app.log, "update"), 3u);  // 100 ms: three steps, 1 ms over
    EXPECT_EQ(app.accumulated(), 1u);
}

// A replay takes no live input, asks nothing on a close (the framework
// ends it), and quits at the step that says so, not at the end of a pass.
TEST(AppDemo, AReplayTakesNoLiveInputAndClosesAtOnce) {
    Platform p;
    {
        TestApp recorder(&p.host, p.program);
        start_demo(p, recorder, false);
    }
    TestApp app(&p.host, p.program);
    start_demo(p, app, true);
    settle(p, app);
    p.queue(kLButtonDown, 1, plat::MakePointParam(5, 6));
    p.queue(kMouseHover, 0, plat::MakePointParam(5, 6));
    p.host.PumpMessages(&app);
    EXPECT_EQ(app.queued_messages(), 0u);
    app.quit_after = app.quit_questions + 1;
    for (int u = 0; u < 4; ++u) app.UpdateFrames();
    EXPECT_EQ(app.log, (adaptertest::Log{"update"}));
    EXPECT_TRUE(app.mShutdown);

    TestApp closing(&p.host, p.program);
    start_demo(p, closing, true);
    p.queue(kClose);
    p.host.PumpMessages(&closing);
    closing.ProcessDeferredMessages(false);
    EXPECT_EQ(closing.close_requests, 0);
    EXPECT_TRUE(closing.mShutdown);
}

// A close asked for while recording is asked at the next step and kept in
// the demo; the replay asks at the same step. A key that came with the
// close waits a step for the question, in the replay as well.
TEST(AppDemo, ACloseAskedWhileRecordingIsAskedAgainWhereItWas) {
    Platform p;
    const std::string key = msg_line(kKeyDown, 'K');
    std::vector<int> asked_at;
    int key_at = 0;
    {
        TestApp app(&p.host, p.program);
        start_demo(p, app, false);
        app.close_answers = {false, false};
        for (int u = 1; u <= 40; ++u) {
            if (u == 5) {
                p.queue(kClose);
                p.queue(kKeyDown, 'K');
            }
            if (u == 20) p.queue(kSysKeyDown, plat::vk::kF1 + 3, kKeyAltHeld);
            p.host.PumpMessages(&app);
            app.ProcessDeferredMessages(false);
            EXPECT_EQ(app.close_requests, int(asked_at.size()));
            app.log.clear();
            app.UpdateFrames();
            if (app.close_requests > int(asked_at.size())) asked_at.push_back(u);
            if (count(app.log, key)) key_at = u;
        }
        EXPECT_FALSE(app.mShutdown);
    }
    ASSERT_EQ(asked_at, (std::vector<int>{7, 20}));  // the first steps after each
    EXPECT_EQ(key_at, 10);                            // the step after the question's
    TestApp app(&p.host, p.program);
    start_demo(p, app, true);
    app.close_answers = {false, false};
    std::vector<int> replayed;
    int replayed_key_at = 0;
    for (int u = 1; u <= 40; ++u) {
        app.log.clear();
        app.ProcessDemo();
        app.UpdateFrames();
        if (app.close_requests > int(replayed.size())) replayed.push_back(u);
        if (count(app.log, key)) replayed_key_at = u;
    }
    EXPECT_EQ(replayed, asked_at);
    EXPECT_EQ(replayed_key_at, key_at);
}

// A screen that waits to be seen from the step that showed it, and keeps
// the step at which it heard of a frame that showed it.
struct WaitsToBeSeen : adaptertest::TestScreen {
    WaitsToBeSeen(TestApp& app) : TestScreen(*app.screen_system(), "W", app.log) {
        app.screen_system()->push_screen(this);
    }
    void on_shown() override {
        TestScreen::on_shown();
        shown_at = screen_system()->steps_run();
    }
    std::optional<std::uint64_t> awaits_frame() const override { return seen ? std::nullopt : shown_at; }
    void on_frame_shown(std::uint64_t step) override { seen = step; }
    std::optional<std::uint64_t> shown_at, seen;
};

// A frame that reached the window.
void draw_frame(TestApp& app) {
    app.mForceDraw = true;
    ASSERT_TRUE(app.DrawDirtyStuff());
}

// A frame that reached the window is told to a screen waiting to be seen at
// the first step after those its pass owed when it was drawn: on a busy
// machine they run after the draw, but their time came before it. A frame
// drawn before the step that showed the screen is none of its own.
TEST(AppFrames, AFrameIsToldAfterTheStepsItsPassOwed) {
    Platform p;
    TestApp app(&p.host, p.program);
    app.init();
    settle(p, app);
    WaitsToBeSeen screen(app);
    p.clock.Advance(66);
    draw_frame(app);
    app.step_clock();
    ASSERT_EQ(screen.shown_at, 2u);
    p.clock.Advance(33);
    app.step_clock();
    EXPECT_EQ(screen.seen, std::nullopt);
    p.clock.Advance(99);
    draw_frame(app);
    app.step_clock();
    EXPECT_EQ(screen.seen, std::nullopt);
    p.clock.Advance(33);
    app.step_clock();
    EXPECT_EQ(screen.seen, 7u);
}

// While a demo is recorded, the frame is kept in it at the step that hears
// of it; the replay hears of it there, whatever it draws itself.
TEST(AppDemo, AFrameShownIsToldAtTheSameStepInTheReplay) {
    Platform p;
    std::optional<std::uint64_t> recorded;
    {
        TestApp app(&p.host, p.program);
        start_demo(p, app, false);
        WaitsToBeSeen screen(app);
        for (int u = 1; u <= 40; ++u) {
            app.UpdateFrames();
            if (u == 20) draw_frame(app);
        }
        recorded = screen.seen;
    }
    ASSERT_EQ(recorded, 6u);  // 200 ms: six steps before the draw
    TestApp app(&p.host, p.program);
    start_demo(p, app, true);
    WaitsToBeSeen screen(app);
    for (int u = 1; u <= 40; ++u) {
        app.ProcessDemo();
        app.UpdateFrames();
        if (u == 5) draw_frame(app);
    }
    EXPECT_EQ(screen.seen, recorded);
}

TEST(AppWindow, CentredInTheUsableDesktop) {
    Platform p;
    p.window.usable = {0, 0, 1024, 740};
    p.window.borders = {2, 20, 2, 2};
    TestApp app(&p.host, p.program);
    app.init();
    ASSERT_EQ(p.window.windows.size(), 1u);
    const auto& w = p.window.windows.begin()->second;
    EXPECT_EQ(w.x, (1024 - (640 + 4)) / 2);
    EXPECT_EQ(w.y, (740 - (480 + 22)) / 2);
}

TEST(AppConfig, PathTable) {
    struct Case {
        const char* program;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"/opt/zelkor/bin/zelkor", "Trelm", "/opt/zelkor/bin/config/Trelm.cfg.xml"},
        {"/opt/zelkor/bin/zelkor.exe", "", "/opt/zelkor/bin/config/zelkor.cfg.xml"},
        {"/opt/zelkor/bin/zelkor", "", "/opt/zelkor/bin/config/zelkor.cfg.xml"},
        {"", "Trelm", "_orvek.cfg.xml"},
    };
    for (const Case& c : cases) EXPECT_EQ(App::make_config_path(c.program, c.name), c.path) << c.program;

    Platform p;
    TestApp app(&p.host, p.program);
    app.set_config_name("First");
    const std::string first = app.config_path();
    app.set_config_name("Second");
    EXPECT_EQ(app.config_path(), first);
    EXPECT_EQ(first, p.config_file("First"));
}

TEST(AppConfig, MissingFileWrittenWithEveryKeyAndSavedAgainAtTheEnd) {
    Platform p;
    const std::string file = p.config_file("Trelm");
    {
        TestApp app(&p.host, p.program);
        app.set_config_name("Trelm");
        app.init();
        const std::string text = testsupport::read_file(file);
        EXPECT_NE(text.find("dt=\"0.032"), std::string::npos) << text;
        EXPECT_NE(text.find("extra=\"7\""), std::string::npos) << text;
        ConfigRegistry::instance().set_int("test/@extra", 9);
    }
    EXPECT_NE(testsupport::read_file(file).find("extra=\"9\""), std::string::npos);
}

TEST(AppConfig, DamagedFileKeptAsideAndDefaultsApply) {
    Platform p;
    const std::string file = p.config_file("Trelm");
    std::filesystem::create_directories(p.dir.file("bin/config"));
    const std::string damaged = "<root><app dt=\"0.05";
    testsupport::write_file(file, damaged);
    TestApp app(&p.host, p.program);
    app.set_config_name("Trelm");
    app.init();
    EXPECT_EQ(testsupport::read_file(p.dir.file("bin/config/Trelm.cfg.prev.xml")), damaged);
    EXPECT_NE(testsupport::read_file(file).find("extra=\"7\""), std::string::npos);
    EXPECT_EQ(app.update_interval(), 33u);
}

}  // namespace
