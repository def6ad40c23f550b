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
#include "platform/audio/SdlAudio.h"

namespace plat {

namespace {

orvek::LogChannel audio_warn("platform.audio", 2);
orvek::LogChannel audio_info("platform.audio", 4);

class SdlAudioDevice : public AudioDevice {
public:
    explicit SdlAudioDevice(SdlAudioCalls calls) : calls_(std::move(calls)) {}
    ~SdlAudioDevice() override {
        // Stopped, SDL's thread calls this device no more, whether or not
        // its close is waited for.
        if (id_ != 0) SDL_PauseAudioDevice(id_, 1);
        // What is open closes after the close or open under way, on the
        // device's thread, which a sound server that no longer answers may
        // hold: the end waits for it a while only.
        const auto last = [pending = pending_, id = std::exchange(id_, 0), close = calls_.close] {
            for (const SDL_AudioDeviceID open : {pending->id, id})
                if (open != 0) Make(close, [open] { SDL_CloseAudioDevice(open); });
        };
        if (!FinishOpenOrClose(last, calls_.endWait)) {
            // Leaving SDL's audio would close the device under way on two
            // threads at once; the process ends without it.
            audio_warn << "the sound device did not close within " << calls_.endWait.count()
                       << " ms (the sound server does not answer): the program ends without waiting for it"
                       << std::endl;
            return;
        }
        Make(calls_.quit, [] { SDL_QuitSubSystem(SDL_INIT_AUDIO); });
    }

    // The first open, at start-up, decides whether the game has sound at
    // all: it is made where it is asked for.
    bool Open() {
        if (!OpenDevice(calls_.open, this, &id_, nullptr)) return false;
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
    // Off the lock, the open touches nothing of the device, which it only
    // hands to SDL: the device opens stopped, and SDL's thread calls no
    // mixer before it is taken into use.
    Opening OpenOutput() override {
        return {false, [pending = pending_, open = calls_.open, self = this] {
                    return OpenDevice(open, self, &pending->id, &pending->error);
                }};
    }
    bool OutputOpened(bool opened) override {
        if (!opened) {
            audio_warn << "the audio device did not open again: " << pending_->error << std::endl;
            return false;
        }
        id_ = std::exchange(pending_->id, 0);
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
        return [id, close = calls_.close] { Make(close, [id] { SDL_CloseAudioDevice(id); }); };
    }

private:
    static void Make(const std::function<void(const SdlAudioCalls::Call&)>& through, const SdlAudioCalls::Call& real) {
        if (through) through(real);
        else real();
    }

    // SDL's error is the calling thread's: it is kept with the failure.
    static bool OpenDevice(const std::function<void(const SdlAudioCalls::Call&)>& through, SdlAudioDevice* self,
                           SDL_AudioDeviceID* id, std::string* error) {
        SDL_AudioSpec want{};
        want.freq = kMixRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudioDevice::Callback;
        want.userdata = self;
        // No changes allowed: SDL converts to whatever the hardware takes.
        // The device opens stopped; it runs once something is heard.
        Make(through, [&] {
            SDL_AudioSpec have{};
            *id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        });
        if (*id == 0 && error) *error = SDL_GetError();
        return *id != 0;
    }

    static void Callback(void* self, Uint8* stream, int len) {
        auto* d = static_cast<SdlAudioDevice*>(self);
        d->MixOutput(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 4);
    }

    const SdlAudioCalls calls_;
    std::recursive_mutex mutex_;
    SDL_AudioDeviceID id_ = 0;
    int sdlHeld_ = 0;  // SDL's lock, taken by the holder of ours
    // What an open on a thread of its own opened, or why it did not; the
    // thread keeps it should the device's end not wait for it.
    struct Pending {
        SDL_AudioDeviceID id = 0;
        std::string error;
    };
    const std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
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

}  // namespace

std::unique_ptr<AudioDevice> OpenSdlAudioDevice(const SdlAudioCalls& calls) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto d = std::make_unique<SdlAudioDevice>(calls);
    if (!d->Open()) return nullptr;  // the destructor leaves the subsystem again
    return d;
}

std::unique_ptr<AudioDevice> OpenAudioDevice() {
    // A driver the user names is tried as named.
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const bool userChose = chosen && *chosen;
    if (!userChose && !SoundOutputPresent()) {
        audio_info << "no sound device; sound is off" << std::endl;
        return std::make_unique<SilentAudioDevice>();
    }
    if (auto d = OpenSdlAudioDevice({})) {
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
