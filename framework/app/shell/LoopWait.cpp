#include "framework/app/shell/LoopWait.h"

#include <algorithm>

#include "framework/app/widgets/WidgetContainer.h"

namespace Vant {

int MsUntilDue(const LoopState& s) {
    const bool busy = s.playingDemo || s.recordingDemo || s.loadingUnseen || s.loadingThread || s.loadingThrottle ||
                      s.offPace || s.vsyncUpdates || s.catchUpSuppressed || s.singleStep || s.overlay ||
                      s.openingURL || s.displayLost || s.forceDraw || s.pendingDraw || s.resting ||
                      s.messagesQueued || s.deletesQueued || s.musicFading;
    if (busy) return 0;
    int due = kNeverDue;
    const int updates = s.minimized ? WidgetContainer::kQuietForever : s.quietUpdates;
    if (updates <= 0) return 0;
    if (updates != WidgetContainer::kQuietForever) {
        // When the first update that may change something is due.
        const double at = (updates + 1.0) * s.frameMs - s.elapsedMs;
        due = at > 0.0 ? static_cast<int>(at) : 0;
    }
    return std::max(std::min({due, s.appDueMs, s.soundCloseMs}), 0);
}

LoopWait PlanWait(const LoopState& s) {
    LoopWait w;
    // Until the next update is due; input ends the wait sooner.
    w.ms = static_cast<int>(s.frameMs - s.elapsedMs);
    if (w.ms <= 0) return {0, false};
    if (s.vsynced || s.catchingUp) return w;
    // When the next ones change nothing, until the first that may, or the
    // look, which comes once a second; without one the sleep is as long.
    const int due = std::min(s.lookMs == kNeverDue ? kLongestQuietMs : s.lookMs, MsUntilDue(s));
    if (due > w.ms) w = {due, true};
    return w;
}

}  // namespace Vant
