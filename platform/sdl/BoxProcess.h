#pragma once
// A message box shown by a process of its own: the program started anew.
// SDL draws its boxes in a child it forks, and a child forked from a
// process of several threads can wait for ever on a lock another thread
// held at the fork (the allocator's, Xlib's); a process started anew holds
// none, and SDL's fork in it is safe.
#include <string>

namespace plat::sdl {

struct BoxRequest {
    unsigned flags = 0;         // mb::k*
    unsigned long parent = 0;   // the X window it belongs to; 0: none
    std::string caption, text;  // UTF-8
};

// Shows the box and waits for the answer (mb::kId*, or -1 when it was
// closed without one). False, with the reason in *why, when no box was
// shown: the desktop can show none, or its process did not run through;
// and at once when the session ends (plat::SessionEnding) while it shows,
// the box's process group killed.
bool ShowBoxApart(const BoxRequest& request, int* answer, std::string* why);

}  // namespace plat::sdl
