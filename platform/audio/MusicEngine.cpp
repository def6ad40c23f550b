/*
 * Maps two tables of C entry points, looked up by name through OpenMusicLibrary, onto SoundBuffer
 * voices of one AudioDevice. All state lives in one Engine that is never destroyed, guarded by a
 * recursive mutex that the entry points take. The first Init of either table opens the device, and
 * it is dropped once both tables are closed. The first table addresses streams and modules by
 * numeric handles; the second hands out Sample, Stream and Song pointers, kept in sets so that
 * unknown ones are refused, and plays samples on numbered channels. Sound files are recognized by
 * their contents.
 */
#include "platform/audio/MusicEngine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "orvek/Ascii.h"
#include "orvek/Log.h"
#include "platform/audio/Audio.h"
#include "platform/audio/MusicFile.h"
#include "platform/audio/SoundFile.h"

namespace plat {

namespace {

orvek::LogChannel music_warn("platform.music", 2);

// 16-bit frames out of PCM held in memory (8-bit data is widened).
class PcmStream : public SoundStream {
public:
    explicit PcmStream(PcmData pcm) : pcm_(std::move(pcm)) {}
    int channels() const override { return pcm_.format.channels; }
    int rate() const override { return pcm_.format.rate; }
    // Copies up to frames frames from at_ onward, converting each value: 8-bit unsigned data
    // becomes signed and is scaled by 256, and 16-bit data is read little-endian. Returns 0 at the
    // end, and a looping voice then calls Rewind.
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        const std::size_t align = pcm_.format.block_align();
        const std::size_t total = pcm_.bytes.size() / align;
        // at_ never exceeds total, so this subtraction cannot wrap.
        const std::size_t n = std::min(frames, total - at_);
        const std::size_t values = n * pcm_.format.channels;
        const std::uint8_t* p = pcm_.bytes.data() + at_ * align;
        for (std::size_t i = 0; i < values; ++i)
            out[i] = pcm_.format.bits == 8 ? static_cast<std::int16_t>((p[i] - 128) * 256)
                                           : static_cast<std::int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        at_ += n;
        return n;
    }
    bool Rewind() override {
        at_ = 0;
        return true;
    }

private:
    PcmData pcm_;
    std::size_t at_ = 0;
};

// Compares the first four bytes; data shorter than four bytes never matches.
bool Starts(const std::vector<std::uint8_t>& bytes, const char* magic) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0;
}

constexpr const char* kNotASound = "neither WAV, Ogg Vorbis nor MP3";

// A file's sound as a stream: WAV, Ogg Vorbis or MP3 by their contents.
std::unique_ptr<SoundStream> OpenStreamFile(const std::string& name) {
    // The checks run in order: RIFF, then OggS, then the MP3 test, so data with either of the
    // first two headers is never tried as MP3. Every failure is logged with a reason and returns
    // null. A decoder that succeeds takes ownership of the bytes.
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(name, bytes)) {
        music_warn << "'" << name << "' cannot be read" << std::endl;
        return nullptr;
    }
    std::string why;
    if (Starts(bytes, "RIFF")) {
        PcmData pcm;
        if (ParseWav(bytes.data(), bytes.size(), pcm, {}, &why)) return std::make_unique<PcmStream>(std::move(pcm));
    } else if (Starts(bytes, "OggS")) {
        if (auto s = OggStream::OpenMemory(std::move(bytes), &why)) return s;
    } else if (LooksLikeMp3(bytes)) {
        if (auto s = Mp3Stream::OpenMemory(std::move(bytes), &why)) return s;
    } else {
        why = kNotASound;
    }
    music_warn << "'" << name << "': " << why << std::endl;
    return nullptr;
}

// A whole sound file as PCM: WAV, Ogg Vorbis or MP3 by their contents.
bool LoadWhole(const std::string& name, PcmData& out) {
    // Decodes the whole file to PCM, where OpenStreamFile decodes on demand; a file that cannot be
    // read returns false without a log line.
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(name, bytes)) return false;
    std::string why;
    bool ok = false;
    if (Starts(bytes, "RIFF")) {
        ok = ParseWav(bytes.data(), bytes.size(), out, {}, &why);
    } else if (Starts(bytes, "OggS")) {
        auto s = OggStream::OpenMemory(std::move(bytes), &why);
        ok = s && DecodeOgg(std::move(s), out, &why);
    } else if (LooksLikeMp3(bytes)) {
        auto s = Mp3Stream::OpenMemory(std::move(bytes), &why);
        ok = s && DecodeMp3(std::move(s), out, &why);
    } else {
        why = kNotASound;
    }
    if (!ok) music_warn << "'" << name << "': " << why << std::endl;
    return ok;
}

// A tracker module as a stream of its own.
std::unique_ptr<ModuleStream> OpenModuleFile(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(name, bytes)) {
        music_warn << "'" << name << "' cannot be read" << std::endl;
        return nullptr;
    }
    std::string why;
    auto s = ModuleStream::OpenMemory(bytes, &why);
    if (!s) music_warn << "'" << name << "': " << why << std::endl;
    return s;
}

// A module's place as the music calls pass it: the order in the low word,
// the row in the high word.
bool PlaceModule(SoundBuffer& voice, ModuleStream* module, std::uint32_t position) {
    // Position 0x00050003 is order 3, row 5. The flush drops already decoded frames, so the new
    // place is heard at once.
    const int order = static_cast<int>(position & 0xffffu), row = static_cast<int>(position >> 16);
    return voice.WithStream([&](SoundStream&) { return module->SetOrder(order, row); }, true);
}

// One sound of either table: a voice plus the pause and hold flags kept beside it, because the
// voice itself only knows whether it is playing.
struct BassChannel {
    std::unique_ptr<SoundBuffer> voice;
    ModuleStream* module = nullptr;  // the voice's stream, for a module
    bool loop = false;
    bool paused = false;
    // Set by Stop for voices that were playing; Start resumes only those.
    bool held = false;  // playing when output stopped
    // This channel's volume, 0..100, which ApplyLevel combines with the global volume.
    int volume = 100;
};

struct Engine {
    std::recursive_mutex mutex;
    // A device given through SetMusicDevice, used in place of opening one.
    AudioDevice* chosen = nullptr;
    AudioDevice* device = nullptr;
    // Set only when this code opened the device itself; it is released when both tables are
    // closed.
    std::unique_ptr<AudioDevice> own;
    bool bass_open = false, fmod_open = false;

    std::map<std::uint32_t, BassChannel> streams;
    // Handles start at 1 and skip 0 on wrap, because 0 is the failure result.
    std::uint32_t next_handle = 1;
    int stream_volume = 100;
    int module_volume = 100;

    // Live pointers handed out by the second table; Known refuses any pointer that is not in these
    // sets.
    std::set<fmod::Sample*> samples;
    std::set<fmod::Stream*> fstreams;
    std::set<fmod::Song*> songs;
    std::map<int, BassChannel> channels;  // by the caller's channel number
};

Engine& engine() {
    // Never destroyed: entry points may still be called during exit.
    static Engine* e = new Engine;
    return *e;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// An open device is kept as it is. Otherwise the chosen device is used, and only without one is a
// device opened here.
bool OpenDevice(Engine& e) {
    if (e.device) return true;
    if (e.chosen) {
        e.device = e.chosen;
        return true;
    }
    e.own = OpenAudioDevice();
    e.device = e.own.get();
    return e.device != nullptr;
}

// Runs only after the callers have released their voices, so no SoundBuffer outlives its device.
void CloseDeviceIfUnused(Engine& e) {
    if (e.bass_open || e.fmod_open) return;
    e.device = nullptr;
    e.own.reset();
}

// The level is the product of the two percentages: channel volume 50 and stream volume 80 give
// 0.4.
void ApplyLevel(Engine& e, BassChannel& c) {
    const int global = c.module ? e.module_volume : e.stream_volume;
    if (c.voice) c.voice->SetLevel(c.volume / 100.0 * global / 100.0);
}

}  // namespace

void SetMusicDevice(AudioDevice* device) {
    Engine& e = engine();
    Lock lock(e.mutex);
    // Takes effect at the next open; a device that is already open stays in use.
    e.chosen = device;
}

// ---------------------------------------------------------------- first table

namespace bassfn {

// The caller holds the mutex; the pointer stays valid until streams changes.
BassChannel* Find(std::uint32_t h) {
    auto it = engine().streams.find(h);
    return it == engine().streams.end() ? nullptr : &it->second;
}

// The arguments are ignored, and calling Init again does no harm.
int Init(int, std::uint32_t, std::uint32_t, void*, const void*) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (!OpenDevice(e)) return 0;
    e.bass_open = true;
    return 1;
}

int Free() {
    Engine& e = engine();
    Lock lock(e.mutex);
    // Cleared before CloseDeviceIfUnused, so every stream's voice leaves the mixer while the
    // device still exists.
    e.streams.clear();
    e.bass_open = false;
    CloseDeviceIfUnused(e);
    return 1;
}

int Start() {
    Engine& e = engine();
    Lock lock(e.mutex);
    for (auto& [h, c] : e.streams)
        if (c.held) {
            c.held = false;
            c.voice->Play(c.loop);
        }
    return 1;
}

// Paused voices are not playing, so they are not held, and Start leaves them paused.
int Stop() {
    Engine& e = engine();
    Lock lock(e.mutex);
    for (auto& [h, c] : e.streams)
        if (c.voice->IsPlaying()) {
            c.held = true;
            c.voice->Stop();
        }
    return 1;
}

// A volume of -1 stays as it is; samples are not ours to play here.
int SetGlobalVolumes(int music, int, int stream) {
    // For example, (-1, -1, 50) sets the stream volume to 50 and leaves the module volume alone;
    // every existing channel's level is then recomputed.
    Engine& e = engine();
    Lock lock(e.mutex);
    if (music != -1) e.module_volume = std::clamp(music, 0, 100);
    if (stream != -1) e.stream_volume = std::clamp(stream, 0, 100);
    for (auto& [h, c] : e.streams) ApplyLevel(e, c);
    return 1;
}

std::uint32_t SetConfig(std::uint32_t option, std::uint32_t value) {
    // Values above 100 become 100; other options change nothing and return 1.
    const int v = static_cast<int>(std::min(value, 100u));
    if (option == bass::kConfigStreamVolume) return static_cast<std::uint32_t>(SetGlobalVolumes(-1, -1, v));
    if (option == bass::kConfigMusicVolume) return static_cast<std::uint32_t>(SetGlobalVolumes(v, -1, -1));
    return 1;  // the buffer length changes nothing here
}

int ChannelStop(std::uint32_t h) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (!c) return 0;
    c->voice->Stop();
    // Stopping also rewinds and clears the pause and hold flags, so a later play starts from the
    // beginning.
    c->voice->SetPosition(0);
    c->paused = c->held = false;
    return 1;
}

int ChannelPause(std::uint32_t h) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    // Only a playing channel can be paused.
    if (!c || !c->voice->IsPlaying()) return 0;
    c->voice->Stop();
    c->paused = true;
    return 1;
}

int ChannelResume(std::uint32_t h) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (!c || !c->paused) return 0;
    c->paused = false;
    c->voice->Play(c->loop);
    return 1;
}

// A frequency of 0 or below, a volume of -1 and a pan of -101 each leave that setting unchanged.
// Pan is scaled by 100 into the voice's hundredths of a decibel, so 50 becomes 5000.
int ChannelSetAttributes(std::uint32_t h, int freq, int volume, int pan) {
    Engine& e = engine();
    Lock lock(e.mutex);
    BassChannel* c = Find(h);
    if (!c) return 0;
    if (freq > 0) c->voice->SetFrequency(freq);
    if (volume != -1) {
        c->volume = std::clamp(volume, 0, 100);
        ApplyLevel(e, *c);
    }
    if (pan != -101) c->voice->SetPan(std::clamp(pan, -100, 100) * 100);
    return 1;
}

// A stream's position is in bytes of its decoded 16-bit frames; a module's
// is its order and row.
int ChannelSetPosition(std::uint32_t h, std::uint64_t position) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (!c) return 0;
    if (c->module)
        return position <= 0xffffffffu && PlaceModule(*c->voice, c->module, static_cast<std::uint32_t>(position)) ? 1 : 0;
    // A stereo frame is 4 bytes, so byte 4000 is frame 1000; an offset inside a frame rounds down.
    const std::uint64_t frame_bytes = static_cast<std::uint64_t>(c->voice->format().channels) * 2;
    return c->voice->SetPosition(position / frame_bytes) ? 1 : 0;
}

std::uint32_t ChannelIsActive(std::uint32_t h) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (!c) return 0;
    // A paused channel reports paused although its voice is stopped.
    if (c->paused) return bass::kActivePaused;
    return c->voice->IsPlaying() ? bass::kActivePlaying : 0;
}

std::uint32_t AddChannel(Engine& e, BassChannel c) {
    const std::uint32_t h = e.next_handle++;
    if (e.next_handle == 0) e.next_handle = 1;
    // The level is set before the channel is stored, so the first mix already uses it.
    ApplyLevel(e, c);
    e.streams[h] = std::move(c);
    return h;
}

std::uint32_t MusicLoad(int memory, const void* file, std::uint64_t, std::uint32_t, std::uint32_t flags,
                        std::uint32_t) {
    Engine& e = engine();
    Lock lock(e.mutex);
    // Only named files are loaded; memory loads, and calls before Init, return 0.
    if (memory || !file || !e.bass_open) return 0;
    auto module = OpenModuleFile(static_cast<const char*>(file));
    if (!module) return 0;
    BassChannel c;
    // The raw module pointer stays valid as long as the voice, which owns the stream.
    c.module = module.get();
    c.voice = SoundBuffer::CreateStream(*e.device, std::move(module));
    if (!c.voice) return 0;
    c.loop = (flags & bass::kLoop) != 0;
    return AddChannel(e, std::move(c));
}

// Plays on from where the module is, with the loop it was loaded with.
int MusicPlay(std::uint32_t h) {
    // Does not move the module, so play continues from the current order and row.
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (!c || !c->module) return 0;
    c->paused = c->held = false;
    return c->voice->Play(c->loop) ? 1 : 0;
}

// From the order and row in position (all bits set: where it is).
int MusicPlayEx(std::uint32_t h, std::uint32_t position, int flags) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (!c || !c->module) return 0;
    // All bits set keeps the current place.
    if (position != 0xffffffffu && !PlaceModule(*c->voice, c->module, position)) {
        music_warn << "module has no order " << (position & 0xffffu) << std::endl;
        return 0;
    }
    // The loop flag given here replaces the one from loading.
    c->loop = (static_cast<std::uint32_t>(flags) & bass::kLoop) != 0;
    c->paused = c->held = false;
    return c->voice->Play(c->loop) ? 1 : 0;
}

void MusicFree(std::uint32_t h) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    // Only a module handle is freed here; a stream handle is left alone, and StreamFree does the
    // converse.
    if (c && c->module) engine().streams.erase(h);
}

int MusicSetAmplify(std::uint32_t h, std::uint32_t amplify) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (!c || !c->module) return 0;
    ModuleStream* m = c->module;
    // The amplify value is capped at 100. Without a flush, already decoded frames keep the old
    // amplify, and the change is heard from the next chunk.
    return c->voice->WithStream([&](SoundStream&) {
        m->SetAmplify(static_cast<int>(std::min(amplify, 100u)));
        return true;
    }, false) ? 1 : 0;
}

std::uint32_t StreamCreateFile(int memory, const void* file, std::uint64_t, std::uint64_t, std::uint32_t) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (memory || !file || !e.bass_open) return 0;
    auto stream = OpenStreamFile(static_cast<const char*>(file));
    if (!stream) return 0;
    BassChannel c;
    c.voice = SoundBuffer::CreateStream(*e.device, std::move(stream));
    if (!c.voice) return 0;
    return AddChannel(e, std::move(c));
}

void StreamFree(std::uint32_t h) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (c && !c->module) engine().streams.erase(h);
}

int StreamPlay(std::uint32_t h, int flush, std::uint32_t flags) {
    Lock lock(engine().mutex);
    BassChannel* c = Find(h);
    if (!c || c->module) return 0;
    // Without flush, the stream resumes where it stopped.
    if (flush) c->voice->SetPosition(0);
    c->loop = (flags & bass::kLoop) != 0;
    c->paused = c->held = false;
    return c->voice->Play(c->loop) ? 1 : 0;
}

}  // namespace bassfn

// ---------------------------------------------------------------- second table

}  // namespace plat

namespace plat::fmod {
// The master copy of a sound. PlaySound plays duplicates of it, which share its bytes, so a write
// through SampleLock reaches every channel playing it.
struct Sample {
    std::unique_ptr<SoundBuffer> buffer;
    // The format bits from ModeOf plus the loop mode.
    unsigned mode = 0;
    std::uint32_t loop_start = 0;
    std::uint32_t loop_end = 0;  // past the loop's last frame; 0 for the sample's end
};
struct Stream {
    std::unique_ptr<SoundBuffer> voice;
};
struct Song {
    std::unique_ptr<SoundBuffer> voice;
    ModuleStream* module = nullptr;  // the voice's stream
    // Songs loop until SetLooping says otherwise.
    bool loop = true;
    bool paused = false;
};
}  // namespace plat::fmod

namespace plat {
namespace fmodfn {

using fmod::Sample;

unsigned ModeOf(const SoundFormat& f) {
    return (f.bits == 8 ? fmod::k8Bits : fmod::k16Bits) | (f.channels == 1 ? fmod::kMono : fmod::kStereo);
}

// Buffer size and window handle are accepted and ignored.
signed char SetBufferSize(int) { return 1; }
signed char SetHWND(void*) { return 1; }

signed char Init(int, int, unsigned) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (!OpenDevice(e)) return 0;
    e.fmod_open = true;
    return 1;
}

void Close() {
    Engine& e = engine();
    Lock lock(e.mutex);
    // Channels go first; then every handed-out pointer is deleted, so all of them become unknown.
    e.channels.clear();
    for (Sample* s : e.samples) delete s;
    e.samples.clear();
    for (fmod::Stream* s : e.fstreams) delete s;
    e.fstreams.clear();
    for (fmod::Song* s : e.songs) delete s;
    e.songs.clear();
    e.fmod_open = false;
    CloseDeviceIfUnused(e);
}

// The caller holds the mutex and has checked that this table is open, so e.device is set. The PCM
// is copied into a new buffer, and the raw Sample belongs to e.samples until SampleFree or Close.
Sample* Adopt(PcmData& pcm, unsigned loop_mode) {
    Engine& e = engine();
    auto s = std::make_unique<Sample>();
    s->buffer = SoundBuffer::Create(*e.device, pcm.format, static_cast<std::uint32_t>(pcm.bytes.size()));
    if (!s->buffer) return nullptr;
    std::memcpy(s->buffer->Lock(), pcm.bytes.data(), pcm.bytes.size());
    s->buffer->Unlock();
    s->mode = ModeOf(pcm.format) | loop_mode;
    Sample* raw = s.release();
    e.samples.insert(raw);
    return raw;
}

// The other arguments are ignored; a loaded sample does not loop.
Sample* SampleLoad(int, const char* name, unsigned, int) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (!e.fmod_open || !name) return nullptr;
    PcmData pcm;
    if (!LoadWhole(name, pcm)) return nullptr;
    return Adopt(pcm, fmod::kLoopOff);
}

// length is in frames. Mode selects mono or stereo and 8 or 16 bits, with stereo and 16 bits as
// the defaults. The fill is silence: 128 for unsigned 8-bit data, 0 for 16-bit. 1000 stereo 16-bit
// frames make 4000 bytes.
Sample* SampleAlloc(int, int length, unsigned mode, int freq, int, int, int) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (!e.fmod_open || length <= 0 || freq <= 0) return nullptr;
    PcmData pcm;
    pcm.format = SoundFormat{(mode & fmod::kMono) ? 1 : 2, freq, (mode & fmod::k8Bits) ? 8 : 16};
    const std::uint64_t bytes = static_cast<std::uint64_t>(length) * pcm.format.block_align();
    // The same bound as kMaxBufferBytes in SoundBuffer::Create, checked before the fill.
    if (bytes > (1u << 30)) return nullptr;
    pcm.bytes.assign(bytes, pcm.format.bits == 8 ? 128 : 0);
    return Adopt(pcm, mode & (fmod::kLoopOff | fmod::kLoopNormal));
}

bool Known(Sample* s) { return s && engine().samples.count(s) != 0; }

void SampleFree(Sample* s) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (!Known(s)) return;
    // Channels playing duplicates keep sounding, because their voices share the bytes.
    e.samples.erase(s);
    delete s;
}

// Hands out a single region, starting at offset and clipped to the buffer's end, with an empty
// second region. With a size of 4000, an offset of 3000 and a length of 2000, the region is 1000
// bytes; an offset equal to the size gives 0.
signed char SampleLock(Sample* s, int offset, int length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    Lock lock(engine().mutex);
    if (!Known(s) || offset < 0 || length < 0 || !p1) return 0;
    const std::uint32_t size = s->buffer->size();
    if (static_cast<std::uint32_t>(offset) > size) return 0;
    *p1 = s->buffer->Lock() + offset;
    if (l1) *l1 = std::min<std::uint32_t>(static_cast<std::uint32_t>(length), size - offset);
    if (p2) *p2 = nullptr;
    if (l2) *l2 = 0;
    return 1;
}

signed char SampleUnlock(Sample* s, void*, void*, unsigned, unsigned) {
    Lock lock(engine().mutex);
    return Known(s) && s->buffer->Unlock() ? 1 : 0;
}

unsigned SampleGetLength(Sample* s) {
    Lock lock(engine().mutex);
    // The length is in frames, not bytes.
    return Known(s) ? s->buffer->size() / s->buffer->format().block_align() : 0;
}

// The loop runs from start to end, both frames included; points outside the
// sample or the wrong way round are refused and the old ones kept.
signed char SampleSetLoopPoints(Sample* s, int start, int end) {
    // Points 10 and 19 store 10 and 20, a ten-frame loop, which takes effect at the next
    // PlaySound.
    Lock lock(engine().mutex);
    if (!Known(s) || start < 0 || end < start || static_cast<unsigned>(end) >= SampleGetLength(s)) return 0;
    s->loop_start = static_cast<std::uint32_t>(start);
    s->loop_end = static_cast<std::uint32_t>(end) + 1;
    return 1;
}

signed char SampleGetDefaults(Sample* s, int* freq, int* volume, int* pan, int* priority) {
    Lock lock(engine().mutex);
    if (!Known(s)) return 0;
    if (freq) *freq = s->buffer->format().rate;
    // Volume, pan and priority are fixed values; only the frequency comes from the sample.
    if (volume) *volume = 255;
    if (pan) *pan = 128;
    if (priority) *priority = 0;
    return 1;
}

unsigned SampleGetMode(Sample* s) {
    Lock lock(engine().mutex);
    return Known(s) ? s->mode : 0;
}

// Plays a fresh duplicate of the sample on channel at full level. A voice already on that channel
// is replaced, and destroying it removes it from the mixer. Returns the channel, or -1.
int PlaySound(int channel, Sample* s) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (!Known(s) || channel < 0) return -1;
    BassChannel c;
    c.voice = s->buffer->Duplicate();
    if (!c.voice) return -1;
    c.voice->SetLoopRange(s->loop_start, s->loop_end);
    c.loop = (s->mode & fmod::kLoopNormal) != 0;
    c.voice->Play(c.loop);
    e.channels[channel] = std::move(c);
    return channel;
}

BassChannel* Chan(int channel) {
    auto it = engine().channels.find(channel);
    return it == engine().channels.end() ? nullptr : &it->second;
}

signed char StopSound(int channel) {
    Lock lock(engine().mutex);
    // Removes the channel entirely, so later calls on it fail until PlaySound uses the number
    // again.
    return engine().channels.erase(channel) ? 1 : 0;
}

signed char SetVolume(int channel, int volume) {
    Engine& e = engine();
    Lock lock(e.mutex);
    BassChannel* c = Chan(channel);
    if (!c) return 0;
    c->volume = std::clamp(volume, 0, 100);
    // The volume is used directly as the level; the first table's global volumes do not apply
    // here.
    c->voice->SetLevel(c->volume / 100.0);
    return 1;
}

signed char SetPaused(int channel, int paused) {
    Lock lock(engine().mutex);
    BassChannel* c = Chan(channel);
    if (!c) return 0;
    if (paused && !c->paused && c->voice->IsPlaying()) {
        c->voice->Stop();
        c->paused = true;
    } else if (!paused && c->paused) {
        c->paused = false;
        c->voice->Play(c->loop);
    }
    return 1;
}

signed char SetLoopMode(int channel, int mode) {
    Lock lock(engine().mutex);
    BassChannel* c = Chan(channel);
    if (!c) return 0;
    c->loop = (static_cast<unsigned>(mode) & fmod::kLoopNormal) != 0;
    // Play on a playing voice keeps its position and only changes the loop.
    if (c->voice->IsPlaying()) c->voice->Play(c->loop);
    return 1;
}

signed char IsPlaying(int channel) {
    Lock lock(engine().mutex);
    BassChannel* c = Chan(channel);
    return c && c->voice->IsPlaying() ? 1 : 0;
}

fmod::Stream* StreamOpenFile(const char* name, unsigned, int) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (!e.fmod_open || !name) return nullptr;
    auto stream = OpenStreamFile(name);
    if (!stream) return nullptr;
    auto s = std::make_unique<fmod::Stream>();
    s->voice = SoundBuffer::CreateStream(*e.device, std::move(stream));
    if (!s->voice) return nullptr;
    e.fstreams.insert(s.get());
    return s.release();
}

signed char StreamClose(fmod::Stream* s) {
    Engine& e = engine();
    Lock lock(e.mutex);
    // Only a stream this table handed out and has not closed is deleted.
    if (!s || !e.fstreams.erase(s)) return 0;
    delete s;
    return 1;
}

int StreamPlay(int channel, fmod::Stream* s) {
    Engine& e = engine();
    Lock lock(e.mutex);
    // The channel number is returned but not used; the stream always restarts from its beginning
    // and does not loop.
    if (!s || !e.fstreams.count(s)) return -1;
    s->voice->SetPosition(0);
    s->voice->Play(false);
    return channel;
}

using fmod::Song;

Song* LoadSong(const char* name) {
    Engine& e = engine();
    Lock lock(e.mutex);
    if (!e.fmod_open || !name) return nullptr;
    auto module = OpenModuleFile(name);
    if (!module) return nullptr;
    auto s = std::make_unique<Song>();
    // As in MusicLoad, the module pointer lives as long as the voice that owns the stream.
    s->module = module.get();
    s->voice = SoundBuffer::CreateStream(*e.device, std::move(module));
    if (!s->voice) return nullptr;
    e.songs.insert(s.get());
    return s.release();
}

bool Known(Song* s) { return s && engine().songs.count(s) != 0; }

// From the first order.
signed char PlaySong(Song* s) {
    Lock lock(engine().mutex);
    if (!Known(s)) return 0;
    // Position 0 rewinds the stream.
    s->voice->SetPosition(0);
    s->paused = false;
    return s->voice->Play(s->loop) ? 1 : 0;
}

signed char StopSong(Song* s) {
    Lock lock(engine().mutex);
    if (!Known(s)) return 0;
    s->voice->Stop();
    s->voice->SetPosition(0);
    s->paused = false;
    return 1;
}

// Takes the loop modes of the channels: 1 plays once, 2 loops.
signed char SetLooping(Song* s, int mode) {
    Lock lock(engine().mutex);
    if (!Known(s)) return 0;
    // Play on a playing voice keeps its place and only applies the new loop.
    s->loop = (static_cast<unsigned>(mode) & fmod::kLoopNormal) != 0;
    if (s->voice->IsPlaying()) s->voice->Play(s->loop);
    return 1;
}

signed char SetOrder(Song* s, int order) {
    Lock lock(engine().mutex);
    if (!Known(s) || order < 0) return 0;
    // Goes to row 0 of order; order sits in the low word of the position.
    return PlaceModule(*s->voice, s->module, static_cast<std::uint32_t>(order)) ? 1 : 0;
}

signed char SetSongPaused(Song* s, int paused) {
    Lock lock(engine().mutex);
    if (!Known(s)) return 0;
    if (paused && !s->paused && s->voice->IsPlaying()) {
        s->voice->Stop();
        s->paused = true;
    } else if (!paused && s->paused) {
        s->paused = false;
        s->voice->Play(s->loop);
    }
    return 1;
}

// 0..100.
signed char SetMasterVolume(Song* s, int volume) {
    Lock lock(engine().mutex);
    if (!Known(s)) return 0;
    // The level is set directly, not multiplied by any global volume.
    s->voice->SetLevel(std::clamp(volume, 0, 100) / 100.0);
    return 1;
}

signed char SongIsPlaying(Song* s) {
    Lock lock(engine().mutex);
    return Known(s) && s->voice->IsPlaying() ? 1 : 0;
}

}  // namespace fmodfn

namespace {

struct Entry {
    const char* name;
    MusicProc proc;
};

// Erases the signature, so a caller must call the entry with the function's real parameter types.
template <class F>
MusicProc P(F f) {
    return reinterpret_cast<MusicProc>(f);
}

// Looked up by plain name.
const Entry kBass[] = {
    {"BASS_Init", P(&bassfn::Init)},
    {"BASS_Free", P(&bassfn::Free)},
    {"BASS_Stop", P(&bassfn::Stop)},
    {"BASS_Start", P(&bassfn::Start)},
    {"BASS_SetGlobalVolumes", P(&bassfn::SetGlobalVolumes)},
    {"BASS_MusicSetAmplify", P(&bassfn::MusicSetAmplify)},
    {"BASS_SetConfig", P(&bassfn::SetConfig)},
    {"BASS_ChannelStop", P(&bassfn::ChannelStop)},
    {"BASS_ChannelPause", P(&bassfn::ChannelPause)},
    {"BASS_ChannelResume", P(&bassfn::ChannelResume)},
    {"BASS_ChannelSetAttributes", P(&bassfn::ChannelSetAttributes)},
    {"BASS_ChannelSetPosition", P(&bassfn::ChannelSetPosition)},
    {"BASS_ChannelIsActive", P(&bassfn::ChannelIsActive)},
    {"BASS_MusicLoad", P(&bassfn::MusicLoad)},
    {"BASS_MusicPlay", P(&bassfn::MusicPlay)},
    {"BASS_MusicPlayEx", P(&bassfn::MusicPlayEx)},
    {"BASS_MusicFree", P(&bassfn::MusicFree)},
    {"BASS_StreamCreateFile", P(&bassfn::StreamCreateFile)},
    {"BASS_StreamFree", P(&bassfn::StreamFree)},
    {"BASS_StreamPlay", P(&bassfn::StreamPlay)},
};

// kFmodExports must list the same entries in the same order; the static_assert checks only that
// the counts match.
const Entry kFmod[] = {
    {"FSOUND_SetBufferSize", P(&fmodfn::SetBufferSize)},
    {"FSOUND_SetHWND", P(&fmodfn::SetHWND)},
    {"FSOUND_Init", P(&fmodfn::Init)},
    {"FSOUND_Close", P(&fmodfn::Close)},
    {"FSOUND_Sample_Load", P(&fmodfn::SampleLoad)},
    {"FSOUND_Sample_Alloc", P(&fmodfn::SampleAlloc)},
    {"FSOUND_Sample_Free", P(&fmodfn::SampleFree)},
    {"FSOUND_Sample_Lock", P(&fmodfn::SampleLock)},
    {"FSOUND_Sample_Unlock", P(&fmodfn::SampleUnlock)},
    {"FSOUND_Sample_SetLoopPoints", P(&fmodfn::SampleSetLoopPoints)},
    {"FSOUND_Sample_GetLength", P(&fmodfn::SampleGetLength)},
    {"FSOUND_Sample_GetDefaults", P(&fmodfn::SampleGetDefaults)},
    {"FSOUND_Sample_GetMode", P(&fmodfn::SampleGetMode)},
    {"FSOUND_PlaySound", P(&fmodfn::PlaySound)},
    {"FSOUND_StopSound", P(&fmodfn::StopSound)},
    {"FSOUND_SetVolume", P(&fmodfn::SetVolume)},
    {"FSOUND_SetPaused", P(&fmodfn::SetPaused)},
    {"FSOUND_SetLoopMode", P(&fmodfn::SetLoopMode)},
    {"FSOUND_IsPlaying", P(&fmodfn::IsPlaying)},
    {"FSOUND_Stream_OpenFile", P(&fmodfn::StreamOpenFile)},
    {"FSOUND_Stream_Close", P(&fmodfn::StreamClose)},
    {"FSOUND_Stream_Play", P(&fmodfn::StreamPlay)},
    {"FMUSIC_LoadSong", P(&fmodfn::LoadSong)},
    {"FMUSIC_PlaySong", P(&fmodfn::PlaySong)},
    {"FMUSIC_StopSong", P(&fmodfn::StopSong)},
    {"FMUSIC_SetLooping", P(&fmodfn::SetLooping)},
    {"FMUSIC_SetOrder", P(&fmodfn::SetOrder)},
    {"FMUSIC_SetPaused", P(&fmodfn::SetSongPaused)},
    {"FMUSIC_SetMasterVolume", P(&fmodfn::SetMasterVolume)},
    {"FMUSIC_IsPlaying", P(&fmodfn::SongIsPlaying)},
};

// The second table's names as the library exports them: "_" + name + "@"
// + the bytes of its arguments.
const char* const kFmodExports[] = {
    "_FSOUND_SetBufferSize@4", "_FSOUND_SetHWND@4", "_FSOUND_Init@12", "_FSOUND_Close@0",
    "_FSOUND_Sample_Load@16", "_FSOUND_Sample_Alloc@28", "_FSOUND_Sample_Free@4", "_FSOUND_Sample_Lock@28",
    "_FSOUND_Sample_Unlock@20", "_FSOUND_Sample_SetLoopPoints@12", "_FSOUND_Sample_GetLength@4",
    "_FSOUND_Sample_GetDefaults@20", "_FSOUND_Sample_GetMode@4", "_FSOUND_PlaySound@8", "_FSOUND_StopSound@4",
    "_FSOUND_SetVolume@8", "_FSOUND_SetPaused@8", "_FSOUND_SetLoopMode@8", "_FSOUND_IsPlaying@4",
    "_FSOUND_Stream_OpenFile@12", "_FSOUND_Stream_Close@4", "_FSOUND_Stream_Play@8", "_FMUSIC_LoadSong@4",
    "_FMUSIC_PlaySong@4", "_FMUSIC_StopSong@4", "_FMUSIC_SetLooping@8", "_FMUSIC_SetOrder@8",
    "_FMUSIC_SetPaused@8", "_FMUSIC_SetMasterVolume@8", "_FMUSIC_IsPlaying@4",
};
static_assert(std::size(kFmod) == std::size(kFmodExports));

class BassLibrary : public MusicLibrary {
public:
    // A linear search; an unknown name gives null.
    MusicProc Find(const char* name) const override {
        for (const Entry& e : kBass)
            if (std::strcmp(e.name, name) == 0) return e.proc;
        return nullptr;
    }
};

class FmodLibrary : public MusicLibrary {
public:
    // Matches the decorated export name and returns the entry at the same index.
    MusicProc Find(const char* name) const override {
        for (std::size_t i = 0; i < std::size(kFmod); ++i)
            if (std::strcmp(kFmodExports[i], name) == 0) return kFmod[i].proc;
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<MusicLibrary> OpenMusicLibrary(const std::string& name) {
    // Names are compared case-insensitively; any other library name gives null.
    const std::string n = orvek::lower_copy(name);
    if (n == "bass.dll") return std::make_unique<BassLibrary>();
    if (n == "fmod.dll") return std::make_unique<FmodLibrary>();
    return nullptr;
}

}  // namespace plat
