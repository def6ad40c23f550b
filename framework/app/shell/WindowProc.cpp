// The window procedure and the deferred input queue: a few messages are
// handled at once, input is queued and delivered to the widget manager one
// record per pump step.
#include "framework/app/shell/VantAppBase.h"
#include "platform/Signals.h"

namespace Vant {

namespace {
using namespace plat::msg;

// Names the messages that WindowProc copies into mDeferredMessages for DeliverMessage to handle
// later; any other message that passes the immediate cases falls through to the
// application-message check at the end of WindowProc.
bool IsQueued(std::uint32_t m) {
    switch (m) {
    case kMove: case kSize: case kClose: case kActivateApp: case kKeyDown: case kKeyUp: case kChar:
    case kSysKeyDown: case kSysKeyUp: case kTimer: case kMouseMove: case kLButtonDown: case kLButtonUp:
    case kLButtonDblClk: case kRButtonDown: case kRButtonUp: case kRButtonDblClk: case kMButtonDown:
    case kMButtonUp: case kMouseWheel:
        return true;
    default:
        return false;
    }
}

constexpr std::uintptr_t kScScreenSave = 0xF140;
constexpr std::uintptr_t kScMonitorPower = 0xF170;
}  // namespace

// Runs only in screen-saver mode, before normal handling. It returns true when the message is
// consumed and *result is set, and false to let WindowProc go on. It steps aside once
// mScreenSaverClosing is set and for messages to other windows.
bool VantAppBase::ScreenSaverHandled(const plat::MsgRecord& m, std::intptr_t* result) {
    if (mScreenSaverClosing || m.window != mHWnd) return false;
    // True only within 1000 ticks of a recorded monitor-power command, and a stored tick of zero
    // counts as none; inside that span, mouse moves and deactivation do not end the saver.
    const bool afterMonitorPower = plat::TickDiff(Tick(), mLastMonitorPowerTick) < 1000 && mLastMonitorPowerTick;
    bool end = false;
    switch (m.msg) {
    case kSysCommand: {
        // The low four bits of the system-command code are masked off, so every variant of the
        // same command matches.
        const std::uintptr_t sc = m.wParam & 0xFFF0;
        if (sc == 0xF040 || sc == 0xF050 || sc == 0xF060 || sc == kScScreenSave) {
            *result = 0;  // next/previous window, close and saver: blocked
            return true;
        }
        return false;
    }
    case kMouseMove: {
        if (afterMonitorPower) return false;
        const int x = plat::PointParamX(m.lParam), y = plat::PointParamY(m.lParam);
        // The first move only stores the position, and each later move to a different point counts
        // once, so repeated reports of one point add nothing. Example: moves to (5,5), (5,5),
        // (6,5) leave the count at 1.
        if (!mScreenSaverHavePos || x != mScreenSaverX || y != mScreenSaverY) {
            if (mScreenSaverHavePos) ++mScreenSaverMoves;
            mScreenSaverHavePos = true;
            mScreenSaverX = x;
            mScreenSaverY = y;
        }
        if (mScreenSaverMoves < 4) {
            *result = 0;  // the first moves are swallowed
            return true;
        }
        end = true;
        break;
    }
    case kActivateApp:
        // Deactivation (wParam 0) ends the saver unless it comes just after a monitor-power
        // command.
        end = m.wParam == 0 && !afterMonitorPower;
        break;
    case kKeyDown: case kSysKeyDown: case kClose: case kLButtonDown: case kRButtonDown: case kMButtonDown:
        end = true;
        break;
    default:
        break;
    }
    if (!end) return false;
    // The flag is set before the synthesized close is sent, so the nested WindowProc call skips
    // this function and the close takes the normal queued path.
    mScreenSaverClosing = true;
    WindowProc({mHWnd, kClose, 0, 0});
    *result = 0;
    return true;
}

// The lambda lets each branch leave with a plain return, while result stays the single value
// handed back to the platform.
std::intptr_t VantAppBase::WindowProc(const plat::MsgRecord& m) {
    std::intptr_t result = 0;
    [&] {
        if (mIsScreenSaver && ScreenSaverHandled(m, &result)) return;
        switch (m.msg) {
        case kSetCursor:
            if (!mIsWindowHidden) ApplyCursor();
            result = 1;
            return;
        case kSysCommand:
            // The tick of the last monitor-power request is stored before the permission check, so
            // ScreenSaverHandled can ignore the mouse moves and deactivation that follow it.
            if ((m.wParam & 0xFFF0) == kScMonitorPower) mLastMonitorPowerTick = Tick();
            if ((m.wParam & 0xFFF0) == kScMonitorPower || (m.wParam & 0xFFF0) == kScScreenSave) {
                // Refused until the game may rest; the saver only in a window.
                const bool allowed = MayRest() &&
                                     ((m.wParam & 0xFFF0) == kScMonitorPower || mIsPhysWindowed);
                // Other system commands leave result at 0.
                result = allowed ? 1 : 0;
            }
            return;
        case kNcLButtonDown:
            // A drag of the window frame causes no catch-up afterwards.
            mLastTimeCheck = Tick();
            mUpdateFTimeAcc = 0.0;
            return;
        case kSysChar:
            // Returns 0 when HandleSysChar takes the character, otherwise 1.
            result = HandleSysChar(static_cast<char>(m.wParam)) ? 0 : 1;
            return;
        case kPaint:
            if (mInitialized && !mIsWindowHidden && mRunning) Redraw();
            return;
        case kEndSession:
            NoteEndReason(plat::SessionEndName(static_cast<int>(m.lParam)));
            Shutdown();
            return;
        default:
            break;
        }
        // mActive is updated as the message arrives, before it is queued, so RehupFocus reads the
        // new value when the queued record is delivered; during demo playback it is left alone.
        if (m.msg == kActivateApp && !mPlayingDemo && m.window == mHWnd) mActive = m.wParam != 0;
        // The pointer moved: the software cursor follows it now, not at the
        // move's turn in the queue.
        if (m.msg == kMouseMove && !mPlayingDemo) NoteCursor();

        if (IsQueued(m.msg)) {
            // With mNoDefer set, queued kinds are dropped outright rather than handled.
            if (mNoDefer) return;
            const bool keyDown = m.msg == kKeyDown || m.msg == kSysKeyDown;
            const bool keyUp = m.msg == kKeyUp || m.msg == kSysKeyUp;
            if (keyDown || keyUp) {
                // Ctrl and Alt are tracked as they arrive, so the async debug check sees modifiers
                // in real order even when the queue is behind; a key it handles is never queued.
                if (m.wParam == static_cast<std::uintptr_t>(plat::vk::kControl)) mCtrlDown = keyDown;
                if (m.wParam == static_cast<std::uintptr_t>(plat::vk::kMenu)) mAltDown = keyDown;
                if (keyDown && DebugKeyDownAsync(static_cast<int>(m.wParam), mCtrlDown, mAltDown)) return;
            }
            // During demo playback, live keys and characters go to these handlers; they are still
            // queued, but ProcessDeferredMessages does not deliver them.
            if (mPlayingDemo && m.msg == kKeyDown) DebugKeyDown(static_cast<int>(m.wParam));
            if (mPlayingDemo && m.msg == kChar) DemoPlaybackChar(static_cast<char>(m.wParam));

            // Once a close is the last record, nothing more is queued, and back-to-back timers
            // collapse. Example: [Timer] plus a Timer stays [Timer]; [Timer, KeyDown] plus a Timer
            // appends it.
            const bool closed = !mDeferredMessages.empty() && mDeferredMessages.back().msg == kClose;
            const bool repeatTimer = m.msg == kTimer && !mDeferredMessages.empty() &&
                                     mDeferredMessages.back().msg == kTimer;
            if (closed || repeatTimer) return;
            mDeferredMessages.push_back(m);

            if (m.msg == kSysKeyDown) {
                if (m.wParam == static_cast<std::uintptr_t>(plat::vk::kReturn)) {
                    if (SwitchesScreenMode(m)) {
                        // Alt+Return is queued first and popped only when it switches the screen
                        // mode; otherwise it is delivered like any other key.
                        mDeferredMessages.pop_back();
                        SwitchScreenMode(!mIsWindowed);
                        // After the switch, the widget manager and the tracked modifiers both
                        // start with every key up.
                        ClearKeyStates();
                    }
                    return;
                }
                if (m.wParam == static_cast<std::uintptr_t>(plat::vk::kF1 + 3)) {
                    // Alt+F4 closes, as the system's default handling would.
                    if (mDeferredMessages.empty() || mDeferredMessages.back().msg != kClose)
                        mDeferredMessages.push_back({m.window, kClose, 0, 0});
                    CloseRequestAsync();
                }
                return;
            }
            // The close request is announced on arrival; the shutdown itself happens when
            // ProcessDeferredMessages reaches the record.
            if (m.msg == kClose) CloseRequestAsync();
            return;
        }

        // A value of zero disables this check.
        if (mNotifyGameMessage != 0 && m.msg == mNotifyGameMessage) {
            // A second instance started: show this one.
            if (mHWnd) {
                mHost->RestoreWindow(mHWnd);
                mHost->RaiseWindow(mHWnd);
            }
        }
    }();
    return result;
}

// Takes records from the front in arrival order, one per call when single is true. Each record
// goes to RecordDemoMessage and is delivered only outside playback. A close record shuts down
// after delivery. Returns whether records remain.
bool VantAppBase::ProcessDeferredMessages(bool single) {
    while (!mDeferredMessages.empty()) {
        const plat::MsgRecord m = mDeferredMessages.front();
        mDeferredMessages.pop_front();
        RecordDemoMessage(m);
        if (!mPlayingDemo) DeliverMessage(m);
        if (m.msg == kClose) {
            mDemoPastEnd = true;
            NoteEndReason("the window was closed");
            Shutdown();
        }
        if (single) break;
    }
    return !mDeferredMessages.empty();
}

void VantAppBase::DeliverMessage(const plat::MsgRecord& m) {
    WidgetManager& wm = *mWidgetManager;
    // Positions beyond what a demo can record (a drag held outside the
    // window) are delivered as they are recorded.
    const int x = ClampDemoMouse(plat::PointParamX(m.lParam)), y = ClampDemoMouse(plat::PointParamY(m.lParam));
    switch (m.msg) {
    case kChar:
        // Input time takes the tick of the last delivered timer, not a fresh reading.
        mLastUserInputTick = mLastTimerTime;
        wm.OnKeyChar(static_cast<char>(m.wParam));
        return;
    case kMove:
        if (m.window == mHWnd && mIsWindowed) {
            int wx, wy;
            // Only while windowed does the window's position become the preferred one; a failed
            // query leaves it unchanged.
            if (mHost->WindowPosition(mHWnd, &wx, &wy)) {
                mPreferredX = wx;
                mPreferredY = wy;
            }
        }
        return;
    case kSize:
        if (m.window == mHWnd && !mShutdown) {
            const bool minimized = m.wParam == kSizeMinimized;
            // Only a change of minimized state acts: mute on minimizing, unmute and full repaint
            // on restoring. RehupFocus runs on every size message for this window.
            if (minimized != mMinimized) {
                mMinimized = minimized;
                if (minimized) {
                    if (mMuteOnLostFocus) Mute(true);
                } else {
                    if (mMuteOnLostFocus) Unmute(true);
                    wm.MarkAllDirty();
                }
            }
            RehupFocus();
        }
        return;
    case kActivateApp:
        if (m.window == mHWnd && !mIsWindowHidden && !mShutdown) {
            RehupFocus();
            // In full screen, regaining activation repaints everything.
            if (mActive && !mIsWindowed) wm.MarkAllDirty();
            // Losing activation while a URL is opening counts as that opening having succeeded.
            if (mIsOpeningURL && !mActive) URLOpenSucceeded(mOpeningURL);
        }
        return;
    case kKeyDown:
    case kSysKeyDown: {
        mLastUserInputTick = mLastTimerTime;
        const int key = static_cast<int>(m.wParam);
        // Ctrl+Alt+D toggles debug keys, judged by the widget manager's key state before this key
        // reaches it; with debug keys on, a key DebugKeyDown takes is not passed on.
        if (key == 'D' && wm.keyDown[plat::vk::kControl] && wm.keyDown[plat::vk::kMenu]) {
            mDebugKeysEnabled = !mDebugKeysEnabled;
        }
        if (!mDebugKeysEnabled || !DebugKeyDown(key)) wm.OnKeyDown(key);
        return;
    }
    case kKeyUp:
    case kSysKeyUp:
        mLastUserInputTick = mLastTimerTime;
        wm.OnKeyUp(static_cast<int>(m.wParam));
        return;
    case kTimer:
        if (!mIsWindowHidden && mRunning) {
            const std::uint32_t now = Tick();
            // A gap of over 500 ticks between timers marks a big delay; URL checks wait 5000 ticks
            // past the last one.
            if (plat::TickDiff(now, mLastTimerTime) > 500) mLastBigDelayTime = now;
            mLastTimerTime = now;
            if (mIsOpeningURL && plat::TickDiff(now, mLastBigDelayTime) > 5000) {
                if (plat::TickDiff(now, mOpeningURLTime) <= 8000 || mActive) {
                    if (plat::TickDiff(now, mOpeningURLTime) > 12000 && mActive) URLOpenFailed(mOpeningURL);
                    URLOpenSucceeded(mOpeningURL);
                }
            }
            CheckMouseInWindow();
        }
        return;
    case kMouseWheel:
        // Integer division: a delta of 240 gives 2, while 60 gives 0.
        wm.OnMouseWheel(plat::WheelDelta(m.wParam) / 120);
        return;
    case kMouseMove:
    case kLButtonDown:
    case kLButtonUp:
    case kLButtonDblClk:
    case kRButtonDown:
    case kRButtonUp:
    case kRButtonDblClk:
    case kMButtonDown:
    case kMButtonUp: {
        if (mIsWindowHidden) return;
        mLastUserInputTick = mLastTimerTime;
        // A move is delivered when the position changed, as a demo records
        // it, so a replay makes the same calls.
        if (x != mDeliveredMouseX || y != mDeliveredMouseY) wm.OnMouseMove(x, y);
        mDeliveredMouseX = x;
        mDeliveredMouseY = y;
        // The first pointer message after leaving marks the mouse inside again and reapplies the
        // cursor.
        if (!mMouseIn) {
            RecordMouseInWindow(true);
            mMouseIn = true;
            ApplyCursor();
        }
        // Left buttons are positive and right ones negative, double clicks have magnitude 2 and
        // middle is 3; a plain move returns here after its position is delivered.
        int button = 0;
        bool down = false;
        switch (m.msg) {
        case kLButtonDown: button = 1; down = true; break;
        case kLButtonDblClk: button = 2; down = true; break;
        case kRButtonDown: button = -1; down = true; break;
        case kRButtonDblClk: button = -2; down = true; break;
        case kMButtonDown: button = 3; down = true; break;
        case kLButtonUp: button = 1; break;
        case kRButtonUp: button = -1; break;
        case kMButtonUp: button = 3; break;
        default: return;
        }
        if (down) {
            // Capture is taken on any press; on a release it is dropped only when wParam shows no
            // button still held.
            mHost->SetCapture(mHWnd);
            wm.OnMouseDown(x, y, button);
        } else {
            wm.OnMouseUp(x, y, button);
            const std::uintptr_t held = m.wParam & (kMkLButton | kMkRButton | kMkMButton);
            if (held == 0) mHost->ReleaseCapture();
        }
        return;
    }
    default:
        return;
    }
}

// Called from each running timer: compares the pointer's presence in the client area with mMouseIn
// and acts only on a change, sending an exit with clamped coordinates when it leaves.
void VantAppBase::CheckMouseInWindow() {
    int x = 0, y = 0;
    const bool inside = mHWnd && mHost->PointerInClient(mHWnd, &x, &y);
    if (inside == mMouseIn) return;
    RecordMouseInWindow(inside);
    if (!inside) mWidgetManager->OnMouseExit(ClampDemoMouse(x), ClampDemoMouse(y));
    mMouseIn = inside;
    ApplyCursor();
}

// Focus means active and not minimized, and only a change acts; on losing it, capture and any
// pressed widget buttons are released so nothing stays pressed.
void VantAppBase::RehupFocus() {
    const bool focus = mActive && !mMinimized;
    if (focus == mHasFocus) return;
    mHasFocus = focus;
    if (focus) {
        if (mMuteOnLostFocus) Unmute(true);
        mWidgetManager->AppGotFocus();
        GotFocus();
    } else {
        if (mMuteOnLostFocus) Mute(true);
        mWidgetManager->AppLostFocus();
        LostFocus();
        mHost->ReleaseCapture();
        if (mWidgetManager->HasPressedButtons()) mWidgetManager->ReleasePressed();
    }
}

void VantAppBase::ClearKeyStates() {
    // Clears the widget manager's key array and the tracked modifiers together, so both agree that
    // every key is up.
    mWidgetManager->keyDown.fill(false);
    mCtrlDown = false;
    mAltDown = false;
}

}  // namespace Vant
