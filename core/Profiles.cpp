#include "core/Profiles.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <streambuf>
#include <string_view>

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
    // Worded as every other end's failed save of the players is told.
    try {
        save();
    } catch (const std::exception& e) {
        profiles_errors << "Cannot save the players (" << path_ << "): " << e.what() << std::endl;
    } catch (...) {
        profiles_errors << "Cannot save the players (" << path_ << "): unknown failure" << std::endl;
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

// next_record, its search kept: a reading that goes on from later and later
// places searches the file once, however many records it tries.
class NextRecord {
public:
    explicit NextRecord(const std::string& bytes) : bytes_(bytes) {}
    // next_record(bytes, from), for a `from` no earlier than the last one.
    std::size_t after(std::size_t from) {
        // What was found after an earlier place is the first after this one
        // too while it lies past this one.
        if (!searched_ || (found_ != std::string::npos && found_ <= from)) found_ = next_record(bytes_, from);
        searched_ = true;
        return found_;
    }

private:
    const std::string& bytes_;
    std::size_t found_ = std::string::npos;
    bool searched_ = false;
};

// Where a record that begins at `at` ends at the latest, as its opening
// says: its key, its type (by number, or a zero word and the name in full)
// and its body's length, the body, then its counter (a datum record that
// names its type in full at the most). npos where the opening runs past
// the bytes.
std::size_t record_end(std::string_view bytes, std::size_t at) {
    constexpr std::size_t counter_record = 4 + 4 + 4 + 4 + 4 + 4;  // key, zero, 4, "long", size, count
    const auto word = [&](std::size_t p) {
        return orvek::io::IStream::get_u32(reinterpret_cast<const unsigned char*>(bytes.data() + p));
    };
    std::size_t p = at + 4;
    if (p > bytes.size() || bytes.size() - p < 4) return std::string::npos;
    const std::uint32_t type = word(p);
    p += 4;
    if (type == 0) {
        if (bytes.size() - p < 4) return std::string::npos;
        p += 4 + std::size_t(word(p));
    }
    if (p > bytes.size() || bytes.size() - p < 4) return std::string::npos;
    return p + 4 + std::size_t(word(p)) + counter_record;
}

// The file's bytes read in place, up to a limit that each record's reading
// sets: a try at a damaged record reads no further than where that record
// can end, so that a file of many damaged records costs a reading of its
// size, not of its size for each record.
class RecordBuffer : public std::streambuf {
public:
    explicit RecordBuffer(std::string_view bytes) : size_(bytes.size()) {
        char* base = const_cast<char*>(bytes.data());
        setg(base, base, base + size_);
    }
    // Reading ends at `end` (the file's end at the latest), as if the file did.
    void limit(std::size_t end) {
        const std::size_t to = std::min(end, size_);
        setg(eback(), eback() + std::min(at(), to), eback() + to);
    }
    std::size_t at() const { return std::size_t(gptr() - eback()); }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        const off_type end = egptr() - eback();
        const off_type from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? off_type(at()) : end;
        if (!(which & std::ios_base::in) || off < -from || off > end - from) return pos_type(off_type(-1));
        setg(eback(), eback() + from + off, egptr());
        return pos_type(from + off);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    std::size_t size_;
};

// A failure of the stream, as the log words it: a read past the end of
// what there is to read is no error of the system's.
std::string failure_text(const orvek::io::IStream& in, const std::exception& e) {
    return in.eof() ? "it ends early" : e.what();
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
    // A line for each of the first records left out, then how many more,
    // and why the reading stopped early: a few lines, whatever the file.
    std::vector<std::string> damage;
    bool complete = false;
    // Read as a file from before the header or one without body lengths,
    // which the store never writes: a damaged header reads so too.
    bool header_in_doubt = false;
    // Where records could not be read: how many profiles were read before
    // each such stretch.
    std::vector<std::size_t> gaps;
    void lose() {
        if (gaps.empty() || gaps.back() != profiles.size()) gaps.push_back(profiles.size());
    }
};

Reading read_profiles(const std::string& bytes, Header header, const std::string& path) {
    Reading got;
    RecordBuffer buffer(bytes);
    orvek::io::IStream in(&buffer);
    try {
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
        // Records that each name their types in full can be told apart,
        // and each ends with its counter named in full.
        NextRecord next_of(bytes);
        const bool marked = next_of.after(buffer.at()) != std::string::npos;
        const bool lengths = (in.flags() & Stream::length_prefixed) != 0;
        std::size_t left_out = 0;
        // The count is the file's: nothing is reserved for it, and the loop
        // ends with the stream.
        for (std::uint32_t i = 0; in.good(); ++i) {
            buffer.limit(bytes.size());
            const std::size_t start = buffer.at();
            if (i >= count) {
                // A count that lost a bit must not cost the records after
                // it: where another record follows, it is read too.
                if (!marked || !record_begins(bytes, start)) break;
                if (i == count) got.damage.push_back("The profiles file " + path + " holds more profiles than it counts");
            }
            // Records share no objects: a key of an earlier record met here
            // is damage, not a reference, and what a damaged one left goes.
            in.forget_objects();
            buffer.limit(std::min(marked ? next_of.after(start) : std::string::npos,
                                  lengths ? record_end(bytes, start) : std::string::npos));
            std::shared_ptr<Profile> profile;
            std::string why;
            try {
                orvek::io::load_shared(in, profile);
                if (!in.good()) why = "it ends early";
                else if (!profile) why = "it holds no profile";
                else if (std::find(got.profiles.begin(), got.profiles.end(), profile) != got.profiles.end())
                    why = "it names an earlier profile";
                else if (marked && !counter_ends_at(bytes, buffer.at()))
                    why = "it does not end with its counter";
            } catch (const std::exception& e) {
                why = failure_text(in, e);
            }
            if (why.empty()) {
                got.profiles.push_back(std::move(profile));
                continue;
            }
            got.lose();
            if (++left_out <= DamageReport::findings_named)
                got.damage.push_back("Profile " + std::to_string(i + 1) + " of " + path +
                                     " is damaged and left out: " + why);
            // A damaged record costs that profile alone wherever the next
            // record can be found: by its name, or by the damaged one's length.
            const std::size_t next = marked ? next_of.after(start) : std::string::npos;
            if (next != std::string::npos) {
                buffer.limit(bytes.size());
                buffer.pubseekpos(std::streampos(std::streamoff(next)), std::ios_base::in);
                in.clear();
            } else if (!orvek::io::skip_failed_refs<Profile>(in)) {
                break;
            }
        }
        if (left_out > DamageReport::findings_named) {
            const std::size_t more = left_out - DamageReport::findings_named;
            got.damage.push_back(counted(more, "more profile", "more profiles") + " of " + path +
                                 (more == 1 ? " is" : " are") + " damaged and left out");
        }
        // Bytes after the last profile are no part of any save (a zeroed
        // file reads as an empty list and must not be taken for one).
        buffer.limit(bytes.size());
        got.complete = in.rdstate() == Stream::goodbit && got.damage.empty() && at_end(in);
    } catch (const std::exception& e) {
        got.damage.push_back("Cannot read the profiles file " + path + ": " + failure_text(in, e));
        got.lose();
    }
    return got;
}

}  // namespace

void Profiles::load() {
    orvek::io::remove_leftover(path_);
    if (!orvek::file_exists(path_)) {
        orvek::io::note_link_to_nothing(path_);
        return;
    }
    profiles_.clear();
    SaveBytes file;
    const std::string& bytes = file.bytes;
    Reading got;
    // Most tries at damaged records fail, each as the stream's log would
    // tell at length: what was found is told below, in a few lines.
    std::optional<orvek::ThreadLogSuspend> quiet;
    // What is no file, or none the game may read, is no damage: it is set
    // aside below and told once, as what it is.
    const bool read = read_save_file(path_, largest_file, file);
    const bool no_file = !read && file.no_file_to_read();
    if (!read) {
        if (!no_file) {
            got.damage.push_back("Cannot read the profiles file " + path_ + ": " + file.why);
            got.lose();
        }
    } else if (file.size == 0) {
        // The game never leaves one: its saves replace a file whole.
        got.damage.push_back("The profiles file " + path_ + " is damaged: it is empty");
        got.lose();
    } else {
        quiet.emplace();
        got = read_profiles(bytes, Header::as_found, path_);
        // Cut where the game's files end at the latest: what reads whole
        // before the cut is still damage.
        if (file.too_large()) got.complete = false;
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
    quiet.reset();
    if (file.too_large())
        got.damage.insert(got.damage.begin(), "The profiles file " + path_ + " is damaged: " + file.too_large_text());
    if (!got.gaps.empty()) {
        const std::size_t at = got.gaps.front();
        lost_.any = true;
        if (at > 0) lost_.read_before = got.profiles[at - 1]->name();
        if (at < got.profiles.size()) lost_.read_after = got.profiles[at]->name();
        lost_.more = got.gaps.size() > 1;
    }
    profiles_ = std::move(got.profiles);
    if (got.complete) return;
    if (!no_file) {
        for (const std::string& line : got.damage) profiles_errors << line << std::endl;
        profiles_errors << "The profiles file " << path_ << " is damaged; "
                        << counted(profiles_.size(), "profile", "profiles") << " could be read" << std::endl;
    }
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
