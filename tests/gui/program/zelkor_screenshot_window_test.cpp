// The debug keys' pictures in a real window under Xvfb: in debug mode
// (Ctrl+Alt+D) at the fixture's main menu, F11 writes the screen as
// _screenshots/image1.png and Shift+F11 the image dump, drawn in 2D and
// through the 3D layer. The screenshot holds what the X server shows; the
// dump lists every image with its picture and thumbnail, the screen among
// them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "framework/graphics/image/ImageLib.h"
#include "gui/support/PlayWindow.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace {

using namespace playwindow;

// The menu at rest is captured just before F11 and again after it: the
// test compares the picture with both. Each key is waited on by its log
// line, written or not.
constexpr const char* kScript = R"SH(
main=$3
start_game zelkor.out "Zelkor fixture"
reach_main_menu
xdotool windowfocus --sync "$WID"
xdotool key ctrl+alt+d
xdotool mousemove --window "$WID" 790 400
settle 0.5
xwd -silent -id "$WID" -out before.xwd
xdotool key F11
wait_line zelkor.log "screenshot "
xwd -silent -id "$WID" -out after.xwd
xdotool key shift+F11
wait_line zelkor.log "image dump"
kill -TERM $P
wait_end
)SH";

TEST(ZelkorScreenshotWindow, F11AndShiftF11PictureTheScreenIn2DAndIn3DUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od");
    const std::string main =
        apptest::CaptureColour((testsupport::fixture_dir() / "data/images/menu/main/background.png").string());
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD ? "3D" : "2D");
        apptest::WindowRun run(ARTEFACT_DIR, threeD ? "zelkor_screenshot_3d_" : "zelkor_screenshot_2d_");
        ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
        fs::create_directories(run.path() / "config");
        testsupport::write_file(run.path() / "config/Trelm.cfg.xml",
                                std::string("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>"
                                            "<profiles last_logged=\"Ann\"/><screen acceleration_3d=\"") +
                                    (threeD ? "true" : "false") + "\"/></root>\n");
        add_player_ann(run);
        const int rc = run.RunGame("1024x768x24", std::string(kMainMenuTools) + kScript, ZELKOR_EXE, main);
        run.Keep({"run.out", "zelkor.out", "zelkor.log", "_screenshots/image1.png"});
        ASSERT_TRUE(apptest::RanThrough(run, rc, {"zelkor.log"}));
        EXPECT_TRUE(apptest::Said(run, "exit 0"));
        // The mode the run drew in, as the game keeps it at its end.
        EXPECT_EQ(run.read("config/registry.txt").find("dword Is3D=1") != std::string::npos, threeD)
            << run.read("config/registry.txt");

        std::string why;
        apptest::Capture before, after;
        ASSERT_TRUE(run.KeepCapture("before", &before, &why)) << why;
        ASSERT_TRUE(run.KeepCapture("after", &after, &why)) << why;
        apptest::WriteCapturePNG(after, run.file("after.png"));
        ASSERT_EQ(apptest::ComparePicture(before, run.file("after.png")), "")
            << "the menu changed under F11; the pictures are not comparable";
        EXPECT_EQ(apptest::ComparePicture(before, run.file("_screenshots/image1.png")), "");
        EXPECT_EQ(std::distance(fs::directory_iterator(run.path() / "_screenshots"), fs::directory_iterator()), 1);

        // Every row's picture and thumbnail is there; one picture is the screen.
        const std::string page = run.read("_dump/imagelist.html");
        const std::regex row("<A HREF=(img[0-9]{4}\\.png)><IMG SRC=(thumb[0-9]{4}\\.jpg) WIDTH=64 HEIGHT=64></A>"
                             "</TD><TD ALIGN=RIGHT>([0-9]+) x ([0-9]+)<BR>");
        int rows = 0, screens = 0;
        for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator();
             ++it, ++rows) {
            const std::string png = run.file("_dump/" + (*it)[1].str());
            EXPECT_TRUE(fs::is_regular_file(png)) << png;
            EXPECT_NE(ImageLib::GetJPEGImage(run.file("_dump/" + (*it)[2].str())), nullptr) << (*it)[2].str();
            if ((*it)[3].str() == "800" && (*it)[4].str() == "600")
                screens += apptest::ComparePicture(before, png).empty();
        }
        EXPECT_GT(rows, 10) << page;
        EXPECT_EQ(screens, 1);
    }
}

}  // namespace
