// The application in a real window on an X server of its own (ctest runs the
// RealDisplay cases under a private Xvfb), custom cursors on: the cursor the
// server shows, as its XFixes extension reads it, is the picture of the
// cursor the application set for what lies under the pointer, with the hot
// spot where the software cursor stood; it stays that picture, at the
// pointer, while an update holds the main thread for a second; full screen
// shows it scaled as the picture is, and the switches of the screen mode
// show it throughout and leave nothing in the server. The cursor thread
// sleeps throughout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/app/support/RecordingWidgetManager.h"
#include "support/TestSupport.h"
#include "testkit/Await.h"
#include "testkit/ProbeMain.h"

// Last: Xlib's macros (None, Bool...) would rename the game's own.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>

namespace {

using namespace std::chrono_literals;

// Only on the private X server ctest starts for them: on a desktop's own
// display they would move its pointer.
bool HaveDisplay() {
    const char* d = std::getenv("DISPLAY");
    const char* own = std::getenv("ZELKOR_PRIVATE_DISPLAY");
    return d && *d && own && std::strcmp(d, own) == 0;
}

constexpr int kWidth = 320, kHeight = 240;

// Pictures with opaque, translucent and clear pixels, each its own colour.
std::vector<std::uint32_t> Pattern(int w, int h, std::uint32_t step) {
    std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i) {
        const std::uint32_t alpha = i % 3 == 0 ? 0xFF : i % 3 == 1 ? 0x80 : 0;
        p[i] = alpha ? alpha << 24 | (step * static_cast<std::uint32_t>(i + 1) & 0xFFFFFF) : 0;
    }
    return p;
}

// The screen asks for cursor 0 over the left half of the picture and
// cursor 1 over the right, as the game's screens do over their controls.
class HalvesWidgets : public apptest::RecordingWidgetManager {
public:
    explicit HalvesWidgets(Vant::VantAppBase* app) : RecordingWidgetManager(app), app_(app) {}
    void OnMouseMove(int x, int y) override {
        app_->SetCursor(x < kWidth / 2 ? 0 : 1);
        RecordingWidgetManager::OnMouseMove(x, y);
    }

private:
    Vant::VantAppBase* app_;
};

// An update holds the main thread for a second when asked; another
// switches the screen mode, another gives cursor 0 a new picture. Updates
// and switches done are counted.
class CursorApp : public apptest::Probe<Vant::VantAppBase> {
public:
    explicit CursorApp(Vant::AppHost* host)
        : Probe(host, "ZelkorDesktopCursorTest", "Zelkor Desktop Cursor", kWidth, kHeight) {
        mOnlyAllowOneCopyToRun = false;
        mCmdLineParsed = true;
        mWidgetManager = std::make_unique<HalvesWidgets>(this);
    }
    void UpdateFrames() override {
        if (hold.exchange(false)) {
            holding = true;
            std::this_thread::sleep_for(1s);
            holding = false;
        }
        if (switchMode.exchange(false)) {
            SwitchScreenMode(!mIsWindowed);
            ++switches;
        }
        if (Vant::Image* image = newArrow.exchange(nullptr)) SetCursorImage(0, image);
        Vant::VantAppBase::UpdateFrames();
        ++updates;
    }
    std::atomic<bool> hold{false}, holding{false}, switchMode{false};
    std::atomic<int> switches{0}, updates{0};
    std::atomic<Vant::Image*> newArrow{nullptr};
};

// The server's cursor as XFixes reads it: where the pointer is, the hot
// spot, and the pixels (0xAARRGGBB).
struct ServerCursor {
    int x = 0, y = 0, w = 0, h = 0, hotX = 0, hotY = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t At(int px, int py) const { return argb[static_cast<std::size_t>(py) * w + px]; }
};

class XServer {
public:
    XServer() : d_(XOpenDisplay(nullptr)) {}
    ~XServer() {
        if (d_) XCloseDisplay(d_);
    }
    bool Open() {
        int event = 0, error = 0;
        return d_ && XFixesQueryExtension(d_, &event, &error);
    }
    // The size of the server's screen, which a full screen fills.
    std::pair<int, int> ScreenSize() const {
        return {DisplayWidth(d_, DefaultScreen(d_)), DisplayHeight(d_, DefaultScreen(d_))};
    }
    void Warp(int x, int y) {
        XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, x, y);
        XFlush(d_);
    }
    ServerCursor Read() {
        ServerCursor c;
        XFixesCursorImage* image = XFixesGetCursorImage(d_);
        if (!image) return c;
        c.x = image->x;
        c.y = image->y;
        c.w = image->width;
        c.h = image->height;
        c.hotX = image->xhot;
        c.hotY = image->yhot;
        c.argb.resize(static_cast<std::size_t>(c.w) * c.h);
        for (std::size_t i = 0; i < c.argb.size(); ++i) c.argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
        XFree(image);
        return c;
    }
    // What the server holds for the client that made the X window xid, by
    // the kind's name.
    std::map<std::string, int> ResourcesOf(unsigned long xid) {
        std::map<std::string, int> held;
        int clients = 0;
        XResClient* list = nullptr;
        if (!XResQueryClients(d_, &clients, &list)) return held;
        for (int i = 0; i < clients; ++i) {
            if ((xid & ~list[i].resource_mask) != list[i].resource_base) continue;
            int kinds = 0;
            XResType* types = nullptr;
            if (XResQueryClientResources(d_, list[i].resource_base, &kinds, &types)) {
                for (int k = 0; k < kinds; ++k) {
                    char* name = XGetAtomName(d_, types[k].resource_type);
                    held[name ? name : "?"] = static_cast<int>(types[k].count);
                    if (name) XFree(name);
                }
                XFree(types);
            }
        }
        XFree(list);
        return held;
    }

private:
    Display* d_;
};

// How many times as large full screen shows the window's picture on this
// server's screen: as large as it fits, its aspect kept.
double FullScreenScale(const XServer& x) {
    const auto [w, h] = x.ScreenSize();
    return std::min(static_cast<double>(w) / kWidth, static_cast<double>(h) / kHeight);
}

// Where the point (x, y) of the window's picture lies on the screen in full
// screen, the picture centred there.
std::pair<int, int> FullScreenPoint(const XServer& server, int x, int y) {
    const auto [w, h] = server.ScreenSize();
    const double scale = FullScreenScale(server);
    return {static_cast<int>((w - kWidth * scale) / 2 + x * scale),
            static_cast<int>((h - kHeight * scale) / 2 + y * scale)};
}

// The arrow's 32 x 32 cursor at that scale: its side and its hot spot.
int ScaledSide(double scale) { return static_cast<int>(std::lround(32 * scale)); }
int ScaledHot(double scale) { return static_cast<int>(std::lround(16 * scale)); }

// The server keeps a cursor's colours premultiplied by its alpha.
std::uint32_t Premultiplied(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    const auto channel = [&](int shift) { return ((argb >> shift & 0xFF) * a + 127) / 255 << shift; };
    return a << 24 | channel(16) | channel(8) | channel(0);
}

// The same alpha, each colour within a level of the premultiplied one.
bool SamePixel(std::uint32_t server, std::uint32_t straight) {
    const std::uint32_t want = Premultiplied(straight);
    if (server >> 24 != want >> 24) return false;
    for (int shift : {0, 8, 16})
        if (std::abs(int(server >> shift & 0xFF) - int(want >> shift & 0xFF)) > 1) return false;
    return true;
}

// Whether the server shows exactly this picture, hot spot and all, with the
// pointer at (x, y).
testing::AssertionResult Shows(const ServerCursor& c, const std::vector<std::uint32_t>& argb, int w, int h,
                               int hotX, int hotY, int x, int y) {
    if (c.w != w || c.h != h || c.hotX != hotX || c.hotY != hotY || c.x != x || c.y != y)
        return testing::AssertionFailure() << c.w << "x" << c.h << " hot " << c.hotX << "," << c.hotY << " at "
                                           << c.x << "," << c.y;
    for (std::size_t i = 0; i < argb.size(); ++i)
        if (!SamePixel(c.argb[i], argb[i]))
            return testing::AssertionFailure() << "pixel " << i << ": " << std::hex << c.argb[i] << " for "
                                               << argb[i];
    return testing::AssertionSuccess();
}

// A 32 x 32 arrow and an odd-sized hand, as the game's skin gives them.
const std::vector<std::uint32_t>& ArrowWords() {
    static const std::vector<std::uint32_t> words = Pattern(32, 32, 0x10305);
    return words;
}
const std::vector<std::uint32_t>& HandWords() {
    static const std::vector<std::uint32_t> words = Pattern(15, 9, 0x30107);
    return words;
}
// Another picture, 9 x 9.
const std::vector<std::uint32_t>& DotWords() {
    static const std::vector<std::uint32_t> words = Pattern(9, 9, 0x50301);
    return words;
}

// What a check sees of the run: the application, the server, the window's
// client area at the start, its X window, and the dot, a picture for the
// application to take up.
struct CursorRun {
    CursorApp& app;
    XServer& x;
    plat::Rect client;
    unsigned long xwindow;
    Vant::Image* dot;
    // Moves the pointer until the server shows what good() wants, the last
    // cursor read left in seen.
    bool Await(int px, int py, const std::function<bool(const ServerCursor&)>& good, std::string* why) {
        return apptest::Await([&] {
            x.Warp(px, py);
            seen = x.Read();
            return good(seen);
        }, nullptr, why, 50ms);
    }
    ServerCursor seen;
};

// The application in its window, custom cursors on, cursor 0 the arrow
// and cursor 1 the hand; check runs on a thread of its own while the loop
// runs and gives what failed ("" when nothing), and the run ends when it
// returns.
void RunCursorApp(const std::function<std::string(CursorRun&)>& check) {
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    testsupport::TempDir dir;
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        char name[] = "desktop_cursor_test";
        char* argv[] = {name, nullptr};
        apptest::SdlProbeHost probe(1, argv);
        CursorApp app(&probe.host);
        app.Init();
        ASSERT_TRUE(app.mHWnd);
        Vant::DDImage arrow(app.GetDDInterface()), hand(app.GetDDInterface()), dot(app.GetDDInterface());
        arrow.SetBits(ArrowWords().data(), 32, 32);
        hand.SetBits(HandWords().data(), 15, 9);
        dot.SetBits(DotWords().data(), 9, 9);
        app.SetCursorImage(0, &arrow);
        app.SetCursorImage(1, &hand);
        app.SetCustomCursorsFlag(true);
        const plat::Rect client = probe.window.ClientRect(app.mHWnd);
        ASSERT_EQ(client.w, kWidth);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(static_cast<Uint32>(app.mHWnd)), &info));

        std::string failure;
        std::thread checker([&] {
            XServer x;
            if (!x.Open()) {
                failure = "no XFixes on the server";
            } else {
                CursorRun run{app, x, client, static_cast<unsigned long>(info.info.x11.window), &dot, {}};
                failure = check(run);
            }
            // The run ends here, failed or not.
            app.Shutdown();
            probe.host.WakeLoop();
        });
        app.Start();
        // The checker ends the run; a failed one too.
        checker.join();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(app.mCursorWakes, 0u) << "the cursor thread had nothing to do";
        app.SetCursorImage(0, nullptr);
        app.SetCursorImage(1, nullptr);
    }
    std::filesystem::current_path(was);
}

TEST(RealDisplay, TheServerDrawsTheCursorTheScreenAsksForWhateverTheLoopIsDoing) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
    RunCursorApp([](CursorRun& run) -> std::string {
        const std::vector<std::uint32_t>& arrowWords = ArrowWords();
        const std::vector<std::uint32_t>& handWords = HandWords();
        CursorApp& app = run.app;
        std::string why;
        const int leftX = run.client.x + 40, rightX = run.client.x + 250, midY = run.client.y + 120;
        const auto arrowAt = [&](int px, int py) {
            return [&, px, py](const ServerCursor& c) { return Shows(c, arrowWords, 32, 32, 16, 16, px, py); };
        };
        if (!run.Await(leftX, midY, arrowAt(leftX, midY), &why))
            return "the arrow over the left half: " +
                   std::string(Shows(run.seen, arrowWords, 32, 32, 16, 16, leftX, midY).message()) + " " + why;
        if (!run.Await(rightX, midY, [&](const ServerCursor& c) { return Shows(c, handWords, 15, 9, 8, 5, rightX, midY); },
                       &why))
            return "the hand over the right half: " +
                   std::string(Shows(run.seen, handWords, 15, 9, 8, 5, rightX, midY).message()) + " " + why;
        // An update holds the main thread: the pointer moves over the left
        // half, unseen by the game, and the server's cursor, still the hand,
        // goes with it.
        app.hold = true;
        if (!apptest::Await([&] { return app.holding.load(); }, nullptr, &why, 5ms))
            return "waiting for the update to hold the loop: " + why;
        for (int step = 0; step < 4; ++step) {
            const int px = run.client.x + 20 + 30 * step, py = run.client.y + 60 + 20 * step;
            run.x.Warp(px, py);
            const ServerCursor seen = run.x.Read();
            if (!app.holding) {
                if (step < 2) return "the hold ended after " + std::to_string(step) + " moves";
                break;
            }
            if (testing::AssertionResult r = Shows(seen, handWords, 15, 9, 8, 5, px, py); !r)
                return "during the hold, move " + std::to_string(step) + ": " + r.message();
            std::this_thread::sleep_for(100ms);
        }
        if (!run.Await(leftX, midY, arrowAt(leftX, midY), &why)) return "the arrow after the hold: " + why;
        // Full screen shows the 320 x 240 picture as large as the server's
        // screen holds it (3.2 times on 1024 x 768): so is the cursor.
        const double scale = FullScreenScale(run.x);
        const int side = ScaledSide(scale), hot = ScaledHot(scale);
        const std::pair<int, int> full = FullScreenPoint(run.x, 30, 120);
        const int fx = full.first, fy = full.second;
        app.switchMode = true;
        if (!run.Await(fx, fy, [&](const ServerCursor& c) { return c.w == side && c.x == fx && c.y == fy; }, &why))
            return "no " + std::to_string(side) + " wide arrow in full screen: " + std::to_string(run.seen.w) +
                   " wide " + why;
        const ServerCursor& seen = run.seen;
        if (seen.h != side || seen.hotX != hot || seen.hotY != hot)
            return "the arrow in full screen is " + std::to_string(seen.w) + "x" + std::to_string(seen.h) + " hot " +
                   std::to_string(seen.hotX) + "," + std::to_string(seen.hotY);
        // Each pixel the nearest of the arrow's.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int from =
                    std::min(31, static_cast<int>(y / scale)) * 32 + std::min(31, static_cast<int>(x / scale));
                if (seen.At(x, y) != Premultiplied(arrowWords[from]))
                    return "the arrow in full screen is not the arrow scaled, at " + std::to_string(x) + "," +
                           std::to_string(y);
            }
        return "";
    });
}

// A switch of the screen mode makes the window anew. The one it replaces
// stays on the screen until the new one shows, so the server shows the
// game's arrow at the pointer all through each switch (at the scale of one
// window or the other), never a cursor of its own. Each window leaves
// nothing behind in the server: after the first full screen (which loads
// the GL library, there to stay), the game holds the same resources there
// at the end of each round trip. A new picture for the cursor shown is
// what the server shows.
TEST(RealDisplay, TheGamesCursorShowsThroughScreenModeSwitchesThatLeaveNothingInTheServer) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
    RunCursorApp([](CursorRun& run) -> std::string {
        CursorApp& app = run.app;
        std::string why;
        const int px = run.client.x + 40, py = run.client.y + 120;
        if (!run.Await(px, py, [&](const ServerCursor& c) { return Shows(c, ArrowWords(), 32, 32, 16, 16, px, py); },
                       &why))
            return "no arrow to begin with: " + why;
        // The arrow in full screen, by the server's screen.
        const double scale = FullScreenScale(run.x);
        const int side = ScaledSide(scale), hot = ScaledHot(scale);
        // A switch and back, the server's cursor read all the while.
        const auto roundTrip = [&](int trip) -> std::string {
            for (int leg = 0; leg < 2; ++leg) {
                const int switches = app.switches;
                app.switchMode = true;
                int reads = 0;
                for (bool done = false; !done; ++reads) {
                    done = app.switches > switches;
                    const ServerCursor c = run.x.Read();
                    const bool arrow = c.x == px && c.y == py &&
                                       ((c.w == 32 && c.h == 32 && c.hotX == 16 && c.hotY == 16) ||
                                        (c.w == side && c.h == side && c.hotX == hot && c.hotY == hot));
                    if (!arrow)
                        return "round trip " + std::to_string(trip) + ", switch " + std::to_string(leg) +
                               ", read " + std::to_string(reads) + ": the server showed a " + std::to_string(c.w) +
                               "x" + std::to_string(c.h) + " cursor (hot " + std::to_string(c.hotX) + "," +
                               std::to_string(c.hotY) + ") at " + std::to_string(c.x) + "," + std::to_string(c.y);
                    std::this_thread::sleep_for(1ms);
                }
            }
            // What the switches sent the server has reached it a few
            // updates on.
            const int updates = app.updates;
            if (!apptest::Await([&] { return app.updates >= updates + 5; }, [&] { return app.updates.load(); }, &why))
                return "the loop stopped after a switch: " + why;
            return "";
        };
        if (std::string failed = roundTrip(0); !failed.empty()) return failed;
        const std::map<std::string, int> held = run.x.ResourcesOf(run.xwindow);
        if (held.empty()) return "the server told nothing of the game's resources";
        for (int trip = 1; trip <= 3; ++trip) {
            if (std::string failed = roundTrip(trip); !failed.empty()) return failed;
            const std::map<std::string, int> now = run.x.ResourcesOf(run.xwindow);
            for (const auto& [kind, count] : now) {
                const auto was = held.find(kind);
                if (was == held.end() || was->second != count)
                    return "after round trip " + std::to_string(trip) + " the game holds " + std::to_string(count) +
                           " of " + kind + ", where it held " +
                           std::to_string(was == held.end() ? 0 : was->second);
            }
        }
        // A new picture for the cursor shown: the server shows it once the
        // loop has taken it up.
        app.newArrow = run.dot;
        const int updates = app.updates;
        if (!apptest::Await([&] { return app.updates >= updates + 3; }, [&] { return app.updates.load(); }, &why))
            return "the loop stopped before it took up the new picture: " + why;
        if (testing::AssertionResult r = Shows(run.x.Read(), DotWords(), 9, 9, 5, 5, px, py); !r)
            return "not the new picture: " + std::string(r.message());
        return "";
    });
}

}  // namespace
