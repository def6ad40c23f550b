#include "core/ResultsManager.h"

#include <exception>
#include <iterator>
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

ResultsManager::ResultsManager(std::string path, std::uint32_t max_entries)
    : path_(std::move(path)), max_entries_(max_entries) {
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

enum class TablesHeader {
    // As its bytes say: the magic and the flag word, or none at all in a
    // file from before the header.
    as_found,
    // As the manager writes it, whatever its bytes say.
    as_written,
};

struct TablesReading {
    std::map<std::string, ResultsManager::Table> tables;
    std::size_t entries = 0;
    // What was found wrong; empty for a sound file.
    std::vector<std::string> damage;
    bool complete = false;
    // Read as a file from before the header or one without body lengths,
    // which the manager never writes: a damaged header reads so too.
    bool header_in_doubt = false;
};

TablesReading read_results(const std::string& bytes, TablesHeader header) {
    TablesReading got;
    try {
        std::stringbuf buffer(bytes, std::ios_base::in);
        IStream in(&buffer);
        // Failures end the reading below; skipped objects (lost) are noted.
        in.exceptions(0);
        if (header == TablesHeader::as_found) {
            in.read_header();
            got.header_in_doubt = in.is_legacy() || !(in.flags() & Stream::length_prefixed);
        } else {
            buffer.pubseekpos(std::streampos(std::streamoff(Stream::header_bytes)), std::ios_base::in);
            in.flags(Stream::length_prefixed);
        }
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
            got.tables[key] = std::move(table);
        }
        got.complete = in.rdstate() == Stream::goodbit && got.damage.empty() && at_end(in);
    } catch (const std::exception& e) {
        got.damage.push_back(e.what());
    }
    return got;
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
        got = read_results(bytes, TablesHeader::as_found);
    } else {
        results_errors << "Cannot open the results file " << path_ << std::endl;
    }
    // A file from before the header still reads as one. Where that reading
    // fails, the header itself may be what is damaged (one flipped bit of
    // the magic makes any file look that old): the tables are read as the
    // manager writes them, and taken when that reads more of them.
    if (opened && !got.complete && got.header_in_doubt && bytes.size() >= Stream::header_bytes) {
        TablesReading past = read_results(bytes, TablesHeader::as_written);
        if (past.entries > got.entries || (past.entries == got.entries && past.tables.size() > got.tables.size())) {
            got = std::move(past);
            got.complete = false;
            got.damage.insert(got.damage.begin(), "the file's header is damaged; its tables are read past it");
        }
    }
    tables_ = std::move(got.tables);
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
