#pragma once
// The main loop's wait on SDL's own connection to the X server: it sleeps
// until the server sends something or the time runs out, rather than
// polling the connection. Primary thread only.
#include <cstdint>

struct SDL_Window;

namespace plat::sdl {

class XInputWait {
public:
    // False when the window is not shown through X (nothing to wait on).
    bool Attach(SDL_Window* window);
    void Detach() { display_ = nullptr; }
    bool Attached() const { return display_ != nullptr; }
    // True when something came (or a signal ended the wait) before the
    // timeout.
    bool Wait(std::uint32_t timeoutMs);

private:
    void* display_ = nullptr;  // SDL's X display
};

}  // namespace plat::sdl
