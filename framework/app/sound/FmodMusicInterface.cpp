/*
 * Plays music through the FMOD table, either as songs (tracker modules) or as sample music on the
 * channel numbered like the music id. The slot map, Find and fade state come from MusicSlots; this
 * code overrides how a slot's volume, stop and pause reach FMOD. Samples are loaded through a
 * decoded WAV copy named by FModSampleCacheName, which is written on the first decode of the
 * ".ogg". LoadMusicFromSamples joins two samples into one and loops over the second part. FadeIn
 * and FadeOut only record a rate (and whether to stop); nothing here steps the volume.
 */
#include "framework/app/sound/FmodMusicInterface.h"
#include "framework/app/sound/SoundFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/app/sound/MusicTables.h"
#include "orvek/File.h"
#include "orvek/Log.h"

namespace Vant {

namespace {

orvek::LogChannel music_warn("app.music", 2);


}  // namespace

// Both slash kinds count: "music/theme" gives "music/cached_theme.wav", and "theme" gives
// "cached_theme.wav".
std::string FModSampleCacheName(const std::string& name) {
    const auto cut = name.find_last_of("\\/");
    const std::size_t rest = cut == std::string::npos ? 0 : cut + 1;
    return name.substr(0, rest) + "cached_" + name.substr(rest) + ".wav";
}

// A null table leaves the interface silent; the destructor releases only what was acquired.
FModMusicInterface::FModMusicInterface() : table_(FMOD_INSTANCE::Acquire()) {}

FModMusicInterface::~FModMusicInterface() {
    if (table_) FMOD_INSTANCE::Release();
}

// The scale, global volume and slot volume are multiplied and then truncated: a scale of 100 with
// 1.0 and 0.5 sends 50. A song sets its own master volume, while a sample sets its channel's.
void FModMusicInterface::ApplyVolume(int songId, const FModMusicInfo& info) {
    if (info.songHandle)
        table_->FMUSIC_SetMasterVolume(info.songHandle, static_cast<int>(musicVolumeScale * globalVolume * info.volume));
    else
        table_->FSOUND_SetVolume(songId, static_cast<int>(sampleVolumeScale * globalVolume * info.volume));
}

void FModMusicInterface::StopChannel(int songId, const FModMusicInfo& info) {
    if (info.songHandle) table_->FMUSIC_StopSong(info.songHandle);
    else table_->FSOUND_StopSound(songId);
}

void FModMusicInterface::SetPaused(int songId, const FModMusicInfo& info, bool paused) {
    if (info.songHandle) table_->FMUSIC_SetPaused(info.songHandle, paused ? 1 : 0);
    else table_->FSOUND_SetPaused(songId, paused ? 1 : 0);
}

void FModMusicInterface::StartSample(int songId, const FModMusicInfo& info) {
    table_->FSOUND_PlaySound(songId, info.sampleHandle);
    table_->FSOUND_SetLoopMode(songId, info.loopSample ? 2 : 1);
}

// The cached WAV is tried first. Otherwise the ".ogg" is decoded, and its copy is written only
// when the first lock region holds the whole sample.
plat::fmod::Sample* FModMusicInterface::LoadCachedSample(const std::string& name) {
    const std::string cache = FModSampleCacheName(name);
    if (plat::fmod::Sample* s = table_->FSOUND_Sample_Load(-1, cache.c_str(), 0, 0)) return s;
    const std::string ogg = name + ".ogg";
    plat::fmod::Sample* s = table_->FSOUND_Sample_Load(-1, ogg.c_str(), 0, 0);
    if (!s) return nullptr;

    const unsigned mode = table_->FSOUND_Sample_GetMode(s);
    const int channels = (mode & 0x20) ? 1 : 2;
    const int bits = (mode & 0x08) ? 8 : 16;
    int rate = 0;
    table_->FSOUND_Sample_GetDefaults(s, &rate, nullptr, nullptr, nullptr);
    const std::uint32_t align = static_cast<std::uint32_t>(channels * bits / 8);
    // Length is in frames; for example 1000 stereo 16-bit frames need 4000 bytes.
    const std::uint32_t size = table_->FSOUND_Sample_GetLength(s) * align;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    if (!table_->FSOUND_Sample_Lock(s, 0, static_cast<int>(size), &p1, &p2, &l1, &l2) || l1 < size) {
        if (p1) table_->FSOUND_Sample_Unlock(s, p1, p2, l1, l2);
        return s;  // plays, but no copy is kept
    }
    std::vector<std::uint8_t> out;
    PutTag(out, "RIFF");
    PutLE32(out, size + 36);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLE32(out, 16);
    PutLE16(out, 1);
    PutLE16(out, static_cast<std::uint16_t>(channels));
    PutLE32(out, static_cast<std::uint32_t>(rate));
    PutLE32(out, static_cast<std::uint32_t>(rate) * align);
    PutLE16(out, static_cast<std::uint16_t>(align));
    PutLE16(out, static_cast<std::uint16_t>(bits));
    PutTag(out, "data");
    PutLE32(out, size);
    const auto* bytes = static_cast<const std::uint8_t*>(p1);
    out.insert(out.end(), bytes, bytes + size);
    table_->FSOUND_Sample_Unlock(s, p1, p2, l1, l2);
    orvek::File f;
    // A fixed name beside the music: only the player's own file is replaced.
    f.set_own_only(true);
    // A failed write is only logged; the decoded sample is returned either way.
    if (!f.open(cache, orvek::open_mode::out | orvek::open_mode::trunc | orvek::open_mode::binary) ||
        f.write(out.data(), out.size()) != out.size())
        music_warn << "'" << cache << "' could not be written" << std::endl;
    return s;
}

// A new entry replaces whatever the id held before; the song starts at full volume cap with no
// fade.
bool FModMusicInterface::LoadMusic(int songId, const std::string& fileName) {
    if (!table_) return false;
    plat::fmod::Song* song = table_->FMUSIC_LoadSong(fileName.c_str());
    if (!song) return false;
    FModMusicInfo info;
    info.songHandle = song;
    musicMap[songId] = info;
    return true;
}

bool FModMusicInterface::LoadSampleMusic(int songId, const std::string& fileName, bool loopSample) {
    if (!table_) return false;
    plat::fmod::Sample* s = LoadCachedSample(fileName);
    if (!s) return false;
    FModMusicInfo info;
    info.sampleHandle = s;
    info.loopSample = loopSample;
    musicMap[songId] = info;
    return true;
}

// Both parts must load and share frequency and mode. Every failure frees what was loaded and
// returns false.
bool FModMusicInterface::LoadMusicFromSamples(int songId, const std::string& first, const std::string& second,
                                              bool loopSample) {
    if (!table_) return false;
    plat::fmod::Sample* a = LoadCachedSample(first);
    plat::fmod::Sample* b = LoadCachedSample(second);
    const auto drop = [&] {
        if (a) table_->FSOUND_Sample_Free(a);
        if (b) table_->FSOUND_Sample_Free(b);
        return false;
    };
    if (!a || !b) return drop();
    int freqA = 0, freqB = 0;
    table_->FSOUND_Sample_GetDefaults(a, &freqA, nullptr, nullptr, nullptr);
    table_->FSOUND_Sample_GetDefaults(b, &freqB, nullptr, nullptr, nullptr);
    const unsigned modeA = table_->FSOUND_Sample_GetMode(a);
    if (freqA != freqB || modeA != table_->FSOUND_Sample_GetMode(b)) return drop();
    const unsigned lenA = table_->FSOUND_Sample_GetLength(a), lenB = table_->FSOUND_Sample_GetLength(b);
    plat::fmod::Sample* joined =
        table_->FSOUND_Sample_Alloc(-1, static_cast<int>(lenA + lenB), modeA | 2, freqA, 255, 128, 0);
    if (!joined) return drop();
    // Bytes per frame from the mode flags as read elsewhere: stereo 16-bit is 2 * 2 = 4.
    const unsigned frame = ((modeA & 0x20) ? 1u : 2u) * ((modeA & 0x08) ? 1u : 2u);
    void *dst = nullptr, *dst2 = nullptr;
    unsigned dlen = 0, dlen2 = 0;
    // Example: lenA 1000 and lenB 3000 frames at 4 bytes lock 16000 bytes. Each part is copied at
    // its offset, bounded by both lock lengths.
    if (table_->FSOUND_Sample_Lock(joined, 0, static_cast<int>((lenA + lenB) * frame), &dst, &dst2, &dlen, &dlen2)) {
        unsigned at = 0;
        for (plat::fmod::Sample* part : {a, b}) {
            const unsigned bytes = table_->FSOUND_Sample_GetLength(part) * frame;
            void *src = nullptr, *src2 = nullptr;
            unsigned slen = 0, slen2 = 0;
            if (table_->FSOUND_Sample_Lock(part, 0, static_cast<int>(bytes), &src, &src2, &slen, &slen2)) {
                std::memcpy(static_cast<std::uint8_t*>(dst) + at, src, std::min({slen, bytes, dlen - at}));
                table_->FSOUND_Sample_Unlock(part, src, src2, slen, slen2);
            }
            // The offset advances by the full part even when its lock failed, so the other part
            // still lands in its place.
            at += bytes;
        }
        table_->FSOUND_Sample_Unlock(joined, dst, dst2, dlen, dlen2);
    }
    table_->FSOUND_Sample_Free(a);
    table_->FSOUND_Sample_Free(b);
    // The loop is the second part whole: from its first frame to the joined
    // sample's last (its length as the end would cut it short, or leave no
    // loop at all when it is not longer than the first part).
    table_->FSOUND_Sample_SetLoopPoints(joined, static_cast<int>(lenA), static_cast<int>(lenA + lenB - 1));
    FModMusicInfo info;
    info.sampleHandle = joined;
    info.loopSample = loopSample;
    musicMap[songId] = info;
    return true;
}

// Playing resets any fade to the volume cap. Songs loop as noLoop says and jump to order offset
// after starting; samples ignore offset and noLoop and loop as loaded.
void FModMusicInterface::PlayMusic(int songId, int offset, bool noLoop) {
    FModMusicInfo* info = Find(songId);
    if (!info) return;
    info->volume = info->volumeCap;
    info->volumeAdd = 0.0;
    if (info->songHandle) {
        ApplyVolume(songId, *info);
        table_->FMUSIC_SetLooping(info->songHandle, noLoop ? 1 : 2);
        table_->FMUSIC_PlaySong(info->songHandle);
        table_->FMUSIC_SetOrder(info->songHandle, offset);
    } else {
        StartSample(songId, *info);
        ApplyVolume(songId, *info);
    }
}

// Unlike PlayMusic, the volume is not reset and music already playing is not restarted. Songs move
// only when offset is not -1.
void FModMusicInterface::FadeIn(int songId, int offset, double speed, bool noLoop) {
    FModMusicInfo* info = Find(songId);
    if (!info) return;
    info->volumeAdd = speed;
    if (info->sampleHandle) {
        if (!table_->FSOUND_IsPlaying(songId)) StartSample(songId, *info);
        ApplyVolume(songId, *info);
    } else {
        ApplyVolume(songId, *info);
        table_->FMUSIC_SetLooping(info->songHandle, noLoop ? 1 : 2);
        if (!table_->FMUSIC_IsPlaying(info->songHandle)) table_->FMUSIC_PlaySong(info->songHandle);
        if (offset != -1) table_->FMUSIC_SetOrder(info->songHandle, offset);
    }
}

// Only the sign of the rate turns the fade downward; nothing stops here.
void FModMusicInterface::FadeOut(int songId, bool stopSong, double speed) {
    FModMusicInfo* info = Find(songId);
    if (!info) return;
    info->stopOnFade = stopSong;
    info->volumeAdd = -speed;
}

bool FModMusicInterface::IsPlaying(int songId) {
    FModMusicInfo* info = Find(songId);
    if (!info) return false;
    // Sample music plays on its channel; it has no song to ask.
    if (info->sampleHandle) return table_->FSOUND_IsPlaying(songId) != 0;
    return table_->FMUSIC_IsPlaying(info->songHandle) != 0;
}

// The global volume is kept even without the table, then reapplied to every loaded slot.
void FModMusicInterface::SetVolume(double volume) {
    globalVolume = volume;
    if (!table_) return;
    for (auto& [id, info] : musicMap) ApplyVolume(id, info);
}

}  // namespace Vant
