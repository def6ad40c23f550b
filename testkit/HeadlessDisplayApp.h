#pragma once
// The game's screen system in an adapter application on a headless display
// of a chosen desktop format, with 3D through the software device, for the
// frame benchmarks.
#include <filesystem>
#include <memory>
#include <string>

#include "gui/session/ScreenSystem.h"
#include "ostrel/App.h"
#include "platform/Surface.h"
#include "platform/headless/HeadlessDisplay.h"
#include "testkit/HeadlessApp.h"

namespace apptest {

class FrameApp : public HeadlessApp<orvek::ostrel::App> {
public:
    FrameApp(Vant::AppHost* host, std::string program, int w, int h, const char* config)
        : HeadlessApp(host, std::move(program)) {
        mWantsLoadingThread = false;
        mWidth = w;
        mHeight = h;
        set_config_name(config);
    }
    std::unique_ptr<orvek::ostrel::ScreenSystem> create_screen_system() override {
        return std::make_unique<orvek::trelm::gui::ScreenSystem>(mWidgetManager.get(), resource_manager());
    }
};

// The application started, its 3D on unless asked otherwise; the caller
// checks Is3DAccelerated.
struct HeadlessDisplayApp {
    plat::headless::HeadlessDisplay display;
    HeadlessServices<> services{"settings.txt"};
    std::unique_ptr<FrameApp> app;

    HeadlessDisplayApp(const plat::PixelFormat& format, int w, int h, const char* config, bool threeD = true) {
        display.desktop = format;
        display.clientWidth = w;
        display.clientHeight = h;
        services.host.SetDisplayDevice(&display);
        app = std::make_unique<FrameApp>(&services.host, std::filesystem::absolute("bin/bench").string(), w, h,
                                         config);
        app->init();
        app->Set3DMode(threeD, true);
    }
};

}  // namespace apptest
