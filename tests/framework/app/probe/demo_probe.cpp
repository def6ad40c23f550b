// A window whose run is recorded into a demo ("-record -demofile=..."):
// after every update it writes the update number and the hash of what the
// widgets received to "hashes.txt", and says "probe: shown" once a frame
// was drawn.
#include <cstdio>
#include <fstream>
#include <memory>

#include "../support/DemoHash.h"
#include "../support/RecordingWidgetManager.h"
#include "testkit/ProbeMain.h"

namespace {

class DemoProbe : public apptest::Probe<Vant::VantAppBase> {
public:
    explicit DemoProbe(Vant::AppHost* host)
        : Probe(host, "ZelkorDemoProbe", "Zelkor Demo Probe", 320, 240), hashes_("hashes.txt") {
        mWidgetManager = std::make_unique<apptest::RecordingWidgetManager>(this);
    }
    void UpdateFrames() override {
        VantAppBase::UpdateFrames();
        auto& wm = static_cast<apptest::RecordingWidgetManager&>(*mWidgetManager);
        hashes_ << mUpdateCount << " " << apptest::DemoStateHash(*this, wm) << "\n";
    }
    bool DrawDirtyStuff() override {
        const bool drew = VantAppBase::DrawDirtyStuff();
        if (drew && !shown_) {
            shown_ = true;
            apptest::Say("shown");
        }
        return drew;
    }

private:
    std::ofstream hashes_;
    bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    apptest::SdlProbeHost sdl(argc, argv);
    apptest::RunProbe<DemoProbe>(sdl);
    apptest::Say("done");
    return 0;
}
