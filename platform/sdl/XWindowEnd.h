#pragma once
// What an SDL window's end takes on X11, where SDL's own leaves the server
// and the pointer's cursor wanting.
struct SDL_Window;

namespace plat::sdl {

// An SDL window's X window and that window's colormap; all 0 off X11.
struct XWindowNote {
    void* display = nullptr;
    unsigned long window = 0, colormap = 0;
};
XWindowNote NoteXWindow(SDL_Window* window);

// SDL makes a colormap for every X window it makes (each window of ours,
// the one it makes in a window's place to give it GL, and the one it tries
// GL on as it loads the library) and frees none when the window goes: each
// switch of the screen mode left four in the server. Frees that of a noted
// X window that is gone, unless it is the screen's own; one freed already
// (by a later SDL) is no error.
void FreeColormapOf(const XWindowNote& note);

// The pointer's leaving of a window about to go, for one shown over it, is
// taken out of what the server sent (all of it read first): SDL then takes
// the pointer straight on to the new window. Hearing of the leaving first,
// SDL would take the cursor set off every window, the new one too, until it
// heard of the entering.
void DropLeaving(const XWindowNote& note);

}  // namespace plat::sdl
