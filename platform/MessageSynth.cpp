/*
 * Makes up window timer, hover and leave messages from the clock and the pointer reports the pump
 * passes in. MouseMoved and MouseLeft keep the pointer's window, position and the tick its rest
 * began. Track arms a one-shot hover or leave report for a window. DueInMs tells the pump how long
 * it may wait for one of those, and Collect appends what is due, disarming each hover or leave it
 * emits. Timers stay until killed and count their next firing from the tick they last fired.
 */
#include "platform/MessageSynth.h"

#include <algorithm>

#include "platform/Window.h"

namespace plat {

void MessageSynth::SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t intervalMs) {
    // An interval of 0 becomes 1 ms, so a timer never counts as due again at the very tick it
    // fired.
    const std::uint32_t interval = std::max<std::uint32_t>(intervalMs, 1);
    const std::uint32_t next = clock_.TickMs() + interval;
    // Setting a (window, id) pair that already exists restarts its interval rather than adding a
    // second timer.
    for (auto& t : timers_)
        if (t.window == window && t.id == id) {
            t.interval = interval;
            t.next = next;
            return;
        }
    timers_.push_back({window, id, interval, next});
}

void MessageSynth::KillTimer(WindowHandle window, std::uintptr_t id) {
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
}

void MessageSynth::KillTimers(WindowHandle window) {
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
    // Killing a window's timers also drops any hover or leave request armed for it, so no such
    // report later names that window.
    if (hoverWindow_ == window) hoverArmed_ = false;
    if (leaveWindow_ == window) leaveArmed_ = false;
}

void MessageSynth::Track(WindowHandle window, unsigned what) {
    if (what & kTrackHover) {
        hoverArmed_ = true;
        hoverWindow_ = window;
        restSince_ = clock_.TickMs();
    }
    if (what & kTrackLeave) {
        leaveArmed_ = true;
        leaveWindow_ = window;
        // Asking while the pointer is already elsewhere reports at once.
        leftPending_ = !(inside_ && pointerWindow_ == window);
    }
}

void MessageSynth::MouseMoved(WindowHandle window, int x, int y) {
    // The rest restarts only on a real change; a repeated move to the same point in the same
    // window keeps the rest tick, so hover can still come due.
    if (!inside_ || pointerWindow_ != window || x != x_ || y != y_) restSince_ = clock_.TickMs();
    inside_ = true;
    pointerWindow_ = window;
    x_ = x;
    y_ = y;
    leftPending_ = false;
}

void MessageSynth::MouseLeft(WindowHandle window) {
    // When nothing is inside, any leave is taken, and it still marks a leave as pending.
    if (pointerWindow_ != window && inside_) return;   // a stale report for another window
    inside_ = false;
    leftPending_ = true;
}

std::uint32_t MessageSynth::DueInMs() {
    if (leftPending_ && leaveArmed_) return 0;
    if (!hoverArmed_ || !inside_ || pointerWindow_ != hoverWindow_) return UINT32_MAX;
    const std::int32_t rested = TickDiff(clock_.TickMs(), restSince_);
    // A negative difference counts as no rest; e.g. 150 ms rested leaves 400 - 150 = 250 ms to
    // wait.
    return rested >= std::int32_t(kHoverMs) ? 0 : std::uint32_t(std::int32_t(kHoverMs) - std::max(rested, 0));
}

void MessageSynth::Collect(std::vector<MsgRecord>& out) {
    const std::uint32_t now = clock_.TickMs();
    if (leftPending_ && leaveArmed_) {
        out.push_back({leaveWindow_, msg::kMouseLeave, 0, 0});
        leaveArmed_ = false;
        hoverArmed_ = false;   // leaving ends a hover request as well
    }
    // A leave with no leave request armed is dropped here; a later Track for leave works it out
    // again from inside_.
    leftPending_ = false;
    if (hoverArmed_ && inside_ && pointerWindow_ == hoverWindow_ && TickDiff(now, restSince_) >= std::int32_t(kHoverMs)) {
        out.push_back({hoverWindow_, msg::kMouseHover, 0, MakePointParam(x_, y_)});
        hoverArmed_ = false;
    }
    for (auto& t : timers_) {
        if (TickDiff(now, t.next) < 0) continue;
        out.push_back({t.window, msg::kTimer, t.id, 0});
        // The next firing counts from now, not from the old due tick; a timer 1 s late with a 100
        // ms interval fires once, then 100 ms after this call.
        t.next = now + t.interval;
    }
}

}  // namespace plat
