// The X server's cursor as its XFixes extension reads it, for the
// real-window tests' scripts, on one line: "X Y WIDTH HEIGHT HOTX HOTY
// COLOUR", where the pointer is, the picture's size and hot spot, and the
// colour of its middle pixel, its alpha taken out, as `pix` prints a
// capture's (blue, green, red hex bytes). Fails without a server or XFixes.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    int event = 0, error = 0;
    XFixesCursorImage* c = XFixesQueryExtension(d, &event, &error) ? XFixesGetCursorImage(d) : nullptr;
    if (!c) {
        XCloseDisplay(d);
        return 2;
    }
    const unsigned long middle = c->width && c->height ? c->pixels[(c->height / 2) * c->width + c->width / 2] : 0;
    // The server keeps the colours premultiplied.
    const unsigned a = middle >> 24 & 0xFF;
    const auto channel = [&](int shift) { return a ? (middle >> shift & 0xFF) * 255 / a : 0; };
    std::printf("%d %d %d %d %d %d %02lx%02lx%02lx\n", c->x, c->y, c->width, c->height, c->xhot, c->yhot, channel(0),
                channel(8), channel(16));
    XFree(c);
    XCloseDisplay(d);
    return 0;
}
