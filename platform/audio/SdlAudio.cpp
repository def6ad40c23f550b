// The SDL audio device: SDL calls our mixer from its own thread while it
// holds the device's lock, which is the lock every voice change takes.
#include <SDL.h>
#include <glob.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "orvek/Log.h"
#include "platform/Clock.h"
#include "platform/audio/Audio.h"

namespace plat {

namespace {

orvek::LogChannel audio_warn("platform.audio", 2);
orvek::LogChannel audio_info("platform.audio", 4);

class SdlAudioDevice : public AudioDevice {
public:
    SdlAudioDevice() = default;
    ~SdlAudioDevice() override {
        FinishClose();
        if (id_ != 0) SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open() {
        if (!OpenDevice()) return false;
        SetClock(&SystemClock());
        return true;
    }

protected:
    // Our own lock first, then SDL's while the device is open: SDL's
    // thread mixes under SDL's alone, so it never waits for ours, and a
    // close (which waits for that thread) lets go of SDL's first.
    void LockDevice() override {
        mutex_.lock();
        if (id_ != 0) {
            SDL_LockAudioDevice(id_);
            ++sdlHeld_;
        }
    }
    void UnlockDevice() override {
        if (sdlHeld_ > 0) {
            --sdlHeld_;
            SDL_UnlockAudioDevice(id_);
        }
        mutex_.unlock();
    }
    // Stopped, SDL calls no mixer; also from inside the callback, whose
    // lock SDL takes again on the same thread.
    void RunOutput(bool run) override {
        if (id_ != 0) SDL_PauseAudioDevice(id_, run ? 0 : 1);
    }
    bool OpenOutput() override {
        if (!OpenDevice()) {
            audio_warn << "the audio device did not open again: " << SDL_GetError() << std::endl;
            return false;
        }
        // Held as the lock already taken would have held it.
        SDL_LockAudioDevice(id_);
        ++sdlHeld_;
        return true;
    }
    std::function<void()> CloseOutput() override {
        // SDL's thread ends in the close: it must be able to take its lock.
        // Stopped, it calls our mixer no more, so the close needs nothing of
        // ours.
        for (; sdlHeld_ > 0; --sdlHeld_) SDL_UnlockAudioDevice(id_);
        const SDL_AudioDeviceID id = std::exchange(id_, 0);
        return [id] { SDL_CloseAudioDevice(id); };
    }

private:
    bool OpenDevice() {
        SDL_AudioSpec want{};
        want.freq = kMixRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the hardware takes.
        // The device opens stopped; it runs once something is heard.
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        return id_ != 0;
    }

    static void Callback(void* self, Uint8* stream, int len) {
        auto* d = static_cast<SdlAudioDevice*>(self);
        d->MixOutput(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 4);
    }

    std::recursive_mutex mutex_;
    SDL_AudioDeviceID id_ = 0;
    int sdlHeld_ = 0;  // SDL's lock, taken by the holder of ours
};

// Whether any sound output can be there: a sound server's socket or a
// sound card. Without one, the system's audio libraries fill standard
// error with complaints while they look.
bool SoundOutputPresent() {
    const auto exists = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    };
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string dir = runtime;
        if (exists(dir + "/pulse/native") || exists(dir + "/pipewire-0")) return true;
    }
    glob_t cards{};
    const bool any = ::glob("/dev/snd/pcmC*", 0, nullptr, &cards) == 0 && cards.gl_pathc > 0;
    ::globfree(&cards);
    return any;
}

std::unique_ptr<AudioDevice> OpenSdl() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto d = std::make_unique<SdlAudioDevice>();
    if (!d->Open()) return nullptr;  // the destructor leaves the subsystem again
    return d;
}

}  // namespace

std::unique_ptr<AudioDevice> OpenAudioDevice() {
    // A driver the user names is tried as named.
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const bool userChose = chosen && *chosen;
    if (!userChose && !SoundOutputPresent()) {
        audio_info << "no sound device; sound is off" << std::endl;
        return std::make_unique<SilentAudioDevice>();
    }
    if (auto d = OpenSdl()) {
        const char* driver = SDL_GetCurrentAudioDriver();
        audio_info << "audio device open on " << (driver ? driver : "?") << std::endl;
        return d;
    }
    audio_warn << "no audio device, sound is off: " << SDL_GetError() << std::endl;
    // The game's sounds still run their course, unheard, with no thread
    // mixing them for nobody.
    if (userChose) return nullptr;
    return std::make_unique<SilentAudioDevice>();
}

}  // namespace plat
