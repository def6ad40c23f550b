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
    // True when something came (or a signal ended the wait) before the
    // timeout; a wake-up is taken by the wait that sees it.
    bool Wait(std::uint32_t timeoutMs);
    void Wake();

private:
    void* display_ = nullptr;  // SDL's X display
    int wakeFd_ = -1;          // an eventfd
    int extraFd_ = -1;
};

}  // namespace plat::sdl
