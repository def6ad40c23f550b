// The application's display services on the headless display service: what
// each result code of the display's start does to the screen mode, the
// recovery after a failed present, copying and loading surface images, the
// screenshot, the image passes, the cursors the desktop draws and where the
// software cursor stands in for them, and the cursor thread beside demos,
// 3D switches, a loop late out of its wait and a main loop that throws.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "framework/app/shell/AppDisplay.h"
#include "framework/app/support/FakeHost.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/image/ImageLib.h"
#include "platform/SoftwareDevice3D.h"
#include "platform/headless/HeadlessDisplay.h"
#include "support/TestSupport.h"

namespace {

using apptest::ExitCalled;
using apptest::FakeHost;
using apptest::TestApp;
using plat::headless::HeadlessDisplay;
using Step = HeadlessDisplay::Step;
using namespace Vant;

using apptest::DisplayHost;

struct Rig {
    DisplayHost host;
    TestApp app{&host};
    Rig() {
        app.mWidth = 64;
        app.mHeight = 48;
    }
    DDInterface& dd() { return *app.GetDDInterface(); }
};

TEST(AppDisplay, ResultCodesSteerTheScreenMode) {
    {
        SCOPED_TRACE("full screen mode refused: windowed instead");
        Rig rig;
        rig.app.mIsWindowed = false;
        rig.host.device.FailStep(Step::DisplayMode, plat::res::DDERR_UNSUPPORTEDMODE);
        rig.app.CreateMainWindow();
        EXPECT_TRUE(rig.app.mForceWindowed);
        EXPECT_TRUE(rig.app.mIsWindowed);
        EXPECT_TRUE(rig.dd().IsInitialised());
        EXPECT_TRUE(rig.dd().Windowed());
    }
    {
        SCOPED_TRACE("24-bit desktop: full screen at 16 bits instead");
        Rig rig;
        rig.host.device.desktop = plat::kFormat24;
        rig.app.CreateMainWindow();
        EXPECT_TRUE(rig.app.mForceFullscreen);
        EXPECT_FALSE(rig.app.mIsWindowed);
        EXPECT_TRUE(rig.dd().IsInitialised());
        EXPECT_EQ(rig.dd().bpp, 16);
        EXPECT_NE(rig.dd().GetScreenImage(), nullptr);
    }
    {
        SCOPED_TRACE("24-bit desktop after full screen failed: fatal");
        Rig rig;
        rig.host.device.desktop = plat::kFormat24;
        rig.app.mForceWindowed = true;
        EXPECT_THROW(rig.app.CreateMainWindow(), ExitCalled);
        ASSERT_EQ(rig.host.boxes.size(), 1u);
        EXPECT_EQ(rig.host.boxes[0], "FATAL ERROR: Please set your desktop color depth to 16 bit.");
    }
    {
        SCOPED_TRACE("3D asked for: the 3D layer cannot start, 3D goes off");
        Rig rig;
        auto device = std::make_unique<plat::SoftwareDevice3D>();
        device->FailStep(plat::SoftwareDevice3D::Step::SetRenderTarget, plat::res::DDERR_SURFACELOST);
        rig.app.mDevice3D = std::move(device);
        rig.app.RegistryWriteDword("Is3D", 1);
        rig.app.CreateMainWindow();
        EXPECT_FALSE(rig.app.mDisplay->Is3D());
        EXPECT_TRUE(rig.dd().IsInitialised());
        EXPECT_TRUE(rig.host.boxes.empty());
    }
    {
        SCOPED_TRACE("any other failure: fatal with the result's name");
        Rig rig;
        rig.host.device.FailStep(Step::Create, plat::res::DSERR_GENERIC);
        EXPECT_THROW(rig.app.CreateMainWindow(), ExitCalled);
        ASSERT_EQ(rig.host.boxes.size(), 1u);
        EXPECT_EQ(rig.host.boxes[0], "FATAL ERROR: Failed to initialize DirectDraw: RESULT_DD_CREATE_FAIL "
                                     "DirectDrawCreateEx: DSERR_GENERIC");
    }
}

// A switch of the screen mode makes the window anew; the one it replaces
// stays on the screen until the new one shows, the pointer over it keeping
// the game's cursor meanwhile. A window made on the way and never shown (full
// screen refused) goes at once.
TEST(AppDisplay, TheWindowASwitchReplacesGoesOnceTheNewOneShows) {
    Rig rig;
    rig.app.CreateMainWindow();
    rig.app.SwitchScreenMode(false);
    EXPECT_EQ(rig.host.windowLog, (std::vector<std::string>{"create 1", "create 2", "show 2", "destroy 1"}));
    rig.host.windowLog.clear();
    rig.app.SwitchScreenMode(true);
    EXPECT_EQ(rig.host.windowLog, (std::vector<std::string>{"create 3", "show 3", "destroy 2"}));
    rig.host.windowLog.clear();
    rig.host.device.FailStep(Step::DisplayMode, plat::res::DDERR_UNSUPPORTEDMODE);
    rig.app.SwitchScreenMode(false);
    EXPECT_TRUE(rig.app.mIsWindowed);
    EXPECT_EQ(rig.host.windowLog,
              (std::vector<std::string>{"create 4", "destroy 4", "create 5", "show 5", "destroy 3", "show 5"}));
}

TEST(AppDisplay, FailedPresentLeadsThroughRecovery) {
    {
        SCOPED_TRACE("code 0: rebuilt and drawing again");
        Rig rig;
        rig.app.CreateMainWindow();
        auto keep = std::make_unique<DDImage>(&rig.dd());
        keep->SetBits(std::vector<std::uint32_t>(4, 0xFF112233).data(), 2, 2);
        ASSERT_TRUE(keep->GenerateDDSurface());
        const std::uint32_t inits = rig.dd().InitCount();
        rig.host.device.FailStep(Step::Present, plat::res::DDERR_SURFACELOST);
        rig.app.Redraw();
        EXPECT_EQ(rig.dd().InitCount(), inits + 1);
        // The picture came back to memory before the old display went, and
        // got its surface again on the new one.
        EXPECT_TRUE(keep->HasSurface());
        EXPECT_EQ(keep->GetBits()[3], 0xFF112233u);
        const std::size_t presents = rig.host.device.presents.size();
        rig.app.Redraw();
        EXPECT_EQ(rig.host.device.presents.size(), presents + 1);
    }
    {
        SCOPED_TRACE("code 6: the desktop changed depth, full screen instead");
        Rig rig;
        rig.app.CreateMainWindow();
        rig.host.device.desktop = plat::kFormat8;
        rig.host.device.FailStep(Step::Present, plat::res::DDERR_SURFACELOST);
        rig.app.Redraw();
        EXPECT_TRUE(rig.app.mForceFullscreen);
        EXPECT_FALSE(rig.app.mIsWindowed);
        EXPECT_TRUE(rig.dd().IsInitialised());
    }
    {
        SCOPED_TRACE("code 7: 3D goes off and the display comes back without it");
        Rig rig;
        auto device = std::make_unique<plat::SoftwareDevice3D>();
        device->FailStep(plat::SoftwareDevice3D::Step::SetRenderTarget, plat::res::DDERR_SURFACELOST);
        rig.app.mDevice3D = std::move(device);
        rig.app.CreateMainWindow();
        rig.app.mDisplay->Set3D(true);
        rig.host.device.FailStep(Step::Present, plat::res::DDERR_SURFACELOST);
        rig.app.Redraw();
        EXPECT_FALSE(rig.app.mDisplay->Is3D());
        EXPECT_TRUE(rig.dd().IsInitialised());
    }
    {
        SCOPED_TRACE("a 3D runtime error: that frame is lost, the display comes back without 3D");
        Rig rig;
        auto device = std::make_unique<plat::SoftwareDevice3D>();
        plat::SoftwareDevice3D* d3d = device.get();
        rig.app.mDevice3D = std::move(device);
        rig.app.CreateMainWindow();
        rig.app.Set3DMode(true, true);
        ASSERT_TRUE(rig.app.mDisplay->Is3D());
        const std::uint32_t inits = rig.dd().InitCount();
        const std::size_t presents = rig.host.device.presents.size();
        d3d->FailStep(plat::SoftwareDevice3D::Step::DrawPrimitive, plat::res::DDERR_SURFACELOST);
        rig.dd().GetScreenImage()->FillRect(Rect(0, 0, 4, 4), Color(255, 0, 0), 0);
        rig.app.Redraw();
        EXPECT_FALSE(rig.app.mDisplay->Is3D());
        EXPECT_EQ(rig.dd().InitCount(), inits + 1);
        EXPECT_EQ(rig.host.device.presents.size(), presents);
        rig.app.Redraw();
        EXPECT_EQ(rig.host.device.presents.size(), presents + 1);
    }
}

// Once a present fails, the draws that follow only ask for the display
// again, drawing and presenting nothing, until it is back; then everything
// is drawn anew.
TEST(AppDisplay, AfterAFailedPresentDrawsOnlyRetryUntilTheDisplayIsBack) {
    Rig rig;
    rig.app.CreateMainWindow();
    apptest::RecordingWidgetManager& wm = rig.app.wm();
    HeadlessDisplay& device = rig.host.device;
    auto draw = [&] {
        rig.app.mForceDraw = true;
        return rig.app.DrawDirtyStuff();
    };
    wm.MarkAllDirty();
    const int draws = wm.draws;
    const std::size_t presents = device.presents.size();
    // The present fails, and so does the first try to start the display again.
    device.FailStep(Step::Present, plat::res::DDERR_SURFACELOST);
    device.FailStep(Step::Create, plat::res::DSERR_GENERIC);
    EXPECT_TRUE(draw());
    EXPECT_EQ(wm.draws, draws + 1);
    EXPECT_EQ(device.presents.size(), presents);
    EXPECT_TRUE(rig.app.mDisplayLost);

    // Still lost: the draw retries and fails again, widgets untouched.
    device.FailStep(Step::Create, plat::res::DSERR_GENERIC);
    wm.MarkAllDirty();
    EXPECT_FALSE(draw());
    EXPECT_EQ(wm.draws, draws + 1);
    EXPECT_EQ(device.presents.size(), presents);
    EXPECT_TRUE(rig.app.mDisplayLost);
    EXPECT_FALSE(rig.dd().IsInitialised());

    // This retry brings it back; that draw still draws nothing...
    wm.dirty = false;
    EXPECT_FALSE(draw());
    EXPECT_FALSE(rig.app.mDisplayLost);
    EXPECT_TRUE(rig.dd().IsInitialised());
    EXPECT_EQ(wm.draws, draws + 1);
    EXPECT_TRUE(wm.dirty) << "everything is to be drawn anew";
    // ...and the next one draws and presents as before.
    EXPECT_TRUE(draw());
    EXPECT_EQ(wm.draws, draws + 2);
    EXPECT_EQ(device.presents.size(), presents + 1);
}

TEST(AppDisplay, CopiesKeepPixelsCelsAndAnimation) {
    Rig rig;
    rig.app.CreateMainWindow();
    DDImage source(&rig.dd());
    std::vector<std::uint32_t> words(16);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010203);
    words[5] = 0x80FFFFFF;  // translucent pixels survive the copy
    source.SetBits(words.data(), 4, 4);
    source.numRows = 2;
    source.numCols = 2;
    source.animation = std::make_unique<ImageAnimation>();
    source.animation->type = ImageAnimation::Loop;
    source.animation->frameMap = {0, 1, 3};

    std::unique_ptr<DDImage> part(rig.app.CopyImageRect(&source, Rect(1, 1, 2, 2)));
    ASSERT_EQ(part->width, 2);
    const std::uint32_t* p = part->GetBits();
    EXPECT_EQ(p[0], words[5]);
    EXPECT_EQ(p[1], words[6]);
    EXPECT_EQ(p[3], words[10]);
    EXPECT_EQ(part->numRows, 2);
    ASSERT_NE(part->animation, nullptr);
    EXPECT_EQ(part->animation->frameMap, (std::vector<int>{0, 1, 3}));

    std::unique_ptr<DDImage> whole(rig.app.DuplicateImage(&source));
    EXPECT_EQ(std::vector<std::uint32_t>(whole->GetBits(), whole->GetBits() + 16), words);
}

// F11's picture is the frame the screen image holds on every way the
// display draws: windowed into the primary or beside it for the software
// cursor (whose picture is no part of the frame, as the desktop's pointer is
// not), full screen at 16 bits, through the 3D layer, into video memory.
TEST(AppDisplay, ScreenshotsHoldTheFrameOnEveryDisplayPathAndCountUp) {
    enum class Path { Windowed, FullScreen, ThreeD, SoftwareCursor, VideoMemory };
    struct Case {
        Path path;
        std::uint32_t blue, red;  // as the surface keeps them
    };
    const auto shoot = [](const Case& c) {
        Rig rig;
        rig.app.mIsWindowed = c.path != Path::FullScreen;
        rig.app.CreateMainWindow();
        if (c.path == Path::ThreeD) rig.app.Set3DMode(true, true);
        if (c.path == Path::VideoMemory) rig.app.SetVideoOnlyDraw(true);
        MemoryImage cursor;
        cursor.Create(4, 4);
        std::fill(cursor.GetBits(), cursor.GetBits() + 16, 0xFF00FF00u);
        if (c.path == Path::SoftwareCursor) {
            rig.dd().SetCursorImage(&cursor);
            rig.dd().SetMousePos(40, 30);
        }
        DDImage* screen = rig.dd().GetScreenImage();
        ASSERT_EQ(screen->Is3DScreen(), c.path == Path::ThreeD);
        ASSERT_EQ(screen->surfaceInVideoMemory, c.path == Path::VideoMemory);
        if (c.path == Path::VideoMemory) {
            // No drawing loop touches video memory; the display's copies do.
            screen->surface->Fill(nullptr, 0x0000FF);
            const plat::Rect red{10, 5, 3, 2};
            screen->surface->Fill(&red, 0xFF0000);
        } else {
            screen->FillRect(Rect(0, 0, 64, 48), Color(0, 0, 255), 0);
            screen->FillRect(Rect(10, 5, 3, 2), Color(255, 0, 0), 0);
        }
        ASSERT_TRUE(rig.dd().Redraw());
        if (c.path == Path::SoftwareCursor) {
            ASSERT_EQ(rig.dd().Primary()->PixelAt(40, 30) & 0xFFFFFF, 0x00FF00u);
        }
        rig.app.TakeScreenshot();
        rig.app.TakeScreenshot();
        ImageLib::ImagePtr shot = ImageLib::GetPNGImage("_screenshots/image2.png");
        ASSERT_NE(shot, nullptr);
        EXPECT_TRUE(std::filesystem::exists("_screenshots/image1.png"));
        ASSERT_EQ(shot->width, 64);
        ASSERT_EQ(shot->height, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool red = x >= 10 && x < 13 && y >= 5 && y < 7;
                ASSERT_EQ(shot->bits[y * 64 + x], red ? c.red : c.blue) << x << "," << y;
            }
        EXPECT_FALSE(screen->HasBits());  // the screen still draws on its surface
    };
    const std::uint32_t blue = 0xFF0000FF, red = 0xFFFF0000;
    for (const Case& c : {Case{Path::Windowed, blue, red}, Case{Path::FullScreen, 0xFF0000F8, 0xFFF80000},
                          Case{Path::ThreeD, blue, red}, Case{Path::SoftwareCursor, blue, red},
                          Case{Path::VideoMemory, blue, red}}) {
        SCOPED_TRACE(static_cast<int>(c.path));
        testsupport::TempDir dir;
        const auto was = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        shoot(c);
        std::filesystem::current_path(was);
    }
}

// A picture of w x h whose pixels differ, a third of them opaque, a third
// translucent, a third clear.
std::vector<std::uint32_t> Pattern(int w, int h) {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const std::uint32_t alpha = i % 3 == 0 ? 0xFF : i % 3 == 1 ? 0x80 : 0;
        p[i] = alpha ? alpha << 24 | (0x10305u * static_cast<std::uint32_t>(i + 1) & 0xFFFFFF) : 0;
    }
    return p;
}

// The desktop is given each cursor picture as the software cursor draws it,
// whatever form the image keeps its pixels in, with the hot spot on the
// pixel that cursor centres the image on in its cell (64 x 64, or of
// another shape), and scaled as the shown picture is.
TEST(AppDisplay, CursorPicturesAreTheImagesAsDrawnHotWhereTheSoftwareCursorStands) {
    Rig rig;
    rig.app.CreateMainWindow();
    CursorPicture p;
    {
        struct Case {
            const char* what;
            int w, h, hotX, hotY;
            int cellW = 64, cellH = 64;
        };
        const Case cases[] = {
            {"the game's 32 x 32: the pointer on its middle", 32, 32, 16, 16},
            {"odd sizes: the pixel the cell's middle falls on", 15, 9, 8, 5},
            {"as large as the cell", 64, 64, 32, 32},
            {"a cell wider than tall", 16, 8, 8, 4, 64, 32},
            {"a cell taller than wide", 16, 8, 8, 4, 24, 48},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<std::uint32_t> words = Pattern(c.w, c.h);
            DDImage image(&rig.dd());
            image.SetBits(words.data(), c.w, c.h);
            ASSERT_TRUE(MakeCursorPicture(&image, c.cellW, c.cellH, 1.0, &p));
            EXPECT_EQ(p.width, c.w);
            EXPECT_EQ(p.height, c.h);
            EXPECT_EQ(p.hotX, c.hotX);
            EXPECT_EQ(p.hotY, c.hotY);
            EXPECT_EQ(p.argb, words);
        }
    }
    {
        SCOPED_TRACE("one pixel, left of and above the pointer's: the picture takes in the pointer's");
        DDImage dot(&rig.dd());
        dot.SetBits(std::vector<std::uint32_t>(1, 0xFF102030).data(), 1, 1);
        ASSERT_TRUE(MakeCursorPicture(&dot, 64, 64, 1.0, &p));
        EXPECT_EQ(p.argb, (std::vector<std::uint32_t>{0xFF102030, 0, 0, 0}));
        EXPECT_EQ(p.hotX, 1);
        EXPECT_EQ(p.hotY, 1);
    }
    {
        SCOPED_TRACE("kept as a palette, or only as the display's data");
        const std::vector<std::uint32_t> words = Pattern(8, 8);
        DDImage palettised(&rig.dd()), purged(&rig.dd());
        palettised.SetBits(words.data(), 8, 8);
        ASSERT_TRUE(palettised.Palletize());
        purged.SetBits(words.data(), 8, 8);
        purged.PurgeBits();
        ASSERT_FALSE(palettised.HasBits());
        ASSERT_FALSE(purged.HasBits());
        ASSERT_TRUE(MakeCursorPicture(&palettised, 64, 64, 1.0, &p));
        EXPECT_EQ(p.argb, words);
        ASSERT_TRUE(MakeCursorPicture(&purged, 64, 64, 1.0, &p));
        ASSERT_EQ(p.argb.size(), words.size());
        // The display's data is premultiplied: a translucent pixel comes
        // back within a level or two.
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(p.argb[i] >> 24, words[i] >> 24) << i;
            for (int shift : {0, 8, 16})
                EXPECT_LE(std::abs(int(p.argb[i] >> shift & 0xFF) - int(words[i] >> shift & 0xFF)), 2) << i;
        }
    }
    {
        SCOPED_TRACE("the picture shown larger: the cursor too, pixel by nearest pixel");
        const std::vector<std::uint32_t> words = Pattern(4, 2);
        DDImage image(&rig.dd());
        image.SetBits(words.data(), 4, 2);
        ASSERT_TRUE(MakeCursorPicture(&image, 64, 64, 2.0, &p));
        ASSERT_EQ(p.width, 8);
        ASSERT_EQ(p.height, 4);
        EXPECT_EQ(p.hotX, 4);
        EXPECT_EQ(p.hotY, 2);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(p.argb[y * 8 + x], words[(y / 2) * 4 + x / 2]) << x << "," << y;
        // 800 x 600 full screen on 1024 x 768.
        const std::vector<std::uint32_t> big = Pattern(32, 32);
        image.SetBits(big.data(), 32, 32);
        ASSERT_TRUE(MakeCursorPicture(&image, 64, 64, 1.28, &p));
        EXPECT_EQ(p.width, 41);
        EXPECT_EQ(p.hotX, 20);
        EXPECT_EQ(p.argb[40 * 41 + 40], big[31 * 32 + 31]);
    }
    EXPECT_FALSE(MakeCursorPicture(nullptr, 64, 64, 1.0, &p));
}

// A window under the pointer whose cursor 0 is a white 2x2 picture (custom
// cursors still off), drawn once.
struct ArrowRig : Rig {
    ArrowRig() {
        app.CreateMainWindow();
        app.Redraw();
        app.mMouseIn = true;
        arrow = std::make_unique<DDImage>(&dd());
        arrow->SetBits(std::vector<std::uint32_t>(4, 0xFFFFFFFF).data(), 2, 2);
        app.SetCursorImage(0, arrow.get());
    }
    ~ArrowRig() { app.SetCursorImage(0, nullptr); }
    std::unique_ptr<DDImage> arrow;
};

// Custom cursors on: the desktop draws the cursor the screen asks for, one
// made from each picture when first shown, made anew for a new picture or
// for the picture shown at another scale. Nothing of it is drawn into the
// picture, and the cursor thread has nothing to follow.
TEST(AppDisplay, CustomCursorsAreTheDesktopsOwn) {
    ArrowRig rig;
    DDImage hand(&rig.dd());
    hand.SetBits(std::vector<std::uint32_t>(9, 0x80FF0000).data(), 3, 3);
    rig.app.SetCursorImage(1, &hand);
    EXPECT_TRUE(rig.host.made.empty()) << "custom cursors are off";
    EXPECT_EQ(rig.host.cursor, 0);

    rig.app.SetCustomCursorsFlag(true);
    const FakeHost::ColorCursor* shown = rig.host.Shown();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->argb, std::vector<std::uint32_t>(4, 0xFFFFFFFF));
    EXPECT_EQ(shown->hotX, 1);
    EXPECT_EQ(rig.dd().CursorImage(), nullptr);
    EXPECT_FALSE(rig.app.mSoftwareCursorInUse);
    EXPECT_FALSE(rig.app.mCursorFollowed);

    rig.app.SetCursor(1);
    ASSERT_NE(rig.host.Shown(), nullptr);
    EXPECT_EQ(rig.host.Shown()->argb, std::vector<std::uint32_t>(9, 0x80FF0000)) << "its alpha kept";
    EXPECT_EQ(rig.host.Shown()->hotX, 2);
    rig.app.SetCursor(0);
    rig.app.ApplyCursor();  // as every move of the pointer asks
    EXPECT_EQ(rig.host.made.size(), 2u) << "each picture made once";
    EXPECT_EQ(rig.host.colorCursor, rig.host.made[0].id);
    rig.app.SetCursor(3);  // no picture for this one: the system's
    EXPECT_EQ(rig.host.cursor, 3);
    EXPECT_EQ(rig.host.Shown(), nullptr);

    DDImage other(&rig.dd());
    other.SetBits(std::vector<std::uint32_t>(4, 0xFF0000FF).data(), 2, 2);
    rig.app.SetCursorImage(0, &other);
    EXPECT_EQ(rig.host.freed, std::vector<plat::CursorId>{rig.host.made[0].id});
    rig.app.SetCursor(0);
    ASSERT_NE(rig.host.Shown(), nullptr);
    EXPECT_EQ(rig.host.Shown()->argb, std::vector<std::uint32_t>(4, 0xFF0000FF));

    // A new picture for the cursor shown: its cursor shows, alive, and the
    // one it replaces goes only then (freed first, the desktop would show
    // its own meanwhile).
    const plat::CursorId blue = rig.host.colorCursor;
    DDImage green(&rig.dd());
    green.SetBits(std::vector<std::uint32_t>(4, 0xFF00FF00).data(), 2, 2);
    rig.app.SetCursorImage(0, &green);
    ASSERT_NE(rig.host.Shown(), nullptr);
    EXPECT_EQ(rig.host.Shown()->argb, std::vector<std::uint32_t>(4, 0xFF00FF00));
    EXPECT_EQ(rig.host.freed.back(), blue);

    // The window shows the 64 x 48 picture twice as large.
    const plat::CursorId small = rig.host.colorCursor;
    rig.host.clientWidth = 128;
    rig.host.clientHeight = 96;
    rig.app.CreateMainWindow();
    ASSERT_NE(rig.host.Shown(), nullptr);
    EXPECT_EQ(rig.host.Shown()->w, 4);
    EXPECT_EQ(rig.host.Shown()->hotX, 2);
    EXPECT_EQ(rig.host.freed.back(), small);
    EXPECT_EQ(rig.host.desktopsOwnShown, 0) << "the game's cursor showed throughout";
    rig.app.SetCursorImage(1, nullptr);
}

// Where the desktop refuses colour cursors, and while a demo plays (its
// pointer is the recorded one), the display draws the cursor and the
// system's pointer hides over the picture. A refused picture is not
// offered again at every move.
TEST(AppDisplay, TheSoftwareCursorWhereTheDesktopRefusesAndWhileADemoPlays) {
    {
        SCOPED_TRACE("refused");
        ArrowRig rig;
        rig.host.refuseColorCursors = true;
        rig.app.SetCustomCursorsFlag(true);
        EXPECT_EQ(rig.dd().CursorImage(), rig.arrow.get());
        EXPECT_EQ(rig.host.cursor, 11);
        EXPECT_TRUE(rig.app.mSoftwareCursorInUse);
        EXPECT_TRUE(rig.app.mCursorFollowed);
        rig.host.refuseColorCursors = false;
        rig.app.ApplyCursor();
        EXPECT_TRUE(rig.host.made.empty());
        EXPECT_EQ(rig.dd().CursorImage(), rig.arrow.get());
        rig.app.SetCursor(3);
        EXPECT_EQ(rig.dd().CursorImage(), nullptr);
        EXPECT_EQ(rig.host.cursor, 3);
        rig.app.SetCursorImage(13, rig.arrow.get());  // ignored
    }
    {
        SCOPED_TRACE("a demo plays");
        ArrowRig rig;
        rig.app.mPlayingDemo = true;
        rig.app.SetCustomCursorsFlag(true);
        EXPECT_TRUE(rig.host.made.empty());
        EXPECT_EQ(rig.dd().CursorImage(), rig.arrow.get());
        EXPECT_EQ(rig.host.cursor, 11);
    }
}

// The cursor thread runs beside a demo's playback and two switches of the
// 3D mode (which start the display again): the software cursor comes to
// each pointer position the demo gives. scripts/tsan.sh runs this one for
// the thread's reads.
TEST(AppDisplay, TheCursorThreadFollowsADemoAcross3DSwitches) {
    ArrowRig rig;
    rig.app.mPlayingDemo = true;
    rig.app.SetCustomCursorsFlag(true);
    const int kMoves = 6;
    for (int u = 0; u < kMoves; ++u) rig.app.mDemoWriter.WriteMousePosition(u, 10 + 5 * u, 8 + 3 * u);
    rig.app.mDemoBuffer.SeekFront();
    rig.app.mDemoReader = DemoReader(&rig.app.mDemoBuffer);
    rig.host.clock.Advance(100);  // no frame lately: the thread paints the cursor itself
    rig.app.StartCursorThread();
    for (int u = 0; u < kMoves; ++u) {
        if (u == 2 || u == 4) {
            rig.app.Set3DMode(u == 2, true);
            ASSERT_EQ(rig.app.Is3DAccelerated(), u == 2);
            rig.app.Redraw();  // the new display's first frame
        }
        rig.app.mUpdateCount = u;
        rig.app.ProcessDemo();
        ASSERT_EQ(rig.app.mLastDemoMouseX, 10 + 5 * u);
        bool there = false;
        for (int wait = 0; wait < 500 && !there; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            there = rig.dd().CursorX() == 10 + 5 * u && rig.dd().CursorY() == 8 + 3 * u;
        }
        EXPECT_TRUE(there) << "move " << u;
    }
    rig.app.StopCursorThread();
    EXPECT_FALSE(rig.app.Is3DAccelerated());
}

// A pointer the test moves through the pump: as on the desktop, the pump
// takes each move before handing it to the window procedure, and the
// cursor thread's looks see the position it took last, never a live one.
// The looks are counted, and the wakes of the loop the thread asks for.
// The loop's wait moves the manual clock on by its time at once (or, asked,
// by the time it really took at its end) and lasts as long on the real
// clock, unless a wake-up ends it: the cursor thread's looks meanwhile are
// counted.
struct PointerHost : DisplayHost {
    void PumpMessages(Vant::VantAppBase* app) override {
        for (const plat::MsgRecord& m : pending)
            if (m.msg == plat::msg::kMouseMove) {
                takenX = plat::PointParamX(m.lParam);
                takenY = plat::PointParamY(m.lParam);
            }
        DisplayHost::PumpMessages(app);
    }
    bool LastPointer(int* x, int* y) override {
        ++looks;
        *x = takenX;
        *y = takenY;
        return true;
    }
    bool WaitForInput(std::uint32_t ms) override {
        const int at = looks;
        const auto began = std::chrono::steady_clock::now();
        if (advanceAtOnce) clock.Advance(ms);
        bool early = false;
        {
            std::unique_lock<std::mutex> lock(wakeMutex);
            early = wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return woken; });
            woken = false;
        }
        if (!advanceAtOnce)
            clock.Advance(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - began)
                                                         .count()));
        looksWhileWaiting = looks - at;
        endedBy = early ? plat::waitend::kWoken : 0;
        return early;
    }
    unsigned WaitEndedBy() override { return endedBy; }
    void WakeLoop() override {
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            woken = true;
        }
        ++wakes;
        wake.notify_all();
    }
    std::atomic<int> takenX{20}, takenY{20}, looks{0}, wakes{0}, looksWhileWaiting{0};
    bool advanceAtOnce = true;
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool woken = false;
    unsigned endedBy = 0;
};

struct PointerApp : TestApp {
    using TestApp::TestApp;
    using VantAppBase::WaitForInput;
};

// A window under the pointer with custom cursors on, drawn once: cursor 0
// an arrow and cursor 1 a hand, both 4x4, which the desktop draws or (by
// default) refuses to, leaving them to the software cursor. The test's
// thread is the main thread.
struct PointerRig {
    explicit PointerRig(bool desktopCursors = false) {
        host.refuseColorCursors = !desktopCursors;
        app.mWidth = 64;
        app.mHeight = 48;
        app.CreateMainWindow();
        app.Redraw();
        app.mMouseIn = true;
        arrow = std::make_unique<DDImage>(app.GetDDInterface());
        arrow->SetBits(std::vector<std::uint32_t>(16, 0xFF20C040).data(), 4, 4);
        hand = std::make_unique<DDImage>(app.GetDDInterface());
        hand->SetBits(std::vector<std::uint32_t>(16, 0xFFC04020).data(), 4, 4);
        app.SetCursorImage(0, arrow.get());
        app.SetCursorImage(1, hand.get());
        app.SetCustomCursorsFlag(true);
        host.clock.Advance(100);  // no frame lately: the thread paints the cursor itself
    }
    ~PointerRig() {
        app.StopCursorThread();
        app.SetCursorImage(0, nullptr);
        app.SetCursorImage(1, nullptr);
    }
    DDInterface& dd() { return *app.GetDDInterface(); }
    int Settle() { return dd().MillisecondsPerRefresh() + 5; }
    // The pointer moves: the pump takes the move and hands it to the window
    // procedure.
    void Move(int x, int y) {
        host.pending.push_back({app.mHWnd, plat::msg::kMouseMove, 0, plat::MakePointParam(x, y)});
        host.PumpMessages(&app);
    }
    // The loop's wait for ms, all of it: a wake-up that came before is taken
    // first.
    void Wait(int ms) {
        {
            std::lock_guard<std::mutex> lock(host.wakeMutex);
            host.woken = false;
        }
        app.WaitForInput(ms, "timed", "the test");
    }
    bool Await(const std::function<bool()>& done) {
        for (int wait = 0; wait < 1000 && !done(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    }
    bool CursorAt(int x, int y) {
        return Await([&] { return dd().CursorX() == x && dd().CursorY() == y; });
    }

    PointerHost host;
    PointerApp app{&host};
    std::unique_ptr<DDImage> arrow, hand;
};

// The software cursor's thread sleeps while the loop waits: a move of the
// pointer wakes the loop, whose pump takes and notes it, and the thread
// paints the cursor there and wakes the loop to show it. A loop busy past
// a frame's settling is looked at every 10 ms, its business timed from the
// end of a wait cut short. A move right after a frame is left to the next
// frame, and painted anyway when none comes; a new cursor is drawn by a
// frame, and the thread takes a look.
TEST(AppDisplay, TheCursorThreadSleepsWhileTheLoopWaitsAndLooksWhileItIsBusy) {
    PointerRig rig;
    rig.app.StartCursorThread();
    ASSERT_TRUE(rig.CursorAt(20, 20)) << "the first look paints it where the pointer is";
    // The thread wakes the loop just after it paints: a wait begun before
    // that would be ended by it.
    ASSERT_TRUE(rig.Await([&] { return rig.host.wakes >= 1; })) << "the loop wakes to show it";
    rig.Wait(200);
    EXPECT_LE(rig.host.looksWhileWaiting, 1) << "the loop waits: nothing looked at (one look may have begun)";

    const int wakes = rig.host.wakes;
    rig.Move(30, 25);
    EXPECT_TRUE(rig.CursorAt(30, 25));
    EXPECT_TRUE(rig.Await([&] { return rig.host.wakes > wakes; })) << "the loop wakes to show it";
    EXPECT_EQ(rig.app.mLoopWakes.Of("woken", "the cursor"), 0u);
    rig.app.WaitForInput(1000, "timed", "the test");
    EXPECT_EQ(rig.app.mLoopWakes.Of("woken", "the cursor"), 1u) << "counted as the cursor's";

    // The loop out of its wait, and busy: no look until a frame's settling
    // has passed, then one every 10 ms.
    rig.Wait(10);
    const int idle = rig.host.looks;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(rig.host.looks, idle) << "not busy for a frame's settling yet";
    rig.host.clock.Advance(rig.Settle() + 1);
    EXPECT_TRUE(rig.Await([&] { return rig.host.looks >= idle + 5; })) << "busy past it: looked at on";
    EXPECT_EQ(rig.dd().CursorX(), 30) << "where the last pump took the pointer";

    rig.Wait(10);
    rig.app.mLastDrawTick = rig.host.clock.now.load();
    rig.Move(40, 30);
    ASSERT_TRUE(rig.Await([&] { return rig.dd().MouseX() == 40; }));
    EXPECT_EQ(rig.dd().CursorX(), 30) << "left to the next frame";
    const int painted = rig.host.wakes;
    rig.host.clock.Advance(rig.dd().MillisecondsPerRefresh() + 10);
    EXPECT_TRUE(rig.CursorAt(40, 30)) << "no frame came: painted anyway";
    EXPECT_TRUE(rig.Await([&] { return rig.host.wakes > painted; })) << "and shown";

    // A wait cut short (by input, a wake-up) is told: the loop's work is
    // timed from then, not from the end the wait was planned to have.
    rig.host.advanceAtOnce = false;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rig.host.WakeLoop();
    });
    rig.Wait(5000);
    waker.join();
    const int cut = rig.host.looks;
    rig.host.clock.Advance(rig.Settle() + 1);
    EXPECT_TRUE(rig.Await([&] { return rig.host.looks > cut; })) << "looked at long before the wait's planned end";
    rig.host.advanceAtOnce = true;

    const int before = rig.host.looks;
    rig.app.mForceDraw = false;
    rig.app.SetCursor(1);
    EXPECT_EQ(rig.dd().CursorImage(), rig.hand.get());
    EXPECT_TRUE(rig.app.mForceDraw) << "the next frame draws it";
    EXPECT_TRUE(rig.Await([&] { return rig.host.looks > before; }));

    // Custom cursors off: no software cursor to follow, no look at a move,
    // busy or not.
    rig.app.SetCustomCursorsFlag(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int off = rig.host.looks;
    rig.Move(10, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.host.looks, off);
}

// A loop that stays in its wait past the end it planned pumps no sooner
// than a busy one: the thread looks every 10 ms, as it does then, and
// sleeps in between, where it woke every millisecond without looking.
TEST(AppDisplay, TheCursorThreadSleepsBetweenLooksWhileTheLoopOverrunsItsWait) {
    PointerRig rig;
    rig.app.StartCursorThread();
    ASSERT_TRUE(rig.CursorAt(20, 20));
    rig.app.NoteLoopWaits(5);
    rig.host.clock.Advance(5 + rig.Settle() + 50);
    // The thread's sleep planned before the overrun ends first.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto began = std::chrono::steady_clock::now();
    const std::uint64_t wakes = rig.app.mCursorWakes;
    const int looks = rig.host.looks;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const std::uint64_t woke = rig.app.mCursorWakes - wakes;
    EXPECT_LE(woke, static_cast<std::uint64_t>(ms.count() / Vant::VantAppBase::kCursorLookMs + 3))
        << "in " << ms.count() << " ms";
    EXPECT_GE(rig.host.looks - looks, 3) << "it still looks";
    rig.app.NoteLoopAwake();
}

// Where the desktop draws the cursor the thread has nothing to do: it
// sleeps through moves, waits and a busy loop alike.
TEST(AppDisplay, TheCursorThreadSleepsWhereTheDesktopDrawsTheCursor) {
    PointerRig rig(true);
    ASSERT_NE(rig.host.Shown(), nullptr);
    rig.app.StartCursorThread();
    rig.Move(30, 25);
    rig.Wait(10);
    rig.Move(35, 25);
    rig.host.clock.Advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.app.mCursorWakes, 0u);
    EXPECT_EQ(rig.host.looks, 0);
    EXPECT_EQ(rig.host.wakes, 0);
}

// Every switch of the 3D mode drops and remakes the pictures' buffers, the
// cursor's among them, while the cursor thread paints it at the move the
// pump took just before: the main thread is held by the switch. The
// display started anew shows the cursor from its first frame on.
TEST(AppDisplay, TheCursorThreadPaintsOnWhileThe3DModeSwitches) {
    PointerRig rig;
    rig.app.StartCursorThread();
    for (int k = 0; k < 6; ++k) {
        const int seen = rig.host.looks;
        rig.Move(8 + 5 * k, 8 + 3 * k);
        rig.app.Set3DMode(k % 2 == 0, true);
        ASSERT_EQ(rig.app.Is3DAccelerated(), k % 2 == 0);
        ASSERT_TRUE(rig.Await([&] { return rig.host.looks > seen; })) << "the cursor thread stopped";
        rig.app.Redraw();
        EXPECT_TRUE(rig.CursorAt(8 + 5 * k, 8 + 3 * k)) << k;
    }
}

// A main loop ended by an exception: the cursor thread is stopped before it
// leaves Start, so nothing reads the application while its derived parts
// are destroyed.
struct BrokenLoopApp : TestApp {
    using TestApp::TestApp;
    void UpdateFrames() override { throw std::runtime_error("broken data"); }
};

TEST(AppDisplay, AnExceptionOutOfTheMainLoopStopsTheCursorThread) {
    DisplayHost host;
    BrokenLoopApp app(&host);
    app.mWidth = 64;
    app.mHeight = 48;
    app.mCmdLineParsed = true;
    app.Init();
    EXPECT_THROW(app.Start(), std::runtime_error);
    EXPECT_FALSE(app.mCursorThread.joinable());
}

}  // namespace
