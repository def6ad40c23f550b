#pragma once
// Helpers shared by the writers of the player's save files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvek/io/Stream.h"

namespace orvek { class LogChannel; }

namespace orvek::trelm::core {

// "dir/name.ext" -> "dir/name.prev.ext": the first name a save file that
// could not be read is kept under before anything is written over it.
std::string backup_path(const std::string& path);

// Copies the file at path through the safe writer to the next free kept
// copy name (".prev", ".prev2", ...; when all are taken, the oldest goes),
// so an earlier kept copy is never overwritten. True when there is nothing
// to keep or the copy is complete; failures are logged on channel.
bool keep_aside(const std::string& path, const orvek::LogChannel& errors);

// True when nothing is left to read: a save file ends with its last record,
// so bytes after it are damage.
bool at_end(orvek::io::IStream& in);

// Whether bytes begin with a stream header as the save files' writers write
// it: the magic and the flag word with the length flag alone.
bool header_as_written(std::string_view bytes);

// CRC-32, as zlib computes it.
std::uint32_t checksum(std::string_view bytes);

// For bytes that end with the checksum of what comes before it (u32): the
// index (byte * 8 + bit) of the one flipped bit that explains a checksum
// that does not match, or none (it matches, or more than one bit changed,
// or the bytes are too long to tell one flipped bit from others).
std::optional<std::size_t> flipped_bit(std::string_view bytes);

// The game's names and keys (a player's name, a record's holder, a stage's
// or a results table's key) are short: reading past damage takes no longer
// one, so that each try at a byte reads a bounded stretch.
constexpr std::size_t longest_name = 255;

// Whether bytes read past damage can be a name or key the game writes: no
// longer than longest_name, and no control characters.
bool name_text(std::string_view text);

// The keys quoted and listed: 'a', 'b' and 'c'.
std::string quoted(const std::vector<std::string>& keys);

// Keys read in file order from a file whose writer writes each key once, in
// order; `known` are the keys the game keeps its records under. A known key
// not read may have been read with one bit flipped: as a key no record has,
// or as another known key, read twice (of which the one read where the
// missing key comes in order is taken). Each such key read is put back
// where it is the one key read that can be the missing key's and the
// missing key is the one it can be; where either could be one of two, none
// is. Answers a line for each key put back or left so; `what` names a
// record ("table").
std::vector<std::string> mend_keys(std::vector<std::string>& keys, const std::vector<std::string>& known,
                                   std::string_view what);

// A string-keyed map as u32 count, then per entry the key as a sized block
// and the value as save_value writes it.
template <class Map, class SaveValue>
void save_map(orvek::io::OStream& out, const Map& map, SaveValue save_value) {
    out << static_cast<std::uint32_t>(map.size());
    for (const auto& [key, value] : map) {
        if (!out.good()) break;
        out.write_sized_block(key);
        save_value(value);
    }
}

// Reads what save_map wrote; the entries read before the stream went bad
// stay. The count comes from the file: the loop ends with the stream.
template <class Map, class LoadValue>
void load_map(orvek::io::IStream& in, Map& map, LoadValue load_value) {
    map.clear();
    std::uint32_t count = 0;
    in >> count;
    for (std::uint32_t i = 0; i < count && in.good(); ++i) {
        std::string key;
        in.read_string(key);
        if (!in.good()) break;
        typename Map::mapped_type value{};
        load_value(value);
        if (!in.good()) break;
        map[key] = std::move(value);
    }
}

}  // namespace orvek::trelm::core
