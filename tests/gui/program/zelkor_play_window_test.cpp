// Play in a real window under Xvfb: a copy of the program beside the fixture
// tree, set to the one-colour play level at a crawl (so a loaded machine's
// slow pace never lets its chain reach the shot's column or its end) with a
// slow shot (so every capture for two seconds shows it), driven through the X server from
// the main menu through the campaign map into sub-level 1. In captures the
// platform follows the pointer's x within 2 px, inside its limits; a click
// launches a ball, seen above the platform in the next capture; Escape
// opens the break menu, whose exit leaves the game (two screens down, the
// game and the map: the main menu) with the autosave written. The play
// field is kept as a picture in the build tree. A player with custom
// cursors, which the X server draws, plays with 3D switched off and on
// again, recorded, and the recording is played back with the game's own
// (gui_zelkor_cursors_window_test). The sub-levels recorded and replayed to
// the same states and files are apart too (gui_zelkor_replay_window_test
// and gui_zelkor_starved_replay_window_test): each has a test time of its
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "gui/support/PlayWindow.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace {

using namespace playwindow;

constexpr const char* kScript = R"SH(
main=$3; map=$4; platform=$5; dialog=$6
start_game zelkor.out "Zelkor fixture"
reach_main_menu
xdotool mousemove --window "$WID" 100 120 click 1
wait_pix "$map" 5 595 "the campaign map"
xdotool mousemove --window "$WID" 110 555 click 1
# The game draws its platform (over the map, which stays beneath).
xdotool mousemove --window "$WID" 400 450
wait_pix "$platform" 400 516 "the platform"
# Each pointer x: captured once the platform stands under it (or at its
# limit); the test measures it.
for x in $STEER; do
  want=$x; [ $want -lt 60 ] && want=60; [ $want -gt 740 ] && want=740
  xdotool mousemove --window "$WID" $x 450
  wait_pix "$platform" $want 516 "the platform at $want"
  cp w.xwd steer_$x.xwd
done
xdotool mousemove --window "$WID" 400 450
wait_pix "$platform" 400 516 "the platform back at 400"
cp w.xwd before_shot.xwd
xdotool click 1
# The ball leaves from the platform's foot and takes seconds to cross the
# field; a loaded machine draws it late.
for i in $(seq 1 15); do
  settle 0.1
  xwd -silent -id "$WID" -out after_shot_$i.xwd
done
break_menu
cp w.xwd break_menu.xwd
leave_game
cp w.xwd after_exit.xwd
ls saves/autosave > autosave.txt 2>&1
for f in saves/autosave/*; do [ -s "$f" ] && echo "written $f" >> autosave.txt; done
close_game "$main" 5 595
wait_end
)SH";

// The longest run of the platform's colour along its row (other art may
// share a near colour for a pixel or two); (-1, -1) when it is not there.
std::pair<int, int> platform_span(const apptest::Capture& c, std::uint32_t colour) {
    std::pair<int, int> best{-1, -1};
    for (int x = 0, start = -1; x <= c.width; ++x) {
        const bool in = x < c.width && apptest::NearColour(c.At(x, kPlatformRow), colour);
        if (in && start < 0) start = x;
        if (!in && start >= 0) {
            if (best.first < 0 || x - 1 - start > best.second - best.first) best = {start, x - 1};
            start = -1;
        }
    }
    return best;
}

// Pixels of the ball's colour in a column above the ball the platform holds
// (its top near row 464) and below the display.
int ball_pixels_above(const apptest::Capture& c, int x, std::uint32_t colour) {
    int n = 0;
    for (int y = 60; y < 450; ++y)
        for (int dx = -6; dx <= 6; ++dx) n += apptest::NearColour(c.At(x + dx, y), colour);
    return n;
}

TEST(ZelkorPlayWindow, MenuMapAndSubLevelSteerShootAndLeaveUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_play_window_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    prepare_play(run);
    const fs::path images = testsupport::fixture_dir() / "data/images";
    const std::string main = apptest::CaptureColour((images / "menu/main/background.png").string());
    const std::string map = apptest::CaptureColour((images / "menu/campaign/background.png").string());
    const std::string platform = apptest::CaptureColour((images / "platform.png").string());
    const std::string ball = apptest::CaptureColour((images / "ball-red.png").string(), true);
    const std::string dialog = apptest::CaptureColour((images / "menu/dialogs/box/background.png").string());
    std::string steer;
    for (int x : kPointerXs) steer += (steer.empty() ? "" : " ") + std::to_string(x);
    const int rc = run.RunGame("1024x768x24", "STEER='" + steer + "'\n" + kMainMenuTools + kScript, ZELKOR_EXE,
                               main + " " + map + " " + platform + " " + dialog);
    run.Keep({"run.out", "zelkor.out", "autosave.txt"});
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));

    std::string why;
    for (int x : kPointerXs) {
        SCOPED_TRACE(x);
        apptest::Capture c;
        ASSERT_TRUE(apptest::ReadDump(run.file("steer_" + std::to_string(x) + ".xwd"), &c, &why)) << why;
        const auto [left, right] = platform_span(c, apptest::CapturedColour(platform));
        ASSERT_GE(left, 0);
        const int centre = (left + right) / 2;
        const int want = std::clamp(x, kLimitLeft, kLimitRight);
        EXPECT_LE(std::abs(centre - want), 2) << left << ".." << right;
        EXPECT_GE(centre, kLimitLeft - 2);
        EXPECT_LE(centre, kLimitRight + 2);
    }

    // The click launches the platform's ball: above the platform in the
    // captures that follow, where there was none before.
    apptest::Capture before, after;
    const std::uint32_t ball_colour = apptest::CapturedColour(ball);
    ASSERT_TRUE(apptest::ReadDump(run.file("before_shot.xwd"), &before, &why)) << why;
    EXPECT_EQ(ball_pixels_above(before, 400, ball_colour), 0);
    for (int i = 1; i <= 15; ++i) {
        ASSERT_TRUE(apptest::ReadDump(run.file("after_shot_" + std::to_string(i) + ".xwd"), &after, &why)) << why;
        if (ball_pixels_above(after, 400, ball_colour) > 0) break;
    }
    EXPECT_GT(ball_pixels_above(after, 400, ball_colour), 0);
    apptest::WriteCapturePNG(after, run.Artefact("field.png"));

    // The break menu showed, and its exit left the game with the autosave
    // written.
    EXPECT_TRUE(fs::exists(run.file("break_menu.xwd")));
    const std::string autosave = run.read("autosave.txt");
    EXPECT_NE(autosave.find("written saves/autosave/"), std::string::npos) << autosave;
}

// A second copy started while the first shows its main menu under another
// window: it says why it ends, ends with 0, brings the first to the front
// and leaves the first copy's settings file and logs untouched: the log the
// first copy writes and the one it kept of the run before stay as they
// were, and the first copy's summary at its end goes to its own log.
constexpr const char* kSecondCopyScript = R"SH(
main=$3
# The root window's pixel at (X, Y), as pix prints a window's.
rootpix() {
  xwd -silent -root -out "$1" 2>/dev/null || return 1
  h=$(od -An -tu4 --endian=big -N4 "$1" | tr -d ' ')
  bpl=$(od -An -tu4 --endian=big -j48 -N4 "$1" | tr -d ' ')
  nc=$(od -An -tu4 --endian=big -j76 -N4 "$1" | tr -d ' ')
  od -An -tx1 -j$((h + nc * 12 + $3 * bpl + $2 * 4)) -N3 "$1" | tr -d ' \n'
}
echo "the run before" > zelkor.log
start_game zelkor.out "Zelkor fixture"
reach_main_menu
pos=$(xdotool getwindowgeometry "$WID" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
gx=$(( ${pos% *} + 5 )); gy=$(( ${pos#* } + 595 ))
echo "$gx $gy" > spot.txt
stat -c %y config/Trelm.cfg.xml > config_before.txt
xlogo -geometry 1024x768+0+0 &
L=$!
covered() { c=$(rootpix covered.xwd $gx $gy) && ! near "$c" "$main"; }
await "waiting for the other window to cover the game" covered || fail "$AWAIT_WHY"
cp zelkor.log log_before.txt; cp zelkor.prev.log prev_before.txt
./zelkor > second.out 2>&1
echo "second copy $?"
cp zelkor.log log_after.txt; cp zelkor.prev.log prev_after.txt
raised() { c=$(rootpix raised.xwd $gx $gy) && near "$c" "$main"; }
await "waiting for the game to come to the front" raised || echo "$AWAIT_WHY"
stat -c %y config/Trelm.cfg.xml > config_after.txt
kill $L
close_game "$main" 5 595
wait_end
)SH";

TEST(ZelkorPlayWindow, ASecondCopySaysSoAndBringsTheFirstToTheFrontUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od", "xlogo");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_second_copy_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    fs::create_directories(run.path() / "config");
    testsupport::write_file(run.path() / "config/Trelm.cfg.xml",
                            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>"
                            "<profiles last_logged=\"Ann\"/></root>\n");
    add_player_ann(run);
    const fs::path images = testsupport::fixture_dir() / "data/images";
    const std::string main = apptest::CaptureColour((images / "menu/main/background.png").string());
    const int rc = run.RunGame("1024x768x24", std::string(kMainMenuTools) + kSecondCopyScript, ZELKOR_EXE, main);
    run.Keep({"run.out", "zelkor.out", "second.out", "zelkor.log", "zelkor.prev.log"});
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "second copy 0"));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));
    EXPECT_NE(run.read("second.out").find("already running; bringing its window to the front"), std::string::npos)
        << run.read("second.out");
    EXPECT_EQ(run.read("config_before.txt"), run.read("config_after.txt"));

    // The logs, byte for byte as the second copy found them; the first
    // copy's went on in its own file to its end.
    const std::string log = run.read("log_before.txt"), log_end = run.read("zelkor.log");
    EXPECT_NE(log.find("[ostrel.App] configuration file "), std::string::npos) << log;
    EXPECT_EQ(run.read("log_after.txt"), log);
    EXPECT_EQ(run.read("prev_before.txt"), "the run before\n");
    EXPECT_EQ(run.read("prev_after.txt"), "the run before\n");
    EXPECT_EQ(run.read("zelkor.prev.log"), "the run before\n");
    EXPECT_EQ(log_end.compare(0, log.size(), log), 0) << log_end;
    EXPECT_NE(log_end.find("Seconds       = ", log.size()), std::string::npos) << log_end;
    EXPECT_NE(log_end.find("[Trelm.Main] The run ended", log.size()), std::string::npos) << log_end;
    EXPECT_EQ(log_end.find("already running"), std::string::npos) << log_end;

    std::string why;
    apptest::Capture covered, raised;
    ASSERT_TRUE(run.KeepCapture("covered", &covered, &why)) << why;
    ASSERT_TRUE(run.KeepCapture("raised", &raised, &why)) << why;
    // Around the spot the script watched (the menu's bottom-left corner):
    // the other window before, the game after.
    int gx = 0, gy = 0;
    std::istringstream(run.read("spot.txt")) >> gx >> gy;
    ASSERT_GT(gy, 10);
    const std::uint32_t menu = apptest::CapturedColour(main);
    int before = 0, after = 0;
    for (int y = gy - 10; y <= gy; ++y)
        for (int x = gx; x < gx + 20; ++x) {
            before += apptest::NearColour(covered.At(x, y), menu);
            after += apptest::NearColour(raised.At(x, y), menu);
        }
    EXPECT_EQ(before, 0);
    EXPECT_GT(after, 200);
}

}  // namespace
