#pragma once
// The main loop's one wait: on SDL's own connection to the X server, the
// single-instance socket and a wake-up that any thread may give, together.
// It sleeps until one of them has something or the time runs out, rather
// than polling them in turn. The wait runs on the primary thread; Wake from
// any.
#include <cstdint>

struct SDL_Window;

namespace plat::sdl {

class XInputWait {
public:
    XInputWait();
    ~XInputWait();
    XInputWait(const XInputWait&) = delete;
    XInputWait& operator=(const XInputWait&) = delete;

    // False when the window is not shown through X (the wait then watches
    // the other two only).
    bool Attach(SDL_Window* window);
    void Detach() { display_ = nullptr; }
    bool Attached() const { return display_ != nullptr; }
    // Whether there is anything to wait on at all.
    bool CanWake() const { return wakeFd_ >= 0; }
    bool CanWait() const { return display_ != nullptr || wakeFd_ >= 0 || extraFd_ >= 0; }
    // A descriptor that ends the wait when readable (-1: none).
    void SetExtraFd(int fd) { extraFd_ = fd; }
    // What a wait found: the X connection has events (on the socket or
    // already read into the library's queue), the extra descriptor is
    // readable, a wake-up came.
    enum Ready : unsigned { kX = 1, kExtra = 2, kWoken = 4 };
    // The sources found ready, 0 when the time ran out, kUnknown when a
    // signal ended the wait; a wake-up is taken by the wait that sees it.
    static constexpr int kUnknown = -1;
    int Wait(std::uint32_t timeoutMs);
    // The same for the X connection and the extra descriptor, without
    // waiting, for a pump that no wait went before.
    unsigned ReadyNow();
    void Wake();

private:
    // The wait, with or without the wake-up among its sources.
    int Poll(std::uint32_t timeoutMs, bool wake);

    void* display_ = nullptr;  // SDL's X display
    int wakeFd_ = -1;          // an eventfd
    int extraFd_ = -1;
};

}  // namespace plat::sdl
