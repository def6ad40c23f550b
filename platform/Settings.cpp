/*
 * Keeps a tree of keys, each holding named, typed values (a 32-bit number, text or raw bytes), in
 * memory and in a line-based text file. Load reads the file within a size bound, and Parse checks
 * it whole, taking it into keys_ only when every line is sound; a damaged or unreadable file is
 * moved aside with keep_copy and an empty one written in its place. Write and Erase build a
 * changed copy and hand it to Commit, which saves it through Save at once, or, while holds_ is
 * above 0, keeps it in memory as unsaved until Release or Flush. Names match without regard to
 * case through Fold, but the file keeps the spelling first used.
 */
#include "platform/Settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orvek/Ascii.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SafeWrite.h"

namespace plat {
namespace {

const orvek::LogChannel& Warn() {
    static const orvek::LogChannel channel("platform.settings", orvek::log_warning_flag);
    return channel;
}

// The file written: a line for whoever traces the settings, at a level
// above every ordinary line, so a ".log.ini" threshold of 0 leaves it out.
constexpr int kDebugLevel = 1;
const orvek::LogChannel& Debug() {
    static const orvek::LogChannel channel("platform.settings", orvek::log_info_flag, kDebugLevel);
    return channel;
}

// The first line of every file; Parse refuses anything else as no settings file.
constexpr std::string_view kHeader = "ZelkorSettings 1";

// Both maps are indexed by the folded name, so "Video" and "video" are one key.
std::string Fold(std::string_view s) { return orvek::lower_copy(std::string(s)); }

// Names and texts may hold any byte; the file keeps to printable ASCII with
// "%XX" for everything else and for the characters the format uses.
bool NeedsEscape(unsigned char c) {
    // Space and control bytes would split a line, '=' separates a name from its body, a leading
    // '[' marks a key line and '%' starts an escape; e.g. "a b" is written "a%20b".
    return c <= 0x20 || c >= 0x7F || c == '%' || c == '=' || c == '[' || c == ']';
}

void Escape(std::string& out, const std::uint8_t* p, std::size_t n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; ++i) {
        if (NeedsEscape(p[i])) {
            out += '%';
            out += kHex[p[i] >> 4];
            out += kHex[p[i] & 15];
        } else {
            out += static_cast<char>(p[i]);
        }
    }
}
void Escape(std::string& out, std::string_view s) {
    Escape(out, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

bool Unescape(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c == '%') {
            // A '%' needs two hex characters after it; "ab%4" at the end of the text fails.
            if (i + 2 >= in.size()) return false;
            const int hi = orvek::hex_digit(in[i + 1]), lo = orvek::hex_digit(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (NeedsEscape(c)) {
            return false;
        } else {
            out += static_cast<char>(c);
        }
    }
    return true;
}

bool ParseU32(std::string_view s, std::uint32_t& v) {
    // At most 10 digits, whose sum fits the 64-bit accumulator; the range check then refuses e.g.
    // "4294967296".
    if (s.empty() || s.size() > 10) return false;
    std::uint64_t x = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        x = x * 10 + static_cast<unsigned>(c - '0');
    }
    if (x > 0xFFFFFFFFu) return false;
    v = static_cast<std::uint32_t>(x);
    return true;
}

}  // namespace

SettingsStore::SettingsStore(std::string path) : path_(std::move(path)) {}

bool SettingsStore::Load() {
    // Cleared first: when the file cannot be used, the store starts from empty defaults, not the
    // keys it held before.
    keys_.clear();
    unkept_ = false;
    unsaved_ = false;
    const std::string resolved = orvek::resolve_path(path_);
    // A missing file is no error; the store just starts empty.
    if (!orvek::file_exists(resolved)) {
        orvek::io::note_link_to_nothing(resolved);
        return true;
    }
    // No file (a folder, a FIFO) or none the game may read, and a file far
    // larger than the game writes, are set aside below, unread, so that the
    // next start does not meet them again.
    orvek::BoundedBytes file;
    std::string error;
    // error stays empty only when the file was read whole within kMaxFileBytes.
    if (!orvek::read_bounded(resolved, kMaxFileBytes, file, orvek::PastTheBound::leave_unread))
        error = file.why;
    else if (file.too_large())
        error = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
    const bool opened = file.opened;
    if (error.empty() && Parse(file.bytes, &error)) return true;
    // The damaged copy joins the other files' rotation (a larger file, or
    // what is no file, moved there whole), and a sound empty file replaces
    // it at once, so the next start finds no damage.
    std::string kept, why;
    orvek::io::KeptCopy met;
    // opened tells a file with bad contents apart from one that could not be read at all.
    const char* damaged = opened ? "' is damaged (" : "' cannot be read (";
    if (!orvek::io::keep_copy(resolved, kept, why, kMaxFileBytes, &met)) {
        Warn() << "'" << resolved << damaged << error << ") and could not be "
               << (met.no_readable_file() ? "set aside" : "kept") << " as '" << kept << "': " << why
               << "; starting from the defaults" << std::endl;
        // unkept_ makes the next Save try again to keep the damaged file before writing over it.
        unkept_ = true;
        return false;
    }
    Warn() << "'" << resolved << damaged << error << "); " << (met.no_readable_file() ? "set aside" : "kept")
           << " as '" << kept << "'"
           << (met.link_led_to.empty() ? "" : " (the link to '" + met.link_led_to + "' it was; a new file takes its place)")
           << ", starting from the defaults" << std::endl;
    // keys_ is empty here, so this writes just the header and "end 0".
    if (!Save(keys_, &why)) LogUnsaved("'" + resolved + "': the damaged file could not be replaced: " + why);
    return false;
}

bool SettingsStore::Parse(std::string_view text, std::string* error) {
    Keys keys;
    Key* key = nullptr;
    std::size_t line_no = 0, values = 0;
    bool ended = false;
    // Each check returns fail(...), which puts the line number in front of the reason.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // Every line, the last too, must end in '\n'; a last line without one is taken as a write
        // cut short.
        if (end == std::string_view::npos) {
            ++line_no;
            return fail("no line end (the file is cut short)");
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The end line must come last: any line after it, even an empty one, fails.
        if (ended) return fail("text after the end line");
        if (line_no == 1) {
            if (line != kHeader) return fail("not a settings file");
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '[') {
            // "[]" is refused, so a key name holds at least one character.
            if (line.size() < 3 || line.back() != ']') return fail("bad key line");
            std::string path;
            if (!Unescape(line.substr(1, line.size() - 2), path)) return fail("bad key name");
            auto [it, fresh] = keys.try_emplace(Fold(path));
            // Duplicates are found after folding: "[A]" and "[a]" clash.
            if (!fresh) return fail("key '" + path + "' appears twice");
            it->second.path = path;
            key = &it->second;
            continue;
        }
        // Serialise writes "end 3" after three value lines; a file that lost a whole value line no
        // longer matches its count.
        if (line.substr(0, 4) == "end ") {
            std::uint32_t count;
            if (!ParseU32(line.substr(4), count) || count != values) return fail("value count does not match");
            ended = true;
            continue;
        }
        const std::size_t space = line.find(' '), eq = line.find('=');
        // The type ends at the first space and the name at the first '='; since Escape writes '='
        // and space inside names as escapes, those first ones are the separators.
        if (space == std::string_view::npos || eq == std::string_view::npos || eq < space)
            return fail("not a value line");
        if (!key) return fail("value before any key");
        const std::string_view type = line.substr(0, space);
        std::string name;
        if (!Unescape(line.substr(space + 1, eq - space - 1), name) || name.empty()) return fail("bad value name");
        const std::string_view body = line.substr(eq + 1);
        Value v;
        v.name = name;
        if (type == "dword") {
            std::uint32_t d;
            if (!ParseU32(body, d)) return fail("bad number for '" + name + "'");
            v.type = kSettingsDword;
            // The number is kept as 4 little-endian bytes: 258 becomes 02 01 00 00.
            for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(d >> (8 * i)));
        } else if (type == "sz") {
            std::string s;
            if (!Unescape(body, s)) return fail("bad text for '" + name + "'");
            v.type = kSettingsSz;
            v.data.assign(s.begin(), s.end());
        } else if (type == "binary") {
            // Two hex digits per byte; an odd length means a pair was cut.
            if (body.size() % 2 != 0) return fail("bad bytes for '" + name + "'");
            v.type = kSettingsBinary;
            for (std::size_t i = 0; i < body.size(); i += 2) {
                const int hi = orvek::hex_digit(body[i]), lo = orvek::hex_digit(body[i + 1]);
                if (hi < 0 || lo < 0) return fail("bad bytes for '" + name + "'");
                v.data.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            }
        } else {
            return fail("unknown type '" + std::string(type) + "'");
        }
        if (v.data.size() > kMaxValueBytes) return fail("value '" + name + "' too large");
        if (!key->values.try_emplace(Fold(name), std::move(v)).second)
            return fail("value '" + name + "' appears twice");
        ++values;
    }
    // No line at all was read: the loop never ran.
    if (line_no == 0) {
        // An empty file: a write cut short by a full disk on a system
        // without our safe writer; nothing to keep but nothing to read.
        if (error) *error = "empty file";
        return false;
    }
    if (!ended) return fail("no end line (the file is cut short)");
    // keys_ is replaced only by a wholly sound file.
    keys_ = std::move(keys);
    return true;
}

// Keys come out in folded-name order, values likewise, and the end line counts every value line so
// Parse can check it.
std::string SettingsStore::Serialise(const Keys& keys) {
    std::string out(kHeader);
    out += '\n';
    std::size_t values = 0;
    for (const auto& [folded, key] : keys) {
        out += '[';
        Escape(out, key.path);
        out += "]\n";
        for (const auto& [fname, v] : key.values) {
            switch (v.type) {
            case kSettingsDword: {
                std::uint32_t d = 0;
                // Write and Parse only ever make 4-byte number values, which this reads back.
                for (int i = 0; i < 4; ++i) d |= std::uint32_t(v.data[i]) << (8 * i);
                out += "dword ";
                Escape(out, v.name);
                out += '=';
                out += std::to_string(d);
                break;
            }
            case kSettingsSz:
                out += "sz ";
                Escape(out, v.name);
                out += '=';
                Escape(out, v.data.data(), v.data.size());
                break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "binary ";
                Escape(out, v.name);
                out += '=';
                for (std::uint8_t b : v.data) {
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                }
                break;
            }
            }
            out += '\n';
            ++values;
        }
    }
    out += "end " + std::to_string(values) + "\n";
    return out;
}

std::string SettingsStore::Serialise() const { return Serialise(keys_); }

bool SettingsStore::Save(const Keys& keys, std::string* error) {
    // The damaged file is kept before the first write over it; if keeping fails, nothing is
    // written.
    if (unkept_) {
        // The damaged file is the only copy of those settings: never write over it unkept.
        std::string kept;
        if (!orvek::io::keep_copy(path_, kept, *error, kMaxFileBytes)) return false;
        unkept_ = false;
    }
    const std::string text = Serialise(keys);
    // A file that already holds this text is not written again and not counted.
    if (orvek::io::file_holds(path_, text)) return true;
    if (!orvek::io::write_file_safely(path_, text, error, false)) return false;
    ++file_writes_;
    // After a write that succeeds, the next failure is warned of again.
    unsavedLogged_ = false;
    Debug() << "'" << path_ << "' written." << std::endl;
    return true;
}

void SettingsStore::LogUnsaved(const std::string& text) {
    // Only the first of a run of failures is warned of, until a save succeeds.
    if (unsavedLogged_) return;
    unsavedLogged_ = true;
    Warn() << text << "; not told again until it is saved" << std::endl;
}

bool SettingsStore::Release() {
    if (holds_ > 0) --holds_;
    // Each release drops one hold; only the last writes what is unsaved. Releasing a store not
    // held still flushes it.
    return holds_ > 0 || Flush();
}

void SettingsStore::Discard() {
    // Held changes not yet saved are dropped by reading the file again; with nothing unsaved,
    // memory already matches it.
    if (unsaved_) Load();
}

bool SettingsStore::Flush() {
    if (!unsaved_) return true;
    std::string error;
    if (!Save(keys_, &error)) {
        LogUnsaved("'" + path_ + "': settings not saved: " + error);
        return false;
    }
    unsaved_ = false;
    return true;
}

bool SettingsStore::Read(std::string_view key, std::string_view name, std::uint32_t* type, void* data,
                         std::uint32_t* size) const {
    // size comes in as the room at data and goes out as the bytes the value holds, even when the
    // value does not fit or data is null, so a caller can ask for the size first; e.g. room 2 for
    // a number: size becomes 4 and the call fails.
    if (!size) return false;
    const auto k = keys_.find(Fold(key));
    if (k == keys_.end()) return false;
    const auto v = k->second.values.find(Fold(name));
    if (v == k->second.values.end()) return false;
    const auto needed = static_cast<std::uint32_t>(v->second.data.size());
    const std::uint32_t room = *size;
    *size = needed;
    if (type) *type = v->second.type;
    if (!data || room < needed) return false;
    if (needed) std::memcpy(data, v->second.data.data(), needed);
    return true;
}

bool SettingsStore::Write(std::string_view key, std::string_view name, std::uint32_t type, const void* data,
                          std::uint32_t size) {
    if (key.empty() || name.empty()) return false;
    if (type != kSettingsDword && type != kSettingsSz && type != kSettingsBinary) return false;
    // A number must be exactly 4 bytes, as Serialise reads it.
    if (type == kSettingsDword && size != 4) return false;
    if (size > kMaxValueBytes || (size && !data)) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Writing the same type and bytes again returns true and changes nothing, held or not.
    if (const auto k = keys_.find(Fold(key)); k != keys_.end()) {
        // The same value again changes nothing, and writes nothing.
        const auto v = k->second.values.find(Fold(name));
        if (v != k->second.values.end() && v->second.type == type && v->second.data.size() == size &&
            (size == 0 || std::memcmp(v->second.data.data(), bytes, size) == 0))
            return true;
    }
    // The change goes into a copy, so a save that fails leaves keys_ as it was.
    Keys next = keys_;
    auto [k, fresh_key] = next.try_emplace(Fold(key));
    // The spelling a key or value is first written with stays; later writes in other cases reuse
    // it.
    if (fresh_key) k->second.path = std::string(key);
    auto [v, fresh_value] = k->second.values.try_emplace(Fold(name));
    if (fresh_value) v->second.name = std::string(name);
    v->second.type = type;
    v->second.data.assign(bytes, bytes + size);
    return Commit(std::move(next), name, "saved");
}

// A held store keeps the change for the last release; otherwise it is
// written now, and kept only once it is on disk.
bool SettingsStore::Commit(Keys next, std::string_view name, const char* what) {
    // While held, the change is only in memory; Flush or the last Release writes it.
    if (holds_ > 0) {
        keys_ = std::move(next);
        unsaved_ = true;
        return true;
    }
    std::string error;
    if (!Save(next, &error)) {
        LogUnsaved("'" + path_ + "': setting '" + std::string(name) + "' not " + what + ": " + error);
        return false;
    }
    keys_ = std::move(next);
    unsaved_ = false;
    return true;
}

bool SettingsStore::Erase(std::string_view key, std::string_view name) {
    Keys next = keys_;
    const auto k = next.find(Fold(key));
    // Erasing a value that does not exist returns false and writes nothing.
    if (k == next.end() || k->second.values.erase(Fold(name)) == 0) return false;
    return Commit(std::move(next), name, "erased");
}

bool SettingsStore::KeyExists(std::string_view key) const { return keys_.count(Fold(key)) != 0; }

}  // namespace plat
