// The program on the generated tree and the shipped configuration in a
// real window under Xvfb: past the logos and the loading screen, a first
// player named, the main menu, the campaign map, the trophy room, then the
// help page a first player's Start shows, closed with Return, and the
// sub-level played for ten seconds of its own time, and Alt+F4 answered.
// Each is captured and kept in the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/graphics/image/ImageLib.h"
#include "support/DataTree.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kScript = R"SH(
# Waits until the pixel at (x, y) is near the colour (or, with "not", is
# no longer), then keeps the capture as NAME.xwd; TOLERANCE is 8 unless given.
p=""
looked() {
  xwd -silent -id "$WID" -out c.xwd 2>/dev/null || return 1
  p=$(pix c.xwd $2 $3)
  if [ "$1" = not ]; then ! near "$p" "$4" && { cp c.xwd "$5.xwd"; return 0; }
  else near "$p" "$4" ${6:-8} && { cp c.xwd "$5.xwd"; return 0; }; fi
  return 1
}
wait_for() {
  await "waiting for $5" looked "$@" && return 0
  cp c.xwd last.xwd
  fail "$AWAIT_WHY ($p at $2,$3)"
}
read MX MY MAIN CX CY MAP TX TY TROPHY NEWX NEWY NEW < colours.txt
# The game's state every eight steps, with its time once a stage plays.
export ZELKOR_STATE_LOG="$PWD/state.log"
start_game zelkor.out Zelkor
AWAIT_FILES="$AWAIT_FILES state.log"
# The first start asks for a name over the main menu.
wait_for is $NEWX $NEWY $NEW new_player
xdotool windowfocus --sync "$WID"
xdotool type Ana
xdotool key Return
wait_for is $MX $MY $MAIN main_menu
click 400 213          # play: a new player goes to the campaign map
wait_for is $CX $CY $MAP campaign_map
click 400 550          # back
wait_for is $MX $MY $MAIN main_menu2
click 400 381          # trophy room
wait_for is $TX $TY $TROPHY trophy_room
click 400 550          # ok
wait_for is $MX $MY $MAIN main_menu3
click 400 213
wait_for is $CX $CY $MAP campaign_map2
click 150 550          # start the selected sub-level
# A first player's Start shows the help page first; Return closes it and
# the stage begins.
wait_for not $CX $CY $MAP help
xdotool key Return
# Ten seconds of the stage's own time, however long a loaded machine
# takes for them.
played() {
  t=$(grep -o ' time [^ ]*' state.log 2>/dev/null | tail -n 1)
  t=${t# time }
  [ -n "$t" ] && [ "$(printf '%.0f' "$t")" -gt 10 ]
}
await "waiting for ten seconds of play" played || fail "$AWAIT_WHY"
xwd -silent -id "$WID" -out play.xwd
kill -0 $P || fail "the game ended while playing"
xdotool windowfocus --sync "$WID"
xdotool key alt+F4
# Return answers the close question once it is up; before, it does nothing.
answered() { ended && return 0; xdotool key Return; return 1; }
AWAIT_EVERY=0.5 await "waiting for the game to end" answered || fail "$AWAIT_WHY"
wait_end
)SH";

// Whether two colours tell two screens apart.
bool Differ(std::uint32_t a, std::uint32_t b) { return apptest::ChannelDiff(a, b) > 40; }

TEST(ShippedWindow, MainMenuMapTrophyRoomHelpAndTenSecondsOfPlayUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od");
    const fs::path data = datalint::built_data();
    auto main = ImageLib::GetPNGImage((data / "images/menu/backgrounds/main.png").string());
    auto map = ImageLib::GetPNGImage((data / "images/menu/backgrounds/campaign.png").string());
    auto trophy = ImageLib::GetPNGImage((data / "images/menu/backgrounds/trophy-room.png").string());
    auto button = ImageLib::GetPNGImage((data / "images/menu/buttons/dialog-disabled.png").string());
    if (!main || !map || !trophy || !button) GTEST_SKIP() << "the minimum picture set has no screen backgrounds";
    // For each of the three screens a point above every control where its
    // title tells it from the other two.
    std::string points;
    for (const auto* own : {&main, &map, &trophy}) {
        int x = -1, y = -1;
        for (int yy = 20; yy < 85 && x < 0; ++yy)
            for (int xx = 100; xx < 700 && x < 0; ++xx) {
                const std::size_t at = std::size_t(yy) * 800 + xx;
                bool alone = true;
                for (const auto* other : {&main, &map, &trophy})
                    if (other != own) alone = alone && Differ((*own)->bits[at], (*other)->bits[at]);
                if (alone) x = xx, y = yy;
            }
        ASSERT_GE(x, 0) << "no point tells the screens apart";
        points += std::to_string(x) + " " + std::to_string(y) + " " +
                  apptest::CaptureBytes((*own)->bits[std::size_t(y) * 800 + x]) + " ";
    }
    // The new-player dialog's OK button, disabled until a name is typed,
    // alone and so centred in the dialog at (200, 200), 140 down.
    const int px = 10, py = 18;
    const std::uint32_t pc = button->bits[std::size_t(py) * button->width + px];
    ASSERT_EQ(pc >> 24, 0xFFu);

    apptest::WindowRun run(ARTEFACT_DIR, "shipped_window_");
    fs::copy(data, run.path() / "data", fs::copy_options::recursive);
    fs::create_directories(run.path() / "config");
    fs::copy_file(fs::path(ZELKOR_BUILD_DIR) / "config" / "Trelm.cfg.xml", run.path() / "config" / "Trelm.cfg.xml");
    testsupport::write_file(run.file("colours.txt"), points + std::to_string(400 - button->width / 2 + px) + " " +
                                                         std::to_string(340 + py) + " " + apptest::CaptureBytes(pc) +
                                                         "\n");
    const int rc = run.RunGame("1024x768x24", kScript, ZELKOR_EXE);
    run.Keep({"run.out", "zelkor.out", "state.log"});
    std::string why;
    apptest::Capture play;
    for (const char* shot : {"new_player", "main_menu", "campaign_map", "trophy_room", "help", "last"}) {
        apptest::Capture c;
        run.KeepCapture(shot, &c, &why);
    }
    const bool played = run.KeepCapture("play", &play, &why);
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));
    ASSERT_TRUE(played) << why;
}

}  // namespace
