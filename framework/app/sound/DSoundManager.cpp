/*
 * Loads sounds into 256 slots, playing each through duplicates held in 32 channel slots. LoadSound
 * fills a slot with decoded PCM, trying in turn a cached WAV copy, a plain WAV, and MP3, OGG or AU
 * sources; after a decode it writes a cached copy through WriteCachedWAV. GetSoundInstance
 * duplicates a slot's buffer into a free channel, first freeing instances that finished and
 * auto-release. Each instance's volume is the product of the manager's effects volume, its own
 * volume and its slot's base volume. Without an audio device, loads succeed without data and every
 * instance is mute.
 */
#include "framework/app/sound/DSoundManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/app/sound/MusicTables.h"
#include "framework/app/sound/SoundFiles.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "platform/audio/MusicEngine.h"

namespace Vant {

namespace {

orvek::LogChannel sound_warn("app.sound", 2);

// Truncated to 32 bits, this wraps about every 49.7 days; the unsigned subtraction in
// GetSoundInstance still gives the right gap across a wrap.
std::uint32_t SteadyTicks() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}


}  // namespace

// ---------------------------------------------------------------- instance

DSoundInstance::DSoundInstance(DSoundManager* owner, plat::SoundBuffer* source,
                               std::unique_ptr<plat::SoundBuffer> buffer)
    : manager(owner), sourceBuffer(source), soundBuffer(std::move(buffer)) {
    // The buffer's own rate is what AdjustPitch scales; an instance without a buffer keeps 44100.
    if (soundBuffer) defaultFrequency = static_cast<unsigned>(soundBuffer->GetFrequency());
    RehupVolume();
}

DSoundInstance::~DSoundInstance() = default;

// Worked values: v = 1 gives log10(10) - 1 = 0, so 0; v = 0.5 gives (log10(5.5) - 1) * 2333 ≈
// -605; v = 0 gives -2333, which is below the cutoff and so silence. Anything below about v =
// 0.043 is silent, and a v above 1 comes out positive.
int DSoundInstance::VolumeToAttenuation(double v) {
    const double a = (std::log10(9.0 * v + 1.0) - 1.0) * 2333.0;
    if (!(a >= -2000.0)) return plat::kSilence;  // NaN too
    return static_cast<int>(a);
}

void DSoundInstance::RehupVolume() {
    if (!soundBuffer) return;
    // Example: an effects volume of 0.5 with instance and base volumes of 1 sends
    // VolumeToAttenuation(0.5), about -605.
    soundBuffer->SetVolume(VolumeToAttenuation(manager->effectsVolume * volume * baseVolume));
}

// The channel slot is freed only when the manager next sweeps or scans and sees released set.
void DSoundInstance::Release() {
    Stop();
    released = true;
}

void DSoundInstance::SetBaseVolume(double v) {
    baseVolume = v;
    RehupVolume();
}

void DSoundInstance::SetBasePan(int p) {
    basePan = p;
    // Pan is always the sum of the two parts, so either setter can change alone without losing the
    // other.
    if (soundBuffer) soundBuffer->SetPan(pan + basePan);
}

void DSoundInstance::AdjustPitch(double steps) {
    if (!soundBuffer) return;
    // Each step multiplies the rate by the twelfth root of two: 44100 at +12 steps gives 88200,
    // and at -12 steps 22050. At +15 steps it would be about 104900, which the clamp below holds
    // at 100000.
    double f = defaultFrequency * std::pow(1.0594630943592953, steps);
    f = std::clamp(f, 100.0, 100000.0);  // NaN is not expected: steps come from the game
    soundBuffer->SetFrequency(static_cast<int>(f));
}

void DSoundInstance::SetVolume(double v) {
    volume = v;
    RehupVolume();
}

void DSoundInstance::SetPan(int p) {
    pan = p;
    if (soundBuffer) soundBuffer->SetPan(basePan + pan);
}

// Stop rewinds first, so Play always starts from the beginning. hasPlayed is set even with no
// buffer, so a mute auto-release instance counts as finished at the next IsReleased.
bool DSoundInstance::Play(bool looping, bool release) {
    Stop();
    hasPlayed = true;
    autoRelease = release;
    if (!soundBuffer) return false;
    return soundBuffer->Play(looping);
}

// Clearing autoRelease here means a stopped instance is never auto-released unless the caller
// restores the flag, as StopAllSounds does.
void DSoundInstance::Stop() {
    if (soundBuffer) {
        soundBuffer->Stop();
        soundBuffer->SetPosition(0);
    }
    autoRelease = false;
}

// Before the first Play the instance reports not playing without asking the buffer.
bool DSoundInstance::IsPlaying() {
    if (!hasPlayed || !soundBuffer) return false;
    return soundBuffer->IsPlaying();
}

// Releasing happens lazily here: an auto-release instance is marked released the first time it is
// asked after it has stopped.
bool DSoundInstance::IsReleased() {
    if (!released && autoRelease && hasPlayed && !IsPlaying()) Release();
    return released;
}

// ---------------------------------------------------------------- manager

DSoundManager::DSoundManager(void* window, bool fmod) : haveFMod(fmod) {
    // The header leaves baseVolumes without an initializer, so each slot's base volume starts at 1
    // here.
    std::fill(std::begin(baseVolumes), std::end(baseVolumes), 1.0);
    tickSource = &SteadyTicks;
    // Without a window no device is opened and every later call takes its silent branch.
    if (!window) return;
    own_ = plat::OpenAudioDevice();  // logs when there is none
    device_ = own_.get();
    Start(window);
}

// The borrowed device is never owned: own_ stays empty, so destruction does not free it.
DSoundManager::DSoundManager(plat::AudioDevice* device, bool fmod) : haveFMod(fmod) {
    std::fill(std::begin(baseVolumes), std::end(baseVolumes), 1.0);
    tickSource = &SteadyTicks;
    device_ = device;
    Start(nullptr);
}

// Music is routed to the device first; the FMOD table is acquired only when FMOD was requested,
// and it is set up only if acquiring succeeds.
void DSoundManager::Start(void* window) {
    if (!device_) return;
    // Music plays on the same device.
    plat::SetMusicDevice(device_);
    if (haveFMod) {
        fmod_ = FMOD_INSTANCE::Acquire();
        if (fmod_) {
            fmod_->FSOUND_SetHWND(window);
            fmod_->FSOUND_SetBufferSize(200);
            fmod_->FSOUND_Init(44100, 64, 2);
        }
    }
}

DSoundManager::~DSoundManager() {
    // Instances go first because each keeps a raw pointer to its slot's source buffer.
    ReleaseChannels();
    for (auto& s : sourceSounds) s.reset();
    if (device_) {
        // A borrowed device outlives us and whoever the wakes would reach.
        device_->SetStreamEndWake(nullptr);
        device_->SetReadyWake(nullptr);
        // fmod_ is only ever set after a device was found, so it is closed and released only
        // inside this branch.
        device_->Hold(false);
        if (fmod_) {
            fmod_->FSOUND_Close();
            FMOD_INSTANCE::Release();
        }
        plat::SetMusicDevice(nullptr);
    }
}

// A name already in a slot returns that slot, so loading the same name twice shares it. An empty
// name is never matched, because free slots have empty names. New sounds take the highest free
// slot, for example 255 first.
int DSoundManager::LoadSound(const std::string& fileName) {
    if (!fileName.empty())
        for (unsigned i = 0; i < kMaxSourceSounds; ++i)
            if (sourceFileNames[i] == fileName) return static_cast<int>(i);
    for (int i = kMaxSourceSounds - 1; i >= 0; --i) {
        // A slot counts as free only with neither a buffer nor a name.
        if (sourceSounds[i] || !sourceFileNames[i].empty()) continue;
        return LoadSound(static_cast<unsigned>(i), fileName) ? i : -1;
    }
    return -1;
}

// On any failure the slot is left as it was. The byte count is kept because WriteCachedWAV later
// writes exactly that much from the locked buffer.
bool DSoundManager::Fill(unsigned int id, const plat::PcmData& pcm) {
    auto b = plat::SoundBuffer::Create(*device_, pcm.format, static_cast<std::uint32_t>(pcm.bytes.size()));
    if (!b) return false;
    std::memcpy(b->Lock(), pcm.bytes.data(), pcm.bytes.size());
    if (!b->Unlock()) return false;
    sourceSounds[id] = std::move(b);
    sourceDataSizes[id] = static_cast<std::uint32_t>(pcm.bytes.size());
    return true;
}

// FMOD decodes the whole file; the code reads mode flag 0x20 as mono and 0x08 as 8-bit.
bool DSoundManager::LoadMP3(unsigned int id, const std::string& path) {
    plat::fmod::Sample* s = fmod_->FSOUND_Sample_Load(-1, path.c_str(), 0, 0);
    if (!s) return false;
    const unsigned mode = fmod_->FSOUND_Sample_GetMode(s);
    plat::PcmData pcm;
    pcm.format.channels = (mode & 0x20) ? 1 : 2;
    pcm.format.bits = (mode & 0x08) ? 8 : 16;
    fmod_->FSOUND_Sample_GetDefaults(s, &pcm.format.rate, nullptr, nullptr, nullptr);
    // Length is in frames: 44100 frames of 16-bit stereo (block align 4) come to 176400 bytes. The
    // 1 << 30 bound keeps the int cast for the lock positive.
    const std::uint64_t size =
        static_cast<std::uint64_t>(fmod_->FSOUND_Sample_GetLength(s)) * pcm.format.block_align();
    bool ok = false;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    // Success only with the decoded bytes in hand, never a silent buffer.
    if (size > 0 && size < (1u << 30) &&
        fmod_->FSOUND_Sample_Lock(s, 0, static_cast<int>(size), &p1, &p2, &l1, &l2)) {
        // Only the first lock region is copied, so it must cover the whole sample.
        if (l1 >= size) {
            const auto* bytes = static_cast<const std::uint8_t*>(p1);
            pcm.bytes.assign(bytes, bytes + size);
            ok = true;
        }
        fmod_->FSOUND_Sample_Unlock(s, p1, p2, l1, l2);
    }
    // The FMOD sample is freed on every path; the PCM copy is all that remains.
    fmod_->FSOUND_Sample_Free(s);
    return ok && Fill(id, pcm);
}

// The last failure reason is cleared and the slot emptied before anything is tried. With no
// device, the load reports success and the slot stays empty and unnamed.
bool DSoundManager::LoadSound(unsigned int id, const std::string& name) {
    if (id >= kMaxSourceSounds) return false;
    unreadName_.clear();
    unread_.clear();
    ReleaseSound(id);
    if (!device_) return true;
    sourceFileNames[id] = name;

    std::string copy;
    std::string why;
    plat::PcmData pcm;
    // Each name is tried only where a file is: a sound not yet in the cache,
    // or kept in another format, is no failure to warn of. A source that is
    // there and does not read is damaged (a copy in the cache is made again).
    const auto present = [](const std::string& path) { return orvek::file_exists(path); };
    std::string damage;
    const auto damaged = [&](const std::string& path) {
        if (damage.empty() && !why.empty())
            damage = why == "cannot read" ? path + " cannot be read" : path + " is damaged: " + why;
    };
    // The files are opened, and so named in the log, with forward slashes;
    // the slot keeps the name as given, and a copy's "dep " chunk the
    // source's name as the caller spelt it.
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Only relative names get a cache copy: longer than two characters, not rooted, and no drive
    // colon. For example, "sfx/boom" reads "cached/sfx/boom.wav" first.
    if (name.size() > 2 && name[0] != '\\' && name[0] != '/' && name[1] != ':') {
        copy = "cached/" + path + ".wav";
        // A copy that is absent or fails to read or fill falls through to the sources, and a
        // decode below writes it again.
        if (present(copy) && ReadSoundWav(copy, pcm, &why) && Fill(id, pcm)) return true;
        orvek::create_directories(copy);
    }
    // A failed cache read must not be reported as damage to the source.
    why.clear();
    // A WAV that reads but cannot be filled goes straight to the failure below; the decoders are
    // tried only when the WAV is absent or unreadable.
    if (present(path + ".wav") && ReadSoundWav(path + ".wav", pcm, &why)) {
        if (Fill(id, pcm)) return true;
    } else {
        // Only the first damaged file is kept, and only when a reader gave a reason; an absent WAV
        // leaves why empty and so records nothing.
        damaged(path + ".wav");
        struct Decoder {
            const char* ext;
            std::function<bool(const std::string&)> load;
        };
        // Tried in this order. LoadMP3 never sets why, so a failed MP3 records no reason.
        const Decoder decoders[] = {
            {".mp3", [&](const std::string& p) { return haveFMod && fmod_ && LoadMP3(id, p); }},
            {".ogg", [&](const std::string& p) { return plat::ReadOgg(p, pcm, &why) && Fill(id, pcm); }},
            {".au", [&](const std::string& p) { return ReadAU(p, pcm, &why) && Fill(id, pcm); }},
        };
        for (const Decoder& d : decoders) {
            const std::string source = path + d.ext;
            why.clear();
            if (!present(source)) continue;
            if (!d.load(source)) {
                damaged(source);
                continue;
            }
            // A failed cache write is only logged; the sound is loaded either way.
            if (!copy.empty() && !WriteCachedWAV(id, copy, name + d.ext))
                sound_warn << "'" << copy << "' could not be written" << std::endl;
            return true;
        }
    }
    // A name that loaded nothing must not be found as loaded later.
    sourceFileNames[id].clear();
    // unreadName_ and unread_ are kept for WhyUnread; unread_ is empty when no source file of that
    // name existed.
    unreadName_ = name;
    unread_ = damage;
    return false;
}

// Only the most recent failed name has a reason; any other name, or any name after a new load
// began, gets an empty string.
std::string DSoundManager::WhyUnread(const std::string& fileName) {
    return fileName == unreadName_ ? unread_ : std::string();
}

// Ids out of range are ignored.
void DSoundManager::ReleaseSound(unsigned int id) {
    if (id >= kMaxSourceSounds) return;
    sourceSounds[id].reset();
    sourceFileNames[id].clear();
    sourceDataSizes[id] = 0;
}

void DSoundManager::SetVolume(double v) {
    effectsVolume = v;
    // Live instances are updated at once; new ones pick up effectsVolume when they are built.
    for (auto& i : playingSounds)
        if (i) i->RehupVolume();
}

// Base volume and pan are copied into instances only when GetSoundInstance creates them; instances
// already playing keep their old values.
bool DSoundManager::SetBaseVolume(unsigned int id, double v) {
    if (id >= kMaxSourceSounds) return false;
    baseVolumes[id] = v;
    return true;
}

bool DSoundManager::SetBasePan(unsigned int id, int p) {
    if (id >= kMaxSourceSounds) return false;
    basePans[id] = p;
    return true;
}

void DSoundManager::Sweep() {
    for (auto& i : playingSounds)
        if (i && i->IsReleased()) i.reset();
}

SoundInstance* DSoundManager::GetSoundInstance(unsigned int id) {
    if (id >= kMaxSourceSounds) return nullptr;
    const std::uint32_t now = tickSource ? tickSource() : 0;
    // Sweeps all channels at most about once a second. Because lastReleaseTick starts at 0, the
    // first call usually sweeps.
    if (now - lastReleaseTick > 1000) {
        Sweep();
        lastReleaseTick = now;
    }
    int slot = -1;
    // The scan stops at the first free slot, freeing finished instances only up to that point; a
    // null return means all 32 are still busy.
    for (unsigned i = 0; i < kMaxChannels && slot < 0; ++i) {
        if (playingSounds[i] && playingSounds[i]->IsReleased()) playingSounds[i].reset();
        if (!playingSounds[i]) slot = static_cast<int>(i);
    }
    if (slot < 0) return nullptr;

    std::unique_ptr<DSoundInstance> inst;
    if (device_) {
        plat::SoundBuffer* source = sourceSounds[id].get();
        // A slot that holds no buffer yields no instance.
        if (!source) return nullptr;
        auto copy = source->Duplicate();
        if (!copy) {
            // A sound that can not play this time is no reason to stop the game.
            sound_warn << "sound " << id << " ('" << sourceFileNames[id] << "') could not be duplicated" << std::endl;
            return nullptr;
        }
        inst = std::make_unique<DSoundInstance>(this, source, std::move(copy));
    } else {
        // A silent manager always hands out a mute instance, loaded slot or not.
        inst = std::make_unique<DSoundInstance>(this, nullptr, nullptr);
    }
    inst->SetBasePan(basePans[id]);
    inst->SetBaseVolume(baseVolumes[id]);
    playingSounds[slot] = std::move(inst);
    return playingSounds[slot].get();
}

void DSoundManager::ReleaseSounds() {
    // Only the buffers are dropped; names, sizes and base settings stay in their slots.
    for (auto& s : sourceSounds) s.reset();
}

void DSoundManager::ReleaseChannels() {
    for (auto& i : playingSounds) i.reset();
}

// Without a device the master volume is only stored, clamped to 0..1.
double DSoundManager::GetMasterVolume() { return device_ ? device_->mixer().MasterGain() : silentMasterVolume_; }

void DSoundManager::SetMasterVolume(double v) {
    if (device_) device_->mixer().SetMasterGain(v);
    else silentMasterVolume_ = std::clamp(v, 0.0, 1.0);
}

void DSoundManager::SetCooperativeWindow(void*, bool) {
    // Our device plays whichever window has the focus.
}

void DSoundManager::StopAllSounds() {
    for (auto& i : playingSounds) {
        if (!i) continue;
        // Stop clears autoRelease; restoring it lets stopped auto-release instances be swept as
        // finished.
        const bool keep = i->autoRelease;
        i->Stop();
        i->autoRelease = keep;
    }
}

void DSoundManager::HoldOutput(bool held) {
    if (device_) device_->Hold(held);
}

void DSoundManager::Update() {
    // Update ignores CloseWhenQuiet's result; MsUntilClose returns that same call's result, or -1
    // without a device.
    if (device_) device_->CloseWhenQuiet();
}

int DSoundManager::MsUntilClose() { return device_ ? device_->CloseWhenQuiet() : -1; }

void DSoundManager::SetMusicEndWake(std::function<void()> wake) {
    if (device_) device_->SetStreamEndWake(std::move(wake));
}

void DSoundManager::SetDeviceReadyWake(std::function<void()> wake) {
    if (device_) device_->SetReadyWake(std::move(wake));
}

// Writes a PCM WAV: 44 bytes of RIFF, fmt and data headers plus the "dep " chunk of 10 + n bytes,
// which is the 62 + n reserved along with the data. Returns false for an empty name, a bad id or
// an empty slot.
bool DSoundManager::WriteCachedWAV(unsigned int id, const std::string& copyName, const std::string& sourceName) {
    if (copyName.empty() || id >= kMaxSourceSounds || !sourceSounds[id]) return false;
    plat::SoundBuffer& b = *sourceSounds[id];
    const std::uint8_t* pcm = b.Lock();
    const plat::SoundFormat f = b.format();
    const std::uint32_t size = sourceDataSizes[id];
    // Byte rate is rate times block align: 44100 Hz stereo 16-bit gives 44100 * 4 = 176400.
    const std::uint16_t align = static_cast<std::uint16_t>(f.block_align());
    const std::uint64_t time = GetSoundFileTime(sourceName);
    // The name's length field is 16 bits, so longer names are cut at 65535 bytes.
    const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(sourceName.size(), 0xFFFF));

    std::vector<std::uint8_t> out;
    out.reserve(62 + n + size);
    PutTag(out, "RIFF");
    PutLE32(out, size + 36);  // the "dep " chunk is not counted
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLE32(out, 16);
    PutLE16(out, 1);
    PutLE16(out, static_cast<std::uint16_t>(f.channels));
    PutLE32(out, static_cast<std::uint32_t>(f.rate));
    PutLE32(out, static_cast<std::uint32_t>(f.rate) * align);
    PutLE16(out, align);
    PutLE16(out, static_cast<std::uint16_t>(f.bits));
    PutTag(out, "dep ");
    // The chunk holds a 2-byte length, the name and an 8-byte time, split below into low and high
    // 32-bit halves.
    PutLE32(out, n + 10u);
    PutLE16(out, n);
    out.insert(out.end(), sourceName.begin(), sourceName.begin() + n);
    PutLE32(out, static_cast<std::uint32_t>(time));
    PutLE32(out, static_cast<std::uint32_t>(time >> 32));
    PutTag(out, "data");
    PutLE32(out, size);
    out.insert(out.end(), pcm, pcm + size);

    orvek::File file;
    // A fixed name in the cache: only the player's own file is replaced.
    file.set_own_only(true);
    if (!file.open(copyName, orvek::open_mode::out | orvek::open_mode::trunc | orvek::open_mode::binary)) {
        // The buffer stays locked while the file is written and is unlocked on each return path.
        b.Unlock();
        return false;
    }
    const bool written = file.write(out.data(), out.size()) == out.size();
    file.close();
    return b.Unlock() && written;
}

}  // namespace Vant
