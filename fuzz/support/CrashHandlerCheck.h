#pragma once
// Fatal signals in a fuzz run belong to the sanitizer and to libFuzzer. The
// game's crash handler would start the program again, and the restarted
// copy's output would stand where the report should; a target that lets an
// application install it fails here at once.
#include <cstdio>
#include <cstdlib>

#include "platform/CrashHandler.h"

namespace fuzzsupport {

inline void require_no_crash_handler(const char* when) {
    if (!plat::crash::EverInstalled()) return;
    std::fprintf(stderr,
                 "fuzz: the game's crash handler was installed %s; "
                 "start applications on apptest::NoCrashHandlerHost\n",
                 when);
    std::fflush(stderr);
    // Not abort(): the handler would catch it and restart the program.
    std::_Exit(3);
}

}  // namespace fuzzsupport
