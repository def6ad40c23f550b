#include "platform/sdl/XInputWait.h"

#include <poll.h>

#include <climits>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace plat::sdl {

bool XInputWait::Attach(SDL_Window* window) {
    display_ = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display_ = info.info.x11.display;
    return display_ != nullptr;
}

bool XInputWait::Wait(std::uint32_t timeoutMs) {
    Display* d = static_cast<Display*>(display_);
    // What we asked of the server goes out before we sleep on its answer;
    // the flush may read in events as well. Events read in (with it, or
    // with a reply) wait in the library's queue, not on the socket.
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) > 0) return true;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    return poll(&p, 1, timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs)) != 0;
}

}  // namespace plat::sdl
