// A small program on the adapter's application for the real-window test: a
// screen of nested controls and a modal screen pushed by a click on it.
// Every control writes the events it handles to "events.txt"; each fills
// its rectangle with one flat colour. The first close is refused, the
// second accepted. Lines on stdout tell the test what has been shown.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/ostrel/support/Recorder.h"
#include "ostrel/App.h"
#include "ostrel/ScreenSystem.h"
#include "testkit/ProbeMain.h"

namespace {

using namespace orvek::ostrel;
namespace ev = orvek::ostrel;

using apptest::Log;
using apptest::Say;

// Takes pointer events inside itself, and keys when it is a screen's root
// marked as the keyboard's.
class Box : public Control {
public:
    Box(std::string name, std::uint32_t fill) : name_(std::move(name)), fill_(fill) {}
    Box(Control& parent, std::string name, std::uint32_t fill)
        : Control(parent, ""), name_(std::move(name)), fill_(fill) {}

    EventResult accepts(const ev::events::Event& e) override {
        if (auto* c = dynamic_cast<const ev::CursorEvent*>(&e)) return EventResult(contains_point(c->position()));
        return EventResult(keys);
    }
    EventResult handle(const ev::events::Event& e) override {
        // Alt and F4 only close the window; when their key events arrive
        // beside the close depends on timing.
        auto* k = dynamic_cast<const ev::KeyEvent*>(&e);
        if (!k || (k->key() != 18 && k->key() != 115)) Log(name_ + ": " + adaptertest::describe(e));
        if (on_handle) on_handle(e);
        return EventResult(true);
    }
    void draw(Vant::Graphics* g) override {
        g->SetColor(Vant::Color(fill_));
        g->FillRect(0, 0, size().width, size().height);
    }
    void place(int x, int y, int w, int h) {
        set_position({x, y});
        set_size({w, h});
    }

    bool keys = false;
    std::function<void(const ev::events::Event&)> on_handle;

private:
    std::string name_;
    std::uint32_t fill_;
};

class BoxScreen : public BasicScreen {
public:
    BoxScreen(ScreenSystem& system, std::unique_ptr<Box> root) : BasicScreen(system, ""), root(root.get()) {
        install_control(std::move(root));
    }
    Box* root;
};

class ProbeApp : public apptest::AnnouncingProbe<App> {
public:
    explicit ProbeApp(Vant::AppHost* host)
        : AnnouncingProbe(host, "ZelkorScreensProbe", "Zelkor Screens Probe", 320, 240) {
        set_config_name("screens_probe");
    }
    // Its settings file goes to the test's folder, where it runs, never
    // beside the probe program in the build tree.
    std::string program_file() const override { return (std::filesystem::current_path() / "probe").string(); }
    ~ProbeApp() override {
        // The screens leave the stack before the screen system goes.
        lower_.reset();
        upper_.reset();
    }

    // The screens need the screen system, which exists once the App's
    // start-up is through.
    void init() override {
        App::init();
        ScreenSystem& ss = *screen_system();
        auto a = std::make_unique<Box>("A", 0xFF283C5A);
        a->place(0, 0, mWidth, mHeight);
        auto* a1 = new Box(*a, "A1", 0xFF30A050);
        a1->place(20, 20, 120, 80);
        owned_.emplace_back(a1);
        auto* a1a = new Box(*a1, "A1a", 0xFFF0D020);
        a1a->place(10, 10, 40, 30);
        owned_.emplace_back(a1a);
        lower_ = std::make_unique<BoxScreen>(ss, std::move(a));

        auto b = std::make_unique<Box>("B", 0xFFC03030);
        b->place(160, 120, 140, 100);
        auto* b1 = new Box(*b, "B1", 0xFFF0F0F0);
        b1->place(20, 20, 60, 40);
        owned_.emplace_back(b1);
        b->keys = true;
        upper_ = std::make_unique<BoxScreen>(ss, std::move(b));

        // A click on the nested box opens the modal screen.
        a1->on_handle = [this](const ev::events::Event& e) {
            if (dynamic_cast<const ev::SelectReleaseEvent*>(&e)) {
                Log("push modal B");
                screen_system()->push_modal_screen(upper_.get());
                Announce("shown B");
            }
        };
        // The last typed key, once released, ends the script: its release
        // can come a step after its letter, and the close must come after.
        upper_->root->on_handle = [this](const ev::events::Event& e) {
            if (auto* k = dynamic_cast<const ev::KeyReleaseEvent*>(&e); k && k->key() == 190) Announce("typed");
        };
        ss.push_screen(lower_.get());
        Announce("shown A");
    }

    bool on_close_request() override {
        const bool allow = ++closes_ > 1;
        Log(allow ? "close accepted" : "close refused");
        if (!allow) Say("close refused");
        return allow;
    }

private:
    apptest::EventsFile events_;
    std::unique_ptr<BoxScreen> lower_, upper_;
    // Children are deleted before their roots, with the screens.
    std::vector<std::unique_ptr<Box>> owned_;
    int closes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    apptest::SdlProbeHost probe(argc, argv);
    apptest::RunProbe<ProbeApp>(probe);
    Say("ended");
    return 0;
}
