// Play in a real window under Xvfb, on the crawling level of the play
// window test: a sub-level played and recorded, then played back to the
// same states and files (made on a starved processor:
// gui_zelkor_starved_replay_window_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "gui/support/PlayWindow.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace {

using namespace playwindow;

TEST(ZelkorPlayWindow, ARecordedSubLevelReplaysToTheSameStatesAndFilesUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od");
    record_and_replay("zelkor_demo_replay_", false);
}

}  // namespace
