#include "core/ResultsManager.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>
#include <sstream>
#include <vector>

#include "core/SaveFiles.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SharedRefs.h"

namespace orvek::trelm::core {

namespace {

orvek::LogChannel results_errors("Core.Results", 1);

using orvek::io::IStream;
using orvek::io::OStream;
using orvek::io::Stream;

void save_entry(OStream& out, const ResultEntry& entry) {
    out << std::uint32_t{0};
    out.write_sized_block(entry.name());
    orvek::io::save_shared(out, entry.result());
}

// False when the stream went bad before the entry was complete.
bool load_entry(IStream& in, ResultEntry& entry) {
    std::uint32_t version = 0;
    std::string name;
    std::shared_ptr<LevelResultI> result;
    in >> version;
    in.read_string(name);
    if (!in.good()) return false;
    orvek::io::load_shared(in, result);
    if (!in.good()) return false;
    entry = ResultEntry(std::move(name), std::move(result));
    return true;
}

}  // namespace

ResultsManager::ResultsManager(std::string path, std::uint32_t max_entries, std::vector<std::string> known_keys)
    : path_(std::move(path)), max_entries_(max_entries), known_keys_(std::move(known_keys)) {
    orvek::create_directories(path_);
    load();
}

ResultsManager::~ResultsManager() = default;

int ResultsManager::add(const std::string& key, const ResultEntry& entry) {
    Table& table = tables_[key];
    auto at = table.insert(entry);
    const auto place = static_cast<std::size_t>(std::distance(table.begin(), at));
    if (table.size() > max_entries_) table.erase(std::next(table.begin(), max_entries_), table.end());
    save();
    return place < max_entries_ ? static_cast<int>(place + 1) : 0;
}

std::vector<ResultEntry> ResultsManager::results(const std::string& key, unsigned n) const {
    std::vector<ResultEntry> out;
    auto it = tables_.find(key);
    if (it == tables_.end()) return out;
    for (const ResultEntry& e : it->second) {
        if (out.size() >= n) break;
        out.push_back(e);
    }
    return out;
}

bool ResultsManager::clear() {
    tables_.clear();
    return save();
}

bool ResultsManager::save() {
    if (backup_pending_) {
        if (!keep_aside(path_, results_errors)) {
            results_errors << "Results not saved: " << path_ << " could not be read and is not kept yet"
                           << std::endl;
            return false;
        }
        backup_pending_ = false;
    }
    try {
        orvek::io::ChangedFileOStream out(path_, Stream::default_exceptions);
        out << std::uint32_t{0};
        out << static_cast<std::uint32_t>(tables_.size());
        for (const auto& [key, table] : tables_) {
            if (!out.good()) break;
            out.write_sized_block(key);
            out << static_cast<std::uint32_t>(table.size());
            for (const ResultEntry& e : table) {
                if (!out.good()) break;
                save_entry(out, e);
            }
        }
        return out.commit();
    } catch (const std::exception& e) {
        results_errors << "Cannot save the results to " << path_ << ": " << e.what() << std::endl;
        return false;
    }
}

namespace {

struct TablesReading {
    // In file order: a damaged key may read as another table's.
    std::vector<std::pair<std::string, ResultsManager::Table>> tables;
    std::size_t entries = 0;
    // What was found wrong; empty for a sound file.
    std::vector<std::string> damage;
    bool complete = false;
    // Read as a file from before the header or one without body lengths,
    // which the manager never writes: a damaged header reads so too.
    bool header_in_doubt = false;
};

// The file as its bytes say, in one stream as the manager writes it: the
// magic and the flag word, or none at all in a file from before the header.
TablesReading read_results(const std::string& bytes) {
    TablesReading got;
    try {
        std::stringbuf buffer(bytes, std::ios_base::in);
        IStream in(&buffer);
        // Failures end the reading below; skipped objects (lost) are noted.
        in.exceptions(0);
        in.read_header();
        got.header_in_doubt = in.is_legacy() || !(in.flags() & Stream::length_prefixed);
        std::uint32_t version = 0;
        std::uint32_t count = 0;
        in >> version >> count;
        // Counts come from the file: every step reads bytes, so the stream's
        // end bounds the loops, and nothing is reserved. A table count that
        // lost or gained a bit neither ends the reading early nor costs the
        // tables read: the tables end where the file does.
        for (std::uint32_t t = 0; in.good(); ++t) {
            if (t >= count && at_end(in)) break;
            if (t == count) got.damage.push_back("it holds more tables than it counts");
            if (t < count && at_end(in)) {
                got.damage.push_back("it counts more tables than it holds");
                break;
            }
            std::string key;
            std::uint32_t entries = 0;
            in.read_string(key);
            in >> entries;
            ResultsManager::Table table;
            for (std::uint32_t i = 0; i < entries && in.good(); ++i) {
                ResultEntry entry;
                if (!load_entry(in, entry)) break;
                // An entry whose result could not be understood is dropped.
                if (entry.result()) table.insert(entry);
            }
            if (!in.good()) break;
            got.entries += table.size();
            got.tables.emplace_back(std::move(key), std::move(table));
        }
        got.complete = in.rdstate() == Stream::goodbit && got.damage.empty() && at_end(in);
    } catch (const std::exception& e) {
        got.damage.push_back(e.what());
    }
    return got;
}

// ---------------------------------------------------------------- past damage

// Where the manager writes the first table: after the header, the version
// word and the table count.
constexpr std::size_t first_table_at = Stream::header_bytes + 8;
// The fewest bytes an entry takes: its version, an empty name, its result's
// record (key, type id, body length, body) and the result's counter (key,
// type id, size, count).
constexpr std::size_t smallest_entry = 8 + 32 + 16;

std::uint32_t word_at(const std::string& bytes, std::size_t at) {
    return IStream::get_u32(reinterpret_cast<const unsigned char*>(bytes.data() + at));
}

// Entries read on their own, wherever they begin: after a damaged stretch
// nothing that came before it can be trusted. The stream first reads an
// entry of its own making, so it knows the type names the file's first
// entry spells out and every later one names by number; each entry then
// starts with no objects known.
class EntryReader {
public:
    explicit EntryReader(const std::string& bytes) : bytes_(bytes) {
        std::stringbuf made;
        {
            OStream out(&made);
            out.write_header();
            save_entry(out, ResultEntry(std::string(), std::make_shared<ScoreLevelResult>()));
        }
        const std::string known = made.str();
        base_ = known.size();
        buffer_.str(known + bytes);
        in_.exceptions(0);
        in_.read_header();
        ResultEntry entry;
        load_entry(in_, entry);
    }

    // The entry that begins at `at`: where it ends, or npos when none reads
    // there whole.
    std::size_t read(std::size_t at, ResultEntry& entry) {
        const std::size_t size = bytes_.size();
        // A name longer than the game writes, or than what follows it, is no
        // entry's: not read at all, so each try reads a bounded stretch.
        if (at > size || size - at < smallest_entry || word_at(bytes_, at + 4) > longest_name ||
            word_at(bytes_, at + 4) > size - at - smallest_entry)
            return std::string::npos;
        try {
            in_.registry_or_create().clear_objects();
            in_.clear();
            buffer_.pubseekpos(std::streampos(std::streamoff(base_ + at)), std::ios_base::in);
            ResultEntry read;
            if (!load_entry(in_, read) || !read.result() || in_.rdstate() != Stream::goodbit) return std::string::npos;
            entry = std::move(read);
            return std::size_t(buffer_.pubseekoff(0, std::ios_base::cur, std::ios_base::in)) - base_;
        } catch (const std::exception&) {
            return std::string::npos;
        }
    }

private:
    const std::string& bytes_;
    std::size_t base_ = 0;
    std::stringbuf buffer_{std::ios_base::in};
    IStream in_{&buffer_};
};

// Past damage a table's key must read as text: the game's keys are, and
// the words around an entry almost never do.
bool key_text(std::string_view key) { return !key.empty() && name_text(key); }

// A table's key and entry count at `at`, where they read as the manager
// writes them: a key of text, and no more entries than the bytes after it
// could hold. Where its first entry begins, or npos.
std::size_t read_table_header(const std::string& bytes, std::size_t at, std::string& key, std::uint32_t& count) {
    const std::size_t size = bytes.size();
    if (at > size || size - at < 8) return std::string::npos;
    const std::uint32_t length = word_at(bytes, at);
    if (length > longest_name || length > size - at - 8) return std::string::npos;
    const std::size_t end = at + 8 + length;
    const std::string_view text = std::string_view(bytes).substr(at + 4, length);
    const std::uint32_t n = word_at(bytes, end - 4);
    if (!key_text(text) || std::uint64_t(n) * smallest_entry > size - end) return std::string::npos;
    key = text;
    count = n;
    return end;
}

// The tables read from the first table on as the manager writes them,
// whatever the header and the counts say, each entry on its own: a
// damaged stretch costs the entry it hits, and reading goes on at the next
// entry or table that reads whole. Where the stretch began with a table's
// header whose key length does not read, the key is what stands between
// it and the entry count before the first entry found.
TablesReading read_past_damage(const std::string& bytes) {
    TablesReading got;
    EntryReader reader(bytes);
    const std::size_t size = bytes.size();
    struct Open {
        std::string key;
        std::uint32_t count = 0;
        std::uint32_t taken = 0;  // entries read, and damaged ones
        ResultsManager::Table table;
    };
    std::optional<Open> open;
    const auto expects = [&] { return open && open->taken < open->count; };
    const auto in_table = [&] { return open ? " of table '" + open->key + "'" : std::string(); };
    const auto close = [&] {
        if (!open) return;
        if (open->table.size() != open->count)
            got.damage.push_back("table '" + open->key + "' counts " + std::to_string(open->count) + " entries and " +
                                 std::to_string(open->table.size()) + " are read");
        // A table that lost every entry it counted is not kept empty.
        if (!open->table.empty() || open->count == 0) {
            got.entries += open->table.size();
            got.tables.emplace_back(std::move(open->key), std::move(open->table));
        }
        open.reset();
    };
    // A table whose first entry reads; an empty one ends the file or is
    // followed by a table.
    const auto table_at = [&](std::size_t at, std::string& key, std::uint32_t& count) {
        const std::size_t first = read_table_header(bytes, at, key, count);
        if (first == std::string::npos || first == size) return first;
        std::string next_key;
        std::uint32_t next_count = 0;
        ResultEntry entry;
        const bool sound = count == 0 ? read_table_header(bytes, first, next_key, next_count) != std::string::npos
                                      : reader.read(first, entry) != std::string::npos;
        return sound ? first : std::string::npos;
    };
    std::size_t at = first_table_at;
    std::optional<std::size_t> damaged;
    ResultEntry entry;
    std::string key;
    std::uint32_t count = 0;
    for (;;) {
        if (damaged) {
            // Reading goes on at the next table or entry that reads whole.
            const std::size_t from = *damaged;
            damaged.reset();
            bool table = false;
            for (at = from + 1; at < size; ++at) {
                table = table_at(at, key, count) != std::string::npos;
                if (table || reader.read(at, entry) != std::string::npos) break;
            }
            if (at >= size) {
                got.damage.push_back("nothing reads from byte " + std::to_string(from) + in_table() + " on");
                break;
            }
            got.damage.push_back("bytes " + std::to_string(from) + " to " + std::to_string(at - 1) + in_table() +
                                 " are damaged");
            // Entries that no table counts: the stretch began with their
            // table's header, whose key length did not read.
            const std::string_view text =
                at - from > 8 ? std::string_view(bytes).substr(from + 4, at - from - 8) : std::string_view();
            if (!table && !expects() && key_text(text)) {
                close();
                open = Open{std::string(text), word_at(bytes, at - 4), 0, {}};
                got.damage.push_back("table '" + open->key + "' is read past its damaged key length");
            }
        }
        if (at >= size) break;
        std::size_t end = expects() ? reader.read(at, entry) : std::string::npos;
        if (end == std::string::npos) {
            if ((end = read_table_header(bytes, at, key, count)) != std::string::npos) {
                close();
                open = Open{key, count, 0, {}};
                at = end;
                continue;
            }
            // A table that counts fewer entries than it holds keeps them all.
            if (!open || (end = reader.read(at, entry)) == std::string::npos) {
                if (expects()) {
                    ++open->taken;
                    got.damage.push_back("entry " + std::to_string(open->taken) + in_table() +
                                         " is damaged and left out");
                }
                damaged = at;
                continue;
            }
        }
        ++open->taken;
        open->table.insert(entry);
        at = end;
    }
    close();
    return got;
}

// One flipped bit in a table's key reads whole, as a table of another key:
// the keys the game asks for take back what is theirs. The tables then as
// the manager keeps them, one per key.
std::map<std::string, ResultsManager::Table> keep_tables(TablesReading& got, const std::vector<std::string>& known) {
    std::vector<std::string> keys;
    for (const auto& table : got.tables) keys.push_back(table.first);
    const std::vector<std::string> mended = mend_keys(keys, known, "table");
    if (!mended.empty()) {
        got.damage.insert(got.damage.end(), mended.begin(), mended.end());
        got.complete = false;
    }
    std::map<std::string, ResultsManager::Table> tables;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto [at, fresh] = tables.try_emplace(keys[i]);
        if (fresh)
            at->second = std::move(got.tables[i].second);
        else
            at->second.insert(got.tables[i].second.begin(), got.tables[i].second.end());
    }
    return tables;
}

}  // namespace

bool ResultsManager::load() {
    orvek::io::remove_leftover(path_);
    if (!orvek::file_exists(path_)) return false;
    std::string bytes;
    TablesReading got;
    bool opened = false;
    if (orvek::read_file_bytes(path_, bytes)) {
        opened = true;
        got = read_results(bytes);
    } else {
        results_errors << "Cannot open the results file " << path_ << std::endl;
    }
    // Where the file does not read whole, it is read past its damage, taken
    // when that reads more. A file from before the header still reads as
    // one; where that fails, the header itself may be what is damaged (one
    // flipped bit of the magic makes any file look that old).
    if (opened && !got.complete && bytes.size() >= Stream::header_bytes) {
        TablesReading past = read_past_damage(bytes);
        if (past.entries > got.entries || (past.entries == got.entries && past.tables.size() > got.tables.size())) {
            if (got.header_in_doubt)
                past.damage.insert(past.damage.begin(), "the file's header is damaged; its tables are read past it");
            got = std::move(past);
        }
    }
    tables_ = keep_tables(got, opened ? known_keys_ : std::vector<std::string>());
    if (got.complete) return true;
    std::string why;
    for (const std::string& line : got.damage) why += (why.empty() ? "" : "; ") + line;
    if (opened)
        results_errors << "The results file " << path_ << " is damaged" << (why.empty() ? "" : " (" + why + ")")
                       << "; " << got.entries << " result(s) could be read" << std::endl;
    backup_pending_ = !keep_aside(path_, results_errors);
    // Kept aside: the tables read are written back at once, so the next
    // start finds a sound file and keeps no second copy.
    if (!backup_pending_) save();
    return false;
}

}  // namespace orvek::trelm::core
