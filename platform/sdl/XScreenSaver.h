#pragma once
// The X server's screen saver: its timeout from the core protocol, and the
// saver's state and the desktop's idle time from the screen-saver
// extension when the server has it. Opens a connection of its own on first
// use, to the display SDL uses; primary thread only.
#include <cstdint>

#include "platform/Window.h"

namespace plat::sdl {

class XScreenSaver {
public:
    XScreenSaver() = default;
    ~XScreenSaver();
    XScreenSaver(const XScreenSaver&) = delete;
    XScreenSaver& operator=(const XScreenSaver&) = delete;

    // Nothing enabled when there is no X display.
    ScreenSaverSettings Settings();
    bool Running();
    bool IdleMs(std::uint32_t* ms);

private:
    bool Open();

    void* display_ = nullptr;  // the X display
    bool tried_ = false;
    bool extension_ = false;
};

}  // namespace plat::sdl
