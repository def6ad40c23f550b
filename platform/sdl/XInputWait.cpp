#include "platform/sdl/XInputWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
// The fill of Xlib's request buffer, for a flush only when it holds any.
#include <X11/Xlibint.h>
#undef min
#undef max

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

int XInputWait::Wait(std::uint32_t timeoutMs) { return Poll(timeoutMs, true); }

unsigned XInputWait::ReadyNow() {
    const int found = Poll(0, false);
    // A signal in the way: both are read, as if ready.
    return found == kUnknown ? kX | kExtra : static_cast<unsigned>(found);
}

int XInputWait::Poll(std::uint32_t timeoutMs, bool wake) {
    pollfd fds[3];
    nfds_t n = 0;
    int x = -1, extra = -1, woken = -1;
    if (Display* d = static_cast<Display*>(display_)) {
        // What we asked of the server goes out before we sleep on its
        // answer. Xlib's flush also reads the connection, twice, whether
        // anything came or not: it runs only when Xlib holds requests.
        // Events read in (by a flush, or with a reply) wait in the
        // library's queue, not on the socket: they are there at once, and
        // the rest waits for the next wait, which ends at once while
        // anything is readable.
        if (d->bufptr != d->buffer) XFlush(d);
        if (XEventsQueued(d, QueuedAlready) > 0) return kX;
        x = static_cast<int>(n);
        fds[n++] = {ConnectionNumber(d), POLLIN, 0};
    }
    if (extraFd_ >= 0) {
        extra = static_cast<int>(n);
        fds[n++] = {extraFd_, POLLIN, 0};
    }
    if (wake && wakeFd_ >= 0) {
        woken = static_cast<int>(n);
        fds[n++] = {wakeFd_, POLLIN, 0};
    }
    if (n == 0) return 0;
    const int ready = ::poll(fds, n, timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs));
    if (ready < 0) return kUnknown;
    // A hang-up or an error counts as ready too: the read finds out.
    const auto seen = [&](int i) { return i >= 0 && fds[i].revents != 0; };
    unsigned found = 0;
    if (seen(x)) found |= kX;
    if (seen(extra)) found |= kExtra;
    if (seen(woken)) {
        found |= kWoken;
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
    }
    return static_cast<int>(found);
}

}  // namespace plat::sdl
