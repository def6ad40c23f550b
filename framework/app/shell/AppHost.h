#pragma once
// What the application needs of the system around it: the clock, one main
// window and its input pump, cursors, message boxes, the clipboard, opening
// a web page, single-instance start and the settings file. The application
// sees only this; one implementation stands on the platform layer, tests
// bring their own.
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Window.h"

namespace plat {
class DisplayDevice;
}

namespace Vant {

class VantAppBase;

// What a start found of other copies: none (this copy holds the lock), one
// running (asked to raise its window), or no lock to be had, because the
// folder of the player's files cannot be made, opened, trusted or locked:
// this copy may then write none of the player's files.
enum class InstanceClaim { kOnly, kRunning, kUnsaved };

struct HostRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Message-box flags and answers, the values the game always used.
namespace mb {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kRetryCancel = 0x5;
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kIconWarning = 0x30;
inline constexpr unsigned kIconInfo = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
}  // namespace mb

class AppHost {
public:
    virtual ~AppHost() = default;

    virtual plat::Clock& Clock() = 0;

    // False when no window can be opened (no display).
    virtual bool StartWindowing() = 0;
    // A client area of width x height; windowed at the outer (frame)
    // position x, y. 0 on failure.
    virtual plat::WindowHandle CreateWindow(const std::string& title, int x, int y, int width, int height,
                                            bool fullscreen) = 0;
    virtual void DestroyWindow(plat::WindowHandle window) = 0;
    virtual void ShowWindow(plat::WindowHandle window, bool show) = 0;
    virtual void RaiseWindow(plat::WindowHandle window) = 0;
    virtual void RestoreWindow(plat::WindowHandle window) = 0;
    virtual void MoveWindow(plat::WindowHandle window, int x, int y) = 0;
    // The window's outer top-left while it is shown normally.
    virtual bool WindowPosition(plat::WindowHandle window, int* x, int* y) = 0;
    // The usable desktop (without panels) and the window-frame sizes.
    virtual HostRect WorkArea() = 0;
    virtual void BorderSizes(int* left, int* top, int* right, int* bottom) = 0;
    // Clears the window to black and presents it.
    virtual void ClearWindow(plat::WindowHandle window) = 0;
    // Message 275 with the id every period milliseconds.
    virtual void SetTimer(plat::WindowHandle window, std::uintptr_t id, int periodMs) = 0;
    // Hands every waiting message to the application's window procedure;
    // stops early once shutdown is set.
    virtual void PumpMessages(VantAppBase* app) = 0;
    // Sleeps at most ms, less when input comes meanwhile; true when input
    // may be waiting for the next pump. A host that cannot tell sleeps the
    // whole time.
    virtual bool WaitForInput(std::uint32_t ms) {
        Clock().SleepMs(ms);
        return false;
    }
    // What ended the last WaitForInput (plat::waitend bits): 0 when it ran
    // its time, or when the host cannot tell.
    virtual unsigned WaitEndedBy() { return 0; }
    // Ends a wait of WaitForInput from any thread (the mixer's, at the end
    // of a song); a host that cannot wait ignores it.
    virtual void WakeLoop() {}
    virtual std::uint32_t RegisterMessage(const std::string& name) = 0;

    virtual void SetCapture(plat::WindowHandle window) = 0;
    virtual void ReleaseCapture() = 0;
    // The pointer in client coordinates, and whether it is over the client
    // area of the window.
    virtual bool PointerInClient(plat::WindowHandle window, int* x, int* y) = 0;
    // Cursor numbers 0..12 as the application's SetCursor knows them.
    virtual void ShowCursorNumber(int number) = 0;
    // A cursor in colour from w x h 0xAARRGGBB pixels with its hot spot,
    // which the desktop draws and moves with the pointer; 0 when it cannot
    // (a host without colour cursors never can). ShowCursor shows one over
    // the window, in place of the numbered ones.
    virtual plat::CursorId MakeColorCursor(const std::uint32_t*, int, int, int, int) { return 0; }
    virtual void FreeCursor(plat::CursorId) {}
    virtual void ShowCursor(plat::CursorId) {}
    // The window's client area on the desktop, which the picture may be
    // shown scaled into; false when not known.
    virtual bool ClientSize(plat::WindowHandle, int*, int*) { return false; }

    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    virtual bool OpenURL(const std::string& url) = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    virtual std::string ClipboardText() = 0;

    // One copy per place of the player's files: `folder` holds them, and is
    // made when missing and locked while this copy runs. For kUnsaved, *why
    // names the folder and what stands in the way, and the host writes no
    // file of its own (the settings) from then on. For kRunning, *why is
    // empty where the running copy was asked to come to the front, else
    // what the player is told after the product's name ("is already
    // running for the saves in '...', and its window could not be reached").
    virtual InstanceClaim ClaimSingleInstance(const std::string& name, const std::string& folder,
                                              std::string* why) = 0;
    // The display service for the window's surfaces; none gives a display
    // that only clears the window.
    virtual plat::DisplayDevice* DisplayDevice() { return nullptr; }
    // The pointer's last position in client coordinates as the input pump
    // saw it; safe from any thread. False when not known.
    virtual bool LastPointer(int*, int*) { return false; }
    // The window's title (Windows-1251) and icon (0xAARRGGBB pixels); hosts
    // without them ignore both.
    virtual void SetWindowTitle(plat::WindowHandle, const std::string&) {}
    virtual void SetWindowIcon(plat::WindowHandle, const std::uint32_t*, int, int) {}
    // Keeps the desktop's screen saver away while true.
    virtual void InhibitScreenSaver(bool) {}
    // The desktop's screen saver (platform/Window.h); hosts that do not know
    // it report none.
    virtual plat::ScreenSaverSettings ScreenSaver() { return {}; }
    virtual bool ScreenSaverRunning() { return false; }
    virtual bool IdleMs(std::uint32_t*) { return false; }
    // The real program catches its own crashes; test hosts do not.
    virtual bool WantsCrashHooks() { return false; }
    // Arms one hover and/or leave report (the kTrack* bits of platform/Window.h).
    virtual void TrackMouse(plat::WindowHandle, unsigned) {}

    // The settings store: typed values under key paths ("SOFTWARE\..."),
    // names without regard to ASCII case. Types 1 text, 3 bytes, 4 DWORD.
    virtual bool SettingsWrite(const std::string& key, const std::string& name, std::uint32_t type,
                               const void* data, std::uint32_t size) = 0;
    // Fails without writing past size when the value does not fit.
    virtual bool SettingsRead(const std::string& key, const std::string& name, std::uint32_t* type, void* data,
                              std::uint32_t* size) = 0;
    virtual bool SettingsErase(const std::string& key, const std::string& name) = 0;
    // Counted holds: while one lasts, changes wait in the store; the last
    // release writes them together, and a flush writes them at once. Hosts
    // that write nothing ignore them.
    virtual void SettingsHold() {}
    virtual bool SettingsRelease() { return true; }
    virtual bool SettingsFlush() { return true; }
    // The changes that wait are dropped, never written.
    virtual void SettingsDiscard() {}
};

}  // namespace Vant
