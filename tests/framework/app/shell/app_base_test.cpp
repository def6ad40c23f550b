// The application object: command line, settings, window placement, mute
// counting and the start-up errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/app/support/FakeHost.h"
#include "framework/graphics/image/MemoryImage.h"
#include "orvek/Withheld.h"
#include "support/TestSupport.h"

namespace {

using apptest::ExitCalled;
using apptest::FakeHost;
using apptest::TestApp;

// Each case runs in a fresh temporary folder holding the listed numbered demos and checks the
// parsed flags, the demo name and which numbered files remain. With 1, 2 and 3 present, -recnum=3
// records to number 4 and deletes 1, leaving 2 and 3. -recnum=5 deletes none. With 1, 2 and 7
// present, -playnum=2 picks 6 and bare -playnum picks 7. Of -record and -play, the later one wins.
// An empty argument is passed over.
TEST(CommandLine, Table) {
    struct Case {
        std::vector<const char*> argv;
        std::vector<int> files;  // numbered demos present beforehand
        bool recording, playing, screensaver;
        std::string demoFile;
        std::vector<int> filesAfter;
    };
    const Case cases[] = {
        {{"game", "-record"}, {}, true, false, false, "vantapp.dmo", {}},
        {{"game", "-recnum=3"}, {1, 2, 3}, true, false, false, "vantapp4.dmo", {2, 3}},
        {{"game", "-recnum=5"}, {1, 2, 3}, true, false, false, "vantapp4.dmo", {1, 2, 3}},
        {{"game", "-recnum=0"}, {}, true, false, false, "vantapp1.dmo", {}},
        {{"game", "-playnum=2"}, {1, 2, 7}, false, true, false, "vantapp6.dmo", {1, 2, 7}},
        {{"game", "-playnum"}, {1, 2, 7}, false, true, false, "vantapp7.dmo", {1, 2, 7}},
        {{"game", "-record", "-play"}, {}, false, true, false, "vantapp.dmo", {}},
        {{"game", "-play", "-record"}, {}, true, false, false, "vantapp.dmo", {}},
        {{"game", "-playnum", "-recnum=3"}, {1, 2, 3}, true, false, false, "vantapp4.dmo", {2, 3}},
        {{"game", "-demofile=my demo.dmo"}, {}, false, false, false, "my demo.dmo", {}},
        {{"my game", "-screensaver", "", "-record"}, {}, true, false, true, "vantapp.dmo", {}},
        {{"game"}, {}, false, false, false, "vantapp.dmo", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        testsupport::TempDir dir;
        // The lambda runs with the temporary folder as the working directory, so the demo files
        // are written and looked for there.
        testsupport::in_directory(dir.path(), [&] {
            for (int n : c.files) testsupport::write_file("vantapp" + std::to_string(n) + ".dmo", "x");
            // A non-numbered name sits beside the numbered ones in every case; the expected names
            // and leftovers show it never counts as a number.
            testsupport::write_file("vantappx.dmo", "not numbered");
            FakeHost host;
            TestApp app(&host);
            // SetCommandLine is static, so each case sets the arguments again before its own
            // ParseCommandLine.
            Vant::VantAppBase::SetCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
            app.ParseCommandLine();
            EXPECT_TRUE(app.mCmdLineParsed);
            EXPECT_EQ(app.mRecordingDemo, c.recording);
            EXPECT_EQ(app.mPlayingDemo, c.playing);
            EXPECT_EQ(app.mIsScreenSaver, c.screensaver);
            EXPECT_EQ(app.mDemoFileName, c.demoFile);
            std::vector<int> left;
            // Only numbers 0 to 9 are checked, which covers every number the table uses.
            for (int n = 0; n < 10; ++n)
                if (std::filesystem::exists("vantapp" + std::to_string(n) + ".dmo")) left.push_back(n);
            EXPECT_EQ(left, c.filesAfter);
            // No valid line raises a box; the rejection test shows that a bad one does.
            EXPECT_TRUE(host.boxes.empty());
        });
    }
}

// The exit code of an application's start that leaves early, with what it
// said on the standard error; -1 when it did not leave.
int InitExitCode(FakeHost& host, std::string& said) {
    TestApp app(&host);
    // This sets the flag ParseCommandLine sets, marking the command line as handled before Init
    // runs.
    app.mCmdLineParsed = true;
    // Capture starts before Init and is collected after the try, so the text is read whether Init
    // throws or returns.
    testing::internal::CaptureStderr();
    int code = -1;
    try {
        // The fake host throws ExitCalled where the application would exit, so control comes back
        // here with the exit code.
        app.Init();
    } catch (const ExitCalled& e) {
        code = e.code;
    }
    said = testing::internal::GetCapturedStderr();
    return code;
}

TEST(CommandLine, SplitEdgeCases) {
    FakeHost host;
    TestApp app(&host);
    // A closing quote ends the parameter; doubled and trailing spaces are
    // no parameters at all.
    app.SplitCommandLine("  -demofile=\"a b\"  -screensaver ");
    // The quotes around the value are dropped; the space inside them stays.
    EXPECT_EQ(app.mDemoFileName, "a b");
    EXPECT_TRUE(app.mIsScreenSaver);
    EXPECT_TRUE(host.boxes.empty());
    // A program path in quotes with no closing quote parses nothing.
    const char* argv[] = {"\"unclosed", "-bogus"};
    Vant::VantAppBase::SetCommandLine(2, argv);
    app.ParseCommandLine();
    // -bogus alone raises a fatal box, so an empty box list shows the unclosed quote stopped
    // parsing before it.
    EXPECT_TRUE(host.boxes.empty());
}

TEST(CommandLine, UnknownNameIsRejectedWithAFailureCode) {
    // Names are case-sensitive ("-Record"), a bare "=5" has no name, and one unknown name fails a
    // line even when a valid one comes first.
    for (const char* text : {"-bogus", "-Record", "=5", "-record -x=1"}) {
        SCOPED_TRACE(text);
        FakeHost host;
        TestApp app(&host);
        try {
            app.SplitCommandLine(text);
            // This is reached only if SplitCommandLine returns instead of exiting.
            ADD_FAILURE() << "no exit";
        } catch (const ExitCalled& e) {
            EXPECT_EQ(e.code, 1);
        }
        ASSERT_EQ(host.boxes.size(), 1u);
        // rfind from position 0 tests only whether the box text starts with the given prefix.
        EXPECT_EQ(host.boxes[0].rfind("FATAL ERROR: Invalid Command Line Param: ", 0), 0u);
    }
}

TEST(Settings, VolumesAreClampedAndKeepTheirValueOverRestarts) {
    FakeHost host;
    struct Case { double stored; std::uint32_t written; double read; };
    // Volumes are stored as whole percents: 0.855 is written as 85 and reads back as 0.85. 7.5 and
    // -3.0 are clamped to 100 and 0. In double arithmetic, 0.29 * 100 and 0.58 * 100 fall just
    // short of 29 and 58, yet those are the values expected.
    const Case cases[] = {{0.855, 85, 0.85}, {0.29, 29, 0.29}, {0.58, 58, 0.58}, {1.0, 100, 1.0},
                          {0.0, 0, 0.0},     {7.5, 100, 1.0},  {-3.0, 0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            TestApp app(&host);
            app.mMusicVolume = c.stored;
            app.WriteToRegistry();
        }
        EXPECT_EQ(host.Dword("MusicVolume"), c.written);
        // Ten restarts, each reading and then writing back through Shutdown: a value that drifted
        // on each round trip would change the stored number.
        for (int run = 0; run < 10; ++run) {
            TestApp app(&host);
            app.ReadFromRegistry();
            EXPECT_DOUBLE_EQ(app.mMusicVolume, c.read);
            app.Shutdown();  // writes back
        }
        EXPECT_EQ(host.Dword("MusicVolume"), c.written);
    }
    // A value from a damaged or edited file reads as at most full volume.
    TestApp app(&host);
    // A raw write skips the clamping WriteToRegistry does; the clamp on reading alone brings 5000
    // down to full volume.
    app.RegistryWriteDword("SfxVolume", 5000);
    app.ReadFromRegistry();
    EXPECT_EQ(app.mSfxVolume, 1.0);
}

TEST(Settings, ValuesTypesAndSubKeys) {
    FakeHost host;
    TestApp app(&host);
    // Wrong types and absent values keep the defaults.
    app.WriteRegistryString("ScreenMode", "1");
    app.RegistryWriteDword("PreferredX", 33);
    app.ReadFromRegistry();
    EXPECT_TRUE(app.mIsWindowed);
    EXPECT_EQ(app.mPreferredX, 33);
    // PreferredY was never written and keeps its -1, while PreferredX took the 33.
    EXPECT_EQ(app.mPreferredY, -1);

    EXPECT_TRUE(app.WriteRegistryString("Sub\\Deeper\\Name", "text"));
    // The last backslash part is the value name: the fake store's key joins the application key
    // and the sub-keys, then "|" and the name.
    EXPECT_EQ(host.store.count("SOFTWARE\\Test\\Sub\\Deeper|Name"), 1u);
    char buf[8] = {};
    std::uint32_t type = 0, size = 2;
    // A size of 2 cannot hold the 4 bytes of "text", so the read fails.
    EXPECT_FALSE(app.RegistryRead("Sub\\Deeper\\Name", &type, buf, &size));  // too small
    size = sizeof buf;
    EXPECT_TRUE(app.RegistryRead("Sub\\Deeper\\Name", &type, buf, &size));
    // After a successful read, size holds the 4 bytes read, without a terminator.
    EXPECT_EQ(std::string(buf, size), "text");
    EXPECT_TRUE(app.RegistryEraseValue("Sub\\Deeper\\Name"));

    // A store that cannot be written says so; an empty key reaches nothing.
    host.storeWritable = false;
    EXPECT_FALSE(app.RegistryWriteDword("X", 1));
    host.storeWritable = true;
    // With mRegKey emptied, writes and reads fail, even for a value that exists.
    app.mRegKey.clear();
    EXPECT_FALSE(app.RegistryWriteDword("X", 1));
    EXPECT_FALSE(app.RegistryRead("Sub\\Deeper\\Name", &type, buf, &size));
}

// "Muted" is a flag: any non-zero value is one mute, which one unmute
// lifts, and it is written back as 1.
TEST(Settings, MutedIsAFlagWhateverNumberIsStored) {
    struct Case { std::uint32_t stored; bool muted; };
    // The high bit alone and all bits set also count as exactly one mute.
    const Case cases[] = {{0, false}, {1, true}, {3, true}, {0x80000000u, true}, {0xFFFFFFFFu, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        FakeHost host;
        {
            TestApp app(&host);
            app.RegistryWriteDword("Muted", c.stored);
            app.ReadFromRegistry();
            EXPECT_EQ(app.IsMuted(), c.muted);
            EXPECT_EQ(app.mMuteCount, c.muted ? 1 : 0);
            app.WriteToRegistry();
            EXPECT_EQ(host.Dword("Muted"), c.muted ? 1u : 0u);
            // A single Unmute lifts the mute even when 3 or more was stored.
            app.Unmute();
            EXPECT_FALSE(app.IsMuted());
        }
    }
}

TEST(Settings, InProgressMarksARunThatDidNotEndCleanly) {
    FakeHost host;
    decltype(host.store) crashed;
    {
        TestApp app(&host);
        // With nothing stored, the run counts as graceful and marks itself in progress with 1.
        app.ReadFromRegistry();
        EXPECT_TRUE(app.mLastShutdownWasGraceful);
        EXPECT_EQ(host.Dword("InProgress"), 1u);
        // The copy is taken while InProgress is 1, before the scope ends.
        crashed = host.store;  // the file as a crash would leave it
    }
    // Destroying the application at the end of the scope sets the marker back to 0.
    EXPECT_EQ(host.Dword("InProgress"), 0u);
    {
        TestApp app(&host);
        app.ReadFromRegistry();
        EXPECT_TRUE(app.mLastShutdownWasGraceful);
    }
    // Restoring the copy brings back the marker of 1, as a crash would leave it, so the next read
    // reports an unclean end.
    host.store = crashed;
    TestApp app(&host);
    app.ReadFromRegistry();
    EXPECT_FALSE(app.mLastShutdownWasGraceful);
}

TEST(Services, WindowPlacementTable) {
    struct Case { Vant::HostRect work; int w, h, px, py, x, y; };
    // The work area is left, top, right, bottom, and -1 asks for centring. Row two: (1280 - 646) /
    // 2 + 100 = 417 across, and 30 + trunc(295 * 0.382) = 142 down. Row three: 1500 + 640 passes
    // 1920, so x is 1920 - 640 - 4 = 1276. Row four: -50 becomes 4, and 900 + 480 passes 1080, so
    // y is 1080 - 480 - 4 = 596.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 640, 480, -1, -1, 640, 229},      // 38.2 % of 600 above
        {{100, 30, 1380, 830}, 646, 505, -1, -1, 417, 142},    // trunc(295 * .382) = 112
        {{0, 0, 1920, 1080}, 640, 480, 1500, 100, 1276, 100},  // off the right: 4 px inside
        {{0, 0, 1920, 1080}, 640, 480, -50, 900, 4, 596},      // left and bottom edges
        {{0, 0, 1920, 1080}, 640, 480, 300, 200, 300, 200},
    };
    for (const Case& c : cases) {
        int x = 0, y = 0;
        Vant::VantAppBase::PlaceWindow(c.work, c.w, c.h, c.px, c.py, &x, &y);
        EXPECT_EQ(x, c.x) << c.px;
        EXPECT_EQ(y, c.y) << c.px;
    }
}

TEST(Services, MuteCountingTable) {
    struct Step { bool mute, autoMute; };
    struct Case { std::vector<Step> steps; bool muted; };
    const Case cases[] = {
        {{{true, true}, {true, true}, {false, true}}, true},
        {{{true, true}, {false, true}}, false},
        {{{false, false}, {true, false}}, true},  // an unmute below zero is ignored
        {{{true, false}, {true, true}, {false, true}, {false, false}}, false},
    };
    for (const Case& c : cases) {
        FakeHost host;
        TestApp app(&host);
        // The sound manager must exist for the effects volume to be checked below.
        app.mSoundManager.reset(app.CreateSoundManager());
        app.SetSfxVolume(0.6);
        for (const Step& s : c.steps) {
            if (s.mute) app.Mute(s.autoMute);
            else app.Unmute(s.autoMute);
        }
        EXPECT_EQ(app.IsMuted(), c.muted);
        // Muting sets the manager's effects volume to 0, while GetSfxVolume still reports the 0.6
        // that was set.
        EXPECT_EQ(static_cast<Vant::DSoundManager&>(*app.mSoundManager).effectsVolume, c.muted ? 0.0 : 0.6);
        EXPECT_EQ(app.GetSfxVolume(), 0.6);
    }
}

TEST(Services, InitOpensTheWindowOrStopsWithAReason) {
    {
        FakeHost host;
        host.work = {0, 0, 1920, 1080};
        // The expected numbers show this border adds 20 to the outer height (480 to 500) and
        // nothing to the width of 640.
        host.border[1] = 20;
        TestApp app(&host);
        const char* argv[] = {"game"};
        Vant::VantAppBase::SetCommandLine(1, argv);
        app.Init();
        EXPECT_TRUE(app.mInitialized);
        ASSERT_EQ(host.created.size(), 1u);
        EXPECT_FALSE(host.created[0].fullscreen);
        // Outer 640 x 500 with its frame: 221 of the free 580 above.
        EXPECT_EQ(host.created[0].x, 640);
        EXPECT_EQ(host.created[0].y, 221);
        EXPECT_EQ(host.timerPeriod, 10);
        EXPECT_EQ(host.registered, "NotifyProduct");
        // The lock lies beside the files: in the folder the application works in.
        EXPECT_EQ(host.claimed, "ProductMutex in " + std::filesystem::current_path().string());
        EXPECT_EQ(host.Dword("InProgress"), 1u);
    }
    {
        // A desktop no larger than the window starts full screen.
        FakeHost host;
        // The work area equals the 640 x 480 window, so the window is created full screen.
        host.work = {0, 0, 640, 480};
        TestApp app(&host);
        app.mCmdLineParsed = true;
        app.Init();
        ASSERT_EQ(host.created.size(), 1u);
        EXPECT_TRUE(host.created[0].fullscreen);
    }
    {
        FakeHost host;
        host.hasDisplay = false;
        TestApp app(&host);
        // The inner catch checks the code and rethrows, so EXPECT_THROW still sees the ExitCalled
        // type.
        EXPECT_THROW(
            {
                try {
                    app.Init();
                } catch (const ExitCalled& e) {
                    EXPECT_EQ(e.code, 1);
                    throw;
                }
            },
            ExitCalled);
        EXPECT_EQ(host.boxes, (std::vector<std::string>{
                                  "VantApp: This application requires a graphical display to run."}));
    }
    {
        // A second instance leaves quietly and successfully, its reason on
        // the standard error: the log's file is the first instance's. (This
        // process logs there from now on.)
        FakeHost host;
        host.claim = Vant::InstanceClaim::kRunning;
        std::string said;
        EXPECT_EQ(InitExitCode(host, said), 0);
        EXPECT_NE(said.find(" is already running; bringing its window to the front\n"),
                  std::string::npos);
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_TRUE(host.created.empty());
    }
    {
        // One whose running copy cannot be reached says so in a box as well:
        // nothing comes to the front that the player would see.
        FakeHost host;
        host.claim = Vant::InstanceClaim::kRunning;
        // A reason from the host means the running copy could not be reached, which adds a box to
        // the standard-error text.
        host.claimWhy = "is already running for the saves in '/g/saves', and its window could not be reached";
        std::string said;
        EXPECT_EQ(InitExitCode(host, said), 0);
        EXPECT_NE(said.find("Product " + host.claimWhy + "\n"), std::string::npos) << said;
        ASSERT_EQ(host.boxes.size(), 1u);
        std::string box = host.boxes[0];
        // Box text is broken into lines, so newlines become spaces before the comparison.
        for (char& c : box)
            if (c == '\n') c = ' ';
        EXPECT_EQ(box, "VantApp: Product " + host.claimWhy + ".");
        EXPECT_TRUE(host.created.empty());
    }
    {
        // Without the lock on the player's files the start goes on, told
        // why in a box, and writes none of them from then on;
        // their folder, the player's own, is still read.
        orvek::forget_withheld();
        FakeHost host;
        host.claim = Vant::InstanceClaim::kUnsaved;
        const std::string saves = std::filesystem::current_path().string() + "/saves";
        host.claimWhy = "'" + saves + "' cannot be made: Read-only file system";
        TestApp app(&host);
        app.mCmdLineParsed = true;
        // The relative folder is taken against the working directory, so the claim names the
        // absolute saves path.
        app.mPlayerFolder = "saves";
        app.Init();
        EXPECT_TRUE(app.mInitialized);
        EXPECT_EQ(host.claimed, "ProductMutex in " + saves);
        // Its lines broken where SDL's boxes would cut them off.
        const std::string text = "Product cannot save anything this time: " + host.claimWhy + ".";
        ASSERT_EQ(host.boxes.size(), 1u);
        std::string box = host.boxes[0], lines = box;
        for (char& c : lines)
            if (c == '\n') c = ' ';
        EXPECT_EQ(lines, "VantApp: " + text);
        // Each line may be at most 72 characters plus the 9 of "VantApp: ", unless it has no space
        // to break at.
        for (std::size_t at = 0, end; at < box.size(); at = end + 1) {
            end = std::min(box.find('\n', at), box.size());
            const std::string line = box.substr(at, end - at);
            EXPECT_TRUE(line.size() <= 72 + 9 || line.find(' ') == std::string::npos) << line;
        }
        EXPECT_EQ(app.PlayerFilesUnsaved(), host.claimWhy);
        EXPECT_TRUE(orvek::withheld(saves + "/profiles.dat", false));
        // The same path gives different answers for the two flag values.
        EXPECT_FALSE(orvek::withheld(saves + "/profiles.dat", true));
        EXPECT_EQ(host.created.size(), 1u);
        orvek::forget_withheld();
    }
}

// A derived application's hook runs after the settings are read and before
// the window and display exist, so the size it sets is the one they get.
TEST(Services, PreDisplayHookRunsBeforeTheDisplayAndSetsItsSize) {
    // The hook records what existed when it ran, then sets a 320 x 200 size.
    struct HookedApp : TestApp {
        using TestApp::TestApp;
        void PreDisplayHook() override {
            ++calls;
            windowsBefore = host().created.size();
            displayBefore = mDisplay != nullptr;
            settingsRead = mReadFromRegistry;
            mWidth = 320;
            mHeight = 200;
        }
        FakeHost& host() { return static_cast<FakeHost&>(*mHost); }
        int calls = 0;
        // These start with values a hook that never ran would leave failing the checks: 99 windows
        // and a display already present.
        std::size_t windowsBefore = 99;
        bool displayBefore = true, settingsRead = false;
    };
    FakeHost host;
    HookedApp app(&host);
    app.mCmdLineParsed = true;
    app.Init();
    EXPECT_EQ(app.calls, 1);
    EXPECT_EQ(app.windowsBefore, 0u);
    EXPECT_FALSE(app.displayBefore);
    EXPECT_TRUE(app.settingsRead);
    ASSERT_EQ(host.created.size(), 1u);
    EXPECT_EQ(host.created[0].w, 320);
    EXPECT_EQ(host.created[0].h, 200);
    // The widget manager takes the size the hook set, not the default.
    EXPECT_EQ(app.mWidgetManager->mWidth, 320);
    EXPECT_EQ(app.mWidgetManager->mHeight, 200);
    EXPECT_NE(app.mDisplay, nullptr);
}

TEST(Services, TextsAndProgress) {
    FakeHost host;
    TestApp app(&host);
    EXPECT_EQ(app.GetString("DIALOG_BUTTON_OK", "?"), "OK");
    EXPECT_EQ(app.GetString("NOPE", "dflt"), "dflt");
    // An empty path gives the build's own version, and a file with no version information gives an
    // empty string.
    EXPECT_EQ(app.GetProductVersion(""), Vant::kBuildVersion);
    EXPECT_EQ(app.GetProductVersion("/bin/sh"), "");
    // 3723000 ms is 1 h 2 min 3 s, which the crash text shows as "Time Loaded: 01:02:03".
    host.clock.Advance(3723000);
    const std::string info = app.GetCrashInfo();
    EXPECT_EQ(info.rfind("Product: Product\r\nVersion: 1.0.0\r\nTime Loaded: 01:02:03\r\nFullscreen: No\r\n"
                         "Primary ThreadId: ",
                         0),
              0u);

    // The progress is 0 until the loading thread is marked as started.
    EXPECT_EQ(app.GetLoadingThreadProgress(), 0.0);
    app.mLoadingThreadStarted = true;
    app.mNumLoadingThreadTasks = 4;
    app.mCompletedLoadingThreadTasks = 3;
    // 3 of 4 tasks gives 0.75, and 9 of 4 is capped at 1.0.
    EXPECT_EQ(app.GetLoadingThreadProgress(), 0.75);
    app.mCompletedLoadingThreadTasks = 9;
    EXPECT_EQ(app.GetLoadingThreadProgress(), 1.0);

    int pressed = 0, released = 0;
    struct Buttons : TestApp {
        using TestApp::TestApp;
        void ButtonPress(int id) override { *p = id; }
        void ButtonRelease(int id) override { *r = id; }
        int *p = nullptr, *r = nullptr;
    } buttons(&host);
    buttons.p = &pressed;
    buttons.r = &released;
    buttons.DialogPress(7, 1000);
    buttons.DialogRelease(7, 1001);
    // Press adds 2000 to the dialog id and release adds 3000, so 7 becomes 2007 and 3007.
    EXPECT_EQ(pressed, 2007);
    EXPECT_EQ(released, 3007);
    buttons.DialogPress(7, 1);
    // With 1 instead of 1000 as the second argument, ButtonPress is not called and the earlier
    // 2007 stays.
    EXPECT_EQ(pressed, 2007);
}

}  // namespace

TEST(Services, MemoryImagesAreKnownToTheApplicationWhileTheyLive) {
    FakeHost host;
    TestApp app(&host);
    {
        // A MemoryImage joins the application's set when it is built and leaves it when destroyed,
        // so the set is empty once the scope closes.
        Vant::MemoryImage image;
        EXPECT_EQ(app.mMemoryImageSet.count(&image), 1u);
        // Marking the image set dirty sets the flag asking for shared images to be cleaned up.
        app.SetImageSetDirty();
        EXPECT_TRUE(app.mCleanupSharedImages);
    }
    EXPECT_TRUE(app.mMemoryImageSet.empty());
}
