/*
 * NoteXWindow records the display, the X window and its colormap while the window still exists, so
 * FreeColormapOf and DropLeaving can act on them after SDL has dealt with the window. Off X11, or
 * when the attributes can't be read, the note keeps a null display and both later calls return at
 * once.
 */
#include "platform/sdl/XWindowEnd.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace plat::sdl {
namespace {

int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XWindowNote NoteXWindow(SDL_Window* window) {
    XWindowNote note;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return note;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return note;
    note.display = info.info.x11.display;
    note.window = info.info.x11.window;
    note.colormap = attributes.colormap;
    return note;
}

void FreeColormapOf(const XWindowNote& note) {
    auto* display = static_cast<Display*>(note.display);
    if (!display || note.colormap == None || note.colormap == DefaultColormap(display, DefaultScreen(display))) return;
    // Errors of other requests are told as ever; this one's alone is
    // caught, the handler in place only while it is answered.
    XSync(display, False);
    const auto previous = XSetErrorHandler(IgnoreError);
    XFreeColormap(display, note.colormap);
    // This second sync waits for the server's answer to the free, so any error it raises reaches
    // IgnoreError before the previous handler returns.
    XSync(display, False);
    XSetErrorHandler(previous);
}

void DropLeaving(const XWindowNote& note) {
    auto* display = static_cast<Display*>(note.display);
    if (!display) return;
    XSync(display, False);
    XEvent event;
    // The loop removes every queued LeaveNotify for that window, not just the first; other events
    // stay queued.
    while (XCheckTypedWindowEvent(display, note.window, LeaveNotify, &event)) {
    }
}

}  // namespace plat::sdl
