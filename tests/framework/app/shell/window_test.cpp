// The application object on a real window under Xvfb: input sent through
// the X server reaches the widget manager in order with its codes, closing
// ends the run cleanly, a second instance raises the first, and without a
// display the program says so and fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Settings.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"

namespace {

int InProgress(const std::string& settingsFile) {
    plat::SettingsStore store(settingsFile);
    if (!store.Load()) return -1;
    std::uint32_t value = 0, size = sizeof value, type = 0;
    if (!store.Read("SOFTWARE\\ZelkorWindowProbe", "InProgress", &type, &value, &size)) return -2;
    return static_cast<int>(value);
}

// The lines of want, in this order, among the lines of got.
bool InOrder(const std::vector<std::string>& got, const std::vector<std::string>& want, std::string* missing) {
    std::size_t i = 0;
    for (const std::string& g : got)
        if (i < want.size() && g == want[i]) ++i;
    if (i < want.size()) *missing = want[i];
    return i == want.size();
}

TEST(Window, InputCloseAndSecondInstanceUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool");
    apptest::WindowRun run(ARTEFACT_DIR, "window_test_");
    const int rc = run.Run("1024x768x24", R"(
open_window "Zelkor Window Probe" "window open"
settle 0.5
grep -q "InProgress" config/registry.txt && cp config/registry.txt during.txt
xdotool mousemove --window "$WID" 100 120; sleep 0.2
xdotool mousemove --window "$WID" 130 140; sleep 0.2
xdotool click 1; sleep 0.2
xdotool click 3; sleep 0.2
xdotool click 4; sleep 0.2
xdotool click 5; sleep 0.2
xdotool windowfocus --sync "$WID" 2>/dev/null; sleep 0.2
xdotool type --delay 50 "ab"; sleep 0.2
xdotool key Return; sleep 0.3
# The screen as the input left it, kept in the build tree.
xwd -root -silent > screen.xwd 2>/dev/null || true
"$2" > second.out 2>&1; echo $? > second.rc
says "raised by another instance"
xdotool key --window "$WID" alt+F4
await "waiting for the probe to end" ended || fail "$AWAIT_WHY"
wait $P; echo $? > first.rc
)", APP_WINDOW_PROBE);
    run.Keep({"screen.xwd"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));
    EXPECT_EQ(run.read("first.rc"), "0\n") << run.read("probe.out");
    EXPECT_EQ(run.read("second.rc"), "0\n");
    EXPECT_NE(run.read("probe.out").find("probe: raised by another instance"), std::string::npos);

    const std::vector<std::string> events = apptest::Lines(run.read("events.txt"));
    std::string missing;
    EXPECT_TRUE(InOrder(events,
                        {"move 100,120", "move 130,140", "down 130,140 1", "up 130,140 1", "down 130,140 -1",
                         "up 130,140 -1", "wheel 1", "wheel -1", "keydown 65", "char 97", "keyup 65",
                         "keydown 66", "char 98", "keyup 66", "keydown 13", "char 13", "keyup 13"},
                        &missing))
        << "missing " << missing << " in:\n" << run.read("events.txt");

    // "InProgress" was 1 while running and is 0 after the clean end.
    EXPECT_EQ(InProgress(run.file("during.txt")), 1);
    EXPECT_EQ(InProgress(run.file("config/registry.txt")), 0);
}

// No display at all: SDL's fallback to drawing off screen must not count
// as one.
TEST(Window, NoDisplayFailsWithAMessage) {
    testsupport::TempDir dir;
    const std::string cmd = "cd " + dir.str() + " && timeout " + std::to_string(apptest::SecondsLeft()) +
                            " env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 " +
                            std::string(APP_WINDOW_PROBE) + " > out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(testsupport::read_file(dir.file("out.txt")).find("This application requires a graphical display to run."),
              std::string::npos)
        << testsupport::read_file(dir.file("out.txt"));
}

// A display named but not answering: tried again briefly, then said
// plainly on standard error, whatever box follows.
TEST(Window, AnUnreachableDisplayIsSaidOnStandardError) {
    if (std::filesystem::exists("/tmp/.X11-unix/X977")) GTEST_SKIP() << "display :977 exists here";
    testsupport::TempDir dir;
    const std::string cmd = "cd " + dir.str() + " && timeout " + std::to_string(apptest::SecondsLeft()) +
                            " env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:977 ASAN_OPTIONS=detect_leaks=0 " +
                            std::string(APP_WINDOW_PROBE) + " > out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = testsupport::read_file(dir.file("out.txt"));
    EXPECT_NE(out.find("No window can be opened: "), std::string::npos) << out;
    EXPECT_NE(out.find("(DISPLAY=:977; tried 5 times)"), std::string::npos) << out;
}

}  // namespace
