// Every test process runs in a folder of its own: ctest runs the cases of one
// executable side by side, and the log file, saves and settings that the code
// writes by relative name must never be shared between them. The folder is
// also where every program or application it starts takes its single-instance
// lock, so a game the player is running, or another test, never makes one
// exit early as a second copy.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/TestSupport.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testsupport::TempDir dir;
    if (::chdir(dir.str().c_str()) != 0) return 2;
    ::setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
    return RUN_ALL_TESTS();
}
