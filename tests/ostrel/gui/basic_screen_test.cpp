// The adapter's basic screen on the look fixture: the shade under modal
// screens, what the screen control does with keys, centring, and its
// background.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/MemoryImage.h"
#include "ostrel/gui/BasicScreen.h"
#include "ostrel/gui/Spots.h"
#include "ostrel/gui/Statics.h"
#include "ostrel/support/FixtureStage.h"

namespace {

using adaptertest::FixtureStage;
using orvek::ostrel::BasicScreen;
using orvek::ostrel::Point;
using orvek::ostrel::ScreenControl;

// Counts its accept and cancel calls.
class CountingScreen : public BasicScreen {
public:
    using BasicScreen::BasicScreen;
    void on_accept() override { ++accepts; }
    void on_cancel() override { ++cancels; }
    int accepts = 0, cancels = 0;
};

ScreenControl& control_of(BasicScreen& s) { return dynamic_cast<ScreenControl&>(s.control()); }

std::uint32_t shade_pixel(const BasicScreen& s) {
    return const_cast<Vant::MemoryImage&>(s.shade_image()).GetBits()[0];
}

// An opaque colour under black of that alpha.
std::uint32_t darkened(std::uint32_t c, int alpha) {
    std::uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const int v = int((c >> shift) & 0xFF);
        out |= std::uint32_t(v * (255 - alpha) / 255) << shift;
    }
    return out;
}

void expect_colour_near(std::uint32_t got, std::uint32_t want) {
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 2) << std::hex << got;
}

orvek::ostrel::KeyPressEvent key(const orvek::ostrel::ScreenSystem& ss, unsigned code) {
    return orvek::ostrel::KeyPressEvent(ss.input(), code, false);
}

// The fixture's screen with one dialog over it.
struct DialogOverScreen {
    DialogOverScreen() {
        st.ss->push_screen(&base);
        st.ss->update();
        st.ss->push_modal_screen(&first);
        st.ss->update();
    }
    FixtureStage st;
    CountingScreen base{*st.ss, "menu/fixture"};
    CountingScreen first{*st.ss, "menu/fixture/panel"};
};

TEST(BasicScreen, ShadeAlphaFollowsTheModalScreensUnderIt) {
    FixtureStage st;
    CountingScreen base(*st.ss, "menu/fixture");
    EXPECT_EQ(shade_pixel(base), 128u << 24);
    EXPECT_EQ(base.shade_image().width, 800);
    EXPECT_EQ(base.shade_image().height, 600);
    st.ss->push_screen(&base);
    st.ss->update();
    CountingScreen first(*st.ss, "menu/fixture/panel");
    EXPECT_EQ(shade_pixel(first), 128u << 24);
    st.ss->push_modal_screen(&first);
    st.ss->update();
    CountingScreen second(*st.ss, "menu/fixture/panel");
    EXPECT_EQ(shade_pixel(second), 64u << 24);
    st.ss->push_modal_screen(&second);
    st.ss->update();
    CountingScreen third(*st.ss, "menu/fixture/panel");
    EXPECT_EQ(shade_pixel(third), 42u << 24);

    // Both modal screens are active, so both shades show; a normal screen's never does.
    EXPECT_TRUE(first.shade().is_visible());
    EXPECT_TRUE(second.shade().is_visible());
    EXPECT_FALSE(base.shade().is_visible());
    st.ss->pop_screen();
    st.ss->update();
    EXPECT_FALSE(second.shade().is_visible());
    EXPECT_TRUE(first.shade().is_visible());
    EXPECT_EQ(shade_pixel(second), 64u << 24);
    // Made while the second was up, shown once it has gone: one modal
    // screen lies under it, as under the second.
    st.ss->push_modal_screen(&third);
    st.ss->update();
    EXPECT_TRUE(third.shade().is_visible());
    EXPECT_EQ(shade_pixel(third), 64u << 24);
}

// A dialog that answers by closing itself and opening the next, in one
// step, as the game-mode question opens the saved-game one: the next is made
// while the first is still on the stack, and shown alone over the screen.
TEST(BasicScreen, ADialogThatFollowsAnotherShadesAsTheOnlyOne) {
    DialogOverScreen d;
    FixtureStage& st = d.st;
    CountingScreen& first = d.first;
    CountingScreen next(*st.ss, "menu/fixture/panel");
    st.ss->pop_screen();
    st.ss->push_modal_screen(&next);
    st.ss->update();
    EXPECT_FALSE(first.shade().is_visible());
    EXPECT_TRUE(next.shade().is_visible());
    EXPECT_EQ(shade_pixel(next), 128u << 24);
}

// A narrow dialog that may come over a wider one (the quit question over
// the break menu) shades as though alone: by half again, not by a quarter.
class ShadedAsAlone : public CountingScreen {
public:
    ShadedAsAlone(orvek::ostrel::ScreenSystem& ss, const std::string& path) : CountingScreen(ss, path) {
        shade_as_alone();
    }
};

TEST(BasicScreen, TwoModalShadesDarkenTwice) {
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone);
        DialogOverScreen d;
        FixtureStage& st = d.st;
        const std::unique_ptr<CountingScreen> second =
            alone ? std::make_unique<ShadedAsAlone>(*st.ss, "menu/fixture/stretched")
                  : std::make_unique<CountingScreen>(*st.ss, "menu/fixture/stretched");
        st.ss->push_modal_screen(second.get());
        st.ss->update();
        const int alpha = alone ? 128 : 64;
        EXPECT_EQ(shade_pixel(*second), std::uint32_t(alpha) << 24);
        const auto picture = st.draw_all();
        const std::uint32_t bg = st.colour_of("menu/fixture/background");
        // A corner outside both dialogs lies under both shades.
        expect_colour_near(picture->GetBits()[0], darkened(darkened(bg, 128), alpha));
    }
}

// A dialog made before a screen under it came up (the quit question asked
// while the game behind the campaign map was on its way) shades that screen
// as well: its shade goes under it when it shows, not where it was made.
TEST(BasicScreen, ADialogShadesAScreenThatCameUpAfterItWasMade) {
    FixtureStage st;
    CountingScreen base(*st.ss, "menu/fixture");
    st.ss->push_screen(&base);
    st.ss->update();
    CountingScreen later(*st.ss, "menu/fixture");
    CountingScreen dialog(*st.ss, "menu/fixture/panel");
    st.ss->push_screen(&later);
    st.ss->push_modal_screen(&dialog);
    st.ss->update();
    expect_colour_near(st.draw_all()->GetBits()[0], darkened(st.colour_of("menu/fixture/background"), 128));
}

TEST(BasicScreen, KeysReachOnlyTheTopScreen) {
    FixtureStage st;
    CountingScreen base(*st.ss, "menu/fixture");
    st.ss->push_screen(&base);
    st.ss->update();
    CountingScreen dialog(*st.ss, "menu/fixture/panel");
    st.ss->push_modal_screen(&dialog);
    st.ss->update();

    st.ss->post_message(256, 13, 0);
    st.ss->post_message(256, 27, 0);
    st.ss->post_message(256, 'A', 0);
    EXPECT_EQ(base.accepts + base.cancels, 0);
    EXPECT_EQ(dialog.accepts, 1);
    EXPECT_EQ(dialog.cancels, 1);

    // Covered: a normal screen's control reports the key unhandled, a
    // modal one's handled; neither calls its screen.
    auto enter = key(*st.ss, 13);
    EXPECT_FALSE(base.control().handle(enter).handled());
    CountingScreen top(*st.ss, "menu/fixture/panel");
    st.ss->push_modal_screen(&top);
    st.ss->update();
    EXPECT_TRUE(dialog.control().handle(enter).handled());
    EXPECT_EQ(dialog.accepts, 1);
    EXPECT_TRUE(top.control().handle(enter).handled());
    EXPECT_EQ(top.accepts, 1);
    // The control accepts every event.
    EXPECT_TRUE(base.control().accepts(enter).handled());
}

TEST(BasicScreen, ModalControlIsCentredWhenShownAgain) {
    FixtureStage st;
    CountingScreen dialog(*st.ss, "menu/fixture/panel");
    EXPECT_EQ(dialog.control().position(), (Point{100, 100}));
    st.ss->push_modal_screen(&dialog);
    st.ss->update();
    EXPECT_EQ(dialog.control().position(), (Point{300, 225}));
    EXPECT_TRUE(control_of(dialog).centered());
    dialog.control().set_position({0, 0});
    CountingScreen cover(*st.ss, "menu/fixture/stretched");
    st.ss->push_modal_screen(&cover);
    st.ss->update();
    st.ss->pop_screen();
    st.ss->update();
    EXPECT_EQ(dialog.control().position(), (Point{300, 225}));

    // A normal screen stays where the skin puts it.
    CountingScreen plain(*st.ss, "menu/fixture/stretched");
    st.ss->push_screen(&plain);
    st.ss->update();
    EXPECT_EQ(plain.control().position(), (Point{100, 100}));
    EXPECT_FALSE(control_of(plain).centered());
}

TEST(BasicScreen, ShowingSetsCursorZero) {
    FixtureStage st;
    st.ss->set_cursor(5);
    ASSERT_EQ(st.ss->cursor(), 5);
    CountingScreen s(*st.ss, "menu/fixture");
    st.ss->push_screen(&s);
    st.ss->update();
    EXPECT_EQ(st.ss->cursor(), 0);
}

TEST(BasicScreen, BackgroundUnscaledOrStretched) {
    FixtureStage st;
    struct Case {
        const char* path;
        bool has_background;
    } cases[] = {{"menu/fixture/panel", true}, {"menu/fixture/stretched", true}, {"menu/fixture/image1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CountingScreen s(*st.ss, c.path);
        EXPECT_EQ(control_of(s).has_background(), c.has_background);
        if (!c.has_background) continue;
        Vant::MemoryImage dest;
        dest.Create(200, 150);
        dest.Clear();
        Vant::Graphics g(&dest);
        s.control().draw(&g);
        const std::uint32_t bg = st.colour_of(std::string(c.path) + "/background");
        // A background of another size reaches the far corner only when
        // stretched (the blend onto a clear image may lose one step).
        for (int at : {0, 149 * 200 + 199})
            for (int shift : {0, 8, 16, 24})
                EXPECT_NEAR(int(dest.GetBits()[at] >> shift & 0xFF), int(bg >> shift & 0xFF), 1) << at;
    }
}

// A background grown to a larger control keeps every pixel of its edges
// and corners where they are and draws its middle line and column out
// between them: a grown dialog's frame keeps its shape, its gradient its
// steps.
TEST(BasicScreen, ABackgroundGrowsByItsMiddleLineAndColumn) {
    constexpr int W = 6, H = 4;
    std::vector<std::uint32_t> px(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) px[y * W + x] = 0xFF000000u | std::uint32_t(40 * x) << 16 | std::uint32_t(60 * y);
    Vant::MemoryImage image;
    image.SetBits(px.data(), W, H);
    for (const orvek::ostrel::Size size : {orvek::ostrel::Size{9, 7}, orvek::ostrel::Size{6, 9},
                                           orvek::ostrel::Size{11, 4}}) {
        Vant::MemoryImage dest;
        dest.Create(size.width, size.height);
        dest.Clear();
        Vant::Graphics g(&dest);
        orvek::ostrel::draw_sized(g, image, size);
        const auto from = [](int at, int grown, int source) {
            const int middle = source / 2;
            return at < middle ? at : at < middle + grown ? middle : at - grown;
        };
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                EXPECT_EQ(dest.GetBits()[y * size.width + x],
                          px[from(y, size.height - H, H) * W + from(x, size.width - W, W)])
                    << x << "," << y << " of " << size.width << "x" << size.height;
    }
}

class Bare : public BasicScreen {
public:
    explicit Bare(orvek::ostrel::ScreenSystem& ss) : BasicScreen(ss, "") { install_control(nullptr); }
};

TEST(BasicScreen, ControlWithNoneInstalled) {
    FixtureStage st;
    Bare bare(*st.ss);
    try {
        bare.control();
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "There is no control installed.");
    }
}

}  // namespace
