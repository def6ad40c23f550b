#pragma once
// Applications that run headless beside others of their kind, for the
// tests, fuzz targets and benchmarks: no audio device, no music, a program
// file in a scratch folder that places their configuration, and they
// neither refuse a second copy nor leave the folder they were started in.
#include <string>
#include <utility>

#include "framework/app/shell/PlatformHost.h"
#include "framework/app/sound/DSoundManager.h"
#include "framework/app/sound/MusicInterface.h"
#include "framework/app/sound/SoundManager.h"
#include "platform/headless/HeadlessShell.h"
#include "platform/headless/HeadlessWindow.h"
#include "platform/headless/ManualClock.h"

namespace apptest {

// The host of every application a fuzz target starts. It keeps the game's
// crash handler out: a crash must end in the sanitizer's report, and the
// handler would start the program again in its place.
class NoCrashHandlerHost : public Vant::PlatformHost {
public:
    using PlatformHost::PlatformHost;
    bool WantsCrashHooks() override { return false; }
};

// The headless window, shell and manual clock, joined in a host that keeps
// its settings in the given file.
template <class Host = Vant::PlatformHost>
struct HeadlessServices {
    plat::headless::ManualClock clock;
    plat::headless::HeadlessWindow window{clock};
    plat::headless::HeadlessShell shell;
    Host host;
    explicit HeadlessServices(const std::string& settings) : host(window, shell, clock, settings) {}
};

template <class Base>
class HeadlessApp : public Base {
public:
    HeadlessApp(Vant::AppHost* host, std::string program) : Base(host), program_(std::move(program)) {
        this->mOnlyAllowOneCopyToRun = false;
    }
    bool ChangeDirHook(const std::string&) override { return true; }
    Vant::SoundManager* CreateSoundManager() override {
        auto* sounds = new Vant::DSoundManager(static_cast<plat::AudioDevice*>(nullptr), false);
        // Finished sounds are swept by the application's clock, which moves
        // only when told, not by the wall clock: an input takes the same
        // path however long it and the ones before it took.
        sounds->tickSource = [this] { return this->Tick(); };
        return sounds;
    }
    Vant::MusicInterface* CreateMusicInterface() override { return new Vant::MusicInterface(); }

protected:
    std::string program_file() const override { return program_; }

private:
    std::string program_;
};

struct SilentInstance : Vant::SoundInstance {
    void Release() override {}
    void SetBaseVolume(double) override {}
    void SetBasePan(int) override {}
    void AdjustPitch(double) override {}
    void SetVolume(double) override {}
    void SetPan(int) override {}
    bool Play(bool, bool) override { return true; }
    void Stop() override {}
    bool IsPlaying() override { return false; }
    bool IsReleased() override { return false; }
    double GetVolume() override { return 1.0; }
};

// Every sound loads and is the one instance, which plays nothing.
template <class Instance = SilentInstance>
struct SilentSounds : Vant::SoundManager {
    Instance instance;
    bool Initialized() override { return true; }
    int LoadSound(const std::string&) override { return 0; }
    bool LoadSound(unsigned, const std::string&) override { return true; }
    void ReleaseSound(unsigned) override {}
    void SetVolume(double) override {}
    bool SetBaseVolume(unsigned, double) override { return true; }
    bool SetBasePan(unsigned, int) override { return true; }
    Vant::SoundInstance* GetSoundInstance(unsigned) override { return &instance; }
    void ReleaseSounds() override {}
    void ReleaseChannels() override {}
    double GetMasterVolume() override { return 1.0; }
    void SetMasterVolume(double) override {}
    void SetCooperativeWindow(void*, bool) override {}
    void StopAllSounds() override {}
};

}  // namespace apptest
