/*
 * Plays music through the BASS library using a function table acquired in the constructor and
 * released in the destructor. When that acquisition fails, table_ is null and the calls that check
 * it return early. LoadMusic stores each song in musicMap by id, as either a stream (wav, ogg,
 * mp3) or a module handle, and BassMusicInfo's channel() supplies the handle that the channel
 * calls use. Every call that differs between the two library variants branches on isNewVersion.
 * FadeIn and FadeOut only set volumeAdd and stopOnFade; neither of them changes the volume.
 */
#include "framework/app/sound/BassMusicInterface.h"

#include <algorithm>

#include "framework/app/sound/MusicTables.h"
#include "orvek/Ascii.h"
#include "orvek/Log.h"

namespace Vant {

namespace {

orvek::LogChannel music_warn("app.music", 2);

// Lowercases the text after the last dot: "Song.OGG" gives "ogg", and a name with no dot gives an
// empty string.
std::string LowerExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return orvek::lower_copy(name.substr(dot + 1));
}

// Truncates toward zero: 0.555 gives 55.
int Percent(double v) { return static_cast<int>(v * 100); }

constexpr std::uint32_t kModuleFlags = 4;        // loop and ramping
constexpr std::uint32_t kModuleFlagsNew = 0x204;
constexpr std::uint32_t kPlayExNew = 0x200;

}  // namespace

// The results of initialization are not checked; BASS_Start runs after whichever branch ran.
BassMusicInterface::BassMusicInterface(void* window) : table_(BASS_INSTANCE::Acquire()) {
    if (!table_) return;
    if (table_->isNewVersion) {
        table_->BASS_InitNew(1, 44100, 0, window, nullptr);
        table_->BASS_SetConfig(0, 2000);
    } else {
        table_->BASS_Init(-1, 44100, 0, window);
    }
    table_->BASS_Start();
}

BassMusicInterface::~BassMusicInterface() {
    if (!table_) return;
    table_->BASS_Stop();
    table_->BASS_Free();
    BASS_INSTANCE::Release();
}

void BassMusicInterface::ApplyVolume(int, const BassMusicInfo& info) {
    // The volume is given as a percent: an info.volume of 0.5 passes 50.
    table_->BASS_ChannelSetAttributes(info.channel(), -1, Percent(info.volume), -101);
}

void BassMusicInterface::StopChannel(int, const BassMusicInfo& info) { table_->BASS_ChannelStop(info.channel()); }

void BassMusicInterface::SetPaused(int, const BassMusicInfo& info, bool paused) {
    if (paused) table_->BASS_ChannelPause(info.channel());
    else table_->BASS_ChannelResume(info.channel());
}

void BassMusicInterface::Free(BassMusicInfo& info) {
    // A loaded song holds either a stream or a module handle; a nonzero stream handle selects the
    // stream release.
    if (info.streamHandle != 0) table_->BASS_StreamFree(info.streamHandle);
    else table_->BASS_MusicFree(info.musicHandle);
}

bool BassMusicInterface::LoadMusic(int songId, const std::string& fileName) {
    if (!table_) return false;
    BassMusicInfo info;
    const std::string ext = LowerExtension(fileName);
    // Any other extension, including none, is loaded as a module.
    if (ext == "wav" || ext == "ogg" || ext == "mp3") {
        info.streamHandle = table_->BASS_StreamCreateFile(0, fileName.c_str(), 0, 0, 0);
    } else if (table_->isNewVersion) {
        info.musicHandle = table_->BASS_MusicLoadNew(0, fileName.c_str(), 0, 0, kModuleFlagsNew, 0);
    } else {
        info.musicHandle = table_->BASS_MusicLoad(0, fileName.c_str(), 0, 0, kModuleFlags);
    }
    // A channel of 0 means the load failed, and nothing is stored.
    if (info.channel() == 0) return false;
    if (musicMap.count(songId) != 0) {
        // The first entry stays; the new handle would otherwise never be freed.
        music_warn << "music id " << songId << " is already loaded; '" << fileName << "' is not used" << std::endl;
        Free(info);
        return true;
    }
    musicMap.emplace(songId, info);
    return true;
}

void BassMusicInterface::Start(BassMusicInfo& info, int offset, bool noLoop) {
    // When noLoop is false, the flag value 4 is passed, which kModuleFlags' comment names as
    // looping.
    const int flags = noLoop ? 0 : 4;
    if (info.musicHandle != 0) {
        if (table_->isNewVersion)
            table_->BASS_MusicPlayExNew(info.musicHandle, static_cast<std::uint32_t>(offset), flags | kPlayExNew);
        else
            table_->BASS_MusicPlayEx(info.musicHandle, static_cast<std::uint32_t>(offset), flags, 1);
    } else {
        // For streams, an offset of -1 passes 0 as the second argument and any other offset passes
        // 1; a positive offset then seeks the stream.
        table_->BASS_StreamPlay(info.streamHandle, offset != -1 ? 1 : 0, static_cast<std::uint32_t>(flags));
        if (offset > 0) table_->BASS_ChannelSetPosition(info.streamHandle, static_cast<std::uint64_t>(offset));
    }
}

void BassMusicInterface::PlayMusic(int songId, int offset, bool noLoop) {
    BassMusicInfo* info = Find(songId);
    if (!info) return;
    // Playing resets to the full cap with no fade, and the channel is stopped first so it restarts
    // instead of continuing.
    info->volume = info->volumeCap;
    info->volumeAdd = 0.0;
    info->stopOnFade = noLoop;
    ApplyVolume(songId, *info);
    table_->BASS_ChannelStop(info->channel());
    Start(*info, offset, noLoop);
}

void BassMusicInterface::UnloadMusic(int songId) {
    BassMusicInfo* info = Find(songId);
    if (!info) return;
    StopMusic(songId);
    Free(*info);
    musicMap.erase(songId);
}

void BassMusicInterface::UnloadAllMusic() {
    if (!table_) return;
    StopAllMusic();
    for (auto& [id, info] : musicMap) Free(info);
    musicMap.clear();
}

void BassMusicInterface::PauseAllMusic() {
    if (!table_) return;
    for (auto& [id, info] : musicMap) SetPaused(id, info, true);
}

void BassMusicInterface::ResumeAllMusic() {
    if (!table_) return;
    for (auto& [id, info] : musicMap) SetPaused(id, info, false);
}

void BassMusicInterface::FadeIn(int songId, int offset, double speed, bool noLoop) {
    BassMusicInfo* info = Find(songId);
    if (!info) return;
    info->volumeAdd = speed;
    info->stopOnFade = noLoop;
    table_->BASS_ChannelStop(info->channel());
    ApplyVolume(songId, *info);
    // A module with offset -1 uses plain play and anything else goes through Start; volume is not
    // reset, so the fade starts from the current level.
    if (info->musicHandle != 0 && offset == -1) table_->BASS_MusicPlay(info->musicHandle);
    else Start(*info, offset, noLoop);
}

void BassMusicInterface::FadeOut(int songId, bool stopSong, double speed) {
    BassMusicInfo* info = Find(songId);
    if (!info) return;
    // A song already at zero keeps its earlier volumeAdd.
    if (info->volume != 0.0) info->volumeAdd = -speed;
    info->stopOnFade = stopSong;
}

void BassMusicInterface::SetSongMaxVolume(int songId, double volume) {
    BassMusicInfo* info = Find(songId);
    if (!info) return;
    info->volumeCap = volume;
    // Lowering the cap also lowers the current volume; raising it does not raise the volume.
    info->volume = std::min(info->volume, volume);
    ApplyVolume(songId, *info);
}

bool BassMusicInterface::IsPlaying(int songId) {
    BassMusicInfo* info = Find(songId);
    // Only an active state of 1 counts as playing; an unknown id gives false.
    return info && table_->BASS_ChannelIsActive(info->channel()) == 1;
}

void BassMusicInterface::SetVolume(double volume) {
    if (!table_) return;
    if (table_->isNewVersion) {
        // The new variant sets two config values to the same percent; the old one scales
        // maxMusicVolume, so 100 and 0.5 give 50 for all three.
        table_->BASS_SetConfig(6, static_cast<std::uint32_t>(Percent(volume)));
        table_->BASS_SetConfig(5, static_cast<std::uint32_t>(Percent(volume)));
    } else if (table_->BASS_SetGlobalVolumes) {
        const int x = static_cast<int>(maxMusicVolume * volume);
        table_->BASS_SetGlobalVolumes(x, x, x);
    }
}

void BassMusicInterface::SetMusicAmplify(int songId, double amplify) {
    // Unknown ids are ignored; amplify is passed as a percent.
    if (BassMusicInfo* info = Find(songId))
        table_->BASS_MusicSetAmplify(info->channel(), static_cast<std::uint32_t>(Percent(amplify)));
}

}  // namespace Vant
