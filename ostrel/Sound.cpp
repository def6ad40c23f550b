/*
 * Plays sound effects and music through the sound manager and music interface of the global app,
 * and does nothing when there is no app. play_sound loads a sound by name, starts an instance and
 * files it under a nonzero handle in a static table. Later calls use that handle to stop the sound
 * or set its volume. Each play first sweeps finished instances out of the table, and
 * release_sounds stops and releases whatever remains. Music ids come from their own counter and
 * are passed straight to the music interface.
 */
#include "ostrel/Sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "framework/app/shell/VantAppBase.h"
#include "framework/app/sound/MusicInterface.h"
#include "framework/app/sound/SoundManager.h"
#include "orvek/File.h"
#include "orvek/Log.h"

namespace orvek::ostrel {

namespace {

// Handle to instance. Every entry holds an instance that has not yet been released, so whatever
// removes an entry must also release its instance.
std::map<std::uint32_t, Vant::SoundInstance*>& sounds() {
    static std::map<std::uint32_t, Vant::SoundInstance*> table;
    return table;
}

int& music_counter() {
    static int counter = 0;
    return counter;
}

const LogChannel& sound_warning() {
    static const LogChannel channel("ostrel.Sound", log_warning_flag);
    return channel;
}

Vant::SoundManager* sound_manager() {
    auto* app = Vant::VantAppBase::gApp;
    return app ? app->mSoundManager.get() : nullptr;
}

Vant::MusicInterface* music() {
    auto* app = Vant::VantAppBase::gApp;
    return app ? app->mMusicInterface.get() : nullptr;
}

// Only still-playing sounds stay. A handle of a finished sound becomes unknown, and later calls
// with it do nothing.
void sweep() {
    auto& table = sounds();
    for (auto it = table.begin(); it != table.end();) {
        if (it->second->IsPlaying()) {
            ++it;
        } else {
            it->second->Release();
            it = table.erase(it);
        }
    }
}

// 0 and handles still in use are never given out.
std::uint32_t next_handle() {
    // The counter wraps at the top of uint32. Skipping 0 keeps 0 free as play_sound's failure
    // value, and skipping live handles stops a wrapped counter from taking over a playing sound.
    auto& counter = sound_detail::handle_counter();
    const auto& table = sounds();
    for (;;) {
        const std::uint32_t h = counter++;
        if (h != 0 && table.find(h) == table.end()) return h;
    }
}

// Little-endian, as RIFF requires: put_u16(p, 0x1234) writes 0x34, then 0x12.
void put_u16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put_u32(unsigned char* p, std::uint32_t v) {
    put_u16(p, v & 0xffff);
    put_u16(p + 2, v >> 16);
}

// Relative, and no ".." component: a name from the data can not reach out
// of the program's folder.
bool below_program_folder(const std::string& path) {
    // Rejects absolute paths: a leading separator, or a drive letter followed by a colon.
    if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
    if (path.size() > 1 && path[1] == ':') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("\\/", start);
        // Checks each component between separators. In "a/../b", the second pass has start 2 and
        // end 4, which gives "..", so the path is rejected.
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// NaN fails v > 0.0, so it becomes 0.0.
double clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
int clamp_percent(int v) { return std::clamp(v, 0, 100); }

}  // namespace

namespace sound_detail {

std::uint32_t& handle_counter() {
    static std::uint32_t counter = 1;
    return counter;
}

std::size_t sound_count() { return sounds().size(); }

// Converts to backslashes and drops the extension of the last component only. For example,
// "sfx/click.ogg" becomes "sfx\click", while "a.b\c" is left whole because its dot comes before
// the file name.
std::string sound_path(const std::string& name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '/', '\\');
    const std::size_t slash = path.find_last_of('\\');
    const std::size_t file_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot >= file_start) path.erase(dot);
    return path;
}

// Writes a 50-byte mono, 16-bit PCM file at 22050 Hz. The RIFF size is 42, which is 50 minus the
// 8-byte header. Byte rate 44100 is 22050 × 2, block align is 2, and the data chunk holds 4 zero
// bytes.
bool write_silent_wav(const std::string& path) {
    if (!below_program_folder(path)) return false;
    const std::string file = resolve_path(path);
    create_directories(file);
    // O_EXCL: an existing file, whatever it holds, is never overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    unsigned char b[50] = {};
    std::copy_n("RIFF", 4, b);
    put_u32(b + 4, 42);
    std::copy_n("WAVE", 4, b + 8);
    std::copy_n("fmt ", 4, b + 12);
    put_u32(b + 16, 18);
    put_u16(b + 20, 1);
    put_u16(b + 22, 1);
    put_u32(b + 24, 22050);
    put_u32(b + 28, 44100);
    put_u16(b + 32, 2);
    put_u16(b + 34, 16);
    put_u16(b + 36, 0);  // no extra format bytes follow, so no extra size
    std::copy_n("data", 4, b + 38);
    put_u32(b + 42, 4);
    // A short write returns false but leaves the partial file in place.
    const bool ok = ::write(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
    ::close(fd);
    return ok;
}

}  // namespace sound_detail

std::uint32_t play_sound(const std::string& name, bool looping) {
    sweep();
    Vant::SoundManager* manager = sound_manager();
    if (!manager) return 0;
    const std::string path = sound_detail::sound_path(name);
    const int id = manager->LoadSound(path);
    if (id == -1) {
        std::string why = manager->WhyUnread(path);
        // A damaged file is left as it is, with nothing beside it that
        // would be read in its place.
        const bool silent = why.empty() && sound_detail::write_silent_wav(path + ".wav");
        // Static, so each path is warned about once per run, however often it is played.
        static std::set<std::string> logged;
        if (logged.insert(path).second) {
            // Named as the log names every file, with forward slashes.
            std::string shown = path;
            std::replace(shown.begin(), shown.end(), '\\', '/');
            std::replace(why.begin(), why.end(), '\\', '/');
            if (!why.empty())
                sound_warning() << "Sound " << why << std::endl;
            else if (silent)
                sound_warning() << "Sound " << shown << " not found; a silent " << shown << ".wav stands in for it"
                                << std::endl;
            else
                sound_warning() << "Sound " << shown << " not found" << std::endl;
        }
        return 0;
    }
    Vant::SoundInstance* instance = manager->GetSoundInstance(static_cast<unsigned>(id));
    if (!instance) return 0;
    const std::uint32_t handle = next_handle();
    instance->Play(looping, false);
    sounds()[handle] = instance;
    return handle;
}

// Stops and releases the sound. An unknown or already swept handle is ignored.
void stop_sound(std::uint32_t handle) {
    auto& table = sounds();
    const auto it = table.find(handle);
    if (it == table.end()) return;
    it->second->Stop();
    it->second->Release();
    table.erase(it);
}

void set_sound_volume(std::uint32_t handle, double volume) {
    const auto it = sounds().find(handle);
    if (it != sounds().end()) it->second->SetVolume(clamp01(volume));
}

void set_sound_volume_percent(std::uint32_t handle, int percent) {
    // Clamped before scaling: 150 percent becomes 100, which gives 1.0.
    set_sound_volume(handle, clamp_percent(percent) * 0.01);
}

void set_effects_volume(int percent) {
    if (auto* app = Vant::VantAppBase::gApp) app->SetSfxVolume(clamp_percent(percent) * 0.01);
}

void set_music_volume(int percent) {
    if (auto* app = Vant::VantAppBase::gApp) app->SetMusicVolume(clamp_percent(percent) * 0.01);
}

int load_music(const std::string& name) {
    Vant::MusicInterface* m = music();
    if (!m) return -1;
    int& counter = music_counter();
    const int id = counter;
    // Wraps to 0 rather than overflowing. The id is used up even when LoadMusic fails.
    counter = counter == INT_MAX ? 0 : counter + 1;
    return m->LoadMusic(id, name) ? id : -1;
}

void play_music(int id, int offset, bool no_loop) {
    if (auto* m = music()) m->PlayMusic(id, offset, no_loop);
}

void stop_music(int id) {
    if (auto* m = music()) m->StopMusic(id);
}

void unload_music(int id) {
    if (auto* m = music()) m->UnloadMusic(id);
}

bool is_music_playing(int id) {
    auto* m = music();
    return m && m->IsPlaying(id);
}

// Every handle given out so far becomes unknown, but the handle counter keeps counting from where
// it was.
void release_sounds() {
    auto& table = sounds();
    for (auto& [handle, instance] : table) {
        instance->Stop();
        instance->Release();
    }
    table.clear();
}

}  // namespace orvek::ostrel
