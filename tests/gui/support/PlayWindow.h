#pragma once
// What the play window tests share (gui_zelkor_play_window_test and the
// cursors and replay ones): where the fixture puts things, the script's way
// to the main menu and out of a game, the player Ann on the crawling level,
// and a sub-level recorded and played back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/CampaignPlayer.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace playwindow {

namespace fs = std::filesystem;

// Where the fixture puts things: the main menu's play button, the map's
// start button, the break menu (a dialog centred on the screen) with its
// exit button; the platform's line and limits on the level.
inline constexpr int kPlatformRow = 516;  // through the platform, below its loaded ball
inline constexpr int kLimitLeft = 60, kLimitRight = 740;
inline const int kPointerXs[] = {200, 430, 650, 20, 790};

// The logos and the loading screen pass (a click skips the first logo)
// until the main menu, $main, shows.
inline constexpr const char* kMainMenuTools = R"SH(
on_main_menu() {
  shows "$main" 5 595 && return 0
  [ $((looks++ % 10)) -eq 0 ] && xdotool mousemove --window "$WID" 400 300 click 1
  return 1
}
reach_main_menu() {
  looks=0
  await "waiting for the main menu" on_main_menu || fail "$AWAIT_WHY"
}
# Escape opens the break menu (a dialog, $dialog) over the game.
break_menu() {
  xdotool key Escape
  wait_pix "$dialog" 210 210 "the break menu"
}
# The break menu's exit leaves the game for the main menu.
leave_game() {
  xdotool mousemove --window "$WID" 530 365 click 1
  wait_pix "$main" 5 595 "the main menu after the exit"
}
)SH";

// One player, Ann, who skips the help page: the game starts at the main
// menu with no name dialog over it.
inline void add_player_ann(const apptest::WindowRun& run) {
    fs::create_directories(run.path() / "saves");
    orvek::trelm::core::Profiles profiles((run.path() / "saves/profiles.dat").string());
    auto ann = std::make_shared<orvek::trelm::core::Profile>("Ann");
    auto player = std::make_shared<orvek::trelm::core::CampaignPlayer>();
    player->set_show_help(false);  // straight into play
    ann->set_property(player);
    profiles.add(ann);
}

// Ann plays the crawling level, whose chain reaches neither the shot's
// column nor its end while a test plays, with a slow shot that every
// capture for two seconds shows.
inline void prepare_play(const apptest::WindowRun& run) {
    fs::create_directories(run.path() / "config");
    testsupport::write_file(run.path() / "config/Trelm.cfg.xml",
                            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>"
                            "<levels dir=\"data/levels-xwindow\" sublevels_graphics_settings_dir="
                            "\"data/levels-xwindow/GraphicsSettings\"/><profiles last_logged=\"Ann\"/>"
                            "<platform ball_speed=\"200\"/></root>\n");
    add_player_ann(run);
}

// A sub-level played and recorded, then played back from the files the
// recording started from: the main menu, the map, shots at the chain, a
// pause and its resumption, F2's saved game, the break menu's exit (which
// saves again) and Alt+F4 with its question answered. Both runs write the
// game's state every few steps (ZELKOR_STATE_LOG); the replay ends by
// itself where the recording ended. With STARVE set, the recording plays
// its sub-level pinned to one processor beside busy processes that
// outrank it.
inline constexpr const char* kRecordScript = R"SH(
main=$3; map=$4; platform=$5; dialog=$6
cp -r saves saves.before
cp -r config config.before
ZELKOR_STATE_LOG=record.log ./zelkor -record -demofile=play.dmo > zelkor.out 2>&1 &
P=$!
find_window "Zelkor fixture"
reach_main_menu
xdotool mousemove --window "$WID" 100 120 click 1
wait_pix "$map" 5 595 "the campaign map"
xdotool mousemove --window "$WID" 110 555 click 1
xdotool mousemove --window "$WID" 400 450
wait_pix "$platform" 400 516 "the platform"
HOGS=""
trap '[ -n "$HOGS" ] && kill $HOGS 2>/dev/null' EXIT
if [ -n "${STARVE:-}" ]; then
  taskset -a -cp 0 $P > /dev/null
  for i in 1 2 3; do
    taskset -c 0 nice -n -10 timeout 90 sh -c 'while :; do :; done' &
    HOGS="$HOGS $!"
  done
fi
shoot() {
  xdotool mousemove --window "$WID" $1 450
  wait_pix "$platform" $1 516 "the platform at $1"
  xdotool click 1
  sleep "$2"
}
shoot 60 1
xwd -silent -id "$WID" -out shot.xwd
sleep 1
shoot 90 2
# A pause; a click goes on.
xdotool key space
wait_pix "$dialog" 210 210 "the pause"
sleep 0.5
xdotool mousemove --window "$WID" 400 300 click 1
resumed() { xwd -silent -id "$WID" -out w.xwd 2>/dev/null && ! near "$(pix w.xwd 210 210)" "$dialog"; }
await "waiting for the pause to end" resumed || echo "$AWAIT_WHY"
shoot 70 2
shoot 130 1
# A program slowed down (starved, or under a sanitizer) plays fewer steps in
# the shots' seconds: it plays on until it has played as long as a quick one.
played_enough() { [ "$(grep -c ' game ' record.log 2>/dev/null)" -gt 22 ]; }
await "waiting for play to go on" played_enough || echo "$AWAIT_WHY"
xdotool key F2
sleep 0.5
[ -n "$HOGS" ] && kill $HOGS
HOGS=""
break_menu
leave_game
close_game "$main" 5 595
wait_end
cp -r saves saves.recorded
rm -rf saves config
mv saves.before saves
mv config.before config
)SH";

inline constexpr const char* kReplayScript = R"SH(
ZELKOR_STATE_LOG=replay.log ./zelkor -play -demofile=play.dmo > replay.out 2>&1 &
P=$!
wait_end replay
)SH";

// Every file under a folder, by its path there.
inline std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = testsupport::read_file(e.path());
    return files;
}

inline void record_and_replay(const char* prefix, bool starve) {
    apptest::WindowRun run(ARTEFACT_DIR, prefix);
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    prepare_play(run);
    const fs::path images = testsupport::fixture_dir() / "data/images";
    const auto colour = [&](const std::string& image) { return apptest::CaptureColour((images / image).string()); };
    const std::string args = colour("menu/main/background.png") + " " + colour("menu/campaign/background.png") + " " +
                             colour("platform.png") + " " + colour("menu/dialogs/box/background.png");
    const int rc = run.RunGame("1024x768x24", std::string(starve ? "STARVE=1\n" : "") + kMainMenuTools + kRecordScript,
                               ZELKOR_EXE, args);
    fs::copy_file(run.file("run.out"), run.file("record.out"));
    run.Keep({"record.out", "zelkor.out", "record.log", "play.dmo"});
    ASSERT_TRUE(apptest::RanThrough(run, rc)) << run.read("zelkor.out");
    ASSERT_TRUE(apptest::Said(run, "exit 0"));
    const int replay_rc = run.RunGame("1024x768x24", kReplayScript, ZELKOR_EXE);
    run.Keep({"run.out", "replay.out", "replay.log"});
    ASSERT_TRUE(apptest::RanThrough(run, replay_rc));
    EXPECT_TRUE(apptest::Said(run, "replay 0")) << run.read("replay.out");

    std::string why;
    apptest::Capture shot;  // kept to look at
    EXPECT_TRUE(run.KeepCapture("shot", &shot, &why)) << why;

    // The same states at the same updates, all the way: the replay dealt
    // the same balls, its shots flew at the same steps and hit the same.
    const std::vector<std::string> recorded = apptest::Lines(run.read("record.log"));
    const std::vector<std::string> replayed = apptest::Lines(run.read("replay.log"));
    // Play went on for a while, and the shots took balls from the platform
    // (each changes the saved game's size).
    int played = 0;
    std::set<std::string> sizes;
    for (const std::string& line : recorded) {
        if (line.find(" game ") == std::string::npos) continue;
        ++played;
        sizes.insert(line.substr(line.rfind(':')));
    }
    EXPECT_GT(played, 20) << run.read("record.log");
    EXPECT_GE(sizes.size(), 3u) << run.read("record.log");
    ASSERT_EQ(replayed.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(replayed[i], recorded[i]) << "line " << i + 1;

    // And the same files: the profiles, the autosave, the statistics.
    const auto want = files_under(run.path() / "saves.recorded");
    const auto got = files_under(run.path() / "saves");
    EXPECT_NE(want.find("profiles.dat"), want.end());
    int autosaves = 0;
    for (const auto& [name, bytes] : want) autosaves += name.rfind("autosave/", 0) == 0;
    EXPECT_EQ(autosaves, 1);
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [name, bytes] : want) {
        SCOPED_TRACE(name);
        ASSERT_NE(got.find(name), got.end());
        EXPECT_TRUE(got.at(name) == bytes);
    }
}

}  // namespace playwindow
