// The display on a real X server (Xvfb): a test card drawn by the probe
// program shows in its window exactly as expected and as its screenshot
// holds it; Alt+Enter scales it into the full screen, keeping its aspect,
// with pointer positions mapped back to the picture; the custom cursor is
// the X server's, not drawn into the picture, and scaled with it in full
// screen; a second Alt+Enter brings the window back. Captures are kept in
// the build tree.
#include <gtest/gtest.h>

#include <string>

#include "framework/graphics/image/ImageLib.h"
#include "support/XWindow.h"

namespace {

using apptest::Capture;
using apptest::ReadDump;

TEST(DisplayCard, WindowFullScreenAndCursorUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd");
    apptest::WindowRun run(ARTEFACT_DIR, "display_card_");
    const int rc = run.Run("1000x600x24", R"SH(
export ZELKOR_PROBE_CURSOR=1
# After n windows have shown a frame, a little for the server.
wait_shown() { wait_line probe.out "probe: shown" "$1"; settle 1; }
open_window "Zelkor Display Probe" "frame"
# The pointer leaves the picture (moves take effect once a client is up).
xdotool mousemove 999 599
settle 1
xwd -silent -id "$WID" -out card.xwd
xdotool mousemove --window "$WID" 60 200; settle 0.7
xdotool mousemove --window "$WID" 100 150; settle 0.7
xwd -silent -id "$WID" -out cursor.xwd
"$3" > cursor_window.txt
xdotool mousemove 999 599; settle 0.5
xdotool windowfocus --sync "$WID"; xdotool key alt+Return
wait_shown 2
xwd -silent -root -out full.xwd
find_window "Zelkor Display Probe"
xdotool mousemove 500 300; settle 0.7
"$3" > cursor_full.txt
xdotool mousemove 999 599; settle 0.5
xdotool windowfocus --sync "$WID"; xdotool key alt+Return
wait_shown 3
find_window "Zelkor Display Probe"
settle 0.5
xwd -silent -id "$WID" -out back.xwd
end_probe
)SH", APP_DISPLAY_PROBE, SERVER_CURSOR);
    run.Keep({"card.xwd", "cursor.xwd", "full.xwd", "back.xwd", "probe.out", "run.out", "cursor_window.txt",
              "cursor_full.txt"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));

    ImageLib::ImagePtr card = ImageLib::GetPNGImage(EXPECTED_CARD);
    ASSERT_NE(card, nullptr);
    // The screenshot holds the frame.
    ImageLib::ImagePtr shot = ImageLib::GetPNGImage(run.file("_screenshots/image1.png"));
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->width, card->width);
    for (int i = 0; i < card->width * card->height; ++i) ASSERT_EQ(shot->bits[i], card->bits[i]) << i;

    std::string why;
    Capture window;
    ASSERT_TRUE(ReadDump(run.file("card.xwd"), &window, &why)) << why;
    EXPECT_EQ(apptest::ComparePicture(window, EXPECTED_CARD), "");

    // The cursor is the server's: the picture under the pointer is the
    // card's. The server shows the 9 x 9 magenta square with its hot spot
    // where the software cursor put the pointer ((64 - 9) / 2 into its
    // 64-wide cell, so 5 right of and below its corner), and in full
    // screen 2.5 times as large.
    Capture cursor;
    ASSERT_TRUE(ReadDump(run.file("cursor.xwd"), &cursor, &why)) << why;
    EXPECT_EQ(apptest::ComparePicture(cursor, EXPECTED_CARD), "");
    const auto shape = [&](const std::string& file) {
        std::string line = run.read(file);
        for (int field = 0; field < 2 && line.find(' ') != std::string::npos; ++field) line.erase(0, line.find(' ') + 1);
        return line;
    };
    EXPECT_EQ(shape("cursor_window.txt"), "9 9 5 5 ff00ff\n") << run.read("cursor_window.txt");
    EXPECT_EQ(shape("cursor_full.txt"), "23 23 13 13 ff00ff\n") << run.read("cursor_full.txt");

    // Full screen: 320 x 240 scaled by 2.5 into 1000 x 600, bars of 100 at
    // the sides. Points away from edges in the card compare within the
    // 16-bit picture's rounding.
    Capture full;
    ASSERT_TRUE(ReadDump(run.file("full.xwd"), &full, &why)) << why;
    ASSERT_EQ(full.width, 1000);
    EXPECT_EQ(full.At(50, 300), 0u);
    EXPECT_EQ(full.At(950, 300), 0u);
    int bad = 0;
    for (int y = 2; y < 240; y += 7)
        for (int x = 2; x < 320; x += 7) {
            const std::uint32_t want = card->bits[std::size_t(y) * 320 + x] & 0xFFFFFF;
            // Only where the card is flat around the point.
            bool flat = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((card->bits[std::size_t(y + dy) * 320 + x + dx] & 0xFFFFFF) != want) flat = false;
            if (!flat) continue;
            const std::uint32_t got = full.At(100 + static_cast<int>(x * 2.5 + 1.25), static_cast<int>(y * 2.5 + 1.25));
            if (apptest::ChannelDiff(got, want) > 8) ++bad;
        }
    EXPECT_EQ(bad, 0);

    // The pointer at the screen's centre is the picture's centre.
    const std::string events = run.read("events.txt");
    EXPECT_NE(events.find("move 160,120"), std::string::npos) << events;

    Capture back;
    ASSERT_TRUE(ReadDump(run.file("back.xwd"), &back, &why)) << why;
    EXPECT_EQ(apptest::ComparePicture(back, EXPECTED_CARD), "");
}

}  // namespace
