// The debug keys, the image dump's accounting and the frame-rate overlay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "framework/app/diagnostics/DebugTools.h"
#include "framework/app/support/FakeHost.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/ImageLib.h"
#include "orvek/support/LogCapture.h"
#include "support/SecondUser.h"

namespace {

using namespace Vant;
namespace vk = plat::vk;

// A 64 x 48 application, started.
void start_small(apptest::TestApp& app) {
    // The size is set before Init; every later check of screen pixels assumes this 64 x 48 screen.
    app.mWidth = 64;
    app.mHeight = 48;
    app.mCmdLineParsed = true;
    app.Init();
}

// Each key test gets a started app and a debug clock that only moves when the test calls Advance.
// The destructor unhooks the clock before host, which owns it, is destroyed.
struct Keys : ::testing::Test {
    Keys() {
        start_small(app);
        SetDebugClock(&host.clock);
    }
    ~Keys() override { SetDebugClock(nullptr); }
    // The whole key table is cleared first, so a modifier held for one press does not carry into
    // the next. A modifier of 0 holds nothing, which is why it is the default. The result is
    // whatever DebugKeyDown returns.
    bool Press(int key, int modifier = 0) {
        auto& down = app.mWidgetManager->keyDown;
        down.fill(false);
        if (modifier) down[modifier] = true;
        return app.DebugKeyDown(key);
    }
    // Members are built in declaration order, so host exists before app is given its address.
    apptest::DisplayHost host;
    apptest::TestApp app{&host};
};

TEST_F(Keys, F2TwiceShowsTheTimeBetweenThePresses) {
    // kF1 + 1 is F2. The first press starts profiling and the second ends it. The box reports the
    // 1234 ticks between them with two decimals, and both presses return false.
    EXPECT_FALSE(Press(vk::kF1 + 1));
    EXPECT_TRUE(IsProfiling());
    host.clock.Advance(1234);
    EXPECT_FALSE(Press(vk::kF1 + 1));
    EXPECT_FALSE(IsProfiling());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "Perf Results: Total Time: 1234.00\n");

    // PerfTimer reads the same clock. While running, its duration is 7 ticks, and after Stop it
    // stays 7 though the clock moves 5 more.
    PerfTimer t;
    t.Start();
    host.clock.Advance(7);
    EXPECT_DOUBLE_EQ(t.GetDuration(), 7.0);
    t.Stop();
    host.clock.Advance(5);
    EXPECT_DOUBLE_EQ(t.GetDuration(), 7.0);
}

TEST_F(Keys, F10StepsOneUpdateAtATimeAndCtrlF10SlowsDown) {
    // kF1 + 9 is F10. Step mode 1 lets one update through and then becomes 2. In mode 2 a step
    // makes no update and sleeps 10.
    EXPECT_TRUE(Press(vk::kF1 + 9));
    EXPECT_EQ(app.mStepMode, 1);
    app.mUpdateAppState = 1;
    const int before = app.mUpdateCount;
    bool updated = false;
    app.UpdateAppStep(&updated);  // one update and one draw, then hold
    EXPECT_EQ(app.mUpdateCount, before + 1);
    EXPECT_EQ(app.mStepMode, 2);
    // Earlier sleeps are cleared, so only the held step's sleep is compared.
    host.clock.sleeps.clear();
    app.UpdateAppStep(&updated);
    EXPECT_EQ(app.mUpdateCount, before + 1);
    EXPECT_EQ(host.clock.sleeps, std::vector<std::uint32_t>{10});
    EXPECT_TRUE(Press(vk::kF1 + 9));  // the next single step
    EXPECT_EQ(app.mStepMode, 1);
    // Shift+F10 leaves step mode. Each Ctrl+F10 switches the update multiplier between 0.25 and
    // 1.0.
    EXPECT_TRUE(Press(vk::kF1 + 9, vk::kShift));
    EXPECT_EQ(app.mStepMode, 0);

    EXPECT_TRUE(Press(vk::kF1 + 9, vk::kControl));
    EXPECT_EQ(app.mUpdateMultiplier, 0.25);
    EXPECT_TRUE(Press(vk::kF1 + 9, vk::kControl));
    EXPECT_EQ(app.mUpdateMultiplier, 1.0);
}

TEST_F(Keys, OtherKeysAndTheirBoxes) {
    // Alt+R (kMenu held) shows a warning box even with no changed files, and returns false.
    EXPECT_FALSE(Press('R', vk::kMenu));
    EXPECT_EQ(host.boxes.back(), "MODVAL WARNING!: WARNING: No file changes detected.  Files parsed: \r\n  none");
    EXPECT_FALSE(app.mWidgetManager->keyDown[vk::kMenu]);  // the key table was cleared
    // kF1 + 7 is F8, the video stats box. Only its opening line and the texture memory lines, all
    // at 0 KB, are matched.
    EXPECT_TRUE(Press(vk::kF1 + 7));
    EXPECT_EQ(host.boxes.back().rfind("Video Stats: 3D-Mode is Off (3D is Unsupported on this system)\r\n\r\n", 0), 0u)
        << host.boxes.back();
    EXPECT_NE(host.boxes.back().find("Texture Memory: 0 KB\r\nA8R8G8B8: 0 - 0 KB\r\nA4R4G4B4: 0 - 0 KB\r\n"
                                     "R5G6B5: 0 - 0 KB\r\nPalette8: 0 - 0 KB\r\n"),
              std::string::npos);
    // A key with no debug action is not taken.
    EXPECT_FALSE(Press('Q'));

    // The folder is removed first, so this press's screenshot is expected as image1.png.
    std::filesystem::remove_all("_screenshots");
    EXPECT_TRUE(Press(vk::kF1 + 10));
    EXPECT_TRUE(std::filesystem::exists("_screenshots/image1.png"));
}

// What stops F11 or Shift+F11 is logged, and leaves no folder made for it.
TEST_F(Keys, APictureThatCannotBeWrittenIsLoggedAndLeavesNoFolder) {
    namespace fs = std::filesystem;
    // Both names start absent, so every later check of them sees only what the presses did.
    fs::remove_all("_screenshots");
    fs::remove_all("_dump");
    const logcapture::LogMark mark;
    // Locking the screen surface now fails with a lost-surface error. F11 still returns true, but
    // takes no shot and makes no folder.
    app.GetDDInterface()->GetScreenImage()->surface->FailLock(0, plat::res::DDERR_SURFACELOST);
    EXPECT_TRUE(Press(vk::kF1 + 10));
    EXPECT_FALSE(fs::exists("_screenshots"));

    // A plain file now has the folder's name. F11 must neither replace it nor write into it.
    testsupport::write_file("_screenshots", "mine");
    EXPECT_TRUE(Press(vk::kF1 + 10));
    EXPECT_EQ(testsupport::read_file("_screenshots"), "mine");
    // _dump is a link to a path that does not exist. Shift+F11 must leave the link and must not
    // make its target.
    fs::create_symlink("nowhere", "_dump");
    EXPECT_TRUE(Press(vk::kF1 + 10, vk::kShift));
    EXPECT_TRUE(fs::is_symlink("_dump"));
    EXPECT_FALSE(fs::exists("nowhere"));

    // The log text since mark must hold one message for each of the three refusals.
    const std::string log = mark.text();
    for (const char* said : {"screenshot not taken: the screen cannot be read",
                             "screenshot not taken: '_screenshots' is a file, not a folder",
                             "no image dump: '_dump' is a link that leads nowhere"})
        EXPECT_NE(log.find(said), std::string::npos) << said << " in:\n" << log;
    fs::remove("_screenshots");
    fs::remove("_dump");
}

TEST_F(Keys, TheFrameRateAppearsTenPixelsFromTheRightAndBottom) {
    // kF1 + 2 is F3, which turns on the frame-rate display and returns false.
    EXPECT_FALSE(Press(vk::kF1 + 2));
    ASSERT_TRUE(app.mShowFPS);
    DDImage* screen = app.GetDDInterface()->GetScreenImage();
    ASSERT_NE(screen, nullptr);
    {
        // The screen is painted blue in its own scope, so this Graphics is gone before the app
        // draws.
        Graphics g(screen);
        g.SetColor(Color(0, 0, 255));
        g.FillRect(0, 0, screen->width, screen->height);
    }
    app.mForceDraw = true;
    ASSERT_TRUE(app.DrawDirtyStuff());
    // No time has passed yet, so the first count shown is 0.
    EXPECT_EQ(app.mFPSText, "FPS: 0");
    ASSERT_NE(app.mFPSImage, nullptr);
    const int w = app.mFPSImage->width, h = app.mFPSImage->height;
    const std::uint32_t* px = screen->GetBits();
    // Only the color is compared; the top byte is masked off.
    auto at = [&](int x, int y) { return px[y * screen->width + x] & 0xFFFFFF; };
    // With a 64 x 48 screen, right is 54 and bottom is 38. The text's last pixel is (53, 37) and
    // is black, while (54, 38) stays blue. The pixels just left of and just above the w x h box
    // are blue too.
    const int right = screen->width - 10, bottom = screen->height - 10;
    EXPECT_EQ(at(right - 1, bottom - 1), 0u);          // the text's black ground
    EXPECT_EQ(at(right, bottom), 0x0000FFu);           // the screen beyond it
    EXPECT_EQ(at(right - w - 1, bottom - 1), 0x0000FFu);
    EXPECT_EQ(at(right - 1, bottom - h - 1), 0x0000FFu);
    // More than five white pixels inside the box show the text itself was drawn, not only its
    // black ground.
    int white = 0;
    for (int y = bottom - h; y < bottom; ++y)
        for (int x = right - w; x < right; ++x) white += at(x, y) == 0xFFFFFFu;
    EXPECT_GT(white, 5);

    // A second later the count is the frames drawn in it.
    for (int i = 0; i < 4; ++i) {
        // Four draws 250 ticks apart make one second, so the count becomes 4.
        host.clock.Advance(250);
        app.mForceDraw = true;
        app.DrawDirtyStuff();
    }
    EXPECT_EQ(app.mFPSText, "FPS: 4");
    // The pointer style.
    Press(vk::kF1 + 2, vk::kShift);
    // After Shift+F3, the display shows the last mouse position as x,y instead of the rate.
    app.mWidgetManager->mLastMouseX = 12;
    app.mWidgetManager->mLastMouseY = 34;
    app.mForceDraw = true;
    app.DrawDirtyStuff();
    EXPECT_EQ(app.mFPSText, "12,34");
}

TEST(ImageDump, AccountingAndRowsLargestFirst) {
    MemoryImage plain, palettised, small;
    plain.Create(100, 100);
    plain.GetBits();  // bits: 40,000
    // palettised has no bits. Its palette counts 100 for its 10 x 10 pixels plus 1,024, which
    // makes 1,124. Native alpha counts 1,024, run-length alpha 100, and the total is 2,248.
    palettised.width = palettised.height = 10;
    palettised.palette.reset(new std::uint32_t[256]);
    palettised.nativeAlphaData.reset(new std::uint32_t[100]);
    palettised.rlAlphaData.reset(new std::uint8_t[100]);
    palettised.hasAlpha = true;
    small.Create(2, 2);
    small.GetBits();
    small.nativeAlphaData.reset(new std::uint32_t[4]);

    const ImageMemory p = MeasureImage(&palettised, nullptr, false);
    EXPECT_EQ(p.palette + p.nativeAlpha, 100 + 1024 + 1024);
    EXPECT_EQ(p.total, 100 + 1024 + 1024 + 100);
    // Passing true counts a surface: 16 bytes for 2 x 2 x 4, beside 16 of bits and 16 of native
    // alpha, 48 in all.
    const ImageMemory s = MeasureImage(&small, nullptr, true);
    EXPECT_EQ(s.nativeAlpha, 16);
    EXPECT_EQ(s.surface, 16);
    EXPECT_EQ(s.total, 16 + 16 + 16);

    // The rows go in smallest first. ImageDumpPage sorts them in place, largest total first: plain
    // 40,000, palettised 2,248, small 48.
    std::vector<ImageMemory> rows = {s, MeasureImage(&plain, nullptr, false), p};
    const std::string page = ImageDumpPage(rows, "Mon Jan  1 00:00:00 2026\n");
    EXPECT_EQ(rows[0].image, &plain);
    EXPECT_EQ(rows[1].image, &palettised);
    EXPECT_EQ(rows[2].image, &small);
    // The grand total is 40,000 + 2,248 + 48 = 42,296.
    EXPECT_NE(page.find("Total Image Allocation: 42,296 bytes<BR>"), std::string::npos) << page;
    EXPECT_NE(page.find("<TD ALIGN=RIGHT>100 x 100<BR>40,000 bytes</TD><TD>mBits<BR>40,000</TD>"), std::string::npos);
    EXPECT_NE(page.find("<TD>Palletized<BR>1,124</TD><TD>&nbsp;</TD><TD>&nbsp;</TD><TD>&nbsp;</TD><TD>&nbsp;</TD>"
                        "<TD>HasAlpha</TD><TD>&nbsp;</TD><TD>NativeAlpha<BR>1,024</TD><TD>RLAlpha<BR>100</TD>"),
              std::string::npos);
    EXPECT_NE(page.find("<IMG SRC=thumb0002.jpg WIDTH=64 HEIGHT=64>"), std::string::npos);
    // The totals row sums each column over the rows; bits are 40,000 + 16 = 40,016.
    EXPECT_NE(page.find("<TR><TD>Totals</TD>\n<TD>42,296</TD>\n<TD>40,016</TD>\n<TD>1,124</TD>\n<TD>16</TD>\n"),
              std::string::npos);
    // The page ends with its closing tags, 31 characters, and nothing after them.
    EXPECT_EQ(page.substr(page.size() - 31), "</TABLE></CENTER></BODY></HTML>");
}

// The dump pictures every image it lists, the 3D screen too (whose pixels
// only the 3D layer's target holds), and takes the last dump away without
// following a link.
TEST(ImageDump, ShiftF11PicturesEveryImageItListsWithoutFollowingLinks) {
    namespace fs = std::filesystem;
    fs::remove_all("_dump");
    fs::remove_all("kept");
    fs::create_directories("kept");
    std::ofstream("kept/file.txt") << "stays";
    fs::create_directories("_dump");
    // The old dump holds a directory link into kept and a stale image. Afterwards both are gone
    // and kept/file.txt stays, so the link itself was removed and not what it leads to.
    fs::create_directory_symlink("../kept", "_dump/link");
    std::ofstream("_dump/img0007.png") << "an old dump's";

    apptest::DisplayHost host;
    apptest::TestApp app(&host);
    start_small(app);
    // The test needs a real 3D-accelerated mode; it stops here without one.
    app.Set3DMode(true, true);
    ASSERT_TRUE(app.Is3DAccelerated());
    DDImage* screen = app.GetDDInterface()->GetScreenImage();
    // The screen is filled green and redrawn. The dump must still give one all-green 64 x 48
    // picture, and the screen image holds no bits afterwards.
    screen->FillRect(Rect(0, 0, 64, 48), Color(0, 255, 0), 0);
    ASSERT_TRUE(app.GetDDInterface()->Redraw());
    // 8 x 4 pixels at 4 bytes each gives the 128 bytes matched in the page.
    MemoryImage image(&app);
    image.Create(8, 4);
    image.GetBits();
    // Shift is set straight in the key table, so this press is Shift+F11.
    app.mWidgetManager->keyDown[vk::kShift] = true;
    EXPECT_TRUE(app.DebugKeyDown(vk::kF1 + 10));
    EXPECT_TRUE(fs::exists("kept/file.txt"));
    EXPECT_FALSE(fs::exists("_dump/link"));
    EXPECT_FALSE(fs::exists("_dump/img0007.png"));
    const std::string page = testsupport::read_file("_dump/imagelist.html");
    EXPECT_NE(page.find("8 x 4<BR>128 bytes"), std::string::npos) << page;
    // Each row links a full PNG and a JPEG thumbnail, then gives the size; groups 3 and 4 are the
    // width and height.
    const std::regex row("<A HREF=(img[0-9]{4}\\.png)><IMG SRC=(thumb[0-9]{4}\\.jpg) WIDTH=64 HEIGHT=64></A></TD><TD "
                         "ALIGN=RIGHT>([0-9]+) x ([0-9]+)<BR>");
    int rows = 0, screens = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it, ++rows) {
        const std::string png = "_dump/" + (*it)[1].str(), jpg = "_dump/" + (*it)[2].str();
        ImageLib::ImagePtr full = ImageLib::GetPNGImage(png);
        ASSERT_NE(full, nullptr) << png;
        EXPECT_EQ(full->width, std::stoi((*it)[3].str())) << png;
        EXPECT_NE(ImageLib::GetJPEGImage(jpg), nullptr) << jpg;
        // The green fill reads back from the PNG as 0xFF00FF00, fully opaque.
        const auto green = [](std::uint32_t p) { return p == 0xFF00FF00u; };
        screens += full->width == 64 && full->height == 48 &&
                   std::all_of(full->bits.get(), full->bits.get() + 64 * 48, green);
    }
    // At least the 8 x 4 image and the screen are listed, and exactly one picture is the all-green
    // 64 x 48 screen.
    EXPECT_GE(rows, 2);
    EXPECT_EQ(screens, 1) << "the 3D screen's picture";
    EXPECT_FALSE(screen->HasBits());
}

// Another user's folder, or his link, at the debug tools' names in a game
// folder every user may write, is never written into; the player's own
// `_dump` is cleared of what is his alone. Each user acts in a child.
TEST(DebugFolders, WhatAnotherUserPutsDownIsNeitherWrittenIntoNorCleared) {
    // Switching users needs root; without it the test is skipped.
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    using testsupport::kOtherUser;
    using testsupport::kPlayer;
    // The game folder has mode 01777: every user may create entries, and the sticky bit keeps each
    // entry under its owner's control.
    testsupport::UsersDir game(01777);
    // secret belongs to the player and only he may read or write it, so a write through a link
    // would change its text.
    const std::string secret = game.file("private.txt");
    testsupport::write_file(secret, "private");
    ASSERT_EQ(::chown(secret.c_str(), kPlayer, kPlayer), 0);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    // As the other user: _screenshots and his are made writable by everyone. image1.png in
    // _screenshots is a link to secret, and _dump is a link to his. An empty result means every
    // step succeeded.
    const std::string put = testsupport::as_user(kOtherUser, [&]() -> std::string {
        for (const char* folder : {"_screenshots", "his"})
            if (::mkdir(game.file(folder).c_str(), 0777) != 0 || ::chmod(game.file(folder).c_str(), 0777) != 0)
                return std::string("cannot make his ") + folder;
        return testsupport::put_link(secret, game.file("_screenshots/image1.png")) +
               testsupport::put_link(game.file("his"), game.file("_dump"));
    });
    ASSERT_EQ(put, "");
    // Each run enters the game folder and presses F11, then Shift+F11, in a fresh app, as the
    // player.
    const auto press_both = [&]() -> std::string {
        if (::chdir(game.str().c_str()) != 0) return "cannot enter the game folder";
        apptest::DisplayHost host;
        apptest::TestApp app(&host);
        start_small(app);
        app.DebugKeyDown(vk::kF1 + 10);
        app.mWidgetManager->keyDown[vk::kShift] = true;
        app.DebugKeyDown(vk::kF1 + 10);
        return "";
    };
    ASSERT_EQ(testsupport::as_user(kPlayer, press_both), "");
    // secret is unchanged, the two folders hold only the link he put down, and _dump is still his
    // link.
    EXPECT_EQ(testsupport::read_file(secret), "private");
    std::vector<std::string> in_his;
    for (const char* folder : {"_screenshots", "his"})
        for (const auto& e : std::filesystem::directory_iterator(game.file(folder)))
            in_his.push_back(e.path().filename().string());
    EXPECT_EQ(in_his, std::vector<std::string>{"image1.png"});
    EXPECT_TRUE(std::filesystem::is_symlink(game.file("_dump")));

    // The player's own _dump, which once let another user in.
    std::filesystem::remove(game.file("_dump"));
    // Now _dump is the player's own folder, mode 0700. It holds the other user's file, the
    // player's old image, and a player-owned link to his.
    const std::string dump = game.file("_dump");
    ASSERT_EQ(::mkdir(dump.c_str(), 0700), 0);
    testsupport::write_file(dump + "/his.txt", "his");
    testsupport::write_file(dump + "/img0000.png", "the last dump's");
    ASSERT_EQ(::symlink(game.file("his").c_str(), (dump + "/link").c_str()), 0);
    for (const char* name : {"", "/img0000.png"}) ASSERT_EQ(::chown((dump + name).c_str(), kPlayer, kPlayer), 0);
    // lchown sets the owner of the link itself, not of the folder it leads to.
    ASSERT_EQ(::lchown((dump + "/link").c_str(), kPlayer, kPlayer), 0);
    ASSERT_EQ(::chown((dump + "/his.txt").c_str(), kOtherUser, kOtherUser), 0);
    // After the presses, his.txt stays, the player's link is gone while his survives, a new page
    // exists and the old image was replaced.
    ASSERT_EQ(testsupport::as_user(kPlayer, press_both), "");
    EXPECT_EQ(testsupport::read_file(dump + "/his.txt"), "his");
    EXPECT_FALSE(std::filesystem::is_symlink(dump + "/link"));
    EXPECT_TRUE(std::filesystem::exists(game.file("his")));
    EXPECT_TRUE(std::filesystem::exists(dump + "/imagelist.html"));
    EXPECT_NE(testsupport::read_file(dump + "/img0000.png"), "the last dump's");
}

}  // namespace
