// The program in a real window under Xvfb, on the main menu and left alone
// with the desktop's saver set to a minute (`xset s 60`): once loading is
// over the game no longer holds the saver off, so the X server's idle time
// passes the minute; the game rests meanwhile (its frame report says so and
// shows no frame), and a key wakes it, everything drawn anew. The test
// waits out that minute: it takes over 60 s. With a saver timeout shorter
// than the start and no input at all, the logos and the loading bar still
// run their course to the main menu before the game rests.
#include <gtest/gtest.h>

#include <string>

#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace {

constexpr const char* kRest = R"SH(
main=$3; newplayer=$4
xset s 60
export ZELKOR_FRAME_REPORT="$PWD/frames.txt"
start_game zelkor.out "Zelkor fixture"
# The logos skipped, a first player named, then no input at all.
wait_line frames.txt "^frame .* logo 0 [0-9]"
click 400 300
wait_pix "$newplayer" 400 300 "the new player's dialog"
xdotool windowfocus --sync "$WID"
xdotool type Ana
xdotool key Return
xdotool mousemove 1023 767
wait_pix "$main" 400 300 "the main menu"
settle 1
xwd -silent -id "$WID" -out menu.xwd
# The game rests 2 s before the saver's minute is up.
AWAIT_EVERY=1 await "waiting for a rest" grep -q "^rest " frames.txt || fail "$AWAIT_WHY"
idle() { [ "$(xprintidle)" -gt 60500 ]; }
AWAIT_EVERY=0.5 await "waiting for the X server to idle a minute" idle || fail "$AWAIT_WHY"
echo "idle $(xprintidle)"
sleep 1
xdotool key shift
wait_line frames.txt "^wake "
drawn_awake() { sed -n '/^wake /,$p' frames.txt | grep -q "^frame "; }
await "waiting for a frame after waking" drawn_awake || fail "$AWAIT_WHY"
settle 0.5
xwd -silent -id "$WID" -out woken.xwd
kill -TERM $P
wait_end
)SH";

TEST(ZelkorRestWindow, IdleMenuLetsTheSaverRunRestsAndWakesOnAKeyUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od", "xset", "xprintidle");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_rest_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    const std::string main =
        apptest::CaptureColour((testsupport::fixture_dir() / "data/images/menu/main/background.png").string());
    const std::string new_player =
        apptest::CaptureColour((testsupport::fixture_dir() / "data/images/menu/new-player/background.png").string());
    const int rc = run.RunGame("1024x768x24", kRest, ZELKOR_EXE, main + " " + new_player);
    run.Keep({"frames.txt", "run.out", "zelkor.out"});
    std::string why;
    apptest::Capture menu, woken;
    const bool captured = run.KeepCapture("menu", &menu, &why) && run.KeepCapture("woken", &woken, &why);
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));
    const std::string out = run.read("run.out");
    // The X server's own idle time: nothing reset it for the minute.
    const std::size_t idle = out.find("idle ");
    ASSERT_NE(idle, std::string::npos) << out;
    EXPECT_GT(std::stol(out.substr(idle + 5)), 60000) << out;
    // Resting, it drew nothing; the key woke it and it drew again.
    const std::string frames = run.read("frames.txt");
    const std::size_t rest = frames.find("\nrest "), wake = frames.find("\nwake ");
    ASSERT_TRUE(rest != std::string::npos && wake != std::string::npos && rest < wake) << frames;
    EXPECT_EQ(frames.find("\nframe ", rest), frames.find("\nframe ", wake)) << frames;
    EXPECT_NE(frames.find("\nframe ", wake), std::string::npos) << frames;
    // Awake, it shows the main menu as before it rested.
    ASSERT_TRUE(captured) << why;
    ASSERT_EQ(menu.pixels.size(), woken.pixels.size());
    int differ = 0;
    for (std::size_t i = 0; i < menu.pixels.size(); ++i) differ += (menu.pixels[i] & 0xFFFFFF) != (woken.pixels[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
}

constexpr const char* kShortSaver = R"SH(
xset s 3
export ZELKOR_FRAME_REPORT="$PWD/frames.txt"
start_game zelkor.out "Zelkor fixture"
# No input at all: past the saver's timeout during the logos. A rest
# before the menu ends the run at once: a resting game still works, so a
# wait for the menu alone would go on to the test's limit.
menu_or_rest() { grep -q -e " menu$" -e "^rest " frames.txt 2>/dev/null; }
AWAIT_EVERY=0.25 await "waiting for the menu or a rest" menu_or_rest || fail "$AWAIT_WHY"
first=$(grep -m 1 -e " menu$" -e "^rest " frames.txt)
case "$first" in rest*) fail "rested before the menu: $first" ;; esac
wait_line frames.txt "^rest "
echo "idle $(xprintidle)"
kill -TERM $P
wait_end
)SH";

TEST(ZelkorRestWindow, AShortSaverTimeoutLetsTheOpeningRunToTheMainMenuUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xset", "xprintidle");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_rest_short_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    const int rc = run.RunGame("1024x768x24", kShortSaver, ZELKOR_EXE, "");
    run.Keep({"frames.txt", "run.out", "zelkor.out"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"frames.txt"}));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));
    const std::string out = run.read("run.out");
    const std::size_t idle = out.find("idle ");
    ASSERT_NE(idle, std::string::npos) << out;
    // Nobody touched the desktop since the start.
    EXPECT_GT(std::stol(out.substr(idle + 5)), 3000) << out;
    // Both logos, the loading bar, then the menu, all before any rest; the
    // rest comes once the menu is shown.
    const std::string frames = run.read("frames.txt");
    const std::size_t menu = frames.find(" menu\n");
    ASSERT_NE(menu, std::string::npos) << frames;
    const std::string opening = frames.substr(0, menu);
    EXPECT_EQ(opening.find("rest "), std::string::npos) << frames;
    EXPECT_NE(opening.find(" logo 1 255\n"), std::string::npos) << frames;
    EXPECT_NE(opening.find(" loading\n"), std::string::npos) << frames;
    EXPECT_NE(frames.find("\nrest ", menu), std::string::npos) << frames;
}

}  // namespace
