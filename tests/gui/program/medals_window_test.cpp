// The program in a real window under Xvfb on the fixture tree, driven with
// xdotool: a new player starts the campaign on the one-hit level, reads the
// help page, and shoots until the sub-level is won. The statistics screen
// captured from the X server then equals a kept picture, and in the trophy
// room the pointer resting on the medal of the completed sub-level shows
// its tooltip. The captures stay in the build tree as artefacts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/graphics/image/ImageLib.h"
#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace {

// Window places, from the fixture's skin (modal screens are centred).
constexpr int kStatsX = 120, kStatsY = 80, kStatsW = 560, kStatsH = 440;
// The score row's two value cells (tooltip-wide, one line high, centred
// on the columns) in the dialog: the score depends on which shots hit (and
// the best is the higher of it and the fixture records' 12500), so the
// picture leaves them out; both must show a number.
constexpr int kScoreTop = 110, kLine = 20, kColumn1 = 300, kColumn2 = 420, kCellW = 100;
bool in_score_cell(int x, int y) {
    return y >= kScoreTop && y < kScoreTop + kLine &&
           ((x >= kColumn1 - kCellW / 2 && x < kColumn1 + kCellW / 2) ||
            (x >= kColumn2 - kCellW / 2 && x < kColumn2 + kCellW / 2));
}
// The medal of completed sub-levels, first grade, in the trophy room.
constexpr int kMedalX = 210, kMedalY = 340, kMedalSize = 40;

// A fixture picture's colour at (x, y) as 0xRRGGBB.
std::uint32_t fixture_colour(const std::string& image, int x = 0, int y = 0) {
    ImageLib::ImagePtr p = ImageLib::GetPNGImage((testsupport::fixture_dir() / image).string());
    if (!p || x >= p->width || y >= p->height) return 0xFFFFFFFFu;
    return p->bits[std::size_t(y) * p->width + x] & 0xFFFFFF;
}

constexpr const char* kScript = R"SH(
main=$3; newplayer=$4; campaign=$5; help=$6; stats=$7; trophy=$8; mx=$9; my=${10}
mkdir -p config
printf '<?xml version="1.0" encoding="windows-1251"?>\n<root><levels dir="data/levels-x35" sublevels_graphics_settings_dir="data/levels-x35/GraphicsSettings"/></root>\n' > config/Trelm.cfg.xml
# The logos skipped, as a player may.
export ZELKOR_KEY_ON_LOGO=1
start_game zelkor.out "Zelkor fixture"
# A first start asks for the player's name over the main menu.
wait_pix "$newplayer" 400 300 "new player"
xdotool windowfocus --sync "$WID"
xdotool type Ana
xdotool key Return
wait_pix "$main" 795 595 "main menu"
click 100 120
wait_pix "$campaign" 795 595 "campaign map"
click 110 555
# The help page comes first for a new player.
wait_pix "$help" 105 105 "help"
click 620 455
# Shots across the field until the statistics show.
i=0
won() {
  xwd -silent -id "$WID" -out w.xwd 2>/dev/null && [ "$(pix w.xwd 125 85)" = "$stats" ] && return 0
  xdotool mousemove --window "$WID" $((120 + (i * 53) % 560)) 420 click 1
  i=$((i + 1))
  return 1
}
AWAIT_EVERY=0.4 await "waiting for the win" won || fail "$AWAIT_WHY"
echo "won after $i shots"
# The pointer leaves the dialog, so no tooltip covers the table.
xdotool mousemove --window "$WID" 790 590
settle 1
xwd -silent -id "$WID" -out stats.xwd
click 400 475
wait_pix "$campaign" 795 595 "campaign map after the win"
xdotool key Escape
wait_pix "$main" 795 595 "main menu again"
click 100 370
wait_pix "$trophy" 795 595 "trophy room"
xdotool mousemove --window "$WID" 790 590
settle 1
xwd -silent -id "$WID" -out trophy.xwd
# Resting on the medal until its tooltip shows.
xdotool mousemove --window "$WID" $((mx + 20)) $((my + 20))
settle 2
xwd -silent -id "$WID" -out tooltip.xwd
xdotool key Escape
wait_pix "$main" 795 595 "main menu at the end"
close_game "$main"
wait_end
)SH";

TEST(MedalsWindow, WonSubLevelsStatisticsAndTheEarnedMedalsTooltipUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od");
    apptest::WindowRun run(ARTEFACT_DIR, "medals_window_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    // The tooltip frame's top edge (the middle is under the text).
    const std::uint32_t tip_colour = fixture_colour("data/images/menu/trophy-room/tooltip.png", 4, 0);
    const std::uint32_t medal_colour = fixture_colour("data/images/menu/game/medals/completing_sublevels0.png");
    std::string args;
    for (const char* image :
         {"menu/main/background", "menu/new-player/background", "menu/campaign/background", "menu/help/background"})
        args += apptest::CaptureBytes(fixture_colour(std::string("data/images/") + image + ".png")) + " ";
    args += apptest::CaptureBytes(fixture_colour("data/images/menu/mission-complete/background.png")) + " ";
    args += apptest::CaptureBytes(fixture_colour("data/images/menu/trophy-room/background.png")) + " ";
    args += std::to_string(kMedalX) + " " + std::to_string(kMedalY);
    const int rc = run.RunGame("1024x768x24", kScript, ZELKOR_EXE, args);
    run.Keep({"run.out", "zelkor.out"});
    std::string why;
    if (rc != 0) {
        // The last capture the script waited on, to see where it stopped.
        apptest::Capture last;
        if (apptest::ReadDump(run.file("w.xwd"), &last, &why)) apptest::WriteCapturePNG(last, run.Artefact("last.png"));
    }
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));

    apptest::Capture stats, trophy, tip;
    ASSERT_TRUE(run.KeepCapture("stats", &stats, &why)) << why;
    ASSERT_TRUE(run.KeepCapture("trophy", &trophy, &why)) << why;
    ASSERT_TRUE(run.KeepCapture("tooltip", &tip, &why)) << why;
    const std::string kept = run.Artefact("");

    // The statistics dialog alone, as the kept picture has it.
    ASSERT_GE(stats.width, kStatsX + kStatsW);
    ASSERT_GE(stats.height, kStatsY + kStatsH);
    apptest::Capture dialog;
    dialog.width = kStatsW;
    dialog.height = kStatsH;
    for (int y = 0; y < kStatsH; ++y)
        for (int x = 0; x < kStatsW; ++x) dialog.pixels.push_back(stats.At(kStatsX + x, kStatsY + y));
    const std::string expected_path = ZELKOR_SOURCE_DIR "/tests/gui/data/medals_window_stats.png";
    if (const char* write = std::getenv("ZELKOR_WRITE_EXPECTED"); write && *write == '1') {
        apptest::WriteCapturePNG(dialog, expected_path);
        return;
    }
    ImageLib::ImagePtr expected = ImageLib::GetPNGImage(expected_path);
    ASSERT_TRUE(expected) << "no expected picture; the capture is kept as " << kept << "stats.png";
    ASSERT_EQ(expected->width, kStatsW);
    ASSERT_EQ(expected->height, kStatsH);
    int wrong = 0, first = -1;
    for (int i = 0; i < kStatsW * kStatsH; ++i)
        if (!in_score_cell(i % kStatsW, i / kStatsW) && (expected->bits[i] & 0xFFFFFF) != dialog.pixels[i]) {
            ++wrong;
            if (first < 0) first = i;
        }
    EXPECT_EQ(wrong, 0) << "first at (" << first % kStatsW << ", " << first / kStatsW << "); kept as " << kept
                        << "stats.png";
    // The run's score and the sub-level's best are drawn.
    const std::uint32_t background = dialog.pixels[5 * kStatsW + 5];
    int yours = 0, best = 0;
    for (int y = kScoreTop; y < kScoreTop + kLine; ++y)
        for (int x = kColumn1 - kCellW / 2; x < kColumn1 + kCellW / 2; ++x) {
            yours += dialog.pixels[std::size_t(y) * kStatsW + x] != background;
            best += dialog.pixels[std::size_t(y) * kStatsW + x + (kColumn2 - kColumn1)] != background;
        }
    EXPECT_GT(yours, 20);
    EXPECT_GT(best, 20);

    // The medal was earned: its picture stands in its place. Resting on it,
    // the pointer brings the tooltip: its frame, and a box of changed
    // pixels beside the medal, neither there before.
    EXPECT_EQ(trophy.At(kMedalX + 2, kMedalY + 2), medal_colour);
    int before = 0, after = 0, changed = 0;
    for (int y = 0; y < trophy.height; ++y)
        for (int x = 0; x < trophy.width; ++x) {
            before += apptest::NearColour(trophy.At(x, y), tip_colour);
            after += apptest::NearColour(tip.At(x, y), tip_colour);
            const bool on_medal = x >= kMedalX && x < kMedalX + kMedalSize && y >= kMedalY && y < kMedalY + kMedalSize;
            changed += !on_medal && trophy.At(x, y) != tip.At(x, y);
        }
    EXPECT_EQ(before, 0);
    EXPECT_GT(after, 40);
    EXPECT_GT(changed, 1000);
}

}  // namespace
