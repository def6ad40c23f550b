/*
 * Decides how long the main loop may sleep. MsUntilDue goes through the busy table in order: the
 * first flag that is set forces 0. Otherwise it takes the earliest of the widgets' first changing
 * update, the application's due time and the sound device's close. PlanWait waits until the next
 * update and, unless vsync or catch-up is on, lengthens that to the due time or the look. Each
 * result carries the reason that decided it.
 */
#include "framework/app/shell/LoopWait.h"

#include <algorithm>

#include "framework/app/widgets/WidgetContainer.h"

namespace Vant {

namespace {

// A pointer to a LoopState flag paired with its reason. The first set row in table order gives the
// reason.
struct BusyRow {
    bool LoopState::*field;
    const char* name;
};

const BusyRow kBusy[] = {
    {&LoopState::playingDemo, "a demo plays"},
    {&LoopState::recordingDemo, "a demo is recorded"},
    {&LoopState::loadingUnseen, "the loading's end unseen"},
    {&LoopState::loadingThread, "a loading thread"},
    {&LoopState::loadingThrottle, "the loading throttle"},
    {&LoopState::offPace, "a multiplier other than 1"},
    {&LoopState::vsyncUpdates, "vsync-locked updates"},
    {&LoopState::catchUpSuppressed, "catch-up suppressed"},
    {&LoopState::singleStep, "single steps"},
    {&LoopState::overlay, "the frame-rate overlay"},
    {&LoopState::openingURL, "a web page opening"},
    {&LoopState::displayLost, "the display lost"},
    {&LoopState::forceDraw, "a draw forced"},
    {&LoopState::pendingDraw, "an update not drawn"},
    {&LoopState::resting, "resting"},
    {&LoopState::messagesQueued, "input queued"},
    {&LoopState::deletesQueued, "widgets to delete"},
    {&LoopState::musicFading, "the music fading"},
};

constexpr const char* kWidgets = "the widgets";

}  // namespace

int MsUntilDue(const LoopState& s, const char** why) {
    const char* unused = nullptr;
    // Binds to the caller's slot or a local one, so the reason is written without null checks.
    const char*& row = why ? *why : unused;
    for (const BusyRow& b : kBusy)
        if (s.*b.field) {
            row = b.name;
            return 0;
        }
    row = kWidgets;
    int due = kNeverDue;
    const int updates = s.minimized ? WidgetContainer::kQuietForever : s.quietUpdates;
    // Zero quiet updates means the very next update may change something.
    if (updates <= 0) return 0;
    if (updates != WidgetContainer::kQuietForever) {
        // When the first update that may change something is due.
        const double at = (updates + 1.0) * s.frameMs - s.elapsedMs;
        due = at > 0.0 ? static_cast<int>(at) : 0;
    }
    if (s.appDueMs < due) {
        due = s.appDueMs;
        row = "the application";
    }
    if (s.soundCloseMs < due) {
        due = s.soundCloseMs;
        row = "the sound device's close";
    }
    // A negative application or sound time is clamped to 0.
    return std::max(due, 0);
}

LoopWait PlanWait(const LoopState& s) {
    LoopWait w;
    // Until the next update is due; input ends the wait sooner.
    w.ms = static_cast<int>(s.frameMs - s.elapsedMs);
    // The next update is already late: no wait, and an empty reason.
    if (w.ms <= 0) return {0, false, ""};
    if (s.vsynced || s.catchingUp) {
        w.until = s.vsynced ? "the display's pace" : "updates slept through";
        return w;
    }
    // When the next ones change nothing, until the first that may, or the
    // look, which comes once a second; without one the sleep is as long.
    const char* row = kWidgets;
    const int untilDue = MsUntilDue(s, &row);
    // With no look due, the sleep is capped at kLongestQuietMs.
    const int look = s.lookMs == kNeverDue ? kLongestQuietMs : s.lookMs;
    const int due = std::min(look, untilDue);
    // On a tie the due row is named; otherwise the reason is the look, or the one-second cap when
    // no look is taken.
    w.until = due == untilDue ? row : s.lookMs == kNeverDue ? "a second's sleep" : "the look at the saver";
    // The wait can only grow. A due time earlier than the next update, including a busy 0, keeps
    // the plain wait with quiet false; with 6 ms to the next update and 36 ms due, the wait
    // becomes 36 ms, quiet.
    if (due > w.ms) w = {due, true, w.until};
    return w;
}

}  // namespace Vant
