// One full menu frame at 800x600 with every widget dirty, built from the
// look fixture: the screen's background, six static images, a ten-line
// static text, a tooltip, and a modal dialog with its shade, title and body.
// Ours draws through the software 3D device into the 16-bit draw surface
// (the game's full-screen default) and into the 32-bit one. SDL2's software
// renderer replays, in the same run, the blits recorded from our frame
// (benchreplay::SdlReplay: opaque images copied from textures in the
// surface's format, 1:1 blends from run-length surfaces, a draw between
// pixels filtered at its fraction before the timing) into surfaces of the
// same formats; the two pictures are compared first. Prints CPU
// milliseconds per frame for each and, last, the smaller ratio SDL2/ours on
// CPU time (wall time beside it).
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "FrameReplay.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/image/MemoryImage.h"
#include "gui/session/BasicScreen.h"
#include "gui/session/ScreenSystem.h"
#include "ostrel/ResourceManager.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"
#include "platform/Surface.h"
#include "testkit/Fixture.h"
#include "testkit/HeadlessDisplayApp.h"

namespace {

using namespace orvek::ostrel;
namespace gui = orvek::trelm::gui;
constexpr int W = 800, H = 600;

using benchreplay::SdlReplay;

// The application on a headless display of the given desktop format, with
// the fixture's menu frame on its screen stack.
struct Frame {
    apptest::HeadlessDisplayApp headless;
    apptest::FrameApp* app;
    std::unique_ptr<gui::BasicScreen> screen;
    std::vector<std::unique_ptr<Control>> children;
    std::unique_ptr<gui::ModalScreenWithText> dialog;
    std::shared_ptr<TextTooltip> tooltip;

    explicit Frame(const plat::PixelFormat& format)
        : headless(format, W, H, "adapter_screen_bench"), app(headless.app.get()) {
        Skin::set_resources_file("data/resources.xml");
        Skin::set_skin_file("data/Skin.xml");
        Skin::set_language("en");
        Skin::set_language_file("data/en.xml");
        Skin::create(dynamic_cast<ResourceManager*>(app->resource_manager()));
        Skin::instance()->load_resources("Common");
        set_screen_size(W, H);

        auto& ss = static_cast<gui::ScreenSystem&>(*app->screen_system());
        screen = std::make_unique<gui::BasicScreen>(ss, "menu/fixture");
        for (int i = 1; i <= 6; ++i)
            children.push_back(
                std::make_unique<StaticImage>(screen->control(), "menu/fixture/image" + std::to_string(i)));
        auto text = std::make_unique<StaticText>();
        screen->control().add_child(*text);
        text->set_font(Skin::instance()->get_font("menu/fixture/font"));
        text->set_color(240, 240, 240);
        std::string lines;
        for (int i = 1; i <= 10; ++i) lines += (i > 1 ? "\\n" : "") + std::string("Line ") + std::to_string(i) +
                                               " of the static text on the menu";
        text->set_text(lines);
        text->set_position({40, 140});
        text->set_size({400, 0});
        text->fit_size();
        children.push_back(std::move(text));
        ss.push_screen(screen.get());
        ss.update();
        tooltip = std::make_shared<TextTooltip>("menu/fixture/tooltip");
        ss.show_tooltip(tooltip, {600, 400});
        dialog = std::make_unique<gui::ModalScreenWithText>(ss, "menu/fixture-dialog");
        ss.push_modal_screen(dialog.get());
        ss.update();
    }
    ~Frame() {
        dialog.reset();
        tooltip.reset();
        children.clear();
        screen.reset();
        headless.app.reset();
        Skin::destroy();
    }
    void Draw(Vant::Image* target = nullptr) {
        Vant::WidgetManager& wm = *app->mWidgetManager;
        wm.mImage = target;
        wm.MarkAllDirty();
        wm.DrawScreen();
        wm.mImage = nullptr;
        if (!target) app->GetDDInterface()->d3d.EndScene();
    }
};

struct Setup {
    plat::PixelFormat ours;
    Uint32 sdl;
    const char* bits;
};
const Setup kSixteen{plat::kFormat565, SDL_PIXELFORMAT_RGB565, "16-bit"};
const Setup kThirtyTwo{plat::kFormat888, SDL_PIXELFORMAT_RGB888, "32-bit"};

void RunOurs(benchmark::State& state, Setup setup) {
    Frame frame(setup.ours);
    if (!frame.app->Is3DAccelerated()) {
        state.SkipWithError("3D did not start");
        return;
    }
    for (auto _ : state) frame.Draw();
}

void RunSdl(benchmark::State& state, Setup setup) {
    Frame frame(setup.ours);
    const benchreplay::Draws recording = benchreplay::Record(W, H, [&](Vant::Image* screen) { frame.Draw(screen); });
    if (recording.unsupported) {
        state.SkipWithError("the frame holds draws the replay does not know");
        return;
    }
    SdlReplay replay(recording.ops, W, H, setup.sdl);
    state.counters["blits"] = double(recording.ops.size());
    state.counters["opaque tex"] = double(replay.nativeTextures());
    state.counters["run-length"] = double(replay.runLengthDraws());
    state.counters["between px"] = double(recording.BetweenPixels());
    for (auto _ : state) replay.Frame();
}

// How far the two frames may lie apart. Both copy and blend the same
// recorded draws; at 16 bits ours weighs the destination in 32 steps and
// packs once, SDL blends at 8 bits in 255ths before packing, so a blended
// pixel may land up to three 5-bit steps apart: 24. A draw between pixels
// reaches SDL filtered as ours filters it, so no pixel may lie beyond that.
constexpr int Tolerance = 24;

// One frame on each side, compared before anything is timed.
bool ComparePictures() {
    std::printf("\npictures, ours against SDL2's replay:\n");
    bool ok = true;
    for (const Setup* setup : {&kSixteen, &kThirtyTwo}) {
        Frame frame(setup->ours);
        if (!frame.app->Is3DAccelerated()) return false;
        const benchreplay::Draws recording = benchreplay::Record(W, H, [&](Vant::Image* screen) { frame.Draw(screen); });
        SdlReplay replay(recording.ops, W, H, setup->sdl);
        replay.Frame();
        frame.Draw();
        const plat::Surface& s = *frame.app->GetDDInterface()->DrawSurface();
        const plat::PixelFormat& f = s.Format();
        const SDL_Surface& t = replay.Target();
        ok = benchmain::SamePicture(std::string("frame ") + setup->bits,
                                    benchmain::Rgb(s.Data(), W, H, s.Pitch(), f.bpp, f.rMask, f.gMask, f.bMask),
                                    benchmain::Rgb(t.pixels, W, H, t.pitch, t.format->BitsPerPixel, t.format->Rmask,
                                                   t.format->Gmask, t.format->Bmask),
                                    Tolerance) &&
             ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The fixture's data folder is reached as "data" from a scratch folder.
    char tmpl[] = "/tmp/adapter_screen_benchXXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    if (!testsupport::link_fixture_data(tmpl)) return 2;
    std::filesystem::current_path(tmpl);

    std::vector<benchmain::Pair> pairs;
    for (const Setup* setup : {&kSixteen, &kThirtyTwo})
        pairs.push_back(benchmain::RegisterPair(std::string("frame ") + setup->bits, "SDL2",
                                                benchmark::kMillisecond, RunOurs, RunSdl, *setup));
    const int status = benchmain::Main(argc, argv, ComparePictures, [&pairs](const benchmain::Collector& c) {
        for (const benchmain::Pair& p : pairs)
            std::printf("%s: ours %.3f ms/frame, SDL2 software renderer %.3f ms/frame, ratio %s\n", p.label.c_str(),
                        c.Cpu(p.ours) * 1e3, c.Cpu(p.theirs) * 1e3, benchmain::Ratio(c, p.theirs, p.ours).c_str());
        benchmain::PrintSmallestRatio(c, "SDL2/ours", pairs);
        return 0;
    });
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(tmpl, ec);
    return status;
}
