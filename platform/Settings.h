#pragma once
// The settings store: typed values under keys addressed by path
// ("SOFTWARE\Zelkor\Sub"), kept in one text file. Key paths and value
// names are compared without regard to ASCII case; the spelling first
// written is kept. A change rewrites the whole file through the base
// library's safe writer, so a crash leaves either the old or the new file;
// while the store is held, changes wait and the release writes them all in
// one go, so a burst of changes costs one write.
//
// A file that does not parse is copied to the next kept-copy name
// ("<file>.prev", ".prev2", ... as every saved file), logged, and replaced
// by an empty store at once: the program runs on its defaults and the
// damaged copy stays for a look.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Value types, numbered as the game's stored data knows them.
enum SettingsType : std::uint32_t {
    kSettingsNone = 0,
    kSettingsSz = 1,       // text bytes (no terminator needed)
    kSettingsBinary = 3,
    kSettingsDword = 4,    // 4 bytes, little-endian in the caller's buffer
};

// The file beside the program.
inline constexpr const char* kSettingsFile = "config/registry.txt";

class SettingsStore {
public:
    explicit SettingsStore(std::string path = kSettingsFile);

    // Reads the file. A missing file is an empty store (true); a damaged one
    // is kept aside, the store starts empty and the file is rewritten so
    // (false). One that could not be kept is not written over until it is.
    bool Load();
    const std::string& path() const { return path_; }

    // Copies a value into data. *size is the buffer's size on entry and the
    // value's size on return. When the buffer is too small (or data is null)
    // nothing is written to it and the answer is false, with *size the size
    // needed. type may be null.
    bool Read(std::string_view key, std::string_view name, std::uint32_t* type, void* data,
              std::uint32_t* size) const;
    // Stores a value and rewrites the file. False when the type is unknown,
    // a DWORD is not 4 bytes, or the file cannot be written (the value then
    // stays unchanged in memory as well).
    bool Write(std::string_view key, std::string_view name, std::uint32_t type, const void* data,
               std::uint32_t size);
    // Removes a value and rewrites the file; false when absent.
    bool Erase(std::string_view key, std::string_view name);

    // Holds are counted. While one lasts, Write and Erase change the store
    // and leave the file for later (they fail only for a bad value). The
    // last release writes what waits; Flush writes it at once, held or not.
    // Both are true when nothing waits afterwards; a failed write is logged
    // and kept waiting for the next try.
    void Hold() { ++holds_; }
    bool Release();
    bool Flush();
    // Drops the changes that wait: the store holds the file's values again
    // and writes nothing.
    void Discard();
    bool held() const { return holds_ > 0; }
    bool unsaved() const { return unsaved_; }
    // How many times the file was written since the store was made.
    std::size_t file_writes() const { return file_writes_; }
    bool KeyExists(std::string_view key) const;

    // The file's text for the current content, and its reader. Parse leaves
    // the store unchanged and reports the line on failure.
    std::string Serialise() const;
    bool Parse(std::string_view text, std::string* error);

    // The largest file and value the reader accepts.
    static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr std::uint32_t kMaxValueBytes = 1024 * 1024;

private:
    struct Value {
        std::string name;   // as first written
        std::uint32_t type = kSettingsNone;
        std::vector<std::uint8_t> data;
    };
    struct Key {
        std::string path;   // as first written
        std::map<std::string, Value> values;   // by folded name
    };
    using Keys = std::map<std::string, Key>;   // by folded path

    bool Save(const Keys& keys, std::string* error);
    bool Commit(Keys next, std::string_view name, const char* what);
    // A file that cannot be saved is logged once, not at every attempt,
    // until a save of it succeeds.
    void LogUnsaved(const std::string& text);
    static std::string Serialise(const Keys& keys);

    std::string path_;
    Keys keys_;
    bool unkept_ = false;  // the file on disk is damaged and not kept aside yet
    int holds_ = 0;
    bool unsaved_ = false;  // the store holds changes the file lacks
    std::size_t file_writes_ = 0;
    bool unsavedLogged_ = false;
};

}  // namespace plat
