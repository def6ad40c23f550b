#include "platform/sdl/XInputWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace plat::sdl {

XInputWait::XInputWait() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

XInputWait::~XInputWait() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool XInputWait::Attach(SDL_Window* window) {
    display_ = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display_ = info.info.x11.display;
    return display_ != nullptr;
}

void XInputWait::Wake() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter still wakes: the write may fail, the wait does not.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool XInputWait::Wait(std::uint32_t timeoutMs) {
    pollfd fds[3];
    nfds_t n = 0;
    if (Display* d = static_cast<Display*>(display_)) {
        // What we asked of the server goes out before we sleep on its
        // answer; the flush may read in events as well. Events read in
        // (with it, or with a reply) wait in the library's queue, not on
        // the socket.
        XFlush(d);
        if (XEventsQueued(d, QueuedAlready) > 0) return true;
        fds[n++] = {ConnectionNumber(d), POLLIN, 0};
    }
    const nfds_t wake = n;
    if (wakeFd_ >= 0) fds[n++] = {wakeFd_, POLLIN, 0};
    if (extraFd_ >= 0) fds[n++] = {extraFd_, POLLIN, 0};
    if (n == 0) return false;
    const int ready = ::poll(fds, n, timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs));
    if (ready <= 0) return ready != 0;  // a signal ends the wait too
    if (wakeFd_ >= 0 && (fds[wake].revents & POLLIN)) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
    }
    return true;
}

}  // namespace plat::sdl
