// The program in a real window under Xvfb, beside the look fixture: the
// level a first player starts cannot be played, and where the X server has
// core fonts the game says so in SDL's box.
#include <gtest/gtest.h>

#include <string>

#include "gui/support/ZelkorWindow.h"
#include "support/XWindow.h"

namespace {

using namespace zelkorwindow;

// Where the server has X core fonts, SDL draws the level's error in a box
// of its own titled with the game's name; Return closes it and the game
// goes back to the map, the standard error and the log untouched.
TEST(ZelkorWindow, ALevelsErrorIsToldInABoxWhereTheServerHasCoreFontsUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od", "xwininfo", "xprop");
    const std::string fonts = apptest::CoreFontPath();
    if (fonts.empty()) GTEST_SKIP() << "no X core fonts (xfonts-base) installed";
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_error_box_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    run.SetServerFonts(fonts);
    const int rc = run.RunGame("1024x768x24", std::string(kWindowTools) + kToTheLevelError + R"SH(
xdotool key Escape
watch "$main"
close_game "$main"
wait_end exit1
)SH", ZELKOR_EXE, first_player_colours());
    run.Keep({"run.out", "zelkor1.out", "zelkor.log"});
    apptest::Capture box;
    std::string why;
    const bool captured = run.KeepCapture("box", &box, &why);
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "error box"));
    EXPECT_TRUE(apptest::Said(run, "exit1 0"));
    ASSERT_TRUE(captured) << why;
    EXPECT_LT(box.width, 800);
    EXPECT_EQ(run.read("zelkor1.out").find("Zelkor fixture: "), std::string::npos) << run.read("zelkor1.out");
    EXPECT_EQ(run.read("zelkor.log").find("showed no message box"), std::string::npos);
}

}  // namespace
