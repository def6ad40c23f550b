// The application's sound switches at start-up, on SDL's dummy video and
// audio drivers: no sound gives the silent music interface and a sound
// manager without a device; the second-library switch gives its music
// interface and a sound manager that started that library; neither gives
// the first library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>

#include "framework/app/shell/VantAppBase.h"
#include "framework/app/sound/BassMusicInterface.h"
#include "framework/app/sound/DSoundManager.h"
#include "framework/app/sound/FmodMusicInterface.h"
#include "platform/Clock.h"
#include "platform/sdl/SdlShell.h"
#include "platform/sdl/SdlWindow.h"
#include "support/TestSupport.h"
#include "testkit/HeadlessApp.h"

namespace {

// The program's own host, less the crash hooks a test process keeps for itself.
using Host = apptest::NoCrashHandlerHost;

class SwitchApp : public Vant::VantAppBase {
public:
    SwitchApp(Vant::AppHost* host, bool noSound, bool fmod) : Vant::VantAppBase(host) {
        mProdName = "ZelkorSoundSwitches";
        mRegKey = "";
        mOnlyAllowOneCopyToRun = false;
        mWantsLoadingThread = false;
        mNoSoundNeeded = noSound;
        mWantFMod = fmod;
    }
    bool ChangeDirHook(const std::string&) override { return true; }
    Vant::MusicInterface* music() { return mMusicInterface.get(); }
    Vant::DSoundManager* sound() { return dynamic_cast<Vant::DSoundManager*>(mSoundManager.get()); }
};

struct Switches {
    const char* name;
    bool noSound, fmod;
    const std::type_info& music;
    bool device;
};

TEST(SoundSwitches, EachSwitchMakesItsMusicInterfaceAndSoundManager) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const Switches cases[] = {
        {"neither", false, false, typeid(Vant::BassMusicInterface), true},
        {"second library", false, true, typeid(Vant::FModMusicInterface), true},
        {"no sound", true, false, typeid(Vant::MusicInterface), false},
        {"no sound wins over the second library", true, true, typeid(Vant::MusicInterface), false},
    };
    testsupport::TempDir dir;
    testsupport::in_directory(dir.path(), [&] {
        for (const Switches& c : cases) {
            SCOPED_TRACE(c.name);
            plat::sdl::SdlWindowService window;
            plat::sdl::SdlShell shell;
            Host host(window, shell, plat::SystemClock());
            SwitchApp app(&host, c.noSound, c.fmod);
            app.Init();
            ASSERT_NE(app.music(), nullptr);
            const auto& music = *app.music();
            EXPECT_EQ(typeid(music), c.music);
            ASSERT_NE(app.sound(), nullptr);
            EXPECT_EQ(app.sound()->Initialized(), c.device);
            EXPECT_EQ(app.sound()->haveFMod, c.fmod);
            // The chosen music library really plays: its calls reach a device.
            if (c.device) {
                auto* bass = dynamic_cast<Vant::BassMusicInterface*>(app.music());
                auto* fmod = dynamic_cast<Vant::FModMusicInterface*>(app.music());
                EXPECT_TRUE((bass && bass->HasLibrary()) || (fmod && fmod->HasLibrary()));
            }
            app.Shutdown();
        }
    });
}

}  // namespace
