// Play in a real window under Xvfb, on the crawling level of the play
// window test: a player with custom cursors, which the X server draws,
// plays with 3D switched off and on again, recorded, and the recording is
// played back with the game's own cursor.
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

// The game as a player with custom cursors plays it, recorded: the options
// turn custom cursors on and 3D off, the sub-level is played, the break
// menu's options turn 3D on again and play goes on; the X server's cursor
// is the game's pointer on the menu and in play, in both modes. The
// recording is then played back, where the cursor thread draws the cursor
// (scripts/tsan.sh runs this one for it).
constexpr const char* kCustomCursorScript = R"SH(
main=$3; options=$4; platform=$5; dialog=$6; pointer=$7; enabled=$8; server_cursor=$9; map=${10}
# The server's cursor, as the tool reads it: its picture's middle near $1.
cursor_is() { c=$("$server_cursor" 2>/dev/null) && near "${c##* }" "$1"; }
wait_cursor() { await "waiting for $2" cursor_is "$1" || fail "$AWAIT_WHY"; }
# The playback starts from the files the recording started from.
cp -r saves saves.before
cp -r config config.before
./zelkor -record -demofile=play.dmo > zelkor.out 2>&1 &
P=$!
find_window "Zelkor fixture"
reach_main_menu
xdotool mousemove --window "$WID" 100 170 click 1
wait_pix "$options" 400 300 "the options"
xdotool mousemove --window "$WID" 780 20
settle 0.3
xwd -silent -id "$WID" -out options.xwd
# Custom cursors on, 3D off. OK takes a click once a step has seen the
# change.
xdotool mousemove --window "$WID" 372 382 click 1
xdotool mousemove --window "$WID" 372 332 click 1
wait_pix "$enabled" 190 455 "OK enabled"
xdotool mousemove --window "$WID" 240 465 click 1
wait_pix "$main" 5 595 "the main menu after the options"
xdotool mousemove --window "$WID" 500 300
wait_cursor "$pointer" "the game's pointer on the menu"
xdotool mousemove --window "$WID" 100 120 click 1
wait_pix "$map" 5 595 "the campaign map"
xdotool mousemove --window "$WID" 110 555 click 1
xdotool mousemove --window "$WID" 400 450
wait_pix "$platform" 400 516 "the platform"
for x in 250 550; do
  xdotool mousemove --window "$WID" $x 450
  wait_pix "$platform" $x 516 "the platform at $x"
  wait_cursor "$pointer" "the game's cursor at $x in 2D"
done
# The break menu's options: 3D on again; their OK goes back to play.
break_menu
xdotool mousemove --window "$WID" 400 365 click 1
wait_pix "$options" 400 300 "the options over the game"
xdotool mousemove --window "$WID" 372 332 click 1
wait_pix "$enabled" 190 455 "OK enabled over the game"
xdotool mousemove --window "$WID" 240 465 click 1
for x in 300 500; do
  xdotool mousemove --window "$WID" $x 450
  wait_pix "$platform" $x 516 "the platform at $x in 3D"
  wait_cursor "$pointer" "the game's cursor at $x in 3D"
done
cp w.xwd cursor_3d.xwd
break_menu
leave_game
ls saves/autosave/* > recorded.txt 2>&1
close_game "$main" 5 595
wait_end
cp config/Trelm.cfg.xml recorded.cfg.xml
)SH";

// The recording played back from the files it started from: the software
// cursor goes where the recording's pointer went last (the pointer's
// picture, or the hand's over a button), drawn from the demo's positions.
// A session's end then closes it.
constexpr const char* kPlaybackScript = R"SH(
pointer=$3; hand=$4
rm -rf saves config
mv saves.before saves
mv config.before config
./zelkor -play -demofile=play.dmo > replay.out 2>&1 &
P=$!
find_window "Zelkor fixture"
cursor_shown() {
  xwd -silent -id "$WID" -out w.xwd 2>/dev/null && c=$(pix w.xwd 530 365) && { near "$c" "$pointer" || near "$c" "$hand"; }
}
await "waiting for the cursor where the recording left it" cursor_shown || echo "$AWAIT_WHY"
cp w.xwd replay.xwd
kill -TERM $P
wait_end replay
)SH";

TEST(ZelkorPlayWindow, CustomCursorsAcross3DSwitchesRecordedAndPlayedBackUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_custom_cursors_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    prepare_play(run);
    const fs::path images = testsupport::fixture_dir() / "data/images";
    const auto colour = [&](const std::string& image) { return apptest::CaptureColour((images / image).string()); };
    const std::string args = colour("menu/main/background.png") + " " + colour("menu/options/background.png") + " " +
                             colour("platform.png") + " " + colour("menu/dialogs/box/background.png") + " " +
                             colour("cursor/pointer.png") + " " + colour("menu/buttons/box/normal.png") + " " +
                             SERVER_CURSOR + " " + colour("menu/campaign/background.png");
    const int rc = run.RunGame("1024x768x24", std::string(kMainMenuTools) + kCustomCursorScript, ZELKOR_EXE, args);
    fs::copy_file(run.file("run.out"), run.file("record.out"));
    run.Keep({"record.out", "zelkor.out", "recorded.txt", "recorded.cfg.xml"});
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));
    const std::string recorded = run.read("recorded.txt");
    // A server of its own: the playback's window is a new one.
    const int replay_rc = run.RunGame("1024x768x24", kPlaybackScript, ZELKOR_EXE,
                                      colour("cursor/pointer.png") + " " + colour("cursor/hand.png"));
    run.Keep({"run.out", "replay.out"});
    ASSERT_TRUE(apptest::RanThrough(run, replay_rc));
    EXPECT_TRUE(apptest::Said(run, "replay 0")) << run.read("replay.out");

    // 3D was on and could be switched: the options showed its box ticked
    // and enabled before the first click.
    std::string why;
    apptest::Capture options;
    ASSERT_TRUE(run.KeepCapture("options", &options, &why)) << why;
    EXPECT_TRUE(apptest::NearColour(options.At(372, 332),
                                    apptest::CapturedColour(colour("menu/options/acceleration/checked-normal.png"))));
    apptest::Capture in_3d;  // kept to look at
    ASSERT_TRUE(run.KeepCapture("cursor_3d", &in_3d, &why)) << why;
    const std::string config = run.read("recorded.cfg.xml");
    EXPECT_TRUE(config.find("custom_cursors=\"1\"") != std::string::npos ||
                config.find("custom_cursors=\"true\"") != std::string::npos)
        << config;

    // The recording left the sub-level through the break menu.
    EXPECT_NE(recorded.find("saves/autosave/"), std::string::npos) << recorded;
    // Its playback drew the software cursor where the recording's pointer
    // last stood.
    apptest::Capture replay;
    ASSERT_TRUE(run.KeepCapture("replay", &replay, &why)) << why;
    const std::uint32_t at = replay.At(530, 365);
    EXPECT_TRUE(apptest::NearColour(at, apptest::CapturedColour(colour("cursor/pointer.png"))) ||
                apptest::NearColour(at, apptest::CapturedColour(colour("cursor/hand.png"))))
        << std::hex << at;
}

}  // namespace
