// The stock widgets in a real window under Xvfb: clicks, drags and typing
// (Cyrillic too) sent through the X server travel through SDL, the message
// records and the deferred queue to the widgets, whose listeners are called
// in order; the window then shows exactly the picture kept in the tests.
// Captures are kept in the build tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XWindow.h"

namespace {

TEST(WidgetWindow, ScriptedInputReachesTheWidgetsUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "setxkbmap");
    if (!apptest::TypesUtf8()) GTEST_SKIP() << "no C.UTF-8 locale: xdotool would type no Cyrillic";
    apptest::WindowRun run(ARTEFACT_DIR, "widget_window_");
    const int rc = run.Run("800x600x24", R"(
open_window "Zelkor Widget Probe" "window open"
sleep 0.5
xdotool windowfocus --sync "$WID"
at() { xdotool mousemove --window "$WID" "$1" "$2"; sleep 0.2; }
click() { at "$1" "$2"; xdotool click 1; sleep 0.3; }
# Edit field: Latin and Cyrillic letters, then Enter.
click 200 32
xdotool type --delay 60 "Hi "
# Cyrillic letters from a second keyboard group, so that no key has to be
# remapped while the program may still be reading the one before.
setxkbmap -layout us,ru; sleep 0.3
xdotool type --delay 80 "Привет"
sleep 0.3
xdotool key Return; sleep 0.3
# The list: line 1, then, scrolled by one line with the arrow, line 4.
click 60 94
click 188 160
click 60 134
# The slider's thumb dragged past its right end and back.
at 225 90
xdotool mousedown 1; sleep 0.2
at 260 90
at 399 90
at 300 90
xdotool mouseup 1; sleep 0.3
# The button opens a modal dialog; the list below it is out of reach.
click 60 32
sleep 0.3
click 60 94
click 160 186
says "shot"
at 390 290
settle 0.5
xwd -silent -id "$WID" -out window.xwd
end_probe
)", APP_WIDGET_PROBE);
    run.Keep({"window.xwd", "probe.out", "run.out", "events.txt", "_screenshots/image1.png"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));

    const std::vector<std::string> want = {
        "entered 2 Hi \\xCF\\xF0\\xE8\\xE2\\xE5\\xF2",
        "clicked 3 1 1",
        "clicked 3 4 1",
        "slider 5 0.23",
        "slider 5 1.00",
        "slider 5 0.50",
        "slider 5 0.50",
        "press 1",
        "release 1",
        "dialog at 124,174",
        "press 2006",
        "release 2006",
        "shot",
    };
    EXPECT_EQ(apptest::Lines(run.read("events.txt")), want);

    std::string why;
    apptest::Capture window;
    ASSERT_TRUE(apptest::ReadDump(run.file("window.xwd"), &window, &why)) << why;
    EXPECT_EQ(apptest::ComparePicture(window, EXPECTED_WIDGETS), "");
}

}  // namespace
