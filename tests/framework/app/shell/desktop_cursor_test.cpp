// The application in a real window on an X server of its own (ctest runs the
// RealDisplay cases under a private Xvfb), custom cursors on: the cursor the
// server shows, as its XFixes extension reads it, is the picture of the
// cursor the application set for what lies under the pointer, with the hot
// spot where the software cursor stood; it stays that picture, at the
// pointer, while an update holds the main thread for a second; full screen
// shows it scaled as the picture is. The cursor thread sleeps throughout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/support/RecordingWidgetManager.h"
#include "support/TestSupport.h"
#include "testkit/Await.h"
#include "testkit/ProbeMain.h"

// Last: Xlib's macros (None, Bool...) would rename the game's own.
#include <X11/Xlib.h>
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
// switches the screen mode.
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
        if (switchMode.exchange(false)) SwitchScreenMode(!mIsWindowed);
        Vant::VantAppBase::UpdateFrames();
    }
    std::atomic<bool> hold{false}, holding{false}, switchMode{false};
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

private:
    Display* d_;
};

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

TEST(RealDisplay, TheServerDrawsTheCursorTheScreenAsksForWhateverTheLoopIsDoing) {
    if (!HaveDisplay()) GTEST_SKIP() << "no private X server";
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
        // A 32 x 32 arrow and an odd-sized hand, as the game's skin gives them.
        const std::vector<std::uint32_t> arrowWords = Pattern(32, 32, 0x10305), handWords = Pattern(15, 9, 0x30107);
        Vant::DDImage arrow(app.GetDDInterface()), hand(app.GetDDInterface());
        arrow.SetBits(arrowWords.data(), 32, 32);
        hand.SetBits(handWords.data(), 15, 9);
        app.SetCursorImage(0, &arrow);
        app.SetCursorImage(1, &hand);
        app.SetCustomCursorsFlag(true);
        const plat::Rect client = probe.window.ClientRect(app.mHWnd);
        ASSERT_EQ(client.w, kWidth);

        std::string failure;
        const auto check = [&] {
            XServer x;
            if (!x.Open()) {
                failure = "no XFixes on the server";
                return;
            }
            std::string why;
            ServerCursor seen;
            // Moves the pointer until the server shows what is expected.
            const auto await = [&](int px, int py, const std::function<bool(const ServerCursor&)>& good) {
                return apptest::Await([&] {
                    x.Warp(px, py);
                    seen = x.Read();
                    return good(seen);
                }, nullptr, &why, 50ms);
            };
            const int leftX = client.x + 40, rightX = client.x + 250, midY = client.y + 120;
            if (!await(leftX, midY, [&](const ServerCursor& c) {
                    return Shows(c, arrowWords, 32, 32, 16, 16, leftX, midY);
                })) {
                failure = "the arrow over the left half: " +
                          std::string(Shows(seen, arrowWords, 32, 32, 16, 16, leftX, midY).message()) + " " + why;
                return;
            }
            if (!await(rightX, midY, [&](const ServerCursor& c) {
                    return Shows(c, handWords, 15, 9, 8, 5, rightX, midY);
                })) {
                failure = "the hand over the right half: " +
                          std::string(Shows(seen, handWords, 15, 9, 8, 5, rightX, midY).message()) + " " + why;
                return;
            }
            // An update holds the main thread: the pointer moves over the
            // left half, unseen by the game, and the server's cursor, still
            // the hand, goes with it.
            app.hold = true;
            if (!apptest::Await([&] { return app.holding.load(); }, nullptr, &why, 5ms)) {
                failure = "the update never held the loop: " + why;
                return;
            }
            for (int step = 0; step < 4; ++step) {
                const int px = client.x + 20 + 30 * step, py = client.y + 60 + 20 * step;
                x.Warp(px, py);
                seen = x.Read();
                const bool held = app.holding;
                if (!held) {
                    if (step < 2) failure = "the hold ended after " + std::to_string(step) + " moves";
                    break;
                }
                if (testing::AssertionResult r = Shows(seen, handWords, 15, 9, 8, 5, px, py); !r) {
                    failure = "during the hold, move " + std::to_string(step) + ": " + r.message();
                    return;
                }
                std::this_thread::sleep_for(100ms);
            }
            if (!failure.empty()) return;
            if (!await(leftX, midY, [&](const ServerCursor& c) {
                    return Shows(c, arrowWords, 32, 32, 16, 16, leftX, midY);
                })) {
                failure = "the arrow after the hold: " + why;
                return;
            }
            // Full screen shows the 320 x 240 picture 3.2 times as large
            // (Xvfb's 1024 x 768): so is the cursor.
            app.switchMode = true;
            if (!await(100, 384, [&](const ServerCursor& c) { return c.w == 102 && c.x == 100 && c.y == 384; })) {
                failure = "no larger arrow in full screen: " + std::to_string(seen.w) + " wide " + why;
                return;
            }
            if (seen.h != 102 || seen.hotX != 51 || seen.hotY != 51 || seen.At(0, 0) != Premultiplied(arrowWords[0]) ||
                seen.At(101, 101) != Premultiplied(arrowWords[31 * 32 + 31]) ||
                seen.At(50, 3) != Premultiplied(arrowWords[0 * 32 + 15]))
                failure = "the arrow in full screen is not the arrow scaled";
        };
        std::thread checker([&] {
            check();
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

}  // namespace
