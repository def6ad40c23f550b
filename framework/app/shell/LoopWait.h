#pragma once
// The main loop's wait at the end of a pump step that has nothing to draw:
// until the next update, or, when the coming updates change nothing seen
// or heard, until the first that may (or the once-a-second look at the
// desktop's saver), the updates slept through then run on waking. The
// decision is a function of the state record alone: every input it reads
// is a named field, so a further reason to keep the updates on time is one
// more field (and one more row of its table test).

namespace Vant {

// No update, look or wake-up due until input comes.
inline constexpr int kNeverDue = 0x7fffffff;
// The longest sleep through updates that change nothing where no look is
// due: what waking runs at once stays a second's worth.
inline constexpr int kLongestQuietMs = 1000;

struct LoopState {
    // Milliseconds per update at the pace in force, and those already
    // elapsed toward the next update.
    double frameMs = 10.0;
    double elapsedMs = 0.0;
    // The updates follow the display's refresh, or the loop is still
    // running the updates it slept through: it waits for the next update
    // at the most.
    bool vsynced = false;
    bool catchingUp = false;
    // Until the look at the desktop's saver; kNeverDue when none is taken.
    int lookMs = kNeverDue;

    // Each of these keeps every update on time: the loop has something to
    // see to at once, or runs at a pace that is not the clock's.
    bool playingDemo = false;
    bool recordingDemo = false;
    bool loadingUnseen = false;     // the loading's end is not seen yet
    bool loadingThread = false;     // a loading thread runs
    bool loadingThrottle = false;
    bool offPace = false;           // an update multiplier other than 1
    bool vsyncUpdates = false;      // the vsync-locked mode is on
    bool catchUpSuppressed = false;
    bool singleStep = false;
    bool overlay = false;           // the debug overlay counts frames
    bool openingURL = false;
    bool displayLost = false;
    bool forceDraw = false;
    bool pendingDraw = false;       // an update ran that is not drawn yet
    bool resting = false;
    bool messagesQueued = false;    // the deferred input queue
    bool deletesQueued = false;     // widgets waiting for deletion
    bool musicFading = false;

    // The widgets' coming updates that change nothing
    // (WidgetContainer::kQuietForever: until input); not asked while the
    // window is minimised, when no widget updates.
    bool minimized = false;
    int quietUpdates = 0;
    // What the application above the framework runs with the updates:
    // milliseconds until the first of them that may change something.
    int appDueMs = kNeverDue;
    // Until the update at which the sound output closes its device, quiet
    // for long enough.
    int soundCloseMs = kNeverDue;
};

// Milliseconds from now until something must run because it changes what
// is seen or heard; 0 when the next update may, kNeverDue when nothing
// will until input. The row that decided it goes to why, when asked for.
int MsUntilDue(const LoopState& s, const char** why = nullptr);

struct LoopWait {
    int ms = 0;          // 0: no wait
    bool quiet = false;  // through updates that change nothing, run on waking
    // What decided the length, named for the count of the loop's wakes: a
    // wait that ends on time ended for it.
    const char* until = "";
};
LoopWait PlanWait(const LoopState& s);

}  // namespace Vant
