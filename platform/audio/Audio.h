#pragma once
// Sound output: one device at 44,100 Hz, signed 16-bit stereo, fed by our
// own mixer. Sounds are buffers of PCM in any of the simple formats; a
// buffer is a voice of its own, and its duplicates share its PCM while each
// keeps its own position, volume, pan and frequency. Music plays through
// stream voices that decode as they play.
//
// The primary thread changes voices while the device's thread mixes them,
// so every change of a voice goes through the device's lock.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

class Clock;

inline constexpr int kMixRate = 44100;
inline constexpr int kMinFrequency = 100;
inline constexpr int kMaxFrequency = 100000;
inline constexpr int kSilence = -10000;  // hundredths of a decibel
// More voices than this at once is a leak, not a mix; creation fails.
inline constexpr std::size_t kMaxVoices = 512;
// Nothing heard for this long, the output device closes: a device left
// open wakes its thread for every buffer, silence or not.
inline constexpr std::uint32_t kQuietCloseMs = 3000;

struct SoundFormat {
    int channels = 1;
    int rate = 22050;
    int bits = 16;

    int block_align() const { return channels * bits / 8; }
    bool valid() const {
        return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate > 0 && rate <= 1000000;
    }
};

// Interleaved 16-bit frames pulled by a stream voice from inside the mix.
class SoundStream {
public:
    virtual ~SoundStream() = default;
    virtual int channels() const = 0;
    virtual int rate() const = 0;
    // Up to frames frames into out; fewer (0) at the end or on failure.
    virtual std::size_t Read(std::int16_t* out, std::size_t frames) = 0;
    // Back to the first frame.
    virtual bool Rewind() = 0;
    // To that frame from the start; false past the end. By default the
    // stream goes back and decodes its way there.
    virtual bool Seek(std::uint64_t frame);
    // Told when its voice starts, looping or not; a stream that loops
    // inside itself (a tracker module's own restart) listens.
    virtual void SetLooping(bool loop) { (void)loop; }
};

// Hundredths of a decibel to a linear factor: 0 is 1, -10000 or less is 0.
double AttenuationToGain(int hundredths);

struct VoiceState;
class AudioDevice;

class Mixer {
public:
    explicit Mixer(AudioDevice& device) : device_(device) {}
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Mixes every playing voice into frames stereo frames; the caller holds
    // the device's lock.
    void Mix(std::int16_t* out, std::size_t frames);

    // Our own overall gain, 0..1 (the system has no mixer for us to set).
    double MasterGain() const;
    void SetMasterGain(double gain);

    AudioDevice& device() { return device_; }
    std::size_t voice_count() const { return voices_.size(); }

    // Whether any playing voice can be heard; under the device's lock.
    bool Audible() const;
    // Moves the playing buffers on by frames as if they had been mixed,
    // without mixing: a one-shot one ends as it would have, a looping one
    // goes round. Streams (music) keep their place, as nobody heard them.
    // Under the device's lock.
    void Advance(std::uint64_t frames);
    // Whether a stream came to its end in a mix since the last call.
    bool TakeStreamEnded();

private:
    friend class SoundBuffer;
    bool Add(VoiceState* v);
    void Remove(VoiceState* v);

    AudioDevice& device_;
    std::vector<VoiceState*> voices_;
    std::vector<float> accum_;
    double master_ = 1.0;
    bool stream_ended_ = false;
};

// The device's lock; a mixer runs only inside it. The output runs only
// while something can be heard and the device is not held: otherwise it
// stops, and the buffers that play unheard move on with the clock (see
// Mixer::Advance), brought up to date whenever the lock is taken. Stopped
// for kQuietCloseMs, or held, the device closes, on a thread of its own;
// the next thing heard opens it again, on such a thread too, and waits
// where it is until the device is open: the first look after that (an
// unlock, CloseWhenQuiet) takes the device into use, and the output runs
// for it from its first frame. One device opens or closes at a time: an
// open asked for during a close follows it on the same thread. Neither the
// caller waits for them nor they for the caller; the thread wakes whoever
// looks (SetReadyWake) once the device is open.
class AudioDevice {
public:
    AudioDevice() : mixer_(*this) {}
    // Waits for a close or open still under way.
    virtual ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // The outermost lock brings unheard voices up to date; the outermost
    // unlock starts or stops the output for what now plays, and opens or
    // closes the device.
    void Lock();
    void Unlock();
    Mixer& mixer() { return mixer_; }

    // Held, the output stops whatever plays (a resting game) and the
    // device closes.
    void Hold(bool held);
    bool Held();
    // Whether the output runs now.
    bool Running();
    // Whether the device is open now; takes one opened for what waits into
    // use.
    bool IsOpen();
    // Closes the device once it has been quiet long enough, or takes one
    // opened for what waits into use; then the milliseconds until it wants
    // this again: until it will close, -1 when nothing is coming (closed,
    // heard now, no clock to tell the quiet by, or opening: the ready wake
    // says when).
    int CloseWhenQuiet();
    // Called, on whichever thread mixes and under the device's lock, when
    // a stream (music) came to its end: whoever waits for it may be asleep.
    // It must not take the lock of anything that waits on this device.
    void SetStreamEndWake(std::function<void()> wake);
    // Called on the thread that opened the device, outside the lock, once
    // an open has ended (well or not): whoever looks may be asleep. Once
    // this returns, the wake it replaced is called no more. It must not
    // wait for this device.
    void SetReadyWake(std::function<void()> wake);
    // The clock unheard voices move on with; none keeps them where they
    // are while the output stands (tests render by hand).
    void SetClock(Clock* clock);

protected:
    virtual void LockDevice() = 0;
    virtual void UnlockDevice() = 0;
    // Starts or stops the real-time output; under the lock.
    virtual void RunOutput(bool run) { (void)run; }
    // Opening the device again, its output stopped: under the lock, on a
    // thread that looks (never the one that mixes). A device that opens on
    // the spot says whether it did (and closes on the spot too). Otherwise
    // it gives what opens it: that runs on a thread of its own, outside the
    // lock, after any close under way (the system's audio opens and closes
    // its devices one at a time, and some drivers hold no more than one),
    // says whether the device opened, and must touch nothing of the device
    // (whose end may not wait for it); OutputOpened then takes what it
    // opened into use, under the lock, at the first look after it ended.
    // An open waits for the system's device thread and, on a busy sound
    // server, for the server: tens of milliseconds, at times well over a
    // hundred.
    struct Opening {
        bool open = false;
        std::function<bool()> slow;
    };
    virtual Opening OpenOutput() { return {true, {}}; }
    virtual bool OutputOpened(bool opened) { return opened; }
    // Lets go of the device under the lock, on the same threads as
    // OpenOutput. What it gives back finishes the close on a thread of its
    // own, outside the lock, while the caller goes on: a close waits for
    // the device's own thread to end, tens of milliseconds, too long for a
    // frame to wait. That must not touch this device; none when nothing
    // is left to do.
    virtual std::function<void()> CloseOutput() { return {}; }
    // Waits for a close or open still under way to end. A device whose
    // close or open uses what it owns calls it first in its destructor.
    void FinishOpenOrClose();
    // For a device's end: runs last (its last close) on a thread of its
    // own after the close or open under way, and waits for both no longer
    // than bound. False when they had not ended: the thread is then left to
    // itself, and touches nothing of the device any more (last, if it has
    // not begun, is never run, and no ready wake is called).
    bool FinishOpenOrClose(std::function<void()> last, std::chrono::milliseconds bound);
    // False for a device with nowhere to play: nothing is ever heard.
    virtual bool HasOutput() const { return true; }
    // The first open, for a device whose every open may wait long on the
    // system (a sound server that does not answer holds it for half a
    // minute): it runs as OpenOutput's slow part does, on a thread of its
    // own, and until it has ended the device is as one with nowhere to
    // play: the sounds run their course unheard, music keeps its place,
    // nothing waits for it. The first look after it ended takes what it
    // opened into use (OutputOpened), and the output runs for what plays
    // then; one that failed leaves the device with nowhere to play for
    // good. The ready wake follows it. From a constructor.
    void OpenLater(std::function<bool()> open);
    // Mixes into out and then looks at what still plays; under the lock,
    // on the thread that mixes.
    void MixOutput(std::int16_t* out, std::size_t frames);
    // Starts or stops the output for what plays now; under the lock. Off
    // the mixing thread and outside any other hold of the lock, also opens
    // or closes the device.
    void Refresh(bool mayOpenOrClose);
    bool running() const { return running_; }
    // A device that starts without its output open (nowhere to play).
    void StartClosed() { open_ = false; }

private:
    void CatchUp();
    void StartQuiet();
    // Asks the device to open, for what wants to be heard now.
    void StartOpen();
    void Opened(bool open);
    // Runs job on a thread of its own, after the close or open under way;
    // with wake, the ready wake follows it. What job gives is an open's
    // outcome.
    void StartWork(std::function<bool()> job, bool wake);
    void StartWork(std::function<void()> job);
    // Joins a close or open that has ended and takes in what it opened.
    void Reap();
    void WorkEnded();
    // Nanoseconds since the output stopped; 0 without a clock.
    std::uint64_t QuietNs() const;
    // Somewhere to play, now: not while the first open is under way, nor
    // after it failed.
    bool HasOutputNow() const { return HasOutput() && !firstOpen_ && !noOutput_; }

    Mixer mixer_;
    int depth_ = 0;
    bool running_ = false;
    bool held_ = false;
    bool open_ = true;
    Clock* clock_ = nullptr;
    bool silentClockSet_ = false;
    std::uint64_t silentSinceNs_ = 0;
    std::uint64_t silentRemainder_ = 0;  // frames x 1e9 not yet moved on
    bool quietSet_ = false;
    std::uint64_t quietSinceNs_ = 0;
    // A device that would not open again is not asked at every unlock.
    bool openFailed_ = false;
    std::uint64_t openFailedNs_ = 0;
    std::function<void()> streamEndWake_;
    // What the device's threads share with it, and keep when its end does
    // not wait for them: whether it is gone, and the ready wake.
    struct Link {
        std::mutex mutex;
        bool left = false;
        std::function<void()> readyWake;
    };
    // A thread's end, and what its job gave (each thread has its own).
    struct Work {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool result = false;
    };
    // The close or open under way on a thread of its own, if any; under
    // the lock but for its Work.
    std::thread worker_;
    std::shared_ptr<Work> work_;
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
    // That thread opens the device (after a close, perhaps); what it gave
    // is read once it is joined.
    bool opening_ = false;
    // Something wants to be heard while the device is not open yet: it
    // waits where it is, the time until the device opens being nobody's.
    bool awaiting_ = false;
    // The open under way is the first (OpenLater); the first failed.
    bool firstOpen_ = false;
    bool noOutput_ = false;
};

class AudioLockGuard {
public:
    explicit AudioLockGuard(AudioDevice& d) : d_(d) { d_.Lock(); }
    ~AudioLockGuard() { d_.Unlock(); }
    AudioLockGuard(const AudioLockGuard&) = delete;
    AudioLockGuard& operator=(const AudioLockGuard&) = delete;

private:
    AudioDevice& d_;
};

// The SDL audio device, which opens off the caller's thread (OpenLater):
// SDL's audio and its driver start there too, for they connect to the
// sound server. Where there is no sound output at all (no sound server, no
// card), a device with no output and no thread of its own: the sounds run
// their course on the clock, unheard. The log says which, and how the open
// ended.
std::unique_ptr<AudioDevice> OpenAudioDevice();

// Mixes only when asked: tests hear exactly what the device would, and
// silence while its output stands or the device is closed, as a stopped
// one gives.
class HeadlessAudioDevice : public AudioDevice {
public:
    void RenderInto(std::int16_t* out, std::size_t frames);
    std::vector<std::int16_t> Render(std::size_t frames);
    // How often the output was started and stopped, and the device opened
    // again and closed.
    int starts = 0, stops = 0, opens = 0, closes = 0;
    // The device opens again only while true.
    bool canOpen = true;

protected:
    void LockDevice() override { mutex_.lock(); }
    void UnlockDevice() override { mutex_.unlock(); }
    void RunOutput(bool run) override { ++(run ? starts : stops); }
    Opening OpenOutput() override {
        ++opens;
        return {canOpen, {}};
    }
    std::function<void()> CloseOutput() override {
        ++closes;
        return {};
    }

private:
    std::recursive_mutex mutex_;
};

// Nowhere to play: nothing is mixed, the voices move on with the system's
// clock.
class SilentAudioDevice : public AudioDevice {
public:
    SilentAudioDevice();

protected:
    void LockDevice() override { mutex_.lock(); }
    void UnlockDevice() override { mutex_.unlock(); }
    bool HasOutput() const override { return false; }

private:
    std::recursive_mutex mutex_;
};

// A voice: a static buffer of PCM (create, lock, fill, unlock, duplicate)
// or a stream.
class SoundBuffer {
public:
    // Null for an unusable format, a size of 0 or above 1 GB, or too many voices.
    static std::unique_ptr<SoundBuffer> Create(AudioDevice& device, const SoundFormat& format,
                                               std::uint32_t bytes);
    // Null for a stream that is not 1 or 2 channels at a usable rate.
    static std::unique_ptr<SoundBuffer> CreateStream(AudioDevice& device, std::unique_ptr<SoundStream> stream);
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    const SoundFormat& format() const;
    std::uint32_t size() const;  // bytes of PCM; 0 for a stream
    // The whole PCM as plain memory (null for a stream). Filled before any
    // voice over it plays.
    std::uint8_t* Lock();
    bool Unlock();
    // A voice over the same PCM at the default settings; null for a stream
    // or when no voice can be added.
    std::unique_ptr<SoundBuffer> Duplicate();

    bool Play(bool loop);
    void Stop();             // keeps the position
    // False for a place past the end (a buffer goes to its end, a stream
    // to its start).
    bool SetPosition(std::uint64_t frame);
    bool IsPlaying() const;
    void SetVolume(int hundredths);  // 0 full, -10000 silent
    int GetVolume() const;
    void SetPan(int hundredths);     // positive attenuates the left channel
    int GetPan() const;
    void SetFrequency(int hz);       // clamped to 100..100000
    int GetFrequency() const;
    // A further linear factor, 0..1, for music volumes.
    void SetLevel(double level);
    // Where a looping buffer starts again (frame 0 by default).
    void SetLoopStart(std::uint32_t frame);
    // The frames a looping buffer repeats: from start up to, not including,
    // end (0 is the buffer's end). A range that is empty or outside the
    // buffer is refused and the whole buffer loops.
    void SetLoopRange(std::uint32_t start, std::uint32_t end);
    // A stream voice: the stream moved or changed under the device's lock;
    // with flush, what was decoded ahead is dropped and the voice goes on
    // from the stream's new place. Buffers ignore it.
    bool WithStream(const std::function<bool(SoundStream&)>& change, bool flush);

private:
    SoundBuffer(AudioDevice& device, std::shared_ptr<std::vector<std::uint8_t>> pcm, const SoundFormat& format);

    AudioDevice& device_;
    std::unique_ptr<VoiceState> v_;
};

}  // namespace plat
