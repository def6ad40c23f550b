// The SDL display service on SDL's dummy driver: nothing before the video
// system is up, windowed surfaces in 32 bits, full screen in the mode's
// depth with a flip, and the cursor's changes shown by the pump; the
// framework's display comes up on it. The RealDisplay case needs an X
// server of its own (ctest runs it under a private Xvfb) and reads the
// screen with xwd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "platform/sdl/SdlDisplay.h"
#include "platform/sdl/SdlWindow.h"
#include "support/XWindow.h"
#include "testkit/Await.h"

namespace {

namespace res = plat::res;

// Only on the private X server ctest starts for it, never on a desktop's
// own display.
bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    const char* own = std::getenv("ZELKOR_PRIVATE_DISPLAY");
    return d && *d && own && std::strcmp(d, own) == 0;
}

// The lines of the process's memory map that name a GL library; "" when
// none is loaded.
std::string GlLibrariesMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line))
        if (line.find("libGL") != std::string::npos || line.find("libEGL") != std::string::npos ||
            line.find("_dri.so") != std::string::npos)
            found += line + "\n";
    return found;
}

// Whether the screen shows each colour (0xRRGGBB) at its point, asked
// again after every pump while the window's events come (and present()
// puts the picture up once more).
bool ScreenShows(plat::sdl::SdlWindowService& win, const std::function<void()>& present,
                 const std::vector<std::pair<plat::Rect, std::uint32_t>>& points, std::string* why) {
    long long events = 0;
    const auto shown = [&] {
        win.PumpEvents([&](const plat::MsgRecord&) { ++events; });
        present();
        if (std::system("xwd -silent -root -out real_display.xwd") != 0) return false;
        apptest::Capture screen;
        if (!apptest::ReadDump("real_display.xwd", &screen, why)) return false;
        for (const auto& [at, colour] : points) {
            if (screen.At(at.x, at.y) != colour) {
                *why = "at " + std::to_string(at.x) + "," + std::to_string(at.y) + ": " + std::to_string(screen.At(at.x, at.y));
                return false;
            }
        }
        return true;
    };
    return apptest::Await(shown, [&] { return events; }, why);
}

TEST(SdlDisplay, NeedsTheVideoSystem) {
    plat::sdl::SdlWindowService win;  // not started
    plat::sdl::SdlDisplay display(win);
    EXPECT_EQ(display.Create(), res::DDERR_NODIRECTDRAWHW);
}

TEST(SdlDisplay, WindowedAndFullScreenSurfacesPresent) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    plat::sdl::SdlDisplay display(win);

    const auto id = win.CreateMainWindow("Zelkor", 0, 0, 64, 48, false);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(display.Create(), res::DD_OK);
    ASSERT_EQ(display.SetCooperativeLevel(id, false), res::DD_OK);
    EXPECT_EQ(display.SetDisplayMode(64, 48, 16), res::DDERR_NOEXCLUSIVEMODE);
    std::shared_ptr<plat::Surface> primary, surface;
    ASSERT_EQ(display.CreatePrimary(false, &primary), res::DD_OK);
    EXPECT_EQ(primary->Format(), plat::kFormat888);
    EXPECT_EQ(primary->Width(), 64);
    ASSERT_EQ(display.CreateSurface(8, 8, plat::MemoryKind::System, &surface), res::DD_OK);
    EXPECT_EQ(surface->Format(), plat::kFormat888);
    int hz = -1;
    EXPECT_EQ(display.GetMonitorFrequency(&hz), res::DD_OK);
    EXPECT_GE(hz, 0);
    int line = 0;
    EXPECT_EQ(display.GetScanLine(&line), res::DDERR_UNSUPPORTED);
    display.SetVSync(true);
    primary->Fill(nullptr, 0x00FF00);
    EXPECT_EQ(display.Present(nullptr), res::DD_OK);
    // A change marked from elsewhere goes up at the next pump.
    primary->MarkChanged({1, 1, 4, 4});
    win.PumpEvents([](const plat::MsgRecord&) {});
    plat::Rect left;
    EXPECT_FALSE(primary->TakeChanged(&left));
    primary->MarkLost();
    EXPECT_EQ(display.Present(nullptr), res::DDERR_SURFACELOST);
    display.Release();
    win.DestroyWindow(id);

    const auto full = win.CreateMainWindow("Zelkor", 0, 0, 64, 48, true);
    ASSERT_NE(full, 0u);
    ASSERT_EQ(display.Create(), res::DD_OK);
    ASSERT_EQ(display.SetCooperativeLevel(full, true), res::DD_OK);
    ASSERT_EQ(display.SetDisplayMode(64, 48, 16), res::DD_OK);
    ASSERT_EQ(display.CreatePrimary(true, &primary), res::DD_OK);
    EXPECT_EQ(primary->Format(), plat::kFormat565);
    EXPECT_EQ(primary->Width(), 64);  // the picture, whatever the screen's size
    std::shared_ptr<plat::Surface> back;
    ASSERT_EQ(display.GetBackBuffer(&back), res::DD_OK);
    back->Fill(nullptr, 0xF800);
    EXPECT_EQ(display.Flip(), res::DD_OK);
    EXPECT_EQ(primary->PixelAt(63, 47), 0xF800u);
    display.Release();
    win.DestroyWindow(full);
}

// A picture that fills its window one to one lives in the window's own
// surface, and a present copies nothing. When the window's size changes
// (SDL makes its surface anew, freeing the old one), the picture becomes
// the primary's own again, whole, before SDL frees that memory, and a
// renderer scales it; so it does when vsync asks for a renderer.
TEST(SdlDisplay, AOneToOnePictureLivesInTheWindowsSurface) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    plat::sdl::SdlDisplay display(win);
    for (const bool resize : {true, false}) {
        SCOPED_TRACE(resize ? "resized" : "vsync");
        const auto id = win.CreateMainWindow("Zelkor", 0, 0, 64, 48, false);
        ASSERT_NE(id, 0u);
        ASSERT_EQ(display.Create(), res::DD_OK);
        ASSERT_EQ(display.SetCooperativeLevel(id, false), res::DD_OK);
        std::shared_ptr<plat::Surface> primary;
        ASSERT_EQ(display.CreatePrimary(false, &primary), res::DD_OK);
        SDL_Window* w = SDL_GetWindowFromID(static_cast<Uint32>(id));
        SDL_Surface* own = SDL_GetWindowSurface(w);
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(primary->Borrowed());
        EXPECT_EQ(primary->Data(), own->pixels);
        EXPECT_EQ(primary->PixelAt(63, 47), 0u);  // a new primary starts black
        primary->Fill(nullptr, 0x123456);
        EXPECT_EQ(display.Present(nullptr), res::DD_OK);
        EXPECT_EQ(static_cast<const std::uint32_t*>(own->pixels)[0] & 0xFFFFFF, 0x123456u);

        if (resize) {
            SDL_SetWindowSize(w, 80, 60);
            win.PumpEvents([](const plat::MsgRecord&) {});
            // The pump shows nothing and moves nothing.
            primary->MarkChanged({0, 0, 4, 4});
            win.PumpEvents([](const plat::MsgRecord&) {});
            EXPECT_TRUE(primary->Borrowed());
            EXPECT_EQ(display.Present(nullptr), res::DD_OK);
        } else {
            display.SetVSync(true);
        }
        EXPECT_TRUE(display.UsesRenderer());
        EXPECT_FALSE(primary->Borrowed());
        EXPECT_EQ(primary->PixelAt(63, 47), 0x123456u);
        EXPECT_EQ(display.Present(nullptr), res::DD_OK);
        display.SetVSync(false);
        display.Release();
        win.DestroyWindow(id);
    }
}

// A picture that fills its window one to one goes up through the window's
// own surface, and no GL driver is loaded: that takes longer than all else
// before a first frame. Vsync, and a picture scaled to a full screen of
// another shape, take a renderer as before; the screen shows the picture
// each way, scaled between black bars there, and widened from 16 bits on a
// full screen of the picture's own size.
TEST(RealDisplay, AOneToOnePictureGoesUpWithoutAGlDriver) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
    ZELKOR_NEED_TOOLS("xwd");
    ::unsetenv("SDL_VIDEODRIVER");
    plat::sdl::SdlWindowService win;
    std::string error;
    ASSERT_TRUE(win.Start(&error)) << error;
    plat::sdl::SdlDisplay display(win);

    const auto id = win.CreateMainWindow("Zelkor", 40, 30, 200, 100, false);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(display.Create(), res::DD_OK);
    ASSERT_EQ(display.SetCooperativeLevel(id, false), res::DD_OK);
    std::shared_ptr<plat::Surface> primary;
    ASSERT_EQ(display.CreatePrimary(false, &primary), res::DD_OK);
    EXPECT_FALSE(display.UsesRenderer());
    win.Show(id);
    const plat::Rect client = win.ClientRect(id);
    const plat::Rect middle{client.x + 100, client.y + 50, 1, 1};
    primary->Fill(nullptr, 0xC08040);
    std::string why;
    EXPECT_TRUE(ScreenShows(win, [&] { display.Present(nullptr); }, {{middle, 0xC08040}}, &why)) << why;
    EXPECT_TRUE(primary->Borrowed());  // drawn in the window's own memory
    // Only part of the picture changed: only that part goes up.
    const plat::Rect part{10, 10, 20, 20};
    primary->Fill(&part, 0x2060A0);
    EXPECT_TRUE(ScreenShows(win, [&] { display.Present(&part); },
                            {{{client.x + 15, client.y + 15, 1, 1}, 0x2060A0}, {middle, 0xC08040}}, &why))
        << why;
    EXPECT_EQ(GlLibrariesMapped(), "");

    // Only a renderer waits for the vertical blank.
    display.SetVSync(true);
    EXPECT_TRUE(display.UsesRenderer());
    primary->Fill(nullptr, 0x40A060);
    EXPECT_TRUE(ScreenShows(win, [&] { display.Present(nullptr); }, {{middle, 0x40A060}}, &why)) << why;
    display.SetVSync(false);
    display.Release();
    win.DestroyWindow(id);

    const auto full = win.CreateMainWindow("Zelkor", 0, 0, 200, 100, true);
    ASSERT_NE(full, 0u);
    ASSERT_EQ(display.Create(), res::DD_OK);
    ASSERT_EQ(display.SetCooperativeLevel(full, true), res::DD_OK);
    ASSERT_EQ(display.SetDisplayMode(200, 100, 32), res::DD_OK);
    ASSERT_EQ(display.CreatePrimary(true, &primary), res::DD_OK);
    EXPECT_TRUE(display.UsesRenderer());
    win.Show(full);
    std::shared_ptr<plat::Surface> back;
    ASSERT_EQ(display.GetBackBuffer(&back), res::DD_OK);
    back->Fill(nullptr, 0xA04020);
    const plat::Rect screen = win.FullScreenBounds();
    ASSERT_LT(screen.w, 2 * screen.h) << "a screen of 2:1 or wider has no bars above and below";
    // 2:1 on a screen of another shape: bars above and below.
    const int barHeight = (screen.h - screen.w / 2) / 2;
    ASSERT_GT(barHeight, 4);
    EXPECT_TRUE(ScreenShows(win, [&] { display.Flip(); },
                            {{{screen.x + screen.w / 2, screen.y + screen.h / 2, 1, 1}, 0xA04020},
                             {{screen.x + screen.w / 2, screen.y + barHeight / 2, 1, 1}, 0x000000}},
                            &why))
        << why;
    display.Release();
    win.DestroyWindow(full);

    // Full screen at the screen's own size needs no scaling: the window's
    // surface shows it, a 16-bit picture widened to the screen's depth.
    const auto exact = win.CreateMainWindow("Zelkor", 0, 0, screen.w, screen.h, true);
    ASSERT_NE(exact, 0u);
    ASSERT_EQ(display.Create(), res::DD_OK);
    ASSERT_EQ(display.SetCooperativeLevel(exact, true), res::DD_OK);
    ASSERT_EQ(display.SetDisplayMode(screen.w, screen.h, 16), res::DD_OK);
    ASSERT_EQ(display.CreatePrimary(true, &primary), res::DD_OK);
    EXPECT_FALSE(display.UsesRenderer());
    win.Show(exact);
    ASSERT_EQ(display.GetBackBuffer(&back), res::DD_OK);
    back->Fill(nullptr, 0xF800);
    EXPECT_TRUE(ScreenShows(win, [&] { display.Flip(); }, {{{screen.x + 10, screen.y + 10, 1, 1}, 0xFF0000}}, &why))
        << why;
    display.Release();
    win.DestroyWindow(exact);
}

}  // namespace
