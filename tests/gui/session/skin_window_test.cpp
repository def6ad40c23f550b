// Skin-built screens in a real window under Xvfb: the pointer rests on a
// static near the right edge and its text tooltip appears inside the
// window, a move away takes it down, and Return opens a modal dialog over
// the shaded screen. Both moments are captured from the X server and must
// equal the pictures kept in the tests; the captures stay in the build tree.
#include <gtest/gtest.h>

#include <string>

#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace {

TEST(SkinWindow, TooltipNearTheEdgeThenModalDialogUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd");
    apptest::WindowRun run(ARTEFACT_DIR, "skin_window_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    const int rc = run.Run("1024x768x24", R"(
open_window "Zelkor Skin Probe" "shown screen"
xdotool windowfocus --sync "$WID"
# Onto the static at the right edge, and rest there.
xdotool mousemove --window "$WID" 780 320
says "tooltip shown"
xwd -silent -id "$WID" -out tooltip.xwd
xdotool mousemove --window "$WID" 400 500
says "tooltip hidden"
xdotool key Return
says "shown dialog"
xwd -silent -id "$WID" -out dialog.xwd
close_probe
)", SKIN_PROBE);
    run.Keep({"tooltip.xwd", "dialog.xwd", "probe.out", "run.out"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));

    for (const char* moment : {"tooltip", "dialog"}) {
        SCOPED_TRACE(moment);
        std::string why;
        apptest::Capture window;
        ASSERT_TRUE(run.KeepCapture(moment, &window, &why)) << why;
        EXPECT_EQ(apptest::ComparePicture(window, std::string(EXPECTED_DIR) + "/skin_window_" + moment + ".png"), "")
            << "kept as " << run.Artefact(std::string(moment) + ".png");
    }
}

}  // namespace
