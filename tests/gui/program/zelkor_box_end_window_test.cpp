// The program in a real window under Xvfb, with the X core fonts SDL draws
// its boxes with: a SIGTERM while a box waits for the player (the start's,
// before any window; one in play) ends the game and the box's whole process
// group, and the game keeps what an end at the menu keeps.
#include <gtest/gtest.h>

#include <string>

#include "gui/support/ZelkorWindow.h"
#include "support/XWindow.h"

namespace {

using namespace zelkorwindow;

// Waits for the box titled $1, captured as box.xwd; then a SIGTERM to the
// game: each process of the box's group (the box's own, SDL's drawing
// child) must be gone, watched while it works (one left alone waits on the
// player), the box with them, and the game must end.
constexpr const char* kEndTheBox = R"SH(
end_the_box() {
  await "waiting for the box '$1'" box_shown "$1" || fail "$AWAIT_WHY"
  xwd -silent -id "$B" -out box.xwd
  local box members m
  box=$(pgrep -P "$P")
  [ -n "$box" ] || fail "the box has no process of the game's"
  members=$(pgrep -g "$box" | tr '\n' ' ')
  echo "box group: $members"
  kill -TERM "$P"
  for m in $members; do
    AWAIT_PID=$m await "waiting for box process $m to end after the SIGTERM" gone "$m" || fail "$AWAIT_WHY"
  done
  box_shown "$1" && fail "the box still shows"
  echo "box ended"
  wait_end
}
# Gone, or ended and waiting to be reaped by whoever adopted it.
gone() {
  local s
  read -r s 2>/dev/null < "/proc/$1/stat" || return 0
  s=${s##*) }
  [ "${s%% *}" = Z ]
}
)SH";

// The last line of a text.
std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// Runs the body, which ends at a box, on the fixture with the server's core
// fonts; the box kept as a picture, the script through, the game ended with
// 0 once the box's group was gone, and its log saying why, last.
void EndAtTheBox(apptest::WindowRun& run, const std::string& body, const std::string& args = "") {
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    run.SetServerFonts(apptest::CoreFontPath());
    const int rc = run.RunGame("1024x768x24", std::string(kWindowTools) + kEndTheBox + body, ZELKOR_EXE, args);
    run.Keep({"run.out", "zelkor1.out", "zelkor.log"});
    apptest::Capture box;
    std::string why;
    const bool captured = run.KeepCapture("box", &box, &why);
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"zelkor1.out", "zelkor.log"}));
    EXPECT_TRUE(captured) << why;
    EXPECT_TRUE(apptest::Said(run, "box ended"));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));
    const std::string log = run.read("zelkor.log");
    EXPECT_EQ(last_line(log).rfind("[Trelm.Main] The run ended: SIGTERM", 0), 0u) << log;
}

// What these runs need and the machine lacks, or "".
std::string MissingForBoxes() {
    const std::string tool = apptest::MissingTool({"Xvfb", "xdotool", "xwd", "od", "xwininfo", "xprop", "pgrep"});
    if (!tool.empty()) return tool + " missing";
    return apptest::CoreFontPath().empty() ? "no X core fonts (xfonts-base) installed" : "";
}

// saves/ every user may write is withheld, and the start says so in a box
// before the window opens: ended there, the game reads and writes nothing
// of the player's.
TEST(ZelkorBoxEnd, TheStartsBoxEndsWithTheGameOnSigtermUnderXvfb) {
    if (const std::string missing = MissingForBoxes(); !missing.empty()) GTEST_SKIP() << missing;
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_box_end_start_");
    ASSERT_NO_FATAL_FAILURE(EndAtTheBox(run, R"SH(
mkdir -m 0777 saves && chmod 0777 saves
printf "the player's" > saves/profiles.dat
./zelkor > zelkor1.out 2>&1 &
P=$!
AWAIT_FILES="zelkor1.out"
end_the_box Zelkor
)SH"));
    EXPECT_EQ(run.read("saves/profiles.dat"), "the player's");
    // What the box said, unanswered, is where whoever started the game looks.
    EXPECT_NE(run.read("zelkor1.out").find("Zelkor: Zelkor cannot save anything this time"), std::string::npos)
        << run.read("zelkor1.out");
}

// The first stage's error told in a box over the game: ended there, the
// game saves as at the menu (the new player, the statistics, the settings,
// the run's summary).
TEST(ZelkorBoxEnd, ABoxInPlayEndsWithTheGameOnSigtermUnderXvfb) {
    if (const std::string missing = MissingForBoxes(); !missing.empty()) GTEST_SKIP() << missing;
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_box_end_play_");
    ASSERT_NO_FATAL_FAILURE(EndAtTheBox(run, std::string(kToTheLevelStart) + "end_the_box \"Zelkor fixture\"\n",
                                        first_player_colours()));
    EXPECT_NE(run.read("zelkor.log").find("Update Count  = "), std::string::npos);
    EXPECT_NE(run.read("saves/profiles.dat").find("Ana"), std::string::npos);
    EXPECT_FALSE(run.read("saves/stats.dat").empty());
    EXPECT_FALSE(run.read("config/registry.txt").empty());
}

}  // namespace
