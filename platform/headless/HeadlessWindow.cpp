/*
 * Plays the desktop's window service for tests: windows live as WindowState entries numbered from
 * 1, and each request is stored in a field rather than shown. Tests queue input records.
 * PumpEvents then hands out, in order, what was posted before, the queued input, and the timer,
 * hover and leave messages the base class makes up for the lowest-numbered window. Input records
 * reset the idle time, and mouse records move the pointer that CursorPos, WindowUnderCursor and
 * hover tracking read. Cursors get ids from a counter and count as live until destroyed.
 */
#include "platform/headless/HeadlessWindow.h"

namespace plat::headless {
namespace {

// Every id from kMouseMove to kMButtonDblClk inclusive counts, so this relies on those ids being
// contiguous; the wheel is outside the range and does not move the pointer.
bool IsMouseMessage(std::uint32_t m) { return m >= msg::kMouseMove && m <= msg::kMButtonDblClk; }

// What the desktop counts as someone being there.
bool IsInputMessage(std::uint32_t m) {
    // The wheel, keys and characters reset the idle time along with mouse records.
    return IsMouseMessage(m) || m == msg::kMouseWheel || m == msg::kKeyDown || m == msg::kKeyUp ||
           m == msg::kSysKeyDown || m == msg::kSysKeyUp || m == msg::kChar;
}

}  // namespace

// Idle time counts from construction until the first input or SetIdle.
HeadlessWindow::HeadlessWindow(Clock& clock) : WindowMessages(clock), clock_(clock), lastInput_(clock.TickMs()) {}

bool HeadlessWindow::IdleMs(std::uint32_t* ms) {
    if (!idleKnown) return false;
    *ms = clock_.TickMs() - lastInput_;
    return true;
}

void HeadlessWindow::QueueInput(const MsgRecord& record) { input_.push_back(record); }

bool HeadlessWindow::Start(std::string* error) {
    // The error is written only on failure and only when a string was given.
    if (!startSucceeds && error) *error = "no display";
    return startSucceeds;
}

WindowHandle HeadlessWindow::CreateMainWindow(const std::string& title, int x, int y, int w, int h,
                                              bool fullScreen) {
    // Handles count up from 1 and are never reused, leaving 0 free, which captured and
    // WindowUnderCursor use for no window.
    const WindowHandle id = nextWindow_++;
    WindowState& s = windows[id];
    s.title = title;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    s.fullScreen = fullScreen;
    return id;
}

void HeadlessWindow::DestroyWindow(WindowHandle window) {
    // Dropping the window's timers keeps the pump from making timer messages for a window that is
    // gone.
    synth_.KillTimers(window);
    windows.erase(window);
    if (captured == window) captured = 0;
}

void HeadlessWindow::SetTitle(WindowHandle window, const std::string& title) {
    if (auto it = windows.find(window); it != windows.end()) it->second.title = title;
}
void HeadlessWindow::SetIcon(WindowHandle window, const std::uint32_t* argb, int w, int h) {
    auto it = windows.find(window);
    // An unknown window, a null pixel pointer or a non-positive size keeps the icon set before.
    // The size_t product avoids int overflow for large icons.
    if (it == windows.end() || !argb || w <= 0 || h <= 0) return;
    it->second.iconWidth = w;
    it->second.iconHeight = h;
    it->second.icon.assign(argb, argb + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
}
void HeadlessWindow::Show(WindowHandle window) {
    if (auto it = windows.find(window); it != windows.end()) it->second.shown = true;
}
void HeadlessWindow::Hide(WindowHandle window) {
    if (auto it = windows.find(window); it != windows.end()) it->second.shown = false;
}
void HeadlessWindow::Raise(WindowHandle window) {
    if (auto it = windows.find(window); it != windows.end()) {
        // Raising also undoes minimising; raised counts the calls.
        it->second.minimised = false;
        ++it->second.raised;
    }
}
bool HeadlessWindow::IsMinimised(WindowHandle window) {
    auto it = windows.find(window);
    return it != windows.end() && it->second.minimised;
}
void HeadlessWindow::SetWindowPos(WindowHandle window, int x, int y) {
    if (auto it = windows.find(window); it != windows.end()) {
        it->second.x = x;
        it->second.y = y;
    }
}
bool HeadlessWindow::SetFullScreen(WindowHandle window, bool fullScreen) {
    auto it = windows.find(window);
    if (it == windows.end()) return false;
    it->second.fullScreen = fullScreen;
    return true;
}
void HeadlessWindow::ClearWindow(WindowHandle window, std::uint32_t) {
    if (auto it = windows.find(window); it != windows.end()) ++it->second.clears;
}

Rect HeadlessWindow::ClientRect(WindowHandle window) {
    auto it = windows.find(window);
    if (it == windows.end()) return {};
    const WindowState& s = it->second;
    if (s.fullScreen) return desktop;
    // The client area sits inside the borders: a window at (100,50) with left 4 and top 30 has its
    // client at (104,80), sized w by h. An unknown window gives an empty rect.
    return {s.x + borders.left, s.y + borders.top, s.w, s.h};
}

bool HeadlessWindow::CursorPos(int* x, int* y) {
    // The pointer is kept in client coordinates of the lowest-numbered window. With no window, the
    // origin is 0,0 and the call still succeeds.
    const Rect c = windows.empty() ? Rect{} : ClientRect(windows.begin()->first);
    *x = c.x + pointerX_;
    *y = c.y + pointerY_;
    return true;
}

void HeadlessWindow::LastClientCursorPos(int* x, int* y) {
    *x = pointerX_;
    *y = pointerY_;
}

WindowHandle HeadlessWindow::WindowUnderCursor() {
    // Returns the lowest-numbered window once any mouse record has been pumped, otherwise 0.
    return pointerOver_ && !windows.empty() ? windows.begin()->first : 0;
}

int HeadlessWindow::WaitEvents(std::uint32_t timeoutMs) {
    ++waits;
    // Queued input ends the wait at once without moving the clock; otherwise the base class
    // decides.
    if (!input_.empty()) {
        endedBy_ = waitend::kDesktop;
        return 1;
    }
    return WindowMessages::WaitEvents(timeoutMs);
}

void HeadlessWindow::PumpEvents(const MessageCallback& callback) {
    ++pumps;
    // A stop asked for in an earlier pump no longer holds.
    stop_ = false;
    std::vector<MsgRecord> batch;
    // Posted records go first, and posted_ is left empty, so records set aside after a stop below
    // land there for the next pump.
    batch.swap(posted_);
    while (!input_.empty()) {
        const MsgRecord r = input_.front();
        input_.pop_front();
        // Idle time resets when the record is pumped, not when it was queued.
        if (IsInputMessage(r.msg)) lastInput_ = clock_.TickMs();
        if (IsMouseMessage(r.msg)) {
            pointerX_ = PointParamX(r.lParam);
            pointerY_ = PointParamY(r.lParam);
            pointerOver_ = true;
            // Moves feed the base class's hover and leave tracking before the made-up messages are
            // added.
            synth_.MouseMoved(r.window, pointerX_, pointerY_);
        }
        batch.push_back(r);
    }
    AppendMadeUp(batch, windows.empty() ? 0 : windows.begin()->first);
    for (const MsgRecord& r : batch) {
        // Once a callback sets stop_, each record after it is kept back rather than dropped.
        if (stop_) {
            // What was not handed out waits for the next pump.
            posted_.push_back(r);
            continue;
        }
        callback(r);
    }
}

void HeadlessWindow::TrackMouse(WindowHandle window, unsigned what) {
    // Records the request, then lets the base class arm the tracking as usual.
    trackRequests.push_back(what);
    WindowMessages::TrackMouse(window, what);
}

CursorId HeadlessWindow::CreateSystemCursor(SystemCursor) {
    // Ids start at 1 and each is used once, so 0 never names a live cursor and SetCursor with 0
    // hides the cursor.
    liveCursors.insert(nextCursor_);
    return nextCursor_++;
}

CursorId HeadlessWindow::CreateMaskCursor(const MaskCursor& cursor) {
    maskCursors.push_back(cursor);
    liveCursors.insert(nextCursor_);
    return nextCursor_++;
}

CursorId HeadlessWindow::CreateColorCursor(const std::uint32_t* argb, int w, int h, int hotX, int hotY) {
    // A refused cursor returns 0, is not recorded and uses up no id.
    if (refuseColorCursors || !argb || w <= 0 || h <= 0) return 0;
    colorCursors.push_back({nextCursor_, w, h, hotX, hotY,
                            std::vector<std::uint32_t>(argb, argb + static_cast<std::size_t>(w) * h)});
    liveCursors.insert(nextCursor_);
    return nextCursor_++;
}

void HeadlessWindow::DestroyCursor(CursorId cursor) {
    // An unknown or already destroyed id is ignored. Destroying the current cursor puts back -1,
    // the desktop's own.
    if (!liveCursors.erase(cursor)) return;
    if (cursor == currentCursor) currentCursor = -1;
}

}  // namespace plat::headless
