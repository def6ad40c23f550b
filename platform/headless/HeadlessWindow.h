#pragma once
// A window service with no display: tests queue input records, the pump
// hands them out followed by the timer, hover and leave messages due on the
// given clock, and every request the program makes is recorded.
#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/WindowMessages.h"

namespace plat::headless {

class HeadlessWindow : public WindowMessages {
public:
    explicit HeadlessWindow(Clock& clock);

    // Test controls.
    bool startSucceeds = true;
    Rect desktop{0, 0, 1024, 768};
    Rect usable{0, 0, 1024, 740};
    BorderSizes borders{};
    // Input for the next pump, in order. Mouse records also move the pointer.
    void QueueInput(const MsgRecord& record);

    // What happened.
    struct WindowState {
        std::string title;
        int x = 0, y = 0, w = 0, h = 0;
        bool fullScreen = false, shown = false, minimised = false;
        int raised = 0, clears = 0;
        // The icon's size and pixels (0xAARRGGBB), empty until one is set.
        int iconWidth = 0, iconHeight = 0;
        std::vector<std::uint32_t> icon;
    };
    std::map<WindowHandle, WindowState> windows;
    WindowHandle captured = 0;
    // -1 until a cursor is set, and again when the one set is destroyed:
    // the desktop's own; 0 hidden (as for a cursor not alive).
    CursorId currentCursor = -1;
    // Every cursor made and not yet destroyed.
    std::set<CursorId> liveCursors;
    std::vector<MaskCursor> maskCursors;
    // Colour cursors as made; none is while refuseColorCursors is set.
    struct ColorCursor {
        CursorId id = 0;
        int w = 0, h = 0, hotX = 0, hotY = 0;
        std::vector<std::uint32_t> argb;
    };
    std::vector<ColorCursor> colorCursors;
    bool refuseColorCursors = false;
    bool screenSaverInhibited = false;
    // The desktop's screen saver as the test sets it. Idle time runs with
    // the clock from the last input the pump handed out (or SetIdle).
    ScreenSaverSettings screenSaver{};
    bool screenSaverRunning = false;
    bool idleKnown = true;
    void SetIdle(std::uint32_t ms) { lastInput_ = clock_.TickMs() - ms; }
    std::vector<unsigned> trackRequests;
    // Pumps and waits asked for; a wait ends at once while input is queued.
    int pumps = 0, waits = 0;

    bool Start(std::string* error) override;
    WindowHandle CreateMainWindow(const std::string& title, int x, int y, int w, int h, bool fullScreen) override;
    void DestroyWindow(WindowHandle window) override;
    void SetTitle(WindowHandle window, const std::string& title) override;
    void SetIcon(WindowHandle window, const std::uint32_t* argb, int w, int h) override;
    void Show(WindowHandle window) override;
    void Hide(WindowHandle window) override;
    void Raise(WindowHandle window) override;
    bool IsMinimised(WindowHandle window) override;
    void SetWindowPos(WindowHandle window, int x, int y) override;
    bool SetFullScreen(WindowHandle window, bool fullScreen) override;
    void ClearWindow(WindowHandle window, std::uint32_t rgb) override;
    Rect FullScreenBounds() override { return desktop; }
    Rect UsableDesktopBounds() override { return usable; }
    BorderSizes WindowBorders(WindowHandle) override { return borders; }
    Rect ClientRect(WindowHandle window) override;
    bool CursorPos(int* x, int* y) override;
    void LastClientCursorPos(int* x, int* y) override;
    WindowHandle WindowUnderCursor() override;
    void PumpEvents(const MessageCallback& callback) override;
    int WaitEvents(std::uint32_t timeoutMs) override;
    void TrackMouse(WindowHandle window, unsigned what) override;
    void SetCapture(WindowHandle window) override { captured = window; }
    void ReleaseCapture() override { captured = 0; }
    CursorId CreateSystemCursor(SystemCursor which) override;
    CursorId CreateMaskCursor(const MaskCursor& cursor) override;
    CursorId CreateColorCursor(const std::uint32_t* argb, int w, int h, int hotX, int hotY) override;
    void DestroyCursor(CursorId cursor) override;
    void SetCursor(CursorId cursor) override { currentCursor = liveCursors.count(cursor) ? cursor : 0; }
    void InhibitScreenSaver(bool inhibit) override { screenSaverInhibited = inhibit; }
    ScreenSaverSettings ScreenSaver() override { return screenSaver; }
    bool ScreenSaverRunning() override { return screenSaverRunning; }
    bool IdleMs(std::uint32_t* ms) override;

private:
    Clock& clock_;
    std::uint32_t lastInput_;
    std::deque<MsgRecord> input_;
    WindowHandle nextWindow_ = 1;
    CursorId nextCursor_ = 1;
    // The application's cursor thread reads them, as it does on the real window.
    std::atomic<int> pointerX_{0}, pointerY_{0};
    bool pointerOver_ = false;
};

}  // namespace plat::headless
