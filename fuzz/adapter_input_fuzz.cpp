// Window messages, clock steps and changes of the screen stack and the
// control tree, in any order, over three screens of nested controls on the
// adapter's application. Checks that the modal count matches the modal
// screens on the stack and that no hidden or disabled control is handed an
// event.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "framework/app/sound/DSoundManager.h"
#include "framework/app/widgets/WidgetManager.h"
#include "fuzz/support/FuzzScratch.h"
#include "orvek/config/ConfigRegistry.h"
#include "ostrel/App.h"
#include "ostrel/Control.h"
#include "ostrel/ScreenSystem.h"
#include "ostrel/gui/BasicScreen.h"
#include "testkit/HeadlessApp.h"

namespace {

using orvek::ostrel::Control;
using orvek::ostrel::EventResult;

// Reads the input front to back. Past its end every byte reads 0, so an operation can take its
// arguments without checking the length.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool more() const { return p_ < end_; }
    std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // Little-endian: the bytes 01 02 03 04 give 0x04030201.
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
        return v;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Every control and widget up to the widget manager is visible and enabled.
bool reachable(const Control& c) {
    // Containers that are not a Widget are passed over, and the walk stops at a null parent.
    for (Vant::WidgetContainer* w = c.widget(); w; w = w->mParent) {
        auto* widget = dynamic_cast<Vant::Widget*>(w);
        if (widget && (!widget->mVisible || widget->mDisabled)) return false;
    }
    return true;
}

class FuzzControl : public Control {
public:
    FuzzControl() = default;
    FuzzControl(Control& parent, int) : Control(parent, "") {}
    // The operations toggle accept and handled, so each control varies whether it takes an event
    // and whether it consumes it.
    EventResult accepts(const orvek::ostrel::events::Event&) override { return EventResult(accept); }
    EventResult handle(const orvek::ostrel::events::Event&) override {
        // The run's main check: an event reaching a control with a hidden or disabled ancestor
        // aborts, and the fuzzer reports that as a crash.
        if (!reachable(*this)) std::abort();
        return EventResult(handled);
    }
    bool accept = true, handled = false;
};

// The screen's control and five more under it: two children, three
// grandchildren.
class FuzzScreen : public orvek::ostrel::BasicScreen {
public:
    // The root is moved into the screen, with controls[0] keeping a raw pointer to it. The five
    // others stay owned here, so operation 7 can destroy them one by one.
    explicit FuzzScreen(orvek::ostrel::ScreenSystem& system) : BasicScreen(system, "") {
        auto root = std::make_unique<FuzzControl>();
        root->set_size({400, 300});
        controls[0] = root.get();
        install_control(std::move(root));
        // Two children under the root; owned[2] and owned[3] under owned[0]; owned[4] under
        // owned[1].
        for (int i = 0; i < 2; ++i) owned[i] = std::make_unique<FuzzControl>(*controls[0], 0);
        owned[2] = std::make_unique<FuzzControl>(*owned[0], 0);
        owned[3] = std::make_unique<FuzzControl>(*owned[0], 0);
        owned[4] = std::make_unique<FuzzControl>(*owned[1], 0);
        for (int i = 0; i < 5; ++i) {
            controls[i + 1] = owned[i].get();
            // Positions (0,0), (10,5) up to (40,20) with size 100x80, so the controls overlap and
            // one point can fall in several.
            owned[i]->set_position({10 * i, 5 * i});
            owned[i]->set_size({100, 80});
        }
    }
    std::array<FuzzControl*, 6> controls{};
    std::array<std::unique_ptr<FuzzControl>, 5> owned;
};

using FuzzApp = apptest::HeadlessApp<orvek::ostrel::App>;

const std::uint32_t kCodes[] = {160, 256, 257, 258, 260, 261, 262, 512, 513, 514, 515, 516, 517,
                                518, 519, 520, 521, 522, 673, 675, 16,  3,   275, 32768, 0xC001};

// Null stack entries are skipped; the number of modal screens must equal the system's own modal
// count.
void check_modal_count(orvek::ostrel::ScreenSystem& ss) {
    int modal = 0;
    for (orvek::screens::Screen* s : ss.stack())
        if (s && s->is_modal()) ++modal;
    if (modal != ss.modal_count()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzsupport::ScratchDir scratch("adapter_input");
    Reader in(data, size);
    // Cleared before the application is built, so each input starts with an empty registry.
    orvek::ostrel::ConfigRegistry::instance().elements().clear();
    apptest::HeadlessServices<apptest::NoCrashHandlerHost> services(scratch.file("registry.txt"));
    auto app = std::make_unique<FuzzApp>(&services.host, scratch.file("bin/fuzz"));
    app->init();
    orvek::ostrel::ScreenSystem& ss = *app->screen_system();
    const plat::WindowHandle hwnd = app->mHWnd;

    std::array<std::unique_ptr<FuzzScreen>, 3> screens;
    for (auto& s : screens) s = std::make_unique<FuzzScreen>(ss);
    std::vector<std::shared_ptr<Control>> tips;

    int ops = 0;
    // At most 399 operations. Each one reads an operation byte and a screen byte, and the screen
    // may be null after operation 6 destroyed it.
    while (in.more() && ++ops < 400) {
        const std::uint8_t op = in.byte();
        FuzzScreen* screen = screens[in.byte() % 3].get();
        switch (op % 10) {
        case 0: case 1: {  // a message, mostly a known one
            const std::uint8_t pick = in.byte();
            // A pick below 200 takes one of the listed codes; any other pick reads a raw 32-bit
            // code.
            const std::uint32_t code = pick < 200 ? kCodes[pick % std::size(kCodes)] : in.u32();
            const std::uint32_t w = in.u32(), l = in.u32();
            // l is sign-extended through int32, so 0xFFFFFFFF arrives as -1.
            app->CallWindowProc({hwnd, code, w, static_cast<std::intptr_t>(static_cast<std::int32_t>(l))});
            // A message that requested shutdown is undone, so later operations keep driving the
            // application.
            if (app->mShutdown) app->mShutdown = false;
            break;
        }
        case 2:
            // Advances the clock by an even step from 0 to 510 before the application steps it.
            services.clock.Advance(in.byte() * 2u);
            app->step_clock();
            check_modal_count(ss);
            break;
        case 3:
            if (screen) ss.push_screen(screen);
            break;
        case 4:
            if (screen) ss.push_modal_screen(screen);
            break;
        case 5:
            ss.pop_screen();
            break;
        case 6: {  // destroy a screen, or make a destroyed one again
            // The slot comes from a fresh byte, not the screen picked above; the modal count is
            // then checked against whatever stack is left.
            auto& slot = screens[in.byte() % 3];
            if (slot) slot.reset();
            else slot = std::make_unique<FuzzScreen>(ss);
            check_modal_count(ss);
            break;
        }
        case 7: {  // destroy a control under a screen's own
            const std::uint8_t i = in.byte() % 5;
            // Index i destroys controls[i + 1]. The root, controls[0], is never destroyed here,
            // and the nulled pointer makes operations 8 and 9 skip that control.
            if (screen) screen->owned[i].reset();
            if (screen) screen->controls[i + 1] = nullptr;
            break;
        }
        case 8: {  // a tooltip on a control, or none
            const std::uint8_t i = in.byte();
            if (!screen || !screen->controls[i % 6]) break;
            std::shared_ptr<Control> tip;
            // Bit 7 of i gives the control a new tooltip sized from two bytes; otherwise the
            // tooltip is set to null. Tooltips stay alive in tips until the input ends.
            if (i & 0x80) {
                tip = std::make_shared<Control>();
                tip->set_size({in.byte(), in.byte()});
                tips.push_back(tip);
            }
            screen->controls[i % 6]->set_tooltip(tip);
            break;
        }
        default: {  // show, hide, enable, disable, accept or handle
            const std::uint8_t i = in.byte();
            FuzzControl* c = screen ? screen->controls[i % 6] : nullptr;
            if (!c) break;
            // Bits 3 and 4 of i choose the toggle, and i % 6 chooses the control.
            switch ((i >> 3) % 4) {
            case 0: c->set_visible(!c->is_visible()); break;
            case 1: c->set_enabled(!c->is_enabled()); break;
            case 2: c->accept = !c->accept; break;
            default: c->handled = !c->handled; break;
            }
            break;
        }
        }
    }
    // A final update and check after all operations.
    ss.update();
    check_modal_count(ss);
    // Either order of teardown.
    if (in.byte() & 1) {
        app.reset();
        for (auto& s : screens) s.reset();
    } else {
        for (auto& s : screens) s.reset();
        app.reset();
    }
    return 0;
}
