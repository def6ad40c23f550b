#include "core/Profiles.h"

#include <algorithm>
#include <exception>
#include <sstream>

#include "core/MessageText.h"
#include "core/SaveFiles.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/AbstractFactory.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SharedRefs.h"

namespace orvek::trelm::core {

namespace {

orvek::LogChannel profiles_errors("Core.Profiles", 1);

using orvek::io::Stream;

}  // namespace

Profiles::Profiles(std::string path) : path_(std::move(path)) { load(); }

Profiles::~Profiles() {
    if (!save_at_end_) return;
    try {
        save();
    } catch (const std::exception& e) {
        profiles_errors << "Cannot save the profiles to " << path_ << ": " << e.what() << std::endl;
    } catch (...) {
        profiles_errors << "Cannot save the profiles to " << path_ << std::endl;
    }
}

std::shared_ptr<Profile> Profiles::get(unsigned index) const {
    return index < profiles_.size() ? profiles_[index] : nullptr;
}

unsigned Profiles::index_of(const std::string& name) const {
    for (unsigned i = 0; i < profiles_.size(); ++i)
        if (profiles_[i] && profiles_[i]->name() == name) return i;
    return size();
}

std::shared_ptr<Profile> Profiles::find(const std::string& name) const { return get(index_of(name)); }

void Profiles::add(const std::shared_ptr<Profile>& profile) {
    if (!profile || contains(profile->name())) return;
    profiles_.push_back(profile);
}

void Profiles::remove(unsigned index) {
    if (index >= profiles_.size()) return;
    profiles_[index] = profiles_.back();
    profiles_.pop_back();
}

void Profiles::save() {
    if (backup_pending_) {
        if (!keep_aside(path_, profiles_errors, largest_file)) {
            Stream::Error info("The unreadable profiles file could not be kept aside; not saved", 0, path_);
            orvek::report_and_throw(ORVEK_THROW_LOCATION, orvek::io::Failure(info));
        }
        backup_pending_ = false;
    }
    orvek::io::ChangedFileOStream out(path_, Stream::default_exceptions);
    out.set_type_names_in_full(true);
    out << std::uint32_t{0};
    orvek::io::write_count(out, profiles_.size());
    for (const auto& profile : profiles_) {
        if (!out.good()) break;
        orvek::io::save_shared(out, profile);
    }
    out.commit();
}

namespace {

// What each record the store writes opens with after its key: the type's
// name in full (a zero word, its length, its bytes).
std::string record_mark() {
    const std::string name = orvek::type_name_of(typeid(Profile));
    std::string mark(8, '\0');
    orvek::io::OStream::put_u32(reinterpret_cast<unsigned char*>(&mark[4]), std::uint32_t(name.size()));
    return mark + name;
}

// Whether a record read up to `end` ends with its counter whole: a zero
// word, the name "long" in full, the size 4 and the count. A record that
// stops short of that (a counter whose key reads 0) is damaged, though it
// seemed to load.
bool counter_ends_at(const std::string& bytes, std::size_t end) {
    static const std::string tail = std::string(4, '\0') + std::string("\4\0\0\0long\4\0\0\0", 12);
    return end >= tail.size() + 4 && bytes.compare(end - 4 - tail.size(), tail.size(), tail) == 0;
}

// Whether a record the store writes begins at `at`.
bool record_begins(const std::string& bytes, std::size_t at) {
    static const std::string mark = record_mark();
    return at <= bytes.size() && bytes.size() - at >= 4 + mark.size() && bytes.compare(at + 4, mark.size(), mark) == 0;
}

// Where the next record begins after a damaged one that began at `from`:
// its name is searched past the damaged record's own. npos when none
// follows (as in files that named the type only in their first record).
std::size_t next_record(const std::string& bytes, std::size_t from) {
    static const std::string mark = record_mark();
    const std::size_t at = bytes.find(mark, from + 5);
    return at == std::string::npos || at < 4 ? std::string::npos : at - 4;
}

enum class Header {
    // As its bytes say: the magic and the flag word, or none at all in a
    // file from before the header.
    as_found,
    // As the store writes it, whatever its bytes say: the records, with
    // their lengths, follow it.
    as_written,
};

struct Reading {
    std::vector<std::shared_ptr<Profile>> profiles;
    // A line for each record left out, and why the reading stopped early.
    std::vector<std::string> damage;
    bool complete = false;
    // Read as a file from before the header or one without body lengths,
    // which the store never writes: a damaged header reads so too.
    bool header_in_doubt = false;
};

Reading read_profiles(const std::string& bytes, Header header, const std::string& path) {
    Reading got;
    try {
        std::stringbuf buffer(bytes, std::ios_base::in);
        orvek::io::IStream in(&buffer);
        in.exceptions(Stream::default_exceptions);
        if (header == Header::as_found) {
            in.read_header();
            got.header_in_doubt = in.is_legacy() || !(in.flags() & Stream::length_prefixed);
        } else {
            buffer.pubseekpos(std::streampos(std::streamoff(Stream::header_bytes)), std::ios_base::in);
            in.flags(Stream::length_prefixed);
        }
        std::uint32_t version = 0;
        in >> version;
        const std::uint32_t count = orvek::io::read_count(in);
        const auto here = [&] { return std::size_t(buffer.pubseekoff(0, std::ios_base::cur, std::ios_base::in)); };
        // Records that each name their types in full can be told apart,
        // and each ends with its counter named in full.
        const bool marked = next_record(bytes, here()) != std::string::npos;
        // The count is the file's: nothing is reserved for it, and the loop
        // ends with the stream.
        for (std::uint32_t i = 0; in.good(); ++i) {
            const std::size_t start = here();
            if (i >= count) {
                // A count that lost a bit must not cost the records after
                // it: where another record follows, it is read too.
                if (!marked || !record_begins(bytes, start)) break;
                if (i == count) got.damage.push_back("The profiles file " + path + " holds more profiles than it counts");
            }
            // Records share no objects: a key of an earlier record met here
            // is damage, not a reference.
            in.registry_or_create().clear_objects();
            std::shared_ptr<Profile> profile;
            std::string why;
            try {
                orvek::io::load_shared(in, profile);
                if (!in.good()) why = "it ends early";
                else if (!profile) why = "it holds no profile";
                else if (std::find(got.profiles.begin(), got.profiles.end(), profile) != got.profiles.end())
                    why = "it names an earlier profile";
                else if (marked && !counter_ends_at(bytes, here()))
                    why = "it does not end with its counter";
            } catch (const std::exception& e) {
                why = e.what();
            }
            if (why.empty()) {
                got.profiles.push_back(std::move(profile));
                continue;
            }
            // A damaged record costs that profile alone wherever the next
            // record can be found: by its name, or by the damaged one's length.
            got.damage.push_back("Profile " + std::to_string(i + 1) + " of " + path +
                                 " is damaged and left out: " + why);
            const std::size_t next = next_record(bytes, start);
            if (next != std::string::npos) {
                buffer.pubseekpos(std::streampos(std::streamoff(next)), std::ios_base::in);
                in.clear();
            } else if (!orvek::io::skip_failed_refs<Profile>(in)) {
                break;
            }
        }
        // Bytes after the last profile are no part of any save (a zeroed
        // file reads as an empty list and must not be taken for one).
        got.complete = in.rdstate() == Stream::goodbit && got.damage.empty() && at_end(in);
    } catch (const std::exception& e) {
        got.damage.push_back("Cannot read the profiles file " + path + ": " + e.what());
    }
    return got;
}

}  // namespace

void Profiles::load() {
    orvek::io::remove_leftover(path_);
    if (!orvek::file_exists(path_)) return;
    profiles_.clear();
    SaveBytes file;
    const std::string& bytes = file.bytes;
    Reading got;
    if (read_save_file(path_, largest_file, file)) {
        got = read_profiles(bytes, Header::as_found, path_);
        // Cut where the game's files end at the latest: what reads whole
        // before the cut is still damage.
        if (file.too_large()) got.complete = false;
    } else {
        got.damage.push_back("Cannot read the profiles file " + path_ + ": the file cannot be read");
    }
    // A file from before the header still reads as one. Where that reading
    // fails, the header itself may be what is damaged (one flipped bit of
    // the magic makes any file look that old): the records are read as the
    // store writes them, and taken when that reads more of them.
    if (!got.complete && got.header_in_doubt && bytes.size() >= Stream::header_bytes) {
        Reading past = read_profiles(bytes, Header::as_written, path_);
        if (past.profiles.size() > got.profiles.size()) {
            got = std::move(past);
            got.complete = false;
            got.damage.insert(got.damage.begin(), "The header of the profiles file " + path_ +
                                                      " is damaged; its records are read past it");
        }
    }
    if (file.too_large())
        got.damage.insert(got.damage.begin(), "The profiles file " + path_ + " is damaged: " + file.too_large_text());
    profiles_ = std::move(got.profiles);
    if (got.complete) return;
    for (const std::string& line : got.damage) profiles_errors << line << std::endl;
    profiles_errors << "The profiles file " << path_ << " is damaged; "
                    << counted(profiles_.size(), "profile", "profiles") << " could be read" << std::endl;
    loaded_completely_ = false;
    backup_pending_ = !keep_aside(path_, profiles_errors, largest_file);
    if (backup_pending_) return;
    // Kept aside: what could be read is written back at once, so the next
    // start finds a sound file and keeps no second copy.
    try {
        save();
    } catch (const std::exception& e) {
        profiles_errors << "Cannot rewrite the profiles file " << path_ << ": " << e.what() << std::endl;
    }
}

}  // namespace orvek::trelm::core
