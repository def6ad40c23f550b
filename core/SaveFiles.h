#pragma once
// What the readers of the player's save files (the players, the best
// results, the statistics) share, and the few pieces their writers share:
// reading a file no larger than the game writes, keeping a damaged file
// aside, the walk past damage with its key readings and its wording,
// mending a key that lost a bit, the checksum that finds one flipped bit,
// and the layout of a keyed map.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvek/File.h"
#include "orvek/io/Stream.h"

namespace orvek { class LogChannel; }

namespace orvek::trelm::core {

// "dir/name.ext" -> "dir/name.prev.ext": the first name a save file that
// could not be read is kept under before anything is written over it.
std::string backup_path(const std::string& path);

// Copies the file at path through the safe writer to the next free kept
// copy name (".prev", ".prev2", ...; when all are taken, the oldest goes),
// so an earlier kept copy is never overwritten. A file larger than
// `largest`, the most its writer writes, is moved there rather than copied,
// so that it is never read whole; so is what is no file (a folder, a FIFO,
// a device, a link to one) or a file the game may not read, told as what it
// is. True when there is nothing to keep or the copy is complete (or the
// move done); failures are logged on channel.
bool keep_aside(const std::string& path, const orvek::LogChannel& errors,
                std::uint64_t largest = std::numeric_limits<std::uint64_t>::max());

// A save file's bytes as read_save_file read them. Larger than its writer
// writes (too_large): damage, of which only the first `largest` bytes are
// read, as a file cut there.
struct SaveBytes : orvek::BoundedBytes {
    // "it is <size> bytes, more than the game writes (at most <largest>):
    // only its first <largest> are read"
    std::string too_large_text() const;
};

// Reads the file at path, no more than `largest` bytes of it: the most its
// writer writes, with a margin. A larger file is damage, and costs no more
// to read than one of that size. False when it cannot be read, or is no
// file (a folder, a FIFO, a device: never waited on or read), with the
// reason in read.why.
bool read_save_file(const std::string& path, std::size_t largest, SaveBytes& read);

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

// What mend_keys found. A key read is put back as the known key it lost
// a bit of where it is the one key read that can be that key's and that
// key the one it can be; where either could be one of two, nothing is.
struct KeyMending {
    struct Mended {
        std::string read, known;  // read under `read`, put back as `known`
    };
    struct Doubt {
        std::string key;
        std::vector<std::string> could_be;
    };
    std::vector<Mended> mended;
    // A known key not read that several keys read are each one bit from
    // (key: the known one; could_be: the keys read): none is put back.
    std::vector<Doubt> contested;
    // A key read one bit from several known keys not read (key: the one
    // read; could_be: the known ones): it is put back as none.
    std::vector<Doubt> ambiguous;
    bool empty() const { return mended.empty() && contested.empty() && ambiguous.empty(); }
};

// Keys read in file order from a file whose writer writes each key once, in
// order; `known` are the keys the game keeps its records under. A known key
// not read may have been read with one bit flipped: as a key no record has,
// or as another known key, read twice (of which the one read where the
// missing key comes in order is taken). Puts such keys back in `keys` as
// KeyMending says, and answers what it did; each file words it.
KeyMending mend_keys(std::vector<std::string>& keys, const std::vector<std::string>& known);

// ---------------------------------------------------------------- past damage

// How a key (u32 length, then its bytes) is read at a place.
enum class KeyReading {
    as_written,        // a name (name_text), not empty, as long as its length says
    length_bit_off,    // text up to the first control byte, its length one bit from the stored one
    length_untrusted,  // text up to the first control byte, whatever the stored length
    bytes_untrusted,   // as long as its length says (1 to longest_name), whatever its bytes
};

// The key at `at` of bytes, read as `how` says: where it ends, or npos.
std::size_t read_key(std::string_view bytes, std::size_t at, std::string& key, KeyReading how);

// Where an item is read: due, where the item before it ended (or where the
// file's items begin), or found, at any byte past damage.
enum class ItemPlace { due, found };

// The readings of an item's key tried at a place, in turn: a due key as
// written, then past a damaged length, then past damaged bytes; a found one
// as written, or past a length one bit off.
std::span<const KeyReading> key_readings(ItemPlace place);

// Reads a save file's items past damage, alike for every file. The items (a
// stage's key and record, a results table's header, an entry) are read one
// after another where each is due. Where none reads, a damaged stretch
// begins, and reading goes on at the first later byte where an item is
// found that is followed by another found item, or by the end. An item
// found that is not followed is taken too where no followed one begins
// before its end: damage on both sides of an item costs it nothing. The
// counts a file holds are not trusted: reading runs to the end. Each byte
// is tried at most twice, and a reader reads a bounded stretch at each try.
//
// reader.read(at, item, place) answers where the item at `at` ends, or npos;
// take(item, at, end) takes an item read; damaged(from, to) is told of each
// damaged stretch (to == size: nothing reads from `from` on) before the item
// after it is taken. damaged_first: the items' start itself is damaged.
template <class Reader, class Item, class Take, class Damaged>
void read_past_damage(Reader& reader, Item& item, std::size_t at, std::size_t size, bool damaged_first,
                      Take&& take, Damaged&& damaged) {
    constexpr std::size_t none = std::string_view::npos;
    if (damaged_first && at >= size) damaged(at, size);
    Item found, next;
    while (at < size) {
        std::size_t end = damaged_first ? none : reader.read(at, item, ItemPlace::due);
        damaged_first = false;
        if (end == none) {
            const std::size_t from = at;
            // An item found that is not followed, taken unless a followed
            // one begins before its end.
            std::size_t alone = none, alone_end = none;
            for (at = from + 1; at < size && (alone == none || at < alone_end); ++at) {
                end = reader.read(at, item, ItemPlace::found);
                if (end == none) continue;
                if (end == size || reader.read(end, next, ItemPlace::found) != none) break;
                if (alone == none) {
                    alone = at;
                    alone_end = end;
                    found = item;
                }
            }
            if (alone != none && (at >= size || at >= alone_end)) {
                at = alone;
                end = alone_end;
                item = found;
            }
            damaged(from, at);
            if (at >= size) break;
        }
        take(item, at, end);
        at = end;
    }
}

// What reading a file past damage found, worded alike for every file and
// held to a few lines whatever the file holds: the first damaged stretches
// and what each cost, then how many more; the first other findings, then
// how many more.
class DamageReport {
public:
    static constexpr std::size_t stretches_named = 3, findings_named = 4;

    // Bytes from..to-1 did not read (to == the file's size: nothing reads
    // from `from` on); `where` names the part of the file they are in
    // (" of table 'k'"), `cost` what they held (the record of 'x' is lost).
    void stretch(std::size_t from, std::size_t to, std::size_t size, const std::string& where = {},
                 const std::string& cost = {});
    void finding(std::string line);
    // A key read as `how` says: "the key length of <what> is damaged" or
    // "the key of <what> is damaged"; nothing for one read as written.
    void key(KeyReading how, const std::string& what);
    // "<what>: <counted> counted, <read> read"
    void counts(const std::string& what, std::size_t counted, std::size_t read);

    bool empty() const { return lines_.empty(); }
    // The lines as they came, then the counts of those not named.
    std::vector<std::string> lines() const;

private:
    std::vector<std::string> lines_;
    std::size_t stretches_ = 0, findings_ = 0, last_damaged_ = 0;
};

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
