#pragma once
// The bookkeeping both library interfaces share: the music entries by id,
// their volumes and fades. Each library says how an entry's volume reaches
// it and how an entry stops and pauses; Info is its entry type (a MusicFade).
#include <map>

#include "framework/app/sound/MusicInterface.h"

namespace Vant {

template <class Info>
class MusicSlots : public MusicInterface {
public:
    void StopMusic(int songId) override {
        Info* info = Find(songId);
        if (!info) return;
        info->volume = 0.0;
        StopChannel(songId, *info);
    }

    void PauseMusic(int songId) override {
        if (Info* info = Find(songId)) SetPaused(songId, *info, true);
    }

    void ResumeMusic(int songId) override {
        if (Info* info = Find(songId)) SetPaused(songId, *info, false);
    }

    void StopAllMusic() override {
        if (!HasLibrary()) return;
        for (auto& [id, info] : musicMap) {
            info.volume = 0.0;
            StopChannel(id, info);
        }
    }

    void FadeOutAll(bool stopSong, double speed) override {
        // Every track fades, not only the first.
        for (auto& [id, info] : musicMap) {
            info.stopOnFade = stopSong;
            info.volumeAdd = -speed;
        }
    }

    void SetSongVolume(int songId, double volume) override {
        Info* info = Find(songId);
        if (!info) return;
        info->volume = volume;
        ApplyVolume(songId, *info);
    }

    void Update() override {
        if (!HasLibrary()) return;
        for (auto& [id, info] : musicMap) {
            const MusicFade::Step step = info.Advance();
            if (step == MusicFade::Step::None) continue;
            if (step == MusicFade::Step::Stop) StopChannel(id, info);
            ApplyVolume(id, info);
        }
    }

    bool Fading() const override {
        if (!HasLibrary()) return false;
        for (const auto& [id, info] : musicMap)
            if (info.volumeAdd != 0.0) return true;
        return false;
    }

    // Without the library's table the interface stays silent.
    virtual bool HasLibrary() const = 0;

    std::map<int, Info> musicMap;

protected:
    // Null for an id not loaded, and for every id without the library.
    Info* Find(int songId) {
        if (!HasLibrary()) return nullptr;
        auto it = musicMap.find(songId);
        return it == musicMap.end() ? nullptr : &it->second;
    }

    virtual void ApplyVolume(int songId, const Info& info) = 0;
    virtual void StopChannel(int songId, const Info& info) = 0;
    virtual void SetPaused(int songId, const Info& info, bool paused) = 0;
};

}  // namespace Vant
