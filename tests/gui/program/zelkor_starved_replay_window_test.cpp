// Play in a real window under Xvfb, on the crawling level of the play
// window test: a sub-level recorded on a starved processor is played back
// to the same states and files.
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

TEST(ZelkorPlayWindow, ARecordingMadeStarvedReplaysToTheSameStatesAndFilesUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od", "taskset");
    record_and_replay("zelkor_demo_starved_", true);
}

}  // namespace
