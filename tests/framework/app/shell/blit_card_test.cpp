// The drawing context's image draws on a real X server (Xvfb), 3D off: the
// probe draws a card with every kind of draw, windowed in an x8-8-8 display
// and full screen (at the picture's own size) in a 5-6-5 display; the
// window as the X server shows it equals the expected picture kept in the
// tests. Captures are kept in the build tree.
#include <gtest/gtest.h>

#include <string>

#include "support/XWindow.h"

namespace {

struct Mode {
    const char* name;
    bool fullScreen;
    const char* expected;
};

class BlitCard : public testing::TestWithParam<Mode> {};

TEST_P(BlitCard, TheWindowShowsTheExpectedCard) {
    const Mode& m = GetParam();
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd");
    apptest::WindowRun run(ARTEFACT_DIR, std::string("blit_card_") + m.name + "_");
    const int rc = run.Run(m.fullScreen ? "320x240x24" : "1024x768x24", R"(
[ "$3" = full ] && export ZELKOR_CARD_FULLSCREEN=1
open_window "Zelkor Blit Card" "frame"
xdotool mousemove 319 239
settle 1
if [ "$3" = full ]; then xwd -silent -root -out card.xwd; else xwd -silent -id "$WID" -out card.xwd; fi
end_probe
)", BLIT_CARD_PROBE, m.fullScreen ? "full" : "window");
    std::string why;
    apptest::Capture shown;
    const bool read = run.KeepCapture("card", &shown, &why);
    run.Keep({"probe.out", "run.out"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(apptest::ComparePicture(shown, std::string(BLIT_CARD_DATA) + "/" + m.expected), "")
        << "the capture is kept as " << run.Artefact("card.png");
}

INSTANTIATE_TEST_SUITE_P(Displays, BlitCard,
                         testing::Values(Mode{"x888_window", false, "blit_card_x888.png"},
                                         Mode{"565_full_screen", true, "blit_card_565.png"}),
                         [](const testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

}  // namespace
