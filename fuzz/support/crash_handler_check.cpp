// Linked into every libFuzzer target: a run that ends normally checks that
// nothing installed the game's crash handler on the way (replay_main checks
// after every input).
#include "fuzz/support/CrashHandlerCheck.h"

namespace {

struct AtExit {
    ~AtExit() { fuzzsupport::require_no_crash_handler("during the run"); }
} at_exit;

}  // namespace
