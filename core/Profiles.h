#pragma once
// Every player profile of the installation, in one list and one file.
//
// The file is replaced only by a complete new copy (a temporary file beside
// it, renamed over it). Each profile's record names every type in it in
// full, so a record can be read without the ones before it. A file that
// cannot be read completely is kept as "<name>.prev<ext>" (the next free
// kept-copy name) and rewritten at once with every profile that could be
// read: a damaged record is left out and reading goes on at the next
// record, found by its type's name (or, in a file that named types only
// once, by the damaged record's length); a cut file ends the reading. A
// damaged header or count costs no profile: the records are read as the
// store writes them, and as many as follow. A file larger than the game
// writes (largest_file) is damage too: it is read as if cut there, and
// moved aside, never read whole.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/Profile.h"

namespace orvek::trelm::core {

class Profiles {
public:
    // The most of a profiles file that is read. A player who has played
    // every stage in both modes takes under 8 KiB; the game sets no number
    // of players, and this holds 250 such players, far more than anyone
    // makes, while reading it past damage costs a fraction of a start.
    static constexpr std::size_t largest_file = 2 << 20;

    // Stores the path and loads the file.
    explicit Profiles(std::string path);
    // Saves the file (unless told not to); a failure is logged, never thrown.
    ~Profiles();
    Profiles(const Profiles&) = delete;
    Profiles& operator=(const Profiles&) = delete;

    bool empty() const { return profiles_.empty(); }
    unsigned size() const { return static_cast<unsigned>(profiles_.size()); }
    // Empty when the index is not less than size.
    std::shared_ptr<Profile> get(unsigned index) const;
    // size() when no profile has the name (compared byte by byte).
    unsigned index_of(const std::string& name) const;
    bool contains(const std::string& name) const { return index_of(name) < size(); }
    std::shared_ptr<Profile> find(const std::string& name) const;
    // Appends unless a profile of that name is stored already.
    void add(const std::shared_ptr<Profile>& profile);
    // Moves the last profile into the index's place.
    void remove(unsigned index);

    // Writes the file, unless it holds these bytes already. A failure
    // raises orvek::io::Failure and leaves the previous file as it was.
    void save();
    // The store goes without saving: a run that never started leaves the
    // file as it found it.
    void skip_save_at_end() { save_at_end_ = false; }

    const std::string& path() const { return path_; }
    // False when the file existed but could not be read completely.
    bool loaded_completely() const { return loaded_completely_; }

    // What the load lost where the file could not be read completely: the
    // profiles read just before and just after the first stretch that did
    // not read (empty where it began at the file's start, or ran to its
    // end), and whether later stretches were lost too. Nothing where no
    // profile was lost, or what stood there was no file to read.
    struct Lost {
        bool any = false;
        std::string read_before, read_after;
        bool more = false;
    };
    const Lost& lost() const { return lost_; }

private:
    void load();

    std::vector<std::shared_ptr<Profile>> profiles_;
    std::string path_;
    bool loaded_completely_ = true;
    Lost lost_;
    // The file on disk failed to load and has not been kept aside yet.
    bool backup_pending_ = false;
    bool save_at_end_ = true;
};

}  // namespace orvek::trelm::core
