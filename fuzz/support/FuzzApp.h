#pragma once
// An application that runs headless beside others of its kind: no audio
// device, no music, a program file in a scratch folder that places its
// configuration, and it neither refuses a second copy nor leaves the folder
// it was started in. The tests of the adapter stand on it too.
#include <string>
#include <utility>

#include "framework/app/shell/PlatformHost.h"
#include "framework/app/sound/DSoundManager.h"
#include "framework/app/sound/MusicInterface.h"
#include "framework/app/sound/SoundManager.h"

namespace fuzzsupport {

// The host of every application a fuzz target starts. It keeps the game's
// crash handler out: a crash must end in the sanitizer's report, and the
// handler would start the program again in its place.
class FuzzHost : public Vant::PlatformHost {
public:
    using PlatformHost::PlatformHost;
    bool WantsCrashHooks() override { return false; }
};

template <class Base>
class FuzzApp : public Base {
public:
    FuzzApp(Vant::AppHost* host, std::string program) : Base(host), program_(std::move(program)) {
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

}  // namespace fuzzsupport
