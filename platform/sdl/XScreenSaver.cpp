/*
 * Every query calls Open first, which makes a separate X connection once and notes whether the
 * screen-saver extension is there. Settings needs only the core protocol; Running and IdleMs also
 * need the extension, and return false without it. A failed open is remembered, so later calls
 * return defaults at once. The destructor closes the connection only if one was opened.
 */
#include "platform/sdl/XScreenSaver.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace plat::sdl {

namespace {

Display* AsDisplay(void* d) { return static_cast<Display*>(d); }

}  // namespace

XScreenSaver::~XScreenSaver() {
    if (display_) XCloseDisplay(AsDisplay(display_));
}

bool XScreenSaver::Open() {
    // Only the first call tries to open; later calls report how that try ended, so a missing
    // display costs one attempt.
    if (tried_) return display_ != nullptr;
    tried_ = true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    int event = 0, error = 0;
    // The event and error bases are not kept; only whether the extension exists matters.
    extension_ = XScreenSaverQueryExtension(AsDisplay(display_), &event, &error) != 0;
    return true;
}

ScreenSaverSettings XScreenSaver::Settings() {
    ScreenSaverSettings s;
    if (!Open()) return s;
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(AsDisplay(display_), &timeout, &interval, &blanking, &exposures);
    // A timeout of 0 is the server's "never".
    s.enabled = timeout > 0;
    s.timeoutSeconds = timeout;
    return s;
}

bool XScreenSaver::Running() {
    if (!Open() || !extension_) return false;
    XScreenSaverInfo info{};
    Display* d = AsDisplay(display_);
    if (!XScreenSaverQueryInfo(d, DefaultRootWindow(d), &info)) return false;
    return info.state == ScreenSaverOn;
}

bool XScreenSaver::IdleMs(std::uint32_t* ms) {
    if (!Open() || !extension_) return false;
    XScreenSaverInfo info{};
    Display* d = AsDisplay(display_);
    if (!XScreenSaverQueryInfo(d, DefaultRootWindow(d), &info)) return false;
    *ms = static_cast<std::uint32_t>(info.idle);
    return true;
}

}  // namespace plat::sdl
