#pragma once
// Named tables of the best results, each ordered best first and cut to a
// fixed length, kept in one file that is rewritten after every change.
//
// The file is replaced only by a complete new copy (a temporary file beside
// it, renamed over it), and only when its bytes change. A file that cannot
// be read completely is kept as "<name>.prev<ext>" and rewritten at once
// with what could be read; while that copy cannot be made, saves are
// refused so the unread results are not lost. Damage costs no more than it
// hits: the tables are read past the header as the manager writes it, up
// to the file's end, each table's header and entry on its own
// (read_past_damage of SaveFiles.h): a damaged entry is left out, every
// entry that reads whole is kept where its table's header reads, and a
// damaged count, key length or key costs no entry. What was left out is
// logged in a few lines. A file larger than the game writes (largest_file)
// is damage too: it is read as if cut there, and moved aside, never read
// whole.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/LevelResult.h"

namespace orvek::trelm::core {

class ResultsManager {
public:
    // Best first; equal entries keep the order they came in.
    struct BestFirst {
        bool operator()(const ResultEntry& a, const ResultEntry& b) const { return b < a; }
    };
    using Table = std::multiset<ResultEntry, BestFirst>;

    // The most of a results file that is read. The game keeps one table of
    // ten entries, under 4 KiB even with every name 255 bytes long (the
    // longest read past damage): sixteen times that is no file of the
    // game's, yet reading it past damage costs a few milliseconds.
    static constexpr std::size_t largest_file = 64 << 10;

    // Creates the missing folders of path and loads the file. known_keys
    // are the keys the game keeps its tables under: a table read under a
    // key one bit from a known key that is missing is that key's, damaged,
    // unless another table could be that key's too or it could be another
    // missing key's (mend_keys of SaveFiles.h).
    ResultsManager(std::string path, std::uint32_t max_entries, std::vector<std::string> known_keys = {});
    virtual ~ResultsManager();
    ResultsManager(const ResultsManager&) = delete;
    ResultsManager& operator=(const ResultsManager&) = delete;

    // Where a new entry goes among the entries equal to it.
    enum class Ties { after, before };

    // Inserts the entry (after the entries equal to it), cuts the table and
    // saves. Returns the new entry's 1-based place, or 0 when it was cut.
    int add(const std::string& key, const ResultEntry& entry);
    // As add, without the save, and among equal entries where ties says.
    int insert(const std::string& key, const ResultEntry& entry, Ties ties);
    // Copies of the first n entries of the key's table; empty without table.
    std::vector<ResultEntry> results(const std::string& key, unsigned n) const;
    // Removes every table, then saves.
    bool clear();
    // True only when the whole file was written and has replaced the old one.
    bool save();
    // True when the file was read without an error; otherwise the tables
    // hold every entry that could be read, each cut to max_entries.
    bool load();

    const std::string& path() const { return path_; }
    std::uint32_t max_entries() const { return max_entries_; }
    const std::map<std::string, Table>& tables() const { return tables_; }

private:
    // Keeps the table's first max_entries.
    void cut(Table& table) const;

    std::string path_;
    std::uint32_t max_entries_;
    std::vector<std::string> known_keys_;
    std::map<std::string, Table> tables_;
    // The file on disk failed to load and has not been kept aside yet.
    bool backup_pending_ = false;
};

}  // namespace orvek::trelm::core
