#include "core/ResultsManager.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <sstream>
#include <vector>

#include "core/MessageText.h"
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
    const int place = insert(key, entry, Ties::after);
    save();
    return place;
}

int ResultsManager::insert(const std::string& key, const ResultEntry& entry, Ties ties) {
    Table& table = tables_[key];
    // A hint goes in just before it: the first equal entry puts it before them all.
    auto at = ties == Ties::before ? table.insert(table.lower_bound(entry), entry) : table.insert(entry);
    const auto place = static_cast<std::size_t>(std::distance(table.begin(), at));
    cut(table);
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
        if (!keep_aside(path_, results_errors, largest_file)) {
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
    DamageReport damage;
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
        std::uint32_t t = 0;
        for (; in.good() && !at_end(in); ++t) {
            std::string key;
            std::uint32_t entries = 0;
            in.read_string(key);
            // No table of the manager's has an empty key: zeroed bytes would
            // read as endless empty tables, kept and written back.
            if (key.empty()) break;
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
        if (in.good() && t != count) got.damage.counts("the tables", count, t);
        got.complete = in.rdstate() == Stream::goodbit && got.damage.empty() && at_end(in);
    } catch (const std::exception& e) {
        got.damage.finding(e.what());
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
        prime();
    }

    // The entry that begins at `at` as the manager writes it (version 0, a
    // name, a result that reads whole): where it ends, or npos.
    std::size_t read(std::size_t at, ResultEntry& entry) {
        const std::size_t size = bytes_.size();
        // A name longer than the game writes (name_text), or than what
        // follows it, is no entry's: not read at all, so each try reads a
        // bounded stretch.
        if (at > size || size - at < smallest_entry || word_at(bytes_, at) != 0) return std::string::npos;
        const std::uint32_t length = word_at(bytes_, at + 4);
        if (length > size - at - smallest_entry || !name_text(std::string_view(bytes_).substr(at + 8, length)))
            return std::string::npos;
        try {
            if (++tries_ > tries_kept) prime();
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
    // A stream keeps what it read (objects, counters, shared pointers) as
    // long as it lives: it starts afresh after this many tries, so that a
    // long reading holds a bounded amount and each try costs the same.
    static constexpr unsigned tries_kept = 64;

    // Back to the stream's start, knowing only what it reads of its own.
    void prime() {
        in_.reset();
        in_.clear();
        buffer_.pubseekpos(0, std::ios_base::in);
        in_.read_header();
        ResultEntry entry;
        load_entry(in_, entry);
        tries_ = 0;
    }

    const std::string& bytes_;
    std::size_t base_ = 0;
    unsigned tries_ = 0;
    std::stringbuf buffer_{std::ios_base::in};
    IStream in_{&buffer_};
};

// A table's header (key and entry count) or an entry, read on its own where
// it begins (read_past_damage of SaveFiles.h).
class TableItems {
public:
    struct Item {
        bool header = false;
        std::string key;
        std::uint32_t count = 0;
        KeyReading key_read = KeyReading::as_written;
        ResultEntry entry;
    };

    explicit TableItems(const std::string& bytes) : bytes_(bytes), entries_(bytes) {}

    // Where a table's header is due (the table before it holds all it
    // counts): only there is a header read past a damaged key.
    bool header_due = true;

    std::size_t read(std::size_t at, Item& item, ItemPlace place) {
        const std::size_t end = entries_.read(at, item.entry);
        if (end != std::string::npos) {
            item.header = false;
            return end;
        }
        return header(at, item, place);
    }

private:
    // A key and a count. A header past a damaged key, and one found past
    // damage, is taken where its table's first entry reads (an empty
    // table's, where a header or the end follows it); a found one's count
    // must fit the bytes after it.
    std::size_t header(std::size_t at, Item& item, ItemPlace place) {
        const bool due_here = place == ItemPlace::due;
        // Where an entry may be due instead, only as written.
        const std::span<const KeyReading> readings =
            due_here && !header_due ? key_readings(place).first(1) : key_readings(place);
        for (KeyReading how : readings) {
            std::size_t end = read_key(bytes_, at, item.key, how);
            if (end == std::string::npos || bytes_.size() - end < 4) continue;
            const std::uint32_t count = word_at(bytes_, end);
            end += 4;
            if ((!due_here || how != KeyReading::as_written) && !table_follows(end, count, !due_here)) continue;
            item.header = true;
            item.count = count;
            item.key_read = how;
            return end;
        }
        return std::string::npos;
    }

    bool table_follows(std::size_t first, std::uint32_t count, bool count_fits) {
        const std::size_t size = bytes_.size();
        if (count_fits && std::uint64_t(count) * smallest_entry > size - first) return false;
        ResultEntry entry;
        std::string key;
        if (count > 0) return entries_.read(first, entry) != std::string::npos;
        if (first == size) return true;
        const std::size_t end = read_key(bytes_, first, key, KeyReading::as_written);
        return end != std::string::npos && size - end >= 4;
    }

    const std::string& bytes_;
    EntryReader entries_;
};

// The tables read from the first table on as the manager writes them,
// whatever the header and the counts say, each header and entry on its own
// (read_past_damage of SaveFiles.h): a damaged stretch costs the entries it
// hits. Past a stretch an entry belongs to the table before it only while
// that table counts more entries.
TablesReading read_tables_past_damage(const std::string& bytes, bool header_in_doubt) {
    TablesReading got;
    if (header_in_doubt) got.damage.finding("the file's header is damaged; its tables are read past it");
    const std::size_t size = bytes.size();
    struct Open {
        std::string key;
        std::uint32_t count = 0;
        std::uint32_t taken = 0;
        bool past_damage = false;
        ResultsManager::Table table;
    };
    std::optional<Open> open;
    std::size_t lost = 0;
    const auto close = [&] {
        if (!open) return;
        if (open->table.size() != open->count)
            got.damage.counts("the entries of table '" + open->key + "'", open->count, open->table.size());
        // A table that lost every entry it counted is not kept empty.
        if (!open->table.empty() || open->count == 0) {
            got.entries += open->table.size();
            got.tables.emplace_back(std::move(open->key), std::move(open->table));
        }
        open.reset();
    };
    const auto expects = [&] { return open && open->taken < open->count; };
    TableItems reader(bytes);
    TableItems::Item item;
    read_past_damage(
        reader, item, first_table_at, size, false,
        [&](TableItems::Item& read, std::size_t, std::size_t) {
            if (read.header) {
                close();
                got.damage.key(read.key_read, "table '" + read.key + "'");
                open = Open{std::move(read.key), read.count, 0, false, {}};
            } else if (open && (expects() || !open->past_damage)) {
                ++open->taken;
                open->table.insert(std::move(read.entry));
            } else {
                ++lost;
            }
            reader.header_due = !expects();
        },
        [&](std::size_t from, std::size_t to) {
            got.damage.stretch(from, to, size, expects() ? " of table '" + open->key + "'" : "");
            if (open) open->past_damage = true;
        });
    close();
    if (lost > 0)
        got.damage.finding(counted(lost, "entry", "entries") + " past damage " + (lost == 1 ? "is" : "are") +
                           " lost with the header of their table");
    return got;
}

// One flipped bit in a table's key reads whole, as a table of another key:
// the keys the game asks for take back what is theirs. The tables then as
// the manager keeps them, one per key.
std::map<std::string, ResultsManager::Table> keep_tables(TablesReading& got, const std::vector<std::string>& known) {
    std::vector<std::string> keys;
    for (const auto& table : got.tables) keys.push_back(table.first);
    const KeyMending mending = mend_keys(keys, known);
    for (const auto& m : mending.mended)
        got.damage.finding("table '" + m.known + "' is read under its damaged key '" + m.read + "'");
    for (const auto& d : mending.contested)
        got.damage.finding("tables " + quoted(d.could_be) + " are each one bit from '" + d.key +
                           "': none is read under it");
    for (const auto& d : mending.ambiguous)
        got.damage.finding("table '" + d.key + "' is one bit from " + quoted(d.could_be) + ": it is read under none");
    if (!mending.empty()) got.complete = false;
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

void ResultsManager::cut(Table& table) const {
    if (table.size() > max_entries_) table.erase(std::next(table.begin(), max_entries_), table.end());
}

bool ResultsManager::load() {
    orvek::io::remove_leftover(path_);
    if (!orvek::file_exists(path_)) {
        orvek::io::note_link_to_nothing(path_);
        return false;
    }
    SaveBytes file;
    const std::string& bytes = file.bytes;
    TablesReading got;
    const bool opened = read_save_file(path_, largest_file, file);
    if (opened) {
        got = read_results(bytes);
        // Cut where the game's files end at the latest: what reads whole
        // before the cut is still damage.
        if (file.too_large()) got.complete = false;
    } else if (!file.no_file_to_read()) {
        // What is no file, or none the game may read, is no damage: it is
        // set aside below and told once, as what it is.
        results_errors << "Cannot read the results file " << path_ << ": " << file.why << std::endl;
    }
    // Where the file does not read whole, it is read past its damage, taken
    // when that reads more. A file from before the header still reads as
    // one; where that fails, the header itself may be what is damaged (one
    // flipped bit of the magic makes any file look that old).
    if (opened && !got.complete && bytes.size() >= Stream::header_bytes) {
        // Most tries past damage fail, each as the stream's log would tell:
        // what was found is told below, in a few lines.
        const orvek::ThreadLogSuspend quiet;
        TablesReading past = read_tables_past_damage(bytes, got.header_in_doubt);
        if (past.entries > got.entries || (past.entries == got.entries && past.tables.size() > got.tables.size()))
            got = std::move(past);
    }
    tables_ = keep_tables(got, opened ? known_keys_ : std::vector<std::string>());
    if (got.complete) return true;
    // Past damage a table may read longer than the game keeps one (a table
    // repeated reads as one): what is written back is no larger than the
    // game's own file.
    for (auto& [key, table] : tables_) cut(table);
    // The game never leaves an empty file: its saves replace a file whole.
    std::string why = file.too_large() ? file.too_large_text() : opened && file.size == 0 ? "it is empty" : "";
    for (const std::string& line : got.damage.lines()) why += (why.empty() ? "" : "; ") + line;
    if (opened)
        results_errors << "The results file " << path_ << " is damaged" << (why.empty() ? "" : " (" + why + ")")
                       << "; " << counted(got.entries, "result", "results") << " could be read" << std::endl;
    backup_pending_ = !keep_aside(path_, results_errors, largest_file);
    // Kept aside: the tables read are written back at once, so the next
    // start finds a sound file and keeps no second copy.
    if (!backup_pending_) save();
    return false;
}

}  // namespace orvek::trelm::core
