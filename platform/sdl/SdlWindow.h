#pragma once
// The window service over SDL2.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/WindowMessages.h"
#include "platform/sdl/EventTranslator.h"
#include "platform/sdl/XInputWait.h"
#include "platform/sdl/XScreenSaver.h"
#include "platform/sdl/XWindowEnd.h"

struct SDL_Window;
struct SDL_Cursor;

namespace plat::sdl {

// The two bit planes of a mask cursor as SDL's data and mask bytes.
void MaskToSdl(const MaskCursor& cursor, std::uint8_t data[128], std::uint8_t mask[128]);

class SdlWindowService : public WindowMessages {
public:
    explicit SdlWindowService(Clock& clock = SystemClock());
    ~SdlWindowService() override;

    // Tries a display that the environment names kDisplayAttempts times,
    // waiting 100, 200, 400 ... ms between tries (1.5 s in all); the error
    // then names the display and the last reason.
    bool Start(std::string* error) override;
    static constexpr int kDisplayAttempts = 5;
    static constexpr unsigned kDisplayRetryMs = 100;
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
    Rect FullScreenBounds() override;
    Rect UsableDesktopBounds() override;
    BorderSizes WindowBorders(WindowHandle window) override;
    Rect ClientRect(WindowHandle window) override;
    bool CursorPos(int* x, int* y) override;
    void LastClientCursorPos(int* x, int* y) override;
    WindowHandle WindowUnderCursor() override;
    void PumpEvents(const MessageCallback& callback) override;
    // On X11 the wait ends as soon as the server sends anything; the
    // single-instance socket and Wake end it everywhere.
    int WaitEvents(std::uint32_t timeoutMs) override;
    void Wake() override;
    void SetCapture(WindowHandle window) override;
    void ReleaseCapture() override;
    CursorId CreateSystemCursor(SystemCursor which) override;
    CursorId CreateMaskCursor(const MaskCursor& cursor) override;
    CursorId CreateColorCursor(const std::uint32_t* argb, int w, int h, int hotX, int hotY) override;
    void DestroyCursor(CursorId cursor) override;
    void SetCursor(CursorId cursor) override;
    void InhibitScreenSaver(bool inhibit) override;
    // On X11 from the core protocol and the screen-saver extension where
    // the server has it; elsewhere the desktop's saver is not known.
    ScreenSaverSettings ScreenSaver() override;
    bool ScreenSaverRunning() override;
    bool IdleMs(std::uint32_t* ms) override;
    // Whether the windows it makes can be seen by anyone: false before the
    // start and on SDL's dummy and off-screen drivers.
    bool OnScreen() const;
    // SDL may make a window's X window anew (to give it GL as a renderer
    // starts): what the one gone left is freed, and the GL library stays
    // loaded from then on (SDL loads it again for each GL window after its
    // last went, trying GL on a window whose colormap it leaves).
    void WindowRemade(WindowHandle window);
    // Runs after every pump (the display shows the cursor's changes).
    void SetPumpHook(std::function<void()> hook) { pumpHook_ = std::move(hook); }
    // Pumps that read the display's connection (SDL's own pump).
    std::uint64_t DisplayReads() const { return displayReads_; }
    // Without input SDL's pump still runs this often, and once this long
    // after a pump that read input.
    static constexpr int kDisplayReadMs = 1000;
    static constexpr std::uint32_t kFollowUpReadMs = 250;

private:
    SDL_Window* Find(WindowHandle window) const;
    // One try at the video subsystem on a real display.
    bool TryVideo(std::string* why);

    bool started_ = false;
    EventTranslator translator_;
    std::map<WindowHandle, SDL_Window*> windows_;
    std::map<WindowHandle, XWindowNote> xWindows_;
    bool glHeld_ = false;
    std::map<CursorId, SDL_Cursor*> cursors_;
    CursorId nextCursor_ = 1;
    std::atomic<int> lastX_{0}, lastY_{0};
    std::function<void()> pumpHook_;
    XScreenSaver xsaver_;
    XInputWait xwait_;
    // What the last wait found ready, until the next pump.
    unsigned ready_ = 0;
    bool readyKnown_ = false;
    std::uint32_t lastDisplayRead_ = 0, followUpAt_ = 0;
    bool followUpDue_ = false;
    std::uint64_t displayReads_ = 0;
};

}  // namespace plat::sdl
