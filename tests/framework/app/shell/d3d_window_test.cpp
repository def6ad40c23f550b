// The 3D path on a real X server (Xvfb): the probe's scene, drawn through
// the software 3D device, is captured from the server and equals the kept
// picture; 3D switched off while running draws the same scene in software
// within a small tolerance per channel, and switched on again gives the
// first picture back. Left out of the software comparison, as the two paths
// filter it differently on purpose: the rotated sprite's corner. Captures
// are kept in the build tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/graphics/image/ImageLib.h"
#include "support/XWindow.h"

namespace {

using apptest::Capture;

TEST(D3DWindow, SceneAndSwitchingUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd");
    apptest::WindowRun run(ARTEFACT_DIR, "d3d_window_");
    const int rc = run.Run("1000x600x24", R"SH(
export HOME="$1"
# After the probe has announced n frames, a little for the server.
wait_shown() { wait_line probe.out "probe: shown" "$1"; settle 1; }
open_window "Zelkor 3D Probe" "shown"
settle 1
xdotool mousemove 999 599
settle 0.5
xwd -silent -id "$WID" -out first.xwd
touch switch
wait_shown 2
xwd -silent -id "$WID" -out software.xwd
touch switch
wait_shown 3
xwd -silent -id "$WID" -out again.xwd
end_probe
)SH", APP_D3D_PROBE);
    run.Keep({"first.xwd", "software.xwd", "again.xwd", "probe.out", "run.out"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));
    const std::string said = run.read("probe.out");
    ASSERT_NE(said.find("probe: shown 3d\nprobe: shown software\nprobe: shown 3d\n"), std::string::npos) << said;

    std::string why;
    Capture first, software, again;
    ASSERT_TRUE(run.KeepCapture("first", &first, &why)) << why;
    ASSERT_TRUE(apptest::ReadDump(run.file("software.xwd"), &software, &why)) << why;
    ASSERT_TRUE(apptest::ReadDump(run.file("again.xwd"), &again, &why)) << why;
    ASSERT_EQ(first.width, 320);
    ASSERT_EQ(first.height, 240);

    ImageLib::ImagePtr expected = ImageLib::GetPNGImage(EXPECTED_SCENE);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(expected->width, 320);
    ASSERT_EQ(expected->height, 240);
    int wrong = 0, wrongAgain = 0, beyond = 0, worst = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::uint32_t want = expected->bits[std::size_t(y) * 320 + x] & 0xFFFFFF;
            if (first.At(x, y) != want) ++wrong;
            if (again.At(x, y) != want) ++wrongAgain;
            if (x >= 230 && y >= 150) continue;  // the rotated sprite
            const int d = apptest::ChannelDiff(software.At(x, y), want);
            worst = std::max(worst, d);
            if (d > 16) ++beyond;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongAgain, 0);
    EXPECT_EQ(beyond, 0) << "worst " << worst;
}

}  // namespace
