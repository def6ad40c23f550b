// A run in a real window, driven through the X server (a drag that leaves
// the window while the button is held among it), is recorded into a demo
// and replayed headless: every update must hash the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/support/DemoHash.h"
#include "framework/app/support/FakeHost.h"
#include "support/XWindow.h"

namespace {

class ReplayApp : public apptest::TestApp {
public:
    using TestApp::TestApp;
    void UpdateFrames() override {
        TestApp::UpdateFrames();
        hashes.push_back(std::to_string(mUpdateCount) + " " + std::to_string(apptest::DemoStateHash(*this, wm())));
    }
    std::vector<std::string> hashes;
};

TEST(DemoWindow, ARunDrivenThroughTheXServerReplaysHeadless) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool");
    apptest::WindowRun run(ARTEFACT_DIR, "demo_window_");
    const int rc = run.Run("640x480x24", R"SH(
open_window "Zelkor Demo Probe" "shown" -record -demofile=run.dmo
xdotool windowfocus --sync "$WID"
at() { xdotool mousemove --window "$WID" "$1" "$2"; sleep 0.15; }
at 40 30
xdotool mousedown 1; sleep 0.15
at 100 80
# Outside the window while the button is held: screen coordinates left of it.
eval "$(xdotool getwindowgeometry --shell "$WID")"
xdotool mousemove $((X - 40)) $((Y + 300)); sleep 0.15
xdotool mousemove $((X - 60 > 0 ? X - 60 : 0)) $((Y + 320)); sleep 0.15
xdotool mouseup 1; sleep 0.15
at 60 60
xdotool type --delay 50 "ab"
xdotool click 3; sleep 0.15
close_probe
)SH", APP_DEMO_PROBE);
    run.Keep({"probe.out", "run.out", "hashes.txt", "run.dmo"});
    ASSERT_TRUE(apptest::RanThrough(run, rc, {"probe.out"}));
    ASSERT_TRUE(apptest::Said(run, "exit 0"));
    const std::vector<std::string> recorded = apptest::Lines(run.read("hashes.txt"));
    ASSERT_FALSE(recorded.empty());

    apptest::FakeHost host;
    ReplayApp app(&host);
    app.mPlayingDemo = true;
    app.mDemoFileName = run.file("run.dmo");
    app.mCmdLineParsed = true;
    app.Init();
    for (int i = 0; i < 100000 && !app.mShutdown; ++i) app.UpdateApp();
    ASSERT_TRUE(app.mShutdown.load());
    EXPECT_EQ(app.hashes, recorded);
    // The drag outside arrived held to the window's edge, and the rest came.
    const auto& ev = app.wm().events;
    auto has = [&](const std::string& prefix) {
        for (const std::string& e : ev)
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("up 0,")) << ::testing::PrintToString(ev);
    EXPECT_TRUE(has("char 97"));
    EXPECT_TRUE(has("down 60,60 -1"));
}

}  // namespace
