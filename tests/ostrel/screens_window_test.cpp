// The adapter's application in a real window under Xvfb: pointer moves,
// clicks, the wheel and typing (Cyrillic too) sent through the X server
// reach the controls of two screens, the upper one modal, as events; the
// first close is refused and the second ends the program with 0; the
// window shows exactly the picture kept in the tests. Captures are kept in
// the build tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/XWindow.h"

namespace {

TEST(ScreensWindow, ScriptedInputReachesTheControlsUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "setxkbmap");
    if (!apptest::TypesUtf8()) GTEST_SKIP() << "no C.UTF-8 locale: xdotool would type no Cyrillic";
    apptest::WindowRun run(ARTEFACT_DIR, "screens_window_");
    const int rc = run.Run("640x480x24", R"(
open_window "Zelkor Screens Probe" "shown A"
xdotool windowfocus --sync "$WID"
at() { xdotool mousemove --window "$WID" "$1" "$2"; sleep 0.3; }
# Over the nested box of the lower screen; a click there opens the modal one.
at 40 40
xdotool click 1; sleep 0.3
says "shown B"
# Over the upper screen's child: a double click, a right click, the wheel.
at 200 150
xdotool click --repeat 2 --delay 60 1; sleep 0.3
xdotool click 3; sleep 0.3
xdotool click 4; sleep 0.3
xdotool click 5; sleep 0.3
# Off both boxes of the upper screen, then typing to it.
at 310 230
xdotool type --delay 80 "ab"
# Cyrillic letters from a second keyboard group, so that no key has to be
# remapped while the program may still be reading the one before.
setxkbmap -layout us,ru; sleep 0.3
xdotool type --delay 80 "жэ."
says "typed"
xwd -silent -id "$WID" -out window.xwd
xdotool key alt+F4
says "close refused"
close_probe
)", SCREENS_PROBE);
    run.Keep({"window.xwd", "probe.out", "run.out", "events.txt"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));

    // Every accepting control under the pointer gets each pointer event,
    // the lower screen's too; the keys go to the upper screen's root.
    const std::vector<std::string> want = {
        "A1a: move 40,40 by -120,-80",
        "A1: move 40,40 by -120,-80",
        "A: move 40,40 by -120,-80",
        "A1a: press 40,40",
        "A1: press 40,40",
        "A: press 40,40",
        "A1a: release 40,40",
        "A1: release 40,40",
        "push modal B",
        "A: release 40,40",
        "B1: move 200,150 by 160,110",
        "B: move 200,150 by 160,110",
        "A: move 200,150 by 160,110",
        "B1: press 200,150",
        "B: press 200,150",
        "A: press 200,150",
        "B1: release 200,150",
        "B: release 200,150",
        "A: release 200,150",
        "B1: press 200,150",
        "B: press 200,150",
        "A: press 200,150",
        "B1: open 200,150",
        "B: open 200,150",
        "A: open 200,150",
        "B1: release 200,150",
        "B: release 200,150",
        "A: release 200,150",
        "B1: ctx-press 200,150",
        "B: ctx-press 200,150",
        "A: ctx-press 200,150",
        "B1: ctx-release 200,150",
        "B: ctx-release 200,150",
        "A: ctx-release 200,150",
        "B1: wheel 120",
        "B: wheel 120",
        "A: wheel 120",
        "B1: wheel -120",
        "B: wheel -120",
        "A: wheel -120",
        "A: move 310,230 by 110,80",
        "B: key 65",
        "B: char 97",
        "B: keyup 65",
        "B: key 66",
        "B: char 98",
        "B: keyup 66",
        "B: key 186",
        "B: char 230",
        "B: keyup 186",
        "B: key 222",
        "B: char 253",
        "B: keyup 222",
        "B: key 190",
        "B: char 46",
        "B: keyup 190",
        "close refused",
        "close accepted",
    };
    EXPECT_EQ(apptest::Lines(run.read("events.txt")), want);

    std::string why;
    apptest::Capture window;
    ASSERT_TRUE(run.KeepCapture("window", &window, &why)) << why;
    EXPECT_EQ(apptest::ComparePicture(window, EXPECTED_SCREENS), "");
}

}  // namespace
