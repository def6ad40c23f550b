#pragma once
// The window and its input. One main window; input arrives as message
// records (platform/Messages.h) handed to the pump's callback in the order
// the events happened. Every call is for the primary thread unless it says
// otherwise.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Messages.h"

namespace plat {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Frame thickness around the client area; all 0 when the desktop does not say.
struct BorderSizes {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const BorderSizes&) const = default;
};

enum class SystemCursor { Arrow, IBeam, No, SizeAll, SizeNESW, SizeNS, SizeNWSE, SizeWE, Wait };

// A 32x32 monochrome cursor in the classic two-plane form: one bit per pixel,
// most significant bit leftmost, one 32-bit row each. and = 1, xor = 0 is
// transparent; 0, 0 black; 0, 1 white; 1, 1 inverts the screen (shown black
// where the desktop cannot invert).
struct MaskCursor {
    std::uint32_t andPlane[32] = {};
    std::uint32_t xorPlane[32] = {};
    int hotX = 0, hotY = 0;
};

// What ended a wait on the desktop (WindowService::WaitEndedBy); more than
// one may be set.
namespace waitend {
inline constexpr unsigned kDesktop = 1;  // the desktop's input, on its connection or read in already
inline constexpr unsigned kQueued = 2;   // the toolkit's queue held events before the wait
inline constexpr unsigned kPosted = 4;   // records posted before the wait
inline constexpr unsigned kNotify = 8;   // the single-instance notification
inline constexpr unsigned kWoken = 16;   // Wake
inline constexpr unsigned kSignal = 32;  // a signal cut it short
inline constexpr unsigned kMadeUp = 64;  // its time was cut to a made-up report's (hover, leave)
}  // namespace waitend

// A cursor made by the window service; 0 is "no cursor" (hidden pointer).
using CursorId = int;

// Tracking requests: what the pump sends once the pointer rests
// (msg::kMouseHover, after about 400 ms) or leaves (msg::kMouseLeave).
// Each fires once per call of TrackMouse.
inline constexpr unsigned kTrackHover = 1;
inline constexpr unsigned kTrackLeave = 2;

using MessageCallback = std::function<void(const MsgRecord&)>;

// Whether the desktop's screen saver is switched on, and after how many
// seconds without input it starts.
struct ScreenSaverSettings {
    bool enabled = false;
    int timeoutSeconds = 0;
};

class WindowService {
public:
    virtual ~WindowService() = default;

    // Connects to the display. False, with the reason, when there is none.
    virtual bool Start(std::string* error) = 0;

    // One window with a client area of w x h. Windowed at the outer
    // position x, y; full screen covers the desktop with the picture scaled.
    // The title is Windows-1251. Returns 0 on failure.
    virtual WindowHandle CreateMainWindow(const std::string& title, int x, int y, int w, int h,
                                          bool fullScreen) = 0;
    virtual void DestroyWindow(WindowHandle window) = 0;
    virtual void SetTitle(WindowHandle window, const std::string& title) = 0;
    // The window's icon from w x h pixels, 0xAARRGGBB row by row; a service
    // without icons ignores it.
    virtual void SetIcon(WindowHandle, const std::uint32_t*, int, int) {}
    virtual void Show(WindowHandle window) = 0;
    virtual void Hide(WindowHandle window) = 0;
    // Restores a minimised window and brings it to the front with the focus.
    virtual void Raise(WindowHandle window) = 0;
    virtual bool IsMinimised(WindowHandle window) = 0;
    // Moves the window's outer top-left corner.
    virtual void SetWindowPos(WindowHandle window, int x, int y) = 0;
    // Desktop full screen (true) or a window of the client size (false).
    virtual bool SetFullScreen(WindowHandle window, bool fullScreen) = 0;
    // Fills the client area with one colour (0xRRGGBB) and shows it.
    virtual void ClearWindow(WindowHandle window, std::uint32_t rgb) = 0;

    // The whole desktop, and the part of it not taken by panels.
    virtual Rect FullScreenBounds() = 0;
    virtual Rect UsableDesktopBounds() = 0;
    virtual BorderSizes WindowBorders(WindowHandle window) = 0;
    // The client area in desktop coordinates.
    virtual Rect ClientRect(WindowHandle window) = 0;
    // The pointer in desktop coordinates; false when unknown.
    virtual bool CursorPos(int* x, int* y) = 0;
    // The last pointer position the pump saw, in client coordinates. Safe
    // from any thread (the cursor thread polls it).
    virtual void LastClientCursorPos(int* x, int* y) = 0;
    // Our window the pointer is over, or 0.
    virtual WindowHandle WindowUnderCursor() = 0;

    // Delivers every waiting event as message records, then the due timer,
    // hover and leave messages, a single-instance notification and a caught
    // end-of-session signal (msg::kEndSession). Stops early when the
    // callback asks (returns after the current record) via StopPump.
    virtual void PumpEvents(const MessageCallback& callback) = 0;
    virtual void StopPump() = 0;
    // Waits on the desktop, the single-instance notification and Wake
    // together, at most timeoutMs, until input may be waiting for the next
    // pump: 1 then, 0 when the time ran out, -1 at once when there is
    // nothing to wait on (the caller sleeps instead) and nothing waits.
    // Made-up messages (timers, hover) do not end the wait: see MadeUpDueMs.
    virtual int WaitEvents(std::uint32_t timeoutMs) = 0;
    // What ended the last wait that returned 1 (waitend bits).
    virtual unsigned WaitEndedBy() const = 0;
    // Ends a wait from any thread (or the next one, when none runs).
    virtual void Wake() = 0;
    // Milliseconds until the pump makes up a hover or leave report (0 when
    // one is due); UINT32_MAX when none is. Timers are left out: they are
    // looks a late pump takes once, not reasons to wake.
    virtual std::uint32_t MadeUpDueMs() = 0;
    // Queues a record for the next pump.
    virtual void PostMessage(const MsgRecord& record) = 0;
    // Returns the same number for the same name (ASCII case ignored), new
    // names counting up from msg::kFirstRegistered.
    virtual std::uint32_t RegisterMessage(const std::string& name) = 0;
    // msg::kTimer with wParam id at most once per pump, every intervalMs.
    virtual void SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t intervalMs) = 0;
    virtual void KillTimer(WindowHandle window, std::uintptr_t id) = 0;
    // Arms hover and/or leave reports (kTrack* bits).
    virtual void TrackMouse(WindowHandle window, unsigned what) = 0;
    // Messages the pump turns a poll's true answer into (the single-instance
    // "Notify" message); nullptr stops it. A wait ends when fd (-1: none)
    // becomes readable.
    virtual void SetNotifySource(std::function<bool()> poll, WindowHandle window, std::uint32_t message,
                                 int fd = -1) = 0;

    // Keeps mouse input coming while the pointer is outside the window.
    virtual void SetCapture(WindowHandle window) = 0;
    virtual void ReleaseCapture() = 0;

    virtual CursorId CreateSystemCursor(SystemCursor which) = 0;
    virtual CursorId CreateMaskCursor(const MaskCursor& cursor) = 0;
    // A cursor in colour from w x h pixels, 0xAARRGGBB row by row with
    // their alpha, its hot spot inside them; the desktop draws it and moves
    // it with the pointer. 0 when the desktop cannot show one.
    virtual CursorId CreateColorCursor(const std::uint32_t* argb, int w, int h, int hotX, int hotY) = 0;
    virtual void DestroyCursor(CursorId cursor) = 0;
    // Shows the cursor over our window; 0 hides the pointer.
    virtual void SetCursor(CursorId cursor) = 0;

    // Keeps the desktop's screen saver off while true.
    virtual void InhibitScreenSaver(bool inhibit) = 0;
    // The desktop's screen saver, for a windowed game that rests when the
    // desktop would: its settings, whether it shows now, and how long no
    // input came anywhere on the desktop (false when the desktop does not
    // say).
    virtual ScreenSaverSettings ScreenSaver() = 0;
    virtual bool ScreenSaverRunning() = 0;
    virtual bool IdleMs(std::uint32_t* ms) = 0;
};

}  // namespace plat
