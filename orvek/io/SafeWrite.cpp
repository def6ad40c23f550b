#include "orvek/io/SafeWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "orvek/Log.h"
#include "orvek/Path.h"
#include "orvek/Withheld.h"

namespace orvek::io {

namespace {

// Makes a finished rename survive a crash; failures only cost durability.
void sync_directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

SafeWriteFault& fault_hook() {
    static SafeWriteFault hook;
    return hook;
}

const LogChannel& io_warning() {
    static const LogChannel channel("orvek.io", log_warning_flag);
    return channel;
}

const LogChannel& io_info() {
    static const LogChannel channel("orvek.io", log_info_flag);
    return channel;
}

// The temporary files this process's saves are writing now: no clearing
// away of leftovers takes them.
std::mutex temps_mutex;
std::set<std::string>& temps_in_use() {
    static std::set<std::string> temps;
    return temps;
}
TempNameSource& temp_name_source() {
    static TempNameSource source;
    return source;
}

// A temporary file's name is one no person gives a file: hidden, beside
// the file it is saved as, with the game's mark and twelve hex digits
// (".profiles.dat.zelkor-0123456789ab.tmp"). Only such a name is cleared
// as a killed save's leftover: the player's own copies beside his files
// ("profiles.dat.backup.tmp", say) are his.
constexpr char temp_mark[] = ".zelkor-";
constexpr std::size_t temp_digits = 12;
constexpr char temp_suffix[] = ".tmp";

std::uint64_t next_temp_number() {
    std::lock_guard lock(temps_mutex);
    if (const TempNameSource& source = temp_name_source()) return source();
    static std::mt19937_64 random{std::random_device{}()};
    return random();
}

// Whether entry, a name in a folder, is one a save of file (a name in the
// same folder) gives its temporary.
bool temp_name_of(std::string_view entry, std::string_view file) {
    const std::string_view mark = temp_mark, suffix = temp_suffix;
    if (entry.size() != 1 + file.size() + mark.size() + temp_digits + suffix.size() || entry[0] != '.') return false;
    entry.remove_prefix(1);
    if (entry.substr(0, file.size()) != file) return false;
    entry.remove_prefix(file.size());
    if (entry.substr(0, mark.size()) != mark || entry.substr(mark.size() + temp_digits) != suffix) return false;
    const std::string_view digits = entry.substr(mark.size(), temp_digits);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::pair<std::string, std::string> folder_and_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Clears away the temporary files of saves of path that a kill left: only
// the player's own plain files at such a name, with no other name (a hard
// link is someone's second name of a file, never a save's leftover), and
// none a save of this process is writing. Each is logged.
void remove_temps_beside(const std::string& path) {
    const auto [folder, name] = folder_and_name(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir))
        if (temp_name_of(entry->d_name, name)) found.push_back(folder + "/" + entry->d_name);
    ::closedir(dir);
    const uid_t self = ::geteuid();
    std::vector<std::string> removed;
    {
        std::lock_guard lock(temps_mutex);
        for (const std::string& temp : found) {
            struct stat st;
            if (temps_in_use().count(temp) || ::lstat(temp.c_str(), &st) != 0) continue;
            if (S_ISREG(st.st_mode) && st.st_uid == self && st.st_nlink == 1 && ::unlink(temp.c_str()) == 0)
                removed.push_back(temp);
        }
    }
    for (const std::string& temp : removed)
        io_info() << "'" << temp << "': the temporary file of a save cut short is removed" << std::endl;
}

// The ends of the player's links whose file keep_copy set aside this run:
// a save may make such an end anew, though nothing stands there now.
std::set<std::string>& ends_set_aside() {
    static std::set<std::string> ends;
    return ends;
}

bool set_aside_this_run(const std::string& end) {
    std::lock_guard lock(temps_mutex);
    return ends_set_aside().count(end) != 0;
}

// The first folder on the way to path, from the top, that is missing or
// is no folder; empty when every one stands.
std::string folder_in_the_way(const std::string& path) {
    std::vector<std::string> folders;
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
        folders.push_back(path.substr(0, slash));
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        struct stat st;
        if (::stat(it->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return *it;
    }
    return {};
}

}  // namespace

SafeWriteFault set_safe_write_fault(SafeWriteFault fault) {
    SafeWriteFault old = std::move(fault_hook());
    fault_hook() = std::move(fault);
    return old;
}

std::string temp_path(const std::string& destination, std::uint64_t number) {
    static const char digits[] = "0123456789abcdef";
    const std::size_t slash = destination.rfind('/');
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    std::string path = destination.substr(0, name_at) + "." + destination.substr(name_at) + temp_mark;
    for (std::size_t i = 0; i < temp_digits; ++i, number >>= 4) path += digits[number & 15];
    return path + temp_suffix;
}

TempNameSource set_temp_name_source(TempNameSource source) {
    std::lock_guard lock(temps_mutex);
    TempNameSource old = std::move(temp_name_source());
    temp_name_source() = std::move(source);
    return old;
}

bool SafeWriter::check_fault(SafeWriteStep step) {
    const SafeWriteFault& hook = fault_hook();
    if (!hook) return true;
    const int code = hook(target_, step);
    return code == 0 || fail(step, code);
}

const char* safe_write_step_text(SafeWriteStep step) {
    switch (step) {
    case SafeWriteStep::none: return "";
    case SafeWriteStep::directories: return "create directories";
    case SafeWriteStep::create: return "create";
    case SafeWriteStep::write: return "write";
    case SafeWriteStep::flush: return "flush";
    case SafeWriteStep::close: return "close";
    case SafeWriteStep::rename: return "rename";
    }
    return "";
}

SafeWriter::~SafeWriter() { discard(); }

int SafeWriter::file_code() const {
    const auto* info = file_ ? dynamic_cast<const SystemErrorInfo*>(file_->error_info()) : nullptr;
    return info && info->code() ? info->code() : EIO;
}

bool SafeWriter::fail(SafeWriteStep step, int code, std::string in_the_way) {
    if (step_ == SafeWriteStep::none) {
        step_ = step;
        code_ = code ? code : EIO;
        // Named while it stands: a player mends what is in the way, not the
        // file the game keeps.
        if (!in_the_way.empty())
            failed_path_ = std::move(in_the_way);
        else if (step == SafeWriteStep::directories || step == SafeWriteStep::create)
            failed_path_ = folder_in_the_way(destination_.empty() ? target_ : destination_);
        if (SaveFailureLog* log = SaveFailureLog::current()) log->add({target_, error()});
    }
    discard();
    return false;
}

void SafeWriter::fail_write(int code) { fail(SafeWriteStep::write, code ? code : file_code()); }

bool SafeWriter::make_temp(int permissions, bool log_open) {
    // Nobody else writes what the game saves, whatever the umask: a new
    // file is the player's alone, and one it replaces keeps its own mode
    // (a private file stays private) less the group's and others' write.
    struct stat st;
    const bool replaces = ::lstat(destination_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const unsigned mode =
        (permissions >= 0 ? unsigned(permissions) & 0777u : replaces ? st.st_mode & 0777u : 0600u) & ~0022u;
    file_->set_open_logged(log_open);
    file_->set_permissions(mode);
    // Made new: whatever stands at a name (a folder, a FIFO, a link) is
    // never opened, and the next name is tried.
    bool opened = false;
    for (int tries = 0; tries < 100 && !opened; ++tries) {
        temp_ = temp_path(destination_, next_temp_number());
        {
            std::lock_guard lock(temps_mutex);
            if (!temps_in_use().insert(temp_).second) continue;
        }
        opened = file_->open(temp_, open_mode::out | open_mode::trunc | open_mode::binary | open_mode::noreplace);
        if (!opened) release_temp();
        if (!opened && file_->error_info()->system_code() != EEXIST) break;
    }
    file_->set_open_logged(true);
    file_->set_permissions(File::default_permissions);
    if (!opened) return fail(SafeWriteStep::create, file_code());
    pending_ = true;
    // The umask may have taken bits of the mode's own.
    ::fchmod(file_->handle(), mode_t(mode));
    return true;
}

void SafeWriter::release_temp() {
    std::lock_guard lock(temps_mutex);
    temps_in_use().erase(temp_);
}

bool SafeWriter::begin(File& file, const std::string& target, bool log_open, int permissions) {
    discard();
    step_ = SafeWriteStep::none;
    code_ = 0;
    failed_path_.clear();
    withheld_why_.clear();
    file_ = &file;
    target_ = resolve_path(target);
    destination_.clear();
    temp_.clear();
    errno = 0;
    if (const std::optional<WithheldFolder> folder = withheld(target_, false)) {
        // The system did not refuse: "permission denied" would send the
        // player looking for the wrong thing.
        withheld_why_ = folder->why;
        fail(SafeWriteStep::create, EACCES);
        failed_path_ = folder->folder;
        return false;
    }
    if (!check_fault(SafeWriteStep::directories)) return false;
    // The user's link stays, and the save goes where it leads; one that
    // leads to nothing (its disk not mounted) is not written over, nor is
    // anything made there. Another user's link at the name is replaced,
    // never followed; one further on stops the save.
    const LinkEnd end = follow_links(target_);
    if (end.error) return fail(SafeWriteStep::create, end.error, end.path);
    // Unless what it led to was set aside this run, for a new file to
    // take its place there.
    if (end.leads_nowhere() && !set_aside_this_run(end.path)) return fail(SafeWriteStep::create, ENOENT, end.path);
    if (!end.others.empty() && end.others != target_) return fail(SafeWriteStep::create, EPERM, end.others);
    destination_ = end.others.empty() ? end.path : target_;
    if (!create_directories(destination_)) return fail(SafeWriteStep::directories, errno);
    if (!check_fault(SafeWriteStep::create)) return false;
    remove_temps_beside(destination_);
    if (destination_ != target_) remove_temps_beside(target_);
    return make_temp(permissions, log_open);
}

bool SafeWriter::write(std::string_view bytes) {
    if (!pending_ || !check_fault(SafeWriteStep::write)) return false;
    if (file_->write(bytes.data(), bytes.size()) != bytes.size()) return fail(SafeWriteStep::write, file_code());
    return true;
}

bool SafeWriter::commit() {
    if (!pending_) return step_ == SafeWriteStep::none ? fail(SafeWriteStep::create, ENOENT) : false;
    if (!check_fault(SafeWriteStep::flush)) return false;
    if (!file_->flush()) return fail(SafeWriteStep::flush, file_code());
    if (!check_fault(SafeWriteStep::close)) return false;
    if (!file_->close()) return fail(SafeWriteStep::close, file_code());
    if (!check_fault(SafeWriteStep::rename)) return false;
    if (std::rename(temp_.c_str(), destination_.c_str()) != 0) return fail(SafeWriteStep::rename, errno);
    pending_ = false;
    release_temp();
    {
        std::lock_guard lock(temps_mutex);
        ends_set_aside().erase(destination_);
    }
    sync_directory_of(destination_);
    if (SaveFailureLog* log = SaveFailureLog::current()) log->saved(target_);
    return true;
}

void SafeWriter::discard() {
    if (!pending_) return;
    pending_ = false;
    if (file_ && file_->is_open()) file_->close();
    ::unlink(temp_.c_str());
    release_temp();
}

std::string SafeWriter::message() const {
    if (step_ == SafeWriteStep::none) return {};
    return error_info().message();
}

TextualErrorInfo SafeWriter::error_info() const {
    // The why names the folder already.
    File::Error reason(code_ ? code_ : EIO, withheld_why_.empty() ? failed_path_ : std::string());
    if (!withheld_why_.empty()) reason.set(code_, withheld_why_);
    reason.set_failed_path(failed_path_);
    return TextualErrorInfo(std::string(safe_write_step_text(step_)) + " failed: ", target_, &reason);
}

void remove_leftover(const std::string& target) {
    const std::string resolved = resolve_path(target);
    if (withheld(resolved, false)) return;
    remove_temps_beside(resolved);
    const LinkEnd end = follow_links(resolved);
    if (end.linked && end.there && end.others.empty()) remove_temps_beside(end.path);
}

std::string link_to_nothing(const std::string& path) {
    const LinkEnd end = follow_links(resolve_path(path));
    return end.leads_nowhere() && !set_aside_this_run(end.path) ? end.path : std::string();
}

bool note_link_to_nothing(const std::string& path) {
    const std::string to = link_to_nothing(path);
    if (to.empty()) return false;
    io_warning() << "'" << path << "' is a link to '" << to
                 << "', where nothing is: nothing is read from it or saved through it until something is there"
                 << std::endl;
    KeptCopy note;
    note.file = path;
    note.leads_to = to;
    note.set_aside = true;
    if (KeptCopyLog* log = KeptCopyLog::current()) log->add(note);
    return true;
}

// ---------------------------------------------------------------- kept copies

std::string kept_copy_path(const std::string& path, int slot) {
    PathParts parts = split_path(path);
    std::string name(parts.name);
    name += ".prev";
    if (slot > 1) name += std::to_string(slot);
    PathString out;
    make_path(out, parts.directory, name, parts.extension);
    return out.str();
}

std::string next_kept_copy_path(const std::string& path) {
    std::string oldest;
    struct timespec oldest_time {};
    for (int slot = 1; slot <= kept_copy_slots; ++slot) {
        const std::string candidate = kept_copy_path(path, slot);
        struct stat st;
        if (::lstat(resolve_path(candidate).c_str(), &st) != 0) return candidate;
        // Only a kept file may give way; a folder or link in a slot stays.
        if (!S_ISREG(st.st_mode)) continue;
        const struct timespec t = st.st_mtim;
        if (oldest.empty() || t.tv_sec < oldest_time.tv_sec ||
            (t.tv_sec == oldest_time.tv_sec && t.tv_nsec < oldest_time.tv_nsec)) {
            oldest = candidate;
            oldest_time = t;
        }
    }
    return oldest.empty() ? kept_copy_path(path, 1) : oldest;
}

bool keep_copy(const std::string& path, std::string& kept_as, std::string& why, std::uint64_t copy_at_most,
               KeptCopy* met) {
    kept_as.clear();
    why.clear();
    const std::string resolved = resolve_path(path);
    if (const std::optional<WithheldFolder> folder = withheld(resolved, false)) {
        why = folder->why;
        return false;
    }
    struct stat st;
    if (::lstat(resolved.c_str(), &st) != 0 && errno == ENOENT) return true;
    // The user's link to nothing stays for its end to come back.
    const LinkEnd end = follow_links(resolved);
    if (end.leads_nowhere()) return true;
    KeptCopy note;
    note.file = path;
    const auto done = [&] {
        note.kept_as = kept_as;
        note.why = why;
        if (met) *met = note;
        if (KeptCopyLog* log = KeptCopyLog::current()) log->add(note);
        return why.empty();
    };
    // The user's own link counts as what it leads to; another user's is
    // never followed, and goes as the link.
    const bool others = !end.others.empty();
    const bool stated = others ? ::lstat(resolved.c_str(), &st) == 0 : ::stat(resolved.c_str(), &st) == 0;
    if (others) {
        note.kind = FileKind::others_link;
        note.set_aside = true;
    } else if (stated && !S_ISREG(st.st_mode)) {
        note.kind = file_kind(resolved);
        note.set_aside = true;
    }
    bool move = stated && (others || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > copy_at_most);

    File file;
    std::string bytes;
    bool read = false;
    if (!move && file.open(resolved, open_mode::in | open_mode::binary)) {
        // Never more than a copy may hold: a file that grew past it since
        // is moved as a larger one is.
        const std::uint64_t most = copy_at_most == std::numeric_limits<std::uint64_t>::max() ? copy_at_most
                                                                                             : copy_at_most + 1;
        char chunk[65536];
        while (bytes.size() < most) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof chunk, most - bytes.size()));
            const std::size_t n = file.read(chunk, want);
            if (n == 0) break;
            bytes.append(chunk, n);
        }
        move = bytes.size() > copy_at_most;
        // A short read ends like the end of the file; the size tells them apart.
        read = move || bytes.size() == file.size();
        // What was read gives the copy its permissions, never wider.
        struct stat opened;
        if (::fstat(file.handle(), &opened) == 0) st = opened;
    } else if (!move) {
        const int code = file.error_info()->system_code();
        note.no_permission = code == EACCES || code == EPERM;
        note.set_aside = move = note.no_permission;
    }
    file.close();
    if (move && end.linked && !others && stated && st.st_uid == ::geteuid() &&
        (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // The player's link stays where he put it: his file (or FIFO) it
        // leads to is set aside beside itself, and a save makes a new one
        // there in its place.
        const std::string beside = next_kept_copy_path(end.path);
        if (std::rename(end.path.c_str(), resolve_path(beside).c_str()) == 0) {
            sync_directory_of(beside);
            kept_as = beside;
            {
                std::lock_guard lock(temps_mutex);
                ends_set_aside().insert(end.path);
            }
            return done();
        }
    }
    const std::string target = next_kept_copy_path(path);
    kept_as = target;
    if (move) {
        const std::string to = resolve_path(target);
        // A folder takes no file's place: the oldest copy, whose slot it
        // takes, goes first.
        struct stat slot;
        if (stated && S_ISDIR(st.st_mode) && ::lstat(to.c_str(), &slot) == 0 && S_ISREG(slot.st_mode))
            ::unlink(to.c_str());
        if (std::rename(resolved.c_str(), to.c_str()) == 0) {
            sync_directory_of(to);
            // Where what the link leads to cannot move (a folder, a
            // device, another's file, a folder the player may not write),
            // the link itself went, and a save makes a file in its place.
            if (end.linked && !others) note.link_led_to = end.path;
        } else {
            const SystemErrorInfo reason(errno, to);
            why = TextualErrorInfo("rename failed: ", path, &reason).message();
        }
        return done();
    }
    if (!read) {
        why = "cannot read it: " + file.error_info()->message();
        return done();
    }
    SafeWriter writer;
    File copy;
    if (!(writer.begin(copy, target, true, int(st.st_mode & 0777)) && writer.write(bytes) && writer.commit()))
        why = writer.message();
    return done();
}

template <class Log, class Item>
std::mutex Collector<Log, Item>::mutex_;
template <class Log, class Item>
Log* Collector<Log, Item>::newest_ = nullptr;

template <class Log, class Item>
Collector<Log, Item>::Collector() {
    std::lock_guard lock(mutex_);
    outer_ = newest_;
    newest_ = static_cast<Log*>(this);
}

template <class Log, class Item>
Collector<Log, Item>::~Collector() {
    std::lock_guard lock(mutex_);
    if (newest_ == this) newest_ = outer_;
}

template <class Log, class Item>
Log* Collector<Log, Item>::current() {
    std::lock_guard lock(mutex_);
    return newest_;
}

template <class Log, class Item>
void Collector<Log, Item>::add(Item item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
}

template <class Log, class Item>
std::vector<Item> Collector<Log, Item>::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
}

template <class Log, class Item>
bool Collector<Log, Item>::empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
}

template class Collector<KeptCopyLog, KeptCopy>;
template class Collector<SaveFailureLog, FailedSave>;

void KeptCopyLog::set_aside(const std::string& file) {
    std::lock_guard lock(mutex_);
    for (KeptCopy& copy : items_)
        if (copy.file == file) copy.set_aside = true;
}

void SaveFailureLog::saved(const std::string& file) {
    std::lock_guard lock(mutex_);
    std::erase_if(items_, [&](const FailedSave& failure) { return failure.file == file; });
}

}  // namespace orvek::io
