// The SDL audio device: SDL calls our mixer from its own thread while it
// holds the device's lock, which is the lock every voice change takes.
#include <SDL.h>
#include <glob.h>
#include <sys/stat.h>

#include <atomic>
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
        // An open that has not begun yet is not made.
        pending_->ending = true;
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
        // A first open that ended while the end waited was never taken in:
        // the log says how it ended, as it would have during play.
        if (first_) {
            if (pending_->id != 0)
                audio_info << "audio device open on " << pending_->driver << " only at the end; nothing was heard"
                           << std::endl;
            else
                audio_warn << "the sound device had not opened by the end, sound was off: " << pending_->error
                           << std::endl;
        }
        // Only an audio start that was made is left.
        if (pending_->started) Make(calls_.quit, [] { SDL_QuitSubSystem(SDL_INIT_AUDIO); });
    }

    // Starting SDL's audio starts its driver, which connects to the sound
    // server, and the open asks that server for a stream: a server that
    // takes the connection and never answers holds the start for half a
    // minute. Both are made on the device's thread; meanwhile the game goes
    // on without sound.
    void OpenFirst() {
        SetClock(&SystemClock());
        audio_info << "waiting for the sound device to open; sound is off until then" << std::endl;
        OpenLater([pending = pending_, start = calls_.init, open = calls_.open, self = this] {
            Make(start, [&] {
                if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                    pending->error = SDL_GetError();
                    return;
                }
                pending->started = true;
                const char* driver = SDL_GetCurrentAudioDriver();
                pending->driver = driver ? driver : "?";
            });
            const bool opened = pending->started && OpenDevice(open, self, pending.get());
            // SDL keeps its error for each thread until told.
            SDL_TLSCleanup();
            return opened;
        });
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
                    const bool opened = OpenDevice(open, self, pending.get());
                    SDL_TLSCleanup();
                    return opened;
                }};
    }
    bool OutputOpened(bool opened) override {
        const bool first = std::exchange(first_, false);
        if (!opened) {
            if (first) audio_warn << "no audio device, sound is off: " << pending_->error << std::endl;
            else audio_warn << "the audio device did not open again: " << pending_->error << std::endl;
            return false;
        }
        id_ = std::exchange(pending_->id, 0);
        // Held as the lock already taken would have held it.
        SDL_LockAudioDevice(id_);
        ++sdlHeld_;
        if (first) audio_info << "audio device open on " << pending_->driver << "; sound is on" << std::endl;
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

    struct Pending;
    // SDL's error is the calling thread's: it is kept with the failure.
    static bool OpenDevice(const std::function<void(const SdlAudioCalls::Call&)>& through, SdlAudioDevice* self,
                           Pending* pending) {
        // The device's end came first.
        if (pending->ending) {
            pending->error = "the program ended first";
            return false;
        }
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
            pending->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (pending->id == 0) pending->error = SDL_GetError();
        });
        return pending->id != 0;
    }

    static void Callback(void* self, Uint8* stream, int len) {
        auto* d = static_cast<SdlAudioDevice*>(self);
        d->MixOutput(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / 4);
    }

    const SdlAudioCalls calls_;
    std::recursive_mutex mutex_;
    SDL_AudioDeviceID id_ = 0;
    int sdlHeld_ = 0;  // SDL's lock, taken by the holder of ours
    // What an open on a thread of its own opened, or why it did not, and
    // whether it started SDL's audio (on which driver); the thread keeps it
    // should the device's end not wait for it. The end may come while it
    // runs.
    struct Pending {
        SDL_AudioDeviceID id = 0;
        std::string error;
        bool started = false;
        std::string driver;
        std::atomic<bool> ending{false};
    };
    const std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    bool first_ = true;  // the open under way is the first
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
    auto d = std::make_unique<SdlAudioDevice>(calls);
    d->OpenFirst();
    return d;
}

std::unique_ptr<AudioDevice> OpenAudioDevice() {
    // A driver the user names is tried as named.
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const bool userChose = chosen && *chosen;
    if (!userChose && !SoundOutputPresent()) {
        // The game's sounds still run their course, unheard, with no thread
        // mixing them for nobody.
        audio_info << "no sound device; sound is off" << std::endl;
        return std::make_unique<SilentAudioDevice>();
    }
    return OpenSdlAudioDevice({});
}

}  // namespace plat
