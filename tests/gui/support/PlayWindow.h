#pragma once
// What the play window tests share (gui_zelkor_play_window_test and
// gui_zelkor_replay_window_test): where the fixture puts things, the
// script's way to the main menu and out of a game, and the player Ann on
// the crawling level.
#include <filesystem>
#include <memory>
#include <string>

#include "core/CampaignPlayer.h"
#include "core/Profile.h"
#include "core/Profiles.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"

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
  await "never saw the main menu" on_main_menu || fail "$AWAIT_WHY"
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

}  // namespace playwindow
