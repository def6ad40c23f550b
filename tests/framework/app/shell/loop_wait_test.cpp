// The main loop's wait, decided from its state record: one row per input.
// Every reason to keep the updates on time is set alone, once in the record
// and once on a running application, whose record must carry it.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "framework/app/shell/LoopWait.h"
#include "framework/app/sound/MusicInterface.h"
#include "framework/app/support/FakeHost.h"

namespace {

// The widgets' count of quiet updates that means nothing changes until input; an idle record's
// quietUpdates takes this value.
constexpr int kForever = Vant::WidgetContainer::kQuietForever;

// Idle: the widgets and the application quiet until input, no look due
// (full screen), 10 ms updates, none owed yet.
Vant::LoopState Idle() {
    // Fields not set here keep their defaults; PlanWait turns this record into a quiet wait of
    // kLongestQuietMs, which the table's idle row puts at 1000 ms.
    Vant::LoopState s;
    s.frameMs = 10.0;
    s.elapsedMs = 0.0;
    s.quietUpdates = kForever;
    return s;
}

// A music interface that always reports a fade, so the record gathered from the app sets
// musicFading.
struct FadingMusic : Vant::MusicInterface {
    bool Fading() const override { return true; }
};

// An application as it idles on a menu: loaded, nothing queued, every
// widget quiet until input.
struct IdleApp {
    // Clears every flag that the rows below set, and puts the saver check at the current tick so
    // the look is a full second off. The cast takes the app's widget manager to be the recording
    // one.
    IdleApp() {
        app.mLoadingThreadCompleted = true;
        app.mLoadingThreadCompletedSeen = true;
        app.mLoadingThrottle = false;
        app.mHasPendingDraw = false;
        app.mScreenSaverCheckTick = host.clock.TickMs();  // the look a second away
        auto* widgets = static_cast<apptest::RecordingWidgetManager*>(app.mWidgetManager.get());
        widgets->quiet = kForever;
        widgets->dirty = false;
    }
    // Plans the wait from the record the app gathers itself, at 10 ms frames.
    Vant::LoopWait Wait() { return Vant::PlanWait(app.LoopStateNow(10.0, false)); }
    apptest::FakeHost host;
    apptest::TestApp app{&host};
};

// Ties one LoopState flag, through a member pointer, to a setter that puts a running app in the
// same condition. Each row is then checked both on a bare record and on what LoopStateNow gathers.
struct BusyRow {
    const char* name;
    bool Vant::LoopState::*field;
    std::function<void(apptest::TestApp&)> set;
};

// Every row must end up under a wait name of its own; the last test checks that no two rows share
// one.
const BusyRow kBusyRows[] = {
    {"a demo plays", &Vant::LoopState::playingDemo, [](auto& a) { a.mPlayingDemo = true; }},
    {"a demo is recorded", &Vant::LoopState::recordingDemo, [](auto& a) { a.mRecordingDemo = true; }},
    {"the loading's end is not seen", &Vant::LoopState::loadingUnseen,
     [](auto& a) { a.mLoadingThreadCompletedSeen = false; }},
    {"a loading thread runs", &Vant::LoopState::loadingThread,
     [](auto& a) {
         // A loading thread counts as running only when it has started and has not yet completed.
         a.mLoadingThreadStarted = true;
         a.mLoadingThreadCompleted = false;
     }},
    {"loading throttles the loop", &Vant::LoopState::loadingThrottle, [](auto& a) { a.mLoadingThrottle = true; }},
    {"a multiplier other than 1", &Vant::LoopState::offPace, [](auto& a) { a.mUpdateMultiplier = 1.5; }},
    {"vsync-locked", &Vant::LoopState::vsyncUpdates, [](auto& a) { a.mVSyncUpdates = true; }},
    {"catch-up suppressed", &Vant::LoopState::catchUpSuppressed, [](auto& a) { a.mNoCatchupTime = 100; }},
    {"single steps", &Vant::LoopState::singleStep, [](auto& a) { a.mStepMode = 2; }},
    {"the frame-rate overlay", &Vant::LoopState::overlay, [](auto& a) { a.mShowFPS = true; }},
    {"a web page opening", &Vant::LoopState::openingURL, [](auto& a) { a.mIsOpeningURL = true; }},
    {"the display lost", &Vant::LoopState::displayLost, [](auto& a) { a.mDisplayLost = true; }},
    {"a draw forced", &Vant::LoopState::forceDraw, [](auto& a) { a.mForceDraw = true; }},
    {"an update not drawn", &Vant::LoopState::pendingDraw, [](auto& a) { a.mHasPendingDraw = true; }},
    {"resting", &Vant::LoopState::resting, [](auto& a) { a.mScreenSaverEmulation = true; }},
    {"a message queued", &Vant::LoopState::messagesQueued,
     [](auto& a) { a.mDeferredMessages.push_back({1, plat::msg::kKeyDown, 'A', 0}); }},
    {"a widget waiting for deletion", &Vant::LoopState::deletesQueued,
     [](auto& a) { a.SafeDeleteWidget(nullptr, [] {}); }},
    {"the music fading", &Vant::LoopState::musicFading,
     [](auto& a) { a.mMusicInterface = std::make_unique<FadingMusic>(); }},
};

// The idle baselines are checked first, so a row that fails is known to fail because of its own
// flag.
TEST(LoopWait, EachReasonAloneKeepsEveryUpdateOnTime) {
    const Vant::LoopWait idle = Vant::PlanWait(Idle());
    ASSERT_TRUE(idle.quiet);
    ASSERT_EQ(idle.ms, Vant::kLongestQuietMs);
    IdleApp still;
    ASSERT_TRUE(still.Wait().quiet) << "the application idles";
    for (const BusyRow& row : kBusyRows) {
        SCOPED_TRACE(row.name);
        Vant::LoopState s = Idle();
        // Sets only this row's flag through the member pointer, and everything else stays idle.
        s.*row.field = true;
        EXPECT_EQ(Vant::MsUntilDue(s), 0);
        const Vant::LoopWait w = Vant::PlanWait(s);
        EXPECT_FALSE(w.quiet);
        EXPECT_EQ(w.ms, 10) << "until the next update";

        // A fresh app per row keeps one row's setter from carrying over into the next.
        IdleApp a;
        row.set(a.app);
        const Vant::LoopState gathered = a.app.LoopStateNow(10.0, false);
        EXPECT_TRUE(gathered.*row.field) << "the application's record carries it";
        EXPECT_FALSE(Vant::PlanWait(gathered).quiet);
        // The message that one row pushes is removed before that row's app goes.
        a.app.mDeferredMessages.clear();
    }
}

// The rest of the record: the pace, the widgets, the application above,
// the look.
TEST(LoopWait, TheWaitRunsToTheFirstUpdateThatMayChangeSomething) {
    // Worked: 24 quiet updates at 10 ms with 4 ms already elapsed wait 25 × 10 − 4 = 246 ms, and 4
    // quiet updates give (4 + 1) × 10 = 50 ms, ahead of the app's 300. A reason due within the
    // next update, such as appDueMs 3 or a look in 5 ms, rounds up to the 10 ms update and is not
    // quiet. In these rows, only waits that run past the next update are quiet.
    struct Case {
        const char* name;
        std::function<void(Vant::LoopState&)> set;
        int ms;
        bool quiet;
    } cases[] = {
        {"idle: a second", [](auto&) {}, 1000, true},
        {"the next update is owed already", [](auto& s) { s.elapsedMs = 12.0; }, 0, false},
        {"part of an update elapsed", [](auto& s) { s.elapsedMs = 4.0; s.quietUpdates = 0; }, 6, false},
        {"every widget update may change something", [](auto& s) { s.quietUpdates = 0; }, 10, false},
        {"24 quiet updates, 4 ms into the first: the 25th",
         [](auto& s) {
             s.quietUpdates = 24;
             s.elapsedMs = 4.0;
         },
         246, true},
        {"minimised, the widgets are not asked",
         [](auto& s) {
             // While minimised, quietUpdates 0 is ignored and the wait is the idle second.
             s.minimized = true;
             s.quietUpdates = 0;
         },
         1000, true},
        {"the application's step in 300 ms", [](auto& s) { s.appDueMs = 300; }, 300, true},
        {"the application's step at the next update", [](auto& s) { s.appDueMs = 3; }, 10, false},
        {"the widgets before the application",
         [](auto& s) {
             s.quietUpdates = 4;
             s.appDueMs = 300;
         },
         50, true},
        {"the sound device's close in 3000 ms: the look first", [](auto& s) { s.soundCloseMs = 3000; }, 1000, true},
        {"the sound device's close in 700 ms", [](auto& s) { s.soundCloseMs = 700; }, 700, true},
        {"the sound device's close before the application's step",
         [](auto& s) {
             // The earliest due time decides: the close at 200 comes before the step at 300, just
             // as the look at 1000 cuts short a close 3000 ms away.
             s.soundCloseMs = 200;
             s.appDueMs = 300;
         },
         200, true},
        {"the look in 400 ms", [](auto& s) { s.lookMs = 400; }, 400, true},
        {"the look before the next update", [](auto& s) { s.lookMs = 5; }, 10, false},
        {"vsync-paced: no further than the next update",
         [](auto& s) { s.vsynced = true; }, 10, false},
        {"running what was slept through: no further than the next update",
         [](auto& s) { s.catchingUp = true; }, 10, false},
        {"a slower pace", [](auto& s) { s.frameMs = 20.0; s.quietUpdates = 0; }, 20, false},
    };
    // Each row starts from Idle, so the only difference is what its setter changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vant::LoopState s = Idle();
        c.set(s);
        const Vant::LoopWait w = Vant::PlanWait(s);
        EXPECT_EQ(w.ms, c.ms);
        EXPECT_EQ(w.quiet, c.quiet);
    }
}

// Each wait names what decided its length, for the count of the loop's
// wakes: every reason to keep the updates on time by a name of its own, and
// the rest of the record by the input that came first.
TEST(LoopWait, EachWaitNamesWhatDecidedIt) {
    // Every busy reason needs a distinct name. MsUntilDue reports it through why, PlanWait's until
    // must read the same, and the set's size catches any two rows that share one.
    std::set<std::string> names;
    for (const BusyRow& row : kBusyRows) {
        Vant::LoopState s = Idle();
        s.*row.field = true;
        const char* why = nullptr;
        EXPECT_EQ(Vant::MsUntilDue(s, &why), 0);
        ASSERT_NE(why, nullptr) << row.name;
        EXPECT_STREQ(Vant::PlanWait(s).until, why) << row.name;
        names.insert(why);
    }
    EXPECT_EQ(names.size(), std::size(kBusyRows)) << "a name each";

    // The name follows what decided the wait, not how long it is: a look in 400 or 5 ms, 24 or 0
    // quiet updates, and appDueMs of 300 or 3 each keep a single name.
    struct Case {
        std::function<void(Vant::LoopState&)> set;
        const char* until;
    } cases[] = {
        {[](auto&) {}, "a second's sleep"},
        {[](auto& s) { s.lookMs = 400; }, "the look at the saver"},
        {[](auto& s) { s.lookMs = 5; }, "the look at the saver"},
        {[](auto& s) { s.quietUpdates = 24; }, "the widgets"},
        {[](auto& s) { s.quietUpdates = 0; }, "the widgets"},
        {[](auto& s) { s.appDueMs = 300; }, "the application"},
        {[](auto& s) { s.appDueMs = 3; }, "the application"},
        {[](auto& s) { s.soundCloseMs = 700; }, "the sound device's close"},
        {[](auto& s) { s.vsynced = true; }, "the display's pace"},
        {[](auto& s) { s.catchingUp = true; }, "updates slept through"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.until);
        Vant::LoopState s = Idle();
        c.set(s);
        EXPECT_STREQ(Vant::PlanWait(s).until, c.until);
    }
}

}  // namespace
