// Buttons and widget bridges in a real window under Xvfb, driven through
// the X server: hover, press, move out and release; a click on each
// button; typing Latin and Cyrillic letters into the edit box and Enter; a
// drag of the list's thumb and a click on its down arrow; a drag of the
// slider. The callback log and the captured picture are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace {

TEST(WidgetsWindow, ButtonsAndBridgesTakeInputUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "setxkbmap");
    if (!apptest::TypesUtf8()) GTEST_SKIP() << "no C.UTF-8 locale: xdotool would type no Cyrillic";
    apptest::WindowRun run(ARTEFACT_DIR, "widgets_window_");
    const int rc = run.Run("640x480x24", R"(
export ZELKOR_FIXTURE="$3"
open_window "Zelkor Widgets Probe" "shown"
xdotool windowfocus --sync "$WID"
at() { xdotool mousemove --window "$WID" "$1" "$2"; sleep 0.2; }
# The text button: hover, press, move out, release outside; then a click.
at 60 35
xdotool mousedown 1; sleep 0.2
at 60 110
xdotool mouseup 1; sleep 0.2
at 60 35
xdotool click 1; sleep 0.2
# The push button, the masked one on its mask and off it, the check box.
at 180 35
xdotool click 1; sleep 0.2
at 225 30
xdotool click 1; sleep 0.2
at 250 30
xdotool click 1; sleep 0.2
at 290 30
xdotool click 1; sleep 0.2
# The edit box: Latin, then Cyrillic letters from a second group, Enter.
at 100 80
xdotool click 1; sleep 0.2
xdotool type --delay 80 "ab"
setxkbmap -layout us,ru; sleep 0.3
xdotool type --delay 80 "жэ"
xdotool key Return
says "entered"
# The list's thumb dragged down by 8 pixels, then its down arrow.
at 171 160
xdotool mousedown 1; sleep 0.2
at 171 168
xdotool mouseup 1; sleep 0.2
at 171 190
xdotool click 1; sleep 0.2
# The slider's thumb dragged to the middle.
at 25 230
xdotool mousedown 1; sleep 0.2
at 120 230
xdotool mouseup 1; sleep 0.2
says "dragged"
xwd -silent -id "$WID" -out window.xwd
close_probe
)", WIDGETS_PROBE, testsupport::fixture_dir().string());
    run.Keep({"window.xwd", "probe.out", "run.out", "events.txt"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));

    const std::vector<std::string> want = {
        "action text-button",
        "action push",
        "action masked",
        "check on",
        "edit text ab\xe6\xfd",
        "list at 24/10",
        "list at 34/10",
        "slider 50",
        "slider 50",
    };
    EXPECT_EQ(apptest::Lines(run.read("events.txt")), want);

    std::string why;
    apptest::Capture window;
    ASSERT_TRUE(run.KeepCapture("window", &window, &why)) << why;
    EXPECT_EQ(apptest::ComparePicture(window, EXPECTED_WIDGETS), "");
}

}  // namespace
