// A small program on the adapter's application for the real-window test:
// the fixture screen (its background and a static near the right edge that
// carries a text tooltip); Return opens a modal dialog over it. Lines on
// stdout tell the test what has been shown. It runs in a folder whose
// "data" is the look fixture.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/app/widgets/WidgetManager.h"
#include "gui/session/BasicScreen.h"
#include "gui/session/ScreenSystem.h"
#include "ostrel/App.h"
#include "ostrel/ResourceManager.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"
#include "testkit/ProbeMain.h"

namespace {

using namespace orvek::ostrel;
namespace gui = orvek::trelm::gui;

using apptest::Say;

class FixtureScreen : public gui::BasicScreen {
public:
    FixtureScreen(gui::ScreenSystem& system, std::function<void()> on_enter)
        : BasicScreen(system, "menu/fixture"), target(control(), "menu/fixture/tip-target"),
          on_enter_(std::move(on_enter)) {
        target.set_tooltip(std::make_shared<TextTooltip>("menu/fixture/tooltip"));
    }
    void on_accept() override { on_enter_(); }
    StaticImage target;

private:
    std::function<void()> on_enter_;
};

class ProbeApp : public apptest::AnnouncingProbe<App> {
public:
    explicit ProbeApp(Vant::AppHost* host) : AnnouncingProbe(host, "ZelkorSkinProbe", "Zelkor Skin Probe", 800, 600) {
        set_config_name("skin_probe");
    }
    // Its settings file goes to the test's folder, where it runs, never
    // beside the probe program in the build tree.
    std::string program_file() const override { return (std::filesystem::current_path() / "probe").string(); }
    ~ProbeApp() override {
        dialog_.reset();
        screen_.reset();
        Skin::destroy();
    }
    std::unique_ptr<orvek::ostrel::ScreenSystem> create_screen_system() override {
        return std::make_unique<gui::ScreenSystem>(mWidgetManager.get(), resource_manager());
    }

    void init() override {
        App::init();
        Skin::set_resources_file("data/resources.xml");
        Skin::set_skin_file("data/Skin.xml");
        Skin::set_language("en");
        Skin::set_language_file("data/en.xml");
        Skin::create(dynamic_cast<ResourceManager*>(resource_manager()));
        Skin::instance()->load_resources("Common");
        set_screen_size(mWidth, mHeight);
        auto& ss = static_cast<gui::ScreenSystem&>(*screen_system());
        screen_ = std::make_unique<FixtureScreen>(ss, [this, &ss] {
            if (dialog_) return;
            // Made now, so its shade lies above the screen it darkens.
            dialog_ = std::make_unique<gui::ModalScreenWithText>(ss, "menu/fixture-dialog");
            ss.push_modal_screen(dialog_.get());
            Announce("shown dialog");
        });
        ss.push_screen(screen_.get());
        Announce("shown screen");
    }

    bool DrawDirtyStuff() override {
        const bool tip = screen_system() && screen_system()->shown_tooltip() != nullptr;
        if (tip != tip_) {
            tip_ = tip;
            Announce(tip ? "tooltip shown" : "tooltip hidden");
        }
        return AnnouncingProbe::DrawDirtyStuff();
    }

private:
    std::unique_ptr<FixtureScreen> screen_;
    std::unique_ptr<gui::ModalScreenWithText> dialog_;
    bool tip_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    apptest::SdlProbeHost probe(argc, argv);
    apptest::RunProbe<ProbeApp>(probe);
    Say("ended");
    return 0;
}
