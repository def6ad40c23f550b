/*
 * Mixes PCM voices into interleaved 16-bit stereo and decides when the output device runs, opens
 * or closes. Each SoundBuffer owns a VoiceState that it registers with the device's Mixer. Mix
 * sums every playing voice into a float accumulator with linear interpolation, then applies the
 * master gain, rounds and clamps. While output is not running, AudioDevice::CatchUp turns elapsed
 * clock time into frames and Mixer::Advance moves buffer voices on unheard, so they stay in time.
 * Opens and closes run as jobs on a chain of worker threads started by StartWork and collected by
 * Reap.
 */
#include "platform/audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/Clock.h"

namespace plat {

namespace {
// Also the skip size used by Seek; the chunk vector holds kStreamChunk times the channel count
// samples.
constexpr std::size_t kStreamChunk = 1024;  // frames decoded at a time
// Upper bound on the byte size that SoundBuffer::Create accepts.
constexpr std::uint32_t kMaxBufferBytes = 1u << 30;
// Scales the low 32 bits of a 32.32 position to a fraction in [0, 1).
constexpr double kFraction = 1.0 / 4294967296.0;
}  // namespace

// Turns an attenuation in hundredths of a decibel into a linear gain at 20 dB per decade, so -600
// gives 10^-0.3 ≈ 0.501 and -2000 gives 0.1. At or below kSilence the gain is exactly zero, and
// zero or positive values give 1, so nothing is ever amplified.
double AttenuationToGain(int hundredths) {
    if (hundredths <= kSilence) return 0.0;
    if (hundredths >= 0) return 1.0;
    return std::pow(10.0, hundredths / 2000.0);
}

// One voice's playback state, owned by its SoundBuffer and read by the Mixer. A buffer voice has
// pcm and is played from memory by a 32.32 position; a stream voice has stream and is decoded
// chunk by chunk. Mix picks between the two by whether stream is set.
struct VoiceState {
    // Shared, so that Duplicate gives several voices the same bytes.
    std::shared_ptr<std::vector<std::uint8_t>> pcm;
    SoundFormat format;
    std::unique_ptr<SoundStream> stream;

    bool playing = false;
    bool looping = false;
    std::size_t loop_start = 0;  // below frames() whenever a buffer loops
    std::size_t loop_end = 0;    // above loop_start and at most frames(), or 0 for frames()
    // For streams, cur and nxt hold the frames themselves, so pos keeps only the fraction between
    // them.
    std::uint64_t pos = 0;  // buffers: frames in 32.32; streams: the fraction only
    // Source rate in Hz; Mix steps pos by frequency / kMixRate source frames per output frame.
    int frequency = kMixRate;
    int volume = 0;
    int pan = 0;
    double level = 1.0;
    // Cached by update_gains, which must run after any change to volume, pan or level, because Mix
    // and Audible read only these two.
    float gain_left = 1.0f, gain_right = 1.0f;

    // Streams: the two frames being interpolated and the decoded chunk.
    std::vector<std::int16_t> chunk;
    // chunk_len is the number of valid frames in chunk; chunk_pos is the next one to hand out.
    std::size_t chunk_len = 0, chunk_pos = 0;
    // cur is the frame at pos's whole part and nxt the one after; the output is interpolated
    // between them.
    std::int16_t cur[2] = {0, 0}, nxt[2] = {0, 0};
    // primed is false until cur and nxt are loaded after a flush; have_nxt is false once the
    // stream had no frame after cur.
    bool primed = false, have_nxt = false;

    // Counts whole frames only: 10 bytes at a block_align of 4 give 2, and the trailing partial
    // frame is never read. A stream voice has no pcm and so 0 frames.
    std::size_t frames() const {
        return pcm ? pcm->size() / static_cast<std::size_t>(format.block_align()) : 0;
    }

    // Pan attenuates only the opposite side. Pan 1000 leaves the right side at full and scales the
    // left by AttenuationToGain(-1000) ≈ 0.316; a negative pan does the mirror image. Volume and
    // level scale both sides.
    void update_gains() {
        const double g = AttenuationToGain(volume) * level;
        gain_left = static_cast<float>(g * (pan > 0 ? AttenuationToGain(-pan) : 1.0));
        gain_right = static_cast<float>(g * (pan < 0 ? AttenuationToGain(pan) : 1.0));
    }

    // Widens one channel of a frame to the signed 16-bit range. 8-bit data is unsigned with 128 as
    // zero, so 0 maps to -32768 and 255 to 32512; 16-bit data is read little-endian. A mono voice
    // gives channel 0 for both sides. frame must be below frames().
    int sample(std::size_t frame, int ch) const {
        if (format.channels == 1) ch = 0;
        const std::uint8_t* p = pcm->data() + frame * format.block_align();
        if (format.bits == 8) return (static_cast<int>(p[ch]) - 128) * 256;
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * ch] | (p[2 * ch + 1] << 8)));
    }

    // Drops the decoded frames and the interpolation state, so the next mix_stream primes afresh
    // from wherever the stream now is; the stream itself is not moved.
    void flush_stream() {
        primed = false;
        have_nxt = false;
        chunk_len = chunk_pos = 0;
        pos = 0;
    }

    void reset_stream() {
        flush_stream();
        if (stream) stream->Rewind();
    }

    // Hands out the next decoded frame as a stereo pair, decoding a fresh chunk once the current
    // one is used up. At the stream's end a looping voice rewinds and reads once more; false means
    // that no frame came even then. A mono frame is copied to both sides.
    bool pull(std::int16_t out[2]) {
        const int ch = stream->channels();
        if (chunk_pos >= chunk_len) {
            chunk.resize(kStreamChunk * ch);
            chunk_len = stream->Read(chunk.data(), kStreamChunk);
            if (chunk_len == 0 && looping && stream->Rewind()) chunk_len = stream->Read(chunk.data(), kStreamChunk);
            // The cap keeps chunk_pos inside chunk even if Read reports more frames than were
            // asked for.
            chunk_len = std::min(chunk_len, kStreamChunk);
            chunk_pos = 0;
            if (chunk_len == 0) return false;
        }
        const std::int16_t* f = chunk.data() + chunk_pos * ch;
        out[0] = f[0];
        out[1] = ch == 2 ? f[1] : f[0];
        ++chunk_pos;
        return true;
    }

    // Adds count output frames of this buffer voice into acc, stepping pos by step (32.32 source
    // frames per output frame). Each output frame interpolates between the frame at pos and the
    // next one. At a loop's end the next frame is loop_start, so the wrap is smooth, while a
    // one-shot voice holds its last frame. For example, pos 3.5 mixes halfway between frames 3 and
    // 4, and a step of 0x80000000 plays at half speed.
    void mix_buffer(float* acc, std::size_t count, std::uint64_t step) {
        const std::size_t n = frames();
        if (n == 0) {
            playing = false;
            return;
        }
        // A looping voice turns back at its loop's end, a one-shot one plays to the buffer's.
        const std::size_t end = looping && loop_end != 0 ? loop_end : n;
        for (std::size_t f = 0; f < count; ++f) {
            std::size_t idx = static_cast<std::size_t>(pos >> 32);
            if (idx >= end) {
                if (!looping) {
                    playing = false;
                    pos = 0;
                    return;
                }
                // pos can lie past end after the loop was narrowed or a position was set beyond
                // it; folding by the loop's length puts it back inside. With a loop of 10..20 and
                // idx 27, this gives 10 + 7 % 10 = 17.
                idx = loop_start + (idx - end) % (end - loop_start);
                // Keeps the fraction, so the phase survives the wrap.
                pos = (static_cast<std::uint64_t>(idx) << 32) | (pos & 0xffffffffu);
            }
            std::size_t next = idx + 1;
            // Without this, the interpolation would read one frame past end.
            if (next >= end) next = looping ? loop_start : idx;
            const double frac = static_cast<double>(pos & 0xffffffffu) * kFraction;
            const int l0 = sample(idx, 0), l1 = sample(next, 0);
            const int r0 = sample(idx, 1), r1 = sample(next, 1);
            acc[2 * f] += static_cast<float>(l0 + (l1 - l0) * frac) * gain_left;
            acc[2 * f + 1] += static_cast<float>(r0 + (r1 - r0) * frac) * gain_right;
            pos += step;
            // A one-shot voice stops the moment it passes its last frame.
            if (!looping && (pos >> 32) >= n) {
                playing = false;
                pos = 0;
                return;
            }
        }
    }

    // As mix_buffer, without the samples: where the voice would be after
    // count frames.
    void advance_buffer(std::uint64_t count, std::uint64_t step) {
        // Each piece adds step times piece to pos at once, and then a looping voice is folded back
        // into its loop. pos therefore stays within the buffer before the next piece is added. A
        // one-shot voice is checked only at the end of each piece and stops once that end reaches
        // the buffer's end.
        const std::size_t n = frames();
        if (n == 0) {
            playing = false;
            return;
        }
        const std::size_t end = looping && loop_end != 0 ? loop_end : n;
        // In pieces small enough that step x piece fits 64 bits.
        constexpr std::uint64_t kPiece = std::uint64_t(1) << 28;
        while (count > 0 && playing) {
            const std::uint64_t piece = std::min(count, kPiece);
            count -= piece;
            const std::uint64_t p = pos + step * piece;
            std::uint64_t idx = p >> 32;
            // A one-shot voice ignores the loop range and ends at the buffer's end, as it does in
            // mix_buffer.
            if (!looping) {
                if (idx >= n) {
                    playing = false;
                    pos = 0;
                } else {
                    pos = p;
                }
                continue;
            }
            if (idx >= end) idx = loop_start + (idx - end) % (end - loop_start);
            pos = (idx << 32) | (p & 0xffffffffu);
        }
    }

    // Adds count output frames of a stream voice into acc. Each time the fraction in pos passes
    // 1.0, cur and nxt shift by one frame pulled from the stream, so a step of 2.0 pulls two
    // frames for every output frame. Once the voice must move past the last frame it has, it ends
    // and the stream is rewound, so the next Play starts from the beginning.
    void mix_stream(float* acc, std::size_t count, std::uint64_t step) {
        if (!primed) {
            // An empty stream ends the voice before it adds anything.
            if (!pull(cur)) {
                playing = false;
                reset_stream();
                return;
            }
            have_nxt = pull(nxt);
            primed = true;
        }
        for (std::size_t f = 0; f < count; ++f) {
            const double frac = static_cast<double>(pos) * kFraction;
            // With no frame after cur, the interpolation holds cur.
            const std::int16_t* b = have_nxt ? nxt : cur;
            acc[2 * f] += static_cast<float>(cur[0] + (b[0] - cur[0]) * frac) * gain_left;
            acc[2 * f + 1] += static_cast<float>(cur[1] + (b[1] - cur[1]) * frac) * gain_right;
            pos += step;
            // Shifts once per whole frame crossed; the mask below keeps only the fraction.
            for (std::uint64_t adv = pos >> 32; adv > 0; --adv) {
                if (!have_nxt) {
                    playing = false;
                    reset_stream();
                    return;
                }
                cur[0] = nxt[0];
                cur[1] = nxt[1];
                have_nxt = pull(nxt);
            }
            pos &= 0xffffffffu;
        }
    }
};

// Reaches frame by rewinding and then decoding into a scratch buffer, kStreamChunk frames at a
// time, until that many frames have gone by, so the cost grows with the target frame. Returns
// false if the rewind fails or the stream ends first; the stream is then left wherever reading
// stopped.
bool SoundStream::Seek(std::uint64_t frame) {
    if (!Rewind()) return false;
    std::vector<std::int16_t> skip(kStreamChunk * static_cast<std::size_t>(channels()));
    while (frame > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(frame, kStreamChunk));
        const std::size_t got = Read(skip.data(), want);
        if (got == 0) return false;
        frame -= got;
    }
    return true;
}

// ---------------------------------------------------------------- Mixer

void Mixer::Mix(std::int16_t* out, std::size_t frames) {
    // The accumulator is cleared for each call and holds frames * 2 interleaved values. Voices are
    // summed in float, so they cannot clip one another; only the final sum is scaled by master_,
    // rounded and clamped.
    accum_.assign(frames * 2, 0.0f);
    for (VoiceState* v : voices_) {
        if (!v->playing) continue;
        // A voice at half the mix rate gets 0x80000000, which is half a source frame per output
        // frame.
        const std::uint64_t step = (static_cast<std::uint64_t>(v->frequency) << 32) / kMixRate;
        if (v->stream) {
            v->mix_stream(accum_.data(), frames, step);
            // Only stream voices raise this flag; a buffer voice ends without it.
            if (!v->playing) stream_ended_ = true;
        } else {
            v->mix_buffer(accum_.data(), frames, step);
        }
    }
    const double master = master_;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        const long s = std::lround(accum_[i] * master);
        // A sum of 40000 becomes 32767, and -40000 becomes -32768.
        out[i] = static_cast<std::int16_t>(std::clamp(s, -32768L, 32767L));
    }
}

double Mixer::MasterGain() const {
    AudioLockGuard lock(device_);
    return master_;
}

// Values below zero become 0, and so does NaN, because NaN fails the comparison. Values above 1
// become 1.
void Mixer::SetMasterGain(double gain) {
    if (!(gain >= 0.0)) gain = 0.0;  // NaN too
    AudioLockGuard lock(device_);
    master_ = std::min(gain, 1.0);
}

// True when some voice would add sound: the master gain is above zero and a playing voice has a
// nonzero gain on either side. Refresh runs output only while this holds, so playing voices that
// are all muted let output stop.
bool Mixer::Audible() const {
    if (!(master_ > 0.0)) return false;
    for (const VoiceState* v : voices_)
        if (v->playing && (v->gain_left > 0.0f || v->gain_right > 0.0f)) return true;
    return false;
}

// Moves buffer voices on by frames output frames without mixing them, for time that passed while
// output was not running. Stream voices stay where they are.
void Mixer::Advance(std::uint64_t frames) {
    if (frames == 0) return;
    for (VoiceState* v : voices_) {
        if (!v->playing || v->stream) continue;
        v->advance_buffer(frames, (static_cast<std::uint64_t>(v->frequency) << 32) / kMixRate);
    }
}

// Reads and clears the flag in one step, so each stream end is reported once.
bool Mixer::TakeStreamEnded() {
    const bool ended = stream_ended_;
    stream_ended_ = false;
    return ended;
}

// The mixer keeps raw pointers, so a voice must be removed before its owner frees it, as
// ~SoundBuffer does. Returns false once kMaxVoices voices are registered.
bool Mixer::Add(VoiceState* v) {
    if (voices_.size() >= kMaxVoices) return false;
    voices_.push_back(v);
    return true;
}

void Mixer::Remove(VoiceState* v) {
    // Erases every entry of v; a voice that is not registered leaves the list unchanged.
    voices_.erase(std::remove(voices_.begin(), voices_.end(), v), voices_.end());
}

// ---------------------------------------------------------------- devices

void AudioDevice::Lock() {
    // Only the outermost Lock catches up, so nested locks do not advance voices twice.
    LockDevice();
    if (++depth_ == 1) CatchUp();
}

void AudioDevice::Unlock() {
    // Refresh runs while depth_ is still 1 and the device is still locked, which is when it may
    // reap, open or close.
    if (depth_ == 1) Refresh(true);
    --depth_;
    UnlockDevice();
}

// While output is not running, turns the steady-clock time since silentSinceNs_ into output frames
// and advances buffer voices by them. The leftover below one frame is carried in silentRemainder_,
// so short intervals add up exactly. With a rate of 1000 and 2.5 s elapsed: 2 × 1000 + (0.5e9 ×
// 1000) / 1e9 = 2500 frames. Past the early return, the interval always restarts at now.
void AudioDevice::CatchUp() {
    if (running_ || !clock_) return;
    const std::uint64_t now = clock_->SteadyNs();
    // While a sound waits for the device, the time is nobody's.
    if (silentClockSet_ && now > silentSinceNs_ && !awaiting_) {
        constexpr std::uint64_t kNs = 1000000000;
        const std::uint64_t d = now - silentSinceNs_;
        // Multiplying only the sub-second part by the rate keeps the product small for long gaps,
        // where d times the rate could overflow 64 bits.
        const std::uint64_t part = d % kNs * kMixRate + silentRemainder_;
        silentRemainder_ = part % kNs;
        mixer_.Advance(d / kNs * kMixRate + part / kNs);
    }
    silentSinceNs_ = now;
    silentClockSet_ = true;
}

// Starts the quiet period that Refresh and CloseWhenQuiet measure against kQuietCloseMs; without a
// clock no period is set.
void AudioDevice::StartQuiet() {
    quietSet_ = clock_ != nullptr;
    if (clock_) quietSinceNs_ = clock_->SteadyNs();
}

std::uint64_t AudioDevice::QuietNs() const {
    if (!quietSet_ || !clock_) return 0;
    const std::uint64_t now = clock_->SteadyNs();
    // Returns 0 when the clock has not moved forward since the mark.
    return now > quietSinceNs_ ? now - quietSinceNs_ : 0;
}

// Output should run when it is not held, an output exists and something is audible. If the device
// is closed, an open is started, but only when mayOpenOrClose is set, and after a failed open only
// once kQuietCloseNs has passed. While the open is under way awaiting_ stops CatchUp from
// advancing voices, so they are heard from where they waited. A stopped, open device is closed
// once it is held or has been quiet for kQuietCloseNs. MixOutput passes false, so a refresh from
// there never reaps, opens or closes.
void AudioDevice::Refresh(bool mayOpenOrClose) {
    constexpr std::uint64_t kQuietCloseNs = std::uint64_t(kQuietCloseMs) * 1000000;
    if (mayOpenOrClose) Reap();
    bool run = !held_ && HasOutputNow() && mixer_.Audible();
    if (!run && awaiting_) {
        // Nothing waits any more: what plays unheard moves on from now.
        CatchUp();
        awaiting_ = false;
    }
    if (run && !open_) {
        // A device that would not open is asked again a while later;
        // meanwhile what plays runs its course unheard.
        if (mayOpenOrClose && !opening_ &&
            (!openFailed_ || !clock_ || clock_->SteadyNs() - openFailedNs_ >= kQuietCloseNs))
            StartOpen();
        if (opening_ && !awaiting_) {
            // Asked for again while the open is under way.
            CatchUp();
            awaiting_ = true;
        }
        // Output runs only once the device is really open; while an open is under way, run stays
        // false.
        run = open_;
    }
    if (run != running_) {
        if (run) {
            // What played unheard so far moves on first; what waited for
            // the device starts from where it waited.
            CatchUp();
            awaiting_ = false;
        } else {
            // Stopping: the flag is cleared so that the CatchUp below, which runs because running_
            // is already false by then, only restarts the interval. Time during which output ran
            // is therefore never counted.
            silentClockSet_ = false;
            silentRemainder_ = 0;
        }
        // running_ must change between the two CatchUp calls, because CatchUp returns at once
        // while it is set.
        running_ = run;
        if (!run) {
            CatchUp();
            StartQuiet();
        }
        RunOutput(run);
    }
    if (!running_ && open_ && mayOpenOrClose && HasOutputNow() && (held_ || QuietNs() >= kQuietCloseNs)) {
        open_ = false;
        // With no close job, only open_ is cleared.
        if (std::function<void()> close = CloseOutput()) StartWork(std::move(close));
    }
}

void AudioDevice::StartOpen() {
    // What played unheard moves on up to now; from here what wants to be
    // heard waits for the device (opened before anything is mixed, it is
    // heard from its first frame).
    CatchUp();
    awaiting_ = true;
    Opening opening = OpenOutput();
    // A quick open completes here. A slow one hands back a job for the worker, and WorkEnded later
    // finishes it through Opened.
    if (!opening.slow) return Opened(opening.open);
    opening_ = true;
    StartWork(std::move(opening.slow), true);
}

// Records an open's outcome. On failure the time is kept for the retry delay in Refresh. CatchUp
// runs while awaiting_ is still set, so it only restarts the interval: the waiting time is not
// counted, and voices move on unheard from now.
void AudioDevice::Opened(bool open) {
    open_ = open;
    openFailed_ = !open;
    if (open) return;
    if (clock_) openFailedNs_ = clock_->SteadyNs();
    CatchUp();
    awaiting_ = false;
}

AudioDevice::~AudioDevice() { FinishOpenOrClose(); }

// Wraps a job that has no result; it reports false and calls no wake.
void AudioDevice::StartWork(std::function<void()> job) {
    StartWork([job = std::move(job)] {
        job();
        return false;
    }, false);
}

// Runs job on a new thread that first joins the previous worker, so jobs run one after another in
// the order they were started. The thread captures only the shared link and work records, so
// FinishOpenOrClose can detach it and let the device go. The job is skipped once link->left is
// set. If no thread can be made, the previous worker is joined, the job runs on the caller's
// thread and WorkEnded is called at once.
void AudioDevice::StartWork(std::function<bool()> job, bool wake) {
    // The close or open under way ends first, on the new thread.
    auto before = std::make_shared<std::thread>(std::move(worker_));
    auto work = std::make_shared<Work>();
    // work_ always refers to the latest job; Reap and FinishOpenOrClose wait on it.
    work_ = work;
    try {
        // Nothing of the device itself: its end may not wait for this.
        worker_ = std::thread([before, job = std::move(job), work, link = link_, wake] {
            if (before->joinable()) before->join();
            bool left;
            {
                std::lock_guard<std::mutex> lock(link->mutex);
                left = link->left;
            }
            const bool result = !left && job();
            {
                std::lock_guard<std::mutex> lock(work->mutex);
                work->result = result;
                work->done = true;
            }
            work->ended.notify_all();
            if (!wake) return;
            std::lock_guard<std::mutex> lock(link->mutex);
            // readyWake is read under the same mutex that SetReadyWake and FinishOpenOrClose use
            // to change it, so once it is cleared it is never called again.
            if (link->readyWake) link->readyWake();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the caller waits, as it once did.
        if (before->joinable()) before->join();
        work->result = job();
        work->done = true;
        WorkEnded();
    }
}

// Never blocks: the worker is joined only once its job has finished.
void AudioDevice::Reap() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(work_->mutex);
        if (!work_->done) return;
    }
    worker_.join();
    WorkEnded();
}

// Only an open has an outcome to record; OutputOpened turns the job's result into whether output
// is open. The first open, started by OpenLater, sets open_ and noOutput_ directly and starts the
// quiet timer; later opens go through Opened.
void AudioDevice::WorkEnded() {
    if (!opening_) return;
    opening_ = false;
    const bool opened = OutputOpened(work_->result);
    // The exchange clears firstOpen_, so only the first completion takes the path below.
    if (!std::exchange(firstOpen_, false)) return Opened(opened);
    open_ = opened;
    noOutput_ = !opened;
    // Open, it stays so a while for what comes to be heard.
    if (opened) StartQuiet();
}

// Starts the first open in the background. Until it ends, opening_ keeps Refresh from starting
// another.
void AudioDevice::OpenLater(std::function<bool()> open) {
    AudioLockGuard lock(*this);
    open_ = false;
    firstOpen_ = true;
    opening_ = true;
    StartWork(std::move(open), true);
}

void AudioDevice::FinishOpenOrClose() {
    if (worker_.joinable()) worker_.join();
}

// Queues last behind any work under way and waits up to bound for it. If it finishes in time, the
// worker is joined and the result is true. Otherwise link_->left makes the thread skip jobs it has
// not started and drops the ready wake; the thread is then detached and the result is false.
bool AudioDevice::FinishOpenOrClose(std::function<void()> last, std::chrono::milliseconds bound) {
    StartWork(std::move(last));
    // When StartWork ran the job on this thread, there is no thread to wait for.
    if (!worker_.joinable()) return true;
    bool done;
    {
        std::unique_lock<std::mutex> lock(work_->mutex);
        done = work_->ended.wait_for(lock, bound, [&] { return work_->done; });
    }
    if (done) {
        worker_.join();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->left = true;
        link_->readyWake = nullptr;
    }
    worker_.detach();
    return false;
}

// Mixes one block, reports an ended stream through streamEndWake_, then refreshes with
// mayOpenOrClose false. A stop decided here takes effect now, but reaping and closing wait for a
// later call from the outermost lock.
void AudioDevice::MixOutput(std::int16_t* out, std::size_t frames) {
    mixer_.Mix(out, frames);
    if (mixer_.TakeStreamEnded() && streamEndWake_) streamEndWake_();
    Refresh(false);
}

void AudioDevice::Hold(bool held) {
    AudioLockGuard lock(*this);
    held_ = held;
}

bool AudioDevice::Held() {
    AudioLockGuard lock(*this);
    return held_;
}

bool AudioDevice::Running() {
    AudioLockGuard lock(*this);
    // Reaping, opening and closing happen only at the outermost lock level; a nested call just
    // reports the state.
    Refresh(depth_ == 1);
    return running_;
}

bool AudioDevice::IsOpen() {
    AudioLockGuard lock(*this);
    Refresh(depth_ == 1);
    return open_ && HasOutputNow();
}

int AudioDevice::CloseWhenQuiet() {
    AudioLockGuard lock(*this);
    Refresh(depth_ == 1);
    if (!open_ || running_ || !quietSet_ || !clock_ || !HasOutputNow()) return -1;
    const std::uint64_t quiet = QuietNs(), limit = std::uint64_t(kQuietCloseMs) * 1000000;
    return quiet >= limit ? 0 : static_cast<int>((limit - quiet + 999999) / 1000000);
}

void AudioDevice::SetStreamEndWake(std::function<void()> wake) {
    AudioLockGuard lock(*this);
    streamEndWake_ = std::move(wake);
}

void AudioDevice::SetReadyWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(link_->mutex);
    // After FinishOpenOrClose has given up, a new wake is ignored.
    if (!link_->left) link_->readyWake = std::move(wake);
}

// Restarts the silent interval at the new clock's time, so readings from the two clocks are never
// subtracted from each other.
void AudioDevice::SetClock(Clock* clock) {
    AudioLockGuard lock(*this);
    clock_ = clock;
    silentClockSet_ = false;
    silentRemainder_ = 0;
    CatchUp();
    if (!running_) StartQuiet();
}

// Fills out with mix for a device that has no real output; when output is not running it writes
// silence without mixing.
void HeadlessAudioDevice::RenderInto(std::int16_t* out, std::size_t frames) {
    AudioLockGuard lock(*this);
    if (!running()) {
        std::fill(out, out + frames * 2, std::int16_t(0));
        return;
    }
    MixOutput(out, frames);
}

SilentAudioDevice::SilentAudioDevice() {
    StartClosed();
    // With the system clock set, CatchUp keeps moving voices on in real time although nothing is
    // heard.
    SetClock(&SystemClock());
}

std::vector<std::int16_t> HeadlessAudioDevice::Render(std::size_t frames) {
    std::vector<std::int16_t> out(frames * 2);
    RenderInto(out.data(), frames);
    return out;
}

// ---------------------------------------------------------------- buffers

SoundBuffer::SoundBuffer(AudioDevice& device, std::shared_ptr<std::vector<std::uint8_t>> pcm,
                         const SoundFormat& format)
    : device_(device), v_(std::make_unique<VoiceState>()) {
    v_->pcm = std::move(pcm);
    v_->format = format;
    // A voice starts at its format's rate, clamped to the allowed range.
    v_->frequency = std::clamp(format.rate, kMinFrequency, kMaxFrequency);
}

// Makes a zero-filled buffer of bytes bytes and registers its voice. Returns null for an invalid
// format, a length of zero or above kMaxBufferBytes, or a full mixer.
std::unique_ptr<SoundBuffer> SoundBuffer::Create(AudioDevice& device, const SoundFormat& format,
                                                 std::uint32_t bytes) {
    if (!format.valid() || bytes == 0 || bytes > kMaxBufferBytes) return nullptr;
    std::unique_ptr<SoundBuffer> b(
        new SoundBuffer(device, std::make_shared<std::vector<std::uint8_t>>(bytes), format));
    AudioLockGuard lock(device);
    if (!device.mixer().Add(b->v_.get())) return nullptr;
    return b;
}

std::unique_ptr<SoundBuffer> SoundBuffer::CreateStream(AudioDevice& device, std::unique_ptr<SoundStream> stream) {
    if (!stream) return nullptr;
    // Streams deliver 16-bit frames, so the format always says 16 bits.
    const SoundFormat format{stream->channels(), stream->rate(), 16};
    if (!format.valid()) return nullptr;
    std::unique_ptr<SoundBuffer> b(new SoundBuffer(device, nullptr, format));
    b->v_->stream = std::move(stream);
    AudioLockGuard lock(device);
    if (!device.mixer().Add(b->v_.get())) return nullptr;
    return b;
}

SoundBuffer::~SoundBuffer() {
    AudioLockGuard lock(device_);
    // Removed under the lock, so the mixer never reads a voice after it is freed.
    device_.mixer().Remove(v_.get());
}

const SoundFormat& SoundBuffer::format() const { return v_->format; }

std::uint32_t SoundBuffer::size() const { return v_->pcm ? static_cast<std::uint32_t>(v_->pcm->size()) : 0; }

// Hands out the live bytes: a write is heard by the next mix, with no copy step at Unlock.
std::uint8_t* SoundBuffer::Lock() { return v_->pcm ? v_->pcm->data() : nullptr; }

bool SoundBuffer::Unlock() { return v_->pcm != nullptr; }

// The new voice shares the bytes and the format but starts with its own default volume, pan, loop
// and position.
std::unique_ptr<SoundBuffer> SoundBuffer::Duplicate() {
    if (!v_->pcm) return nullptr;
    std::unique_ptr<SoundBuffer> b(new SoundBuffer(device_, v_->pcm, v_->format));
    AudioLockGuard lock(device_);
    if (!device_.mixer().Add(b->v_.get())) return nullptr;
    return b;
}

// Does not move the position, so Play after Stop resumes where the voice was.
bool SoundBuffer::Play(bool loop) {
    AudioLockGuard lock(device_);
    if (v_->stream) v_->stream->SetLooping(loop);
    v_->looping = loop;
    v_->playing = true;
    return true;
}

void SoundBuffer::Stop() {
    AudioLockGuard lock(device_);
    v_->playing = false;
}

// A stream is flushed and then rewound or sought. A buffer position is clamped to the frame count:
// with 100 frames, a request for 150 sets frame 100 and returns false.
bool SoundBuffer::SetPosition(std::uint64_t frame) {
    AudioLockGuard lock(device_);
    if (v_->stream) {
        v_->flush_stream();
        if (frame == 0) return v_->stream->Rewind();
        if (v_->stream->Seek(frame)) return true;
        // A place past the end is refused; the stream starts over.
        v_->stream->Rewind();
        return false;
    }
    v_->pos = static_cast<std::uint64_t>(std::min<std::uint64_t>(frame, v_->frames())) << 32;
    return frame <= v_->frames();
}

bool SoundBuffer::IsPlaying() const {
    AudioLockGuard lock(device_);
    return v_->playing;
}

void SoundBuffer::SetVolume(int hundredths) {
    AudioLockGuard lock(device_);
    // Attenuation ranges from kSilence up to 0.
    v_->volume = std::clamp(hundredths, kSilence, 0);
    v_->update_gains();
}

int SoundBuffer::GetVolume() const {
    AudioLockGuard lock(device_);
    return v_->volume;
}

void SoundBuffer::SetPan(int hundredths) {
    AudioLockGuard lock(device_);
    // Pan ranges from -10000 to 10000 hundredths of a decibel.
    v_->pan = std::clamp(hundredths, -10000, 10000);
    v_->update_gains();
}

int SoundBuffer::GetPan() const {
    AudioLockGuard lock(device_);
    return v_->pan;
}

void SoundBuffer::SetFrequency(int hz) {
    AudioLockGuard lock(device_);
    v_->frequency = std::clamp(hz, kMinFrequency, kMaxFrequency);
}

int SoundBuffer::GetFrequency() const {
    AudioLockGuard lock(device_);
    return v_->frequency;
}

void SoundBuffer::SetLoopStart(std::uint32_t frame) {
    AudioLockGuard lock(device_);
    // A start outside the buffer becomes 0, and the loop again runs to the buffer's end.
    v_->loop_start = frame < v_->frames() ? frame : 0;
    v_->loop_end = 0;
}

// An end of 0 means the buffer's end. With 100 frames, (10, 0) loops 10..100; an empty or reversed
// range such as (50, 40) resets the loop to the whole buffer.
void SoundBuffer::SetLoopRange(std::uint32_t start, std::uint32_t end) {
    AudioLockGuard lock(device_);
    const std::size_t n = v_->frames();
    if (end == 0) end = static_cast<std::uint32_t>(n);
    if (start < end && end <= n) {
        v_->loop_start = start;
        v_->loop_end = end;
    } else {
        v_->loop_start = 0;
        v_->loop_end = 0;
    }
}

// Runs change on the stream under the device lock. flush drops the already decoded frames, so the
// change is heard from the next mix.
bool SoundBuffer::WithStream(const std::function<bool(SoundStream&)>& change, bool flush) {
    AudioLockGuard lock(device_);
    if (!v_->stream) return false;
    if (flush) v_->flush_stream();
    return change(*v_->stream);
}

void SoundBuffer::SetLevel(double level) {
    // Negative and NaN levels become 0; levels above 1 become 1.
    if (!(level >= 0.0)) level = 0.0;
    AudioLockGuard lock(device_);
    v_->level = std::min(level, 1.0);
    v_->update_gains();
}

}  // namespace plat
