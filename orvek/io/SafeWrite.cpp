#include "orvek/io/SafeWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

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

// A loading thread may keep a damaged file while the main one takes.
std::mutex kept_copy_mutex;
KeptCopyLog* kept_copy_log = nullptr;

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

bool SafeWriter::fail(SafeWriteStep step, int code) {
    if (step_ == SafeWriteStep::none) {
        step_ = step;
        code_ = code ? code : EIO;
        // Named while it stands: a player removes what is in the way, not
        // the file the game keeps.
        struct stat st;
        if (step == SafeWriteStep::create && ::lstat(temp_.c_str(), &st) == 0)
            failed_path_ = temp_;
        else if (step == SafeWriteStep::directories || step == SafeWriteStep::create)
            failed_path_ = folder_in_the_way(target_);
    }
    discard();
    return false;
}

void SafeWriter::fail_write(int code) { fail(SafeWriteStep::write, code ? code : file_code()); }

bool SafeWriter::begin(File& file, const std::string& target, bool log_open) {
    discard();
    step_ = SafeWriteStep::none;
    code_ = 0;
    failed_path_.clear();
    file_ = &file;
    target_ = resolve_path(target);
    temp_ = target_ + ".tmp";
    errno = 0;
    if (const std::optional<WithheldFolder> folder = withheld(target_, false)) {
        fail(SafeWriteStep::create, EACCES);
        failed_path_ = folder->folder;
        return false;
    }
    if (!check_fault(SafeWriteStep::directories)) return false;
    if (!create_directories(target_)) return fail(SafeWriteStep::directories, errno);
    if (!check_fault(SafeWriteStep::create)) return false;
    // What a killed save left is no save's; nor is a FIFO, a device or a
    // link in its place, which the open would wait on, write into or follow
    // to a file elsewhere. A folder there may hold the player's files: it
    // stays, and the save fails naming it.
    struct stat st;
    if (::lstat(temp_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(temp_.c_str());
    file.set_open_logged(log_open);
    const bool opened = file.open(temp_, open_mode::out | open_mode::trunc | open_mode::binary);
    file.set_open_logged(true);
    if (!opened) return fail(SafeWriteStep::create, file_code());
    pending_ = true;
    return true;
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
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(SafeWriteStep::rename, errno);
    pending_ = false;
    sync_directory_of(target_);
    return true;
}

void SafeWriter::discard() {
    if (!pending_) return;
    pending_ = false;
    if (file_ && file_->is_open()) file_->close();
    ::unlink(temp_.c_str());
}

std::string SafeWriter::message() const {
    if (step_ == SafeWriteStep::none) return {};
    return error_info().message();
}

TextualErrorInfo SafeWriter::error_info() const {
    SystemErrorInfo reason(code_ ? code_ : EIO, failed_path_);
    reason.set_failed_path(failed_path_);
    return TextualErrorInfo(std::string(safe_write_step_text(step_)) + " failed: ", target_, &reason);
}

void remove_leftover(const std::string& target) {
    const std::string temp = resolve_path(target) + ".tmp";
    if (withheld(temp, false)) return;
    struct stat st;
    if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(temp.c_str());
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
    KeptCopy note{path, {}, {}};
    const auto done = [&] {
        note.kept_as = kept_as;
        note.why = why;
        if (met) *met = note;
        if (KeptCopyLog* log = KeptCopyLog::current()) log->add(note);
        return why.empty();
    };
    // A link counts as what it leads to.
    const bool stated = ::stat(resolved.c_str(), &st) == 0;
    if (stated && !S_ISREG(st.st_mode)) {
        note.kind = file_kind(resolved);
        note.set_aside = true;
    }
    bool move = stated && (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > copy_at_most);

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
    } else if (!move) {
        const int code = file.error_info()->system_code();
        note.no_permission = code == EACCES || code == EPERM;
        note.set_aside = move = note.no_permission;
    }
    file.close();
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
    if (!(writer.begin(copy, target) && writer.write(bytes) && writer.commit())) why = writer.message();
    return done();
}

KeptCopyLog::KeptCopyLog() {
    std::lock_guard lock(kept_copy_mutex);
    outer_ = kept_copy_log;
    kept_copy_log = this;
}

KeptCopyLog::~KeptCopyLog() {
    std::lock_guard lock(kept_copy_mutex);
    if (kept_copy_log == this) kept_copy_log = outer_;
}

KeptCopyLog* KeptCopyLog::current() {
    std::lock_guard lock(kept_copy_mutex);
    return kept_copy_log;
}

void KeptCopyLog::add(KeptCopy copy) {
    std::lock_guard lock(kept_copy_mutex);
    copies_.push_back(std::move(copy));
}

void KeptCopyLog::set_aside(const std::string& file) {
    std::lock_guard lock(kept_copy_mutex);
    for (KeptCopy& copy : copies_)
        if (copy.file == file) copy.set_aside = true;
}

std::vector<KeptCopy> KeptCopyLog::take() {
    std::lock_guard lock(kept_copy_mutex);
    return std::exchange(copies_, {});
}

bool KeptCopyLog::empty() const {
    std::lock_guard lock(kept_copy_mutex);
    return copies_.empty();
}

}  // namespace orvek::io
