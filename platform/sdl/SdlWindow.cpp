#include "platform/sdl/SdlWindow.h"

#include <string>

#include <SDL.h>

#include "orvek/Log.h"
#include "platform/Text.h"

namespace plat::sdl {
namespace {

const orvek::LogChannel& Warn() {
    static const orvek::LogChannel channel("platform.window", orvek::log_warning_flag);
    return channel;
}

bool OnX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::string(driver) == "x11";
}

}  // namespace

void MaskToSdl(const MaskCursor& cursor, std::uint8_t data[128], std::uint8_t mask[128]) {
    for (int row = 0; row < 32; ++row) {
        const std::uint32_t a = cursor.andPlane[row], x = cursor.xorPlane[row];
        // Shown where and is 0; black where the planes agree (0,0 black and
        // 1,1 invert, which SDL draws black or inverted).
        const std::uint32_t m = ~a, d = ~(a ^ x);
        for (int b = 0; b < 4; ++b) {
            mask[row * 4 + b] = static_cast<std::uint8_t>(m >> (24 - 8 * b));
            data[row * 4 + b] = static_cast<std::uint8_t>(d >> (24 - 8 * b));
        }
    }
}

SdlWindowService::SdlWindowService(Clock& clock) : WindowMessages(clock) {}

SdlWindowService::~SdlWindowService() {
    if (!started_) return;
    for (auto& [id, c] : cursors_) SDL_FreeCursor(c);
    for (auto& [id, w] : windows_) SDL_DestroyWindow(w);
    if (glHeld_) SDL_GL_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindowService::Start(std::string* error) {
    if (started_) return true;
    // Our own handlers take the end-of-session signals (Signals.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
    // The activating click reaches the game, and the desktop's screen saver
    // is left alone unless InhibitScreenSaver says otherwise.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A window's own surface is plain shared memory, not a texture: asking
    // for one must not load a GL driver, which takes longer than all else
    // before a first frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A display server under load may refuse a connection for a moment:
    // tried again briefly before the start gives up.
    // Without a display named there is nothing to wait for.
    const char* display = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool named = (display && *display) || (wayland && *wayland);
    const int attempts = named ? kDisplayAttempts : 1;
    std::string why;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) SDL_Delay(kDisplayRetryMs << (attempt - 1));
        if (TryVideo(&why)) {
            SDL_StartTextInput();
            started_ = true;
            return true;
        }
        Warn() << "display not reached (attempt " << attempt + 1 << " of " << attempts << "): " << why
               << std::endl;
    }
    if (error) {
        *error = !named ? why + " (no DISPLAY or WAYLAND_DISPLAY is set)"
                        : why + " (DISPLAY=" + (display ? display : "") + (wayland && *wayland ? ", WAYLAND_DISPLAY=" + std::string(wayland) : std::string()) +
                              "; tried " + std::to_string(attempts) + " times)";
    }
    return false;
}

bool SdlWindowService::TryVideo(std::string* why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drawing off screen, where the game
    // would run unseen: that counts as no display unless it was asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && std::string(driver) == "offscreen" && !(asked && std::string(asked) == "offscreen")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        *why = "no display";
        return false;
    }
    return true;
}

bool SdlWindowService::OnScreen() const {
    const char* driver = started_ ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver && std::string(driver) != "dummy" && std::string(driver) != "offscreen";
}

SDL_Window* SdlWindowService::Find(WindowHandle window) const {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second;
}

WindowHandle SdlWindowService::CreateMainWindow(const std::string& title, int x, int y, int w, int h,
                                                bool fullScreen) {
    if (!started_) return 0;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made at the desktop's size: without a window manager nobody else
        // would resize it. The display scales the picture into it.
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(0, &b) == 0 && b.w > 0 && b.h > 0) {
            x = b.x;
            y = b.y;
            w = b.w;
            h = b.h;
        }
    }
    SDL_Window* win = SDL_CreateWindow(Cp1251ToUtf8(title).c_str(), x, y, w, h, flags);
    if (!win) {
        Warn() << "window " << w << "x" << h << " not created: " << SDL_GetError() << std::endl;
        return 0;
    }
    const WindowHandle id = SDL_GetWindowID(win);
    windows_[id] = win;
    xWindows_[id] = NoteXWindow(win);
    if (!xwait_.Attached()) xwait_.Attach(win);
    // The position asked for is the frame's; SDL places the client area.
    if (!fullScreen) SetWindowPos(id, x, y);
    return id;
}

void SdlWindowService::WindowRemade(WindowHandle window) {
    SDL_Window* w = Find(window);
    if (!w) return;
    const XWindowNote now = NoteXWindow(w);
    XWindowNote& noted = xWindows_[window];
    if (noted.window != now.window) FreeColormapOf(noted);
    noted = now;
    if (!glHeld_ && (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL)) glHeld_ = SDL_GL_LoadLibrary(nullptr) == 0;
}

void SdlWindowService::DestroyWindow(WindowHandle window) {
    SDL_Window* w = Find(window);
    if (!w) return;
    synth_.KillTimers(window);
    const XWindowNote now = NoteXWindow(w);
    // The pointer went on to a window shown over this one: SDL hears of it
    // now. Gone while SDL took the pointer to be over it, the window would
    // take the cursor set off every window until SDL's next pump.
    if (windows_.size() > 1 && SDL_GetMouseFocus() == w) {
        DropLeaving(now);
        SDL_PumpEvents();
    }
    SDL_DestroyWindow(w);
    windows_.erase(window);
    if (const auto noted = xWindows_.find(window); noted != xWindows_.end()) {
        if (noted->second.window != now.window) FreeColormapOf(noted->second);
        xWindows_.erase(noted);
    }
    FreeColormapOf(now);
    // The connection outlives a window, but a service without one has
    // nothing to wait for.
    if (windows_.empty()) xwait_.Detach();
}

void SdlWindowService::SetTitle(WindowHandle window, const std::string& title) {
    if (SDL_Window* w = Find(window)) SDL_SetWindowTitle(w, Cp1251ToUtf8(title).c_str());
}
void SdlWindowService::SetIcon(WindowHandle window, const std::uint32_t* argb, int w, int h) {
    SDL_Window* win = Find(window);
    if (!win || !argb || w <= 0 || h <= 0) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(win, s);
    SDL_FreeSurface(s);
}
void SdlWindowService::Show(WindowHandle window) {
    if (SDL_Window* w = Find(window)) SDL_ShowWindow(w);
}
void SdlWindowService::Hide(WindowHandle window) {
    if (SDL_Window* w = Find(window)) SDL_HideWindow(w);
}
void SdlWindowService::Raise(WindowHandle window) {
    SDL_Window* w = Find(window);
    if (!w) return;
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(w);
    SDL_RaiseWindow(w);
}
bool SdlWindowService::IsMinimised(WindowHandle window) {
    SDL_Window* w = Find(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED);
}
void SdlWindowService::SetWindowPos(WindowHandle window, int x, int y) {
    SDL_Window* w = Find(window);
    if (!w) return;
    // SDL places the client area; the caller means the outer corner.
    const BorderSizes b = WindowBorders(window);
    SDL_SetWindowPosition(w, x + b.left, y + b.top);
}
bool SdlWindowService::SetFullScreen(WindowHandle window, bool fullScreen) {
    SDL_Window* w = Find(window);
    return w && SDL_SetWindowFullscreen(w, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}
void SdlWindowService::ClearWindow(WindowHandle window, std::uint32_t rgb) {
    SDL_Window* w = Find(window);
    if (!w) return;
    SDL_Surface* s = SDL_GetWindowSurface(w);
    if (!s) return;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    SDL_UpdateWindowSurface(w);
}

Rect SdlWindowService::FullScreenBounds() {
    SDL_Rect r{};
    if (!started_ || SDL_GetDisplayBounds(0, &r) != 0) return {};
    return {r.x, r.y, r.w, r.h};
}
Rect SdlWindowService::UsableDesktopBounds() {
    SDL_Rect r{};
    if (!started_ || SDL_GetDisplayUsableBounds(0, &r) != 0) return FullScreenBounds();
    return {r.x, r.y, r.w, r.h};
}
BorderSizes SdlWindowService::WindowBorders(WindowHandle window) {
    SDL_Window* w = Find(window);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!w || SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) return {};
    return {left, top, right, bottom};
}
Rect SdlWindowService::ClientRect(WindowHandle window) {
    SDL_Window* w = Find(window);
    if (!w) return {};
    Rect r;
    SDL_GetWindowPosition(w, &r.x, &r.y);
    SDL_GetWindowSize(w, &r.w, &r.h);
    return r;
}
bool SdlWindowService::CursorPos(int* x, int* y) {
    if (!started_) return false;
    SDL_GetGlobalMouseState(x, y);
    return true;
}
void SdlWindowService::LastClientCursorPos(int* x, int* y) {
    *x = lastX_.load(std::memory_order_relaxed);
    *y = lastY_.load(std::memory_order_relaxed);
}
WindowHandle SdlWindowService::WindowUnderCursor() {
    if (!started_) return 0;
    SDL_Window* w = SDL_GetMouseFocus();
    return w ? SDL_GetWindowID(w) : 0;
}

void SdlWindowService::PumpEvents(const MessageCallback& callback) {
    stop_ = false;
    std::vector<MsgRecord> batch;
    batch.swap(posted_);
    const WindowHandle main = windows_.empty() ? 0 : windows_.begin()->first;
    // Each source is read only when the wait that went before saw it
    // readable; with no wait since the last pump, a look without waiting
    // tells.
    xwait_.SetExtraFd(notifyFd());
    const unsigned ready = readyKnown_ ? ready_ : xwait_.ReadyNow();
    readyKnown_ = false;
    if (started_) {
        // SDL's pump reads the X connection. It also does timed work of its
        // own (a focus change it holds back a moment, the inhibited screen
        // saver's reset): a pump shortly after one that read, and one a
        // second at the least. Other drivers give nothing to watch.
        const std::uint32_t now = SDL_GetTicks();
        const bool due = plat::TickDiff(now, lastDisplayRead_) >= kDisplayReadMs ||
                         (followUpDue_ && plat::TickDiff(now, followUpAt_) >= 0);
        if (!xwait_.Attached() || (ready & XInputWait::kX) || due) {
            followUpDue_ = (ready & XInputWait::kX) != 0;
            followUpAt_ = now + kFollowUpReadMs;
            lastDisplayRead_ = now;
            ++displayReads_;
            SDL_PumpEvents();
        }
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            const std::size_t first = batch.size();
            translator_.Translate(e, batch);
            for (std::size_t i = first; i < batch.size(); ++i)
                if (batch[i].window == 0) batch[i].window = main;
            if (e.type == SDL_MOUSEMOTION) {
                lastX_.store(e.motion.x, std::memory_order_relaxed);
                lastY_.store(e.motion.y, std::memory_order_relaxed);
                synth_.MouseMoved(e.motion.windowID, e.motion.x, e.motion.y);
            } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE) {
                synth_.MouseLeft(e.window.windowID);
            }
        }
    }
    AppendMadeUp(batch, main, (ready & XInputWait::kExtra) != 0);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (stop_) {
            // The rest waits for the next pump, ahead of anything posted since.
            posted_.insert(posted_.begin(), batch.begin() + static_cast<std::ptrdiff_t>(i), batch.end());
            break;
        }
        callback(batch[i]);
    }
    if (pumpHook_) pumpHook_();
}

int SdlWindowService::WaitEvents(std::uint32_t timeoutMs) {
    readyKnown_ = false;
    endedBy_ = (TakeWoken() ? waitend::kWoken : 0) | (posted_.empty() ? 0 : waitend::kPosted);
    if (endedBy_) return 1;
    if (started_ && SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        endedBy_ = waitend::kQueued;
        return 1;
    }
    xwait_.SetExtraFd(notifyFd());
    if (!xwait_.CanWait()) return -1;
    const int found = xwait_.Wait(timeoutMs);
    // A signal ended the wait: the pump looks for itself.
    if (found == XInputWait::kUnknown) {
        endedBy_ = waitend::kSignal;
        return 1;
    }
    ready_ = static_cast<unsigned>(found);
    readyKnown_ = true;
    endedBy_ = (ready_ & XInputWait::kX ? waitend::kDesktop : 0) | (ready_ & XInputWait::kExtra ? waitend::kNotify : 0) |
               (ready_ & XInputWait::kWoken ? waitend::kWoken : 0);
    return found != 0 ? 1 : 0;
}

void SdlWindowService::Wake() {
    if (xwait_.CanWake()) xwait_.Wake();
    else WindowMessages::Wake();
}

void SdlWindowService::SetCapture(WindowHandle) {
    if (started_) SDL_CaptureMouse(SDL_TRUE);
}
void SdlWindowService::ReleaseCapture() {
    if (started_) SDL_CaptureMouse(SDL_FALSE);
}

CursorId SdlWindowService::CreateSystemCursor(SystemCursor which) {
    if (!started_) return 0;
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    switch (which) {
    case SystemCursor::Arrow: id = SDL_SYSTEM_CURSOR_ARROW; break;
    case SystemCursor::IBeam: id = SDL_SYSTEM_CURSOR_IBEAM; break;
    case SystemCursor::No: id = SDL_SYSTEM_CURSOR_NO; break;
    case SystemCursor::SizeAll: id = SDL_SYSTEM_CURSOR_SIZEALL; break;
    case SystemCursor::SizeNESW: id = SDL_SYSTEM_CURSOR_SIZENESW; break;
    case SystemCursor::SizeNS: id = SDL_SYSTEM_CURSOR_SIZENS; break;
    case SystemCursor::SizeNWSE: id = SDL_SYSTEM_CURSOR_SIZENWSE; break;
    case SystemCursor::SizeWE: id = SDL_SYSTEM_CURSOR_SIZEWE; break;
    case SystemCursor::Wait: id = SDL_SYSTEM_CURSOR_WAIT; break;
    }
    SDL_Cursor* c = SDL_CreateSystemCursor(id);
    if (!c) return 0;
    cursors_[nextCursor_] = c;
    return nextCursor_++;
}

CursorId SdlWindowService::CreateMaskCursor(const MaskCursor& cursor) {
    if (!started_) return 0;
    std::uint8_t data[128], mask[128];
    MaskToSdl(cursor, data, mask);
    SDL_Cursor* c = SDL_CreateCursor(data, mask, 32, 32, cursor.hotX, cursor.hotY);
    if (!c) {
        Warn() << "cursor not created: " << SDL_GetError() << std::endl;
        return 0;
    }
    cursors_[nextCursor_] = c;
    return nextCursor_++;
}

CursorId SdlWindowService::CreateColorCursor(const std::uint32_t* argb, int w, int h, int hotX, int hotY) {
    if (!started_ || !argb || w <= 0 || h <= 0) return 0;
    std::vector<std::uint32_t> pixels(argb, argb + static_cast<std::size_t>(w) * h);
    // The X server blends a cursor's colours as premultiplied by its
    // alpha, and SDL hands them over as they are: a translucent edge would
    // show lighter than drawn.
    if (OnX11())
        for (std::uint32_t& p : pixels) {
            const std::uint32_t a = p >> 24;
            const auto channel = [&](int shift) { return ((p >> shift & 0xFF) * a + 127) / 255 << shift; };
            p = a << 24 | channel(16) | channel(8) | channel(0);
        }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Cursor* c = s ? SDL_CreateColorCursor(s, hotX, hotY) : nullptr;
    if (s) SDL_FreeSurface(s);
    if (!c) {
        Warn() << "colour cursor " << w << "x" << h << " not created: " << SDL_GetError() << std::endl;
        return 0;
    }
    cursors_[nextCursor_] = c;
    return nextCursor_++;
}

void SdlWindowService::DestroyCursor(CursorId cursor) {
    const auto it = cursors_.find(cursor);
    if (it == cursors_.end()) return;
    SDL_FreeCursor(it->second);
    cursors_.erase(it);
}

void SdlWindowService::SetCursor(CursorId cursor) {
    if (!started_) return;
    const auto it = cursors_.find(cursor);
    if (it == cursors_.end()) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_SetCursor(it->second);
    SDL_ShowCursor(SDL_ENABLE);
}

ScreenSaverSettings SdlWindowService::ScreenSaver() {
    if (!started_ || !OnX11()) return {};
    return xsaver_.Settings();
}

bool SdlWindowService::ScreenSaverRunning() { return started_ && OnX11() && xsaver_.Running(); }

bool SdlWindowService::IdleMs(std::uint32_t* ms) { return started_ && OnX11() && xsaver_.IdleMs(ms); }

void SdlWindowService::InhibitScreenSaver(bool inhibit) {
    if (!started_) return;
    if (inhibit)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

}  // namespace plat::sdl
