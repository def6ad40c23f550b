/*
 * Opens, reads and writes POSIX files, watching what actually stands at each path. resolve_path
 * turns backslashes into slashes and matches missing components without regard to case.
 * File::do_open then checks withheld folders and opens either through open_own_file, which follows
 * only the player's own links and checks that the opened inode is the one it examined, or through
 * open_without_waiting, which refuses other users' links and anything that is not a regular file.
 * Failures are kept in File::Error as an errno plus an optional reason and are logged on the
 * "orvek.io" channels. In text mode, read drops the \r of \r\n and stops at byte 26, and
 * write_text expands \n to \r\n; open_with_fallback walks a list of folders, moving an earlier
 * file aside and falling back to numbered fresh names.
 */
#include "orvek/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "orvek/Ascii.h"
#include "orvek/Log.h"
#include "orvek/Path.h"
#include "orvek/Withheld.h"

namespace orvek {

namespace {

// The three channels share one name and differ only in level flag; each is built on first use.
const LogChannel& io_info() {
    static const LogChannel channel("orvek.io", log_info_flag);
    return channel;
}
const LogChannel& io_warning() {
    static const LogChannel channel("orvek.io", log_warning_flag);
    return channel;
}
const LogChannel& io_error() {
    static const LogChannel channel("orvek.io", log_error_flag);
    return channel;
}

bool exists_as_is(const std::string& path) {
    struct stat st;
    // stat follows links; the result is true when anything at all exists there, whether or not it
    // is a regular file.
    return ::stat(path.c_str(), &st) == 0;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    // Compares byte by byte through ascii_lower, so non-ASCII bytes must match exactly.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string join(const std::string& dir, std::string_view name) {
    // Example: join("a", "b") and join("a/", "b") both give "a/b"; an empty dir gives just the
    // name.
    std::string s = dir;
    if (!s.empty() && s.back() != '/') s += '/';
    s.append(name);
    return s;
}

// The entry of dir whose name equals name without regard to case.
bool find_entry(const std::string& dir, std::string_view name, std::string& found) {
    // An empty dir means the current folder.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = ::readdir(d)) {
        // The first match in readdir order wins, so when two names differ only in case, either one
        // may be returned.
        if (same_ignoring_case(e->d_name, name)) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::file;
    if (S_ISDIR(mode)) return FileKind::folder;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISSOCK(mode)) return FileKind::socket;
    // Every other mode counts as a device, including links when the mode comes from lstat.
    return FileKind::device;
}

// Example: FileKind::folder gives "it is a folder, not a file".
std::string not_a_file(FileKind kind) { return std::string("it is ") + file_kind_text(kind) + ", not a file"; }

}  // namespace

std::string resolve_path(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    // A path that exists as written comes back with only its slashes changed; the case-blind
    // search runs only when it does not exist.
    if (p.empty() || exists_as_is(p)) return p;

    // acc is the resolved prefix; an absolute path keeps its leading slash.
    std::string acc = p[0] == '/' ? "/" : "";
    std::size_t pos = acc.size();
    while (pos < p.size()) {
        std::size_t next = p.find('/', pos);
        if (next == std::string::npos) next = p.size();
        std::string_view comp(p.data() + pos, next - pos);
        pos = next + 1;
        // Empty components from doubled slashes are dropped, so "a//b" becomes "a/b".
        if (comp.empty()) continue;
        std::string candidate = join(acc, comp);
        std::string found;
        // "." and ".." are kept literally and not looked up.
        if (comp == "." || comp == ".." || exists_as_is(candidate)) {
            acc = candidate;
        } else if (find_entry(acc, comp, found)) {
            acc = join(acc, found);
        } else {
            // Nothing matches: the rest stays as written.
            acc = candidate;
            // A file that does not exist yet therefore keeps its written name after the last
            // folder that was found.
            if (pos < p.size()) acc = join(acc, std::string_view(p).substr(pos));
            break;
        }
    }
    // A trailing slash in the input is put back, since the loop drops the final empty component.
    if (p.back() == '/' && !acc.empty() && acc.back() != '/') acc += '/';
    return acc;
}

// ---------------------------------------------------------------- AbstractFile

AbstractFile::AbstractFile() { page_size(); }
// The constructor calls page_size, so the value is fixed when the first file object is built.
AbstractFile::~AbstractFile() = default;

std::size_t AbstractFile::page_size() {
    static const std::size_t size = [] {
        long n = ::sysconf(_SC_PAGESIZE);
        // sysconf returns -1 on failure; 4096 is used then.
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
    }();
    return size;
}

bool AbstractFile::open(const char* name, OpenMode mode) {
    if (!do_open(name, mode)) return false;
    // mode_ is set only when do_open succeeds, so a failed open leaves the mode unchanged.
    mode_ = mode;
    return true;
}

bool AbstractFile::close() {
    // A mode of 0 means closed, so a second close returns false. A failing do_close keeps mode_
    // set.
    if (mode_ == 0 || !do_close()) return false;
    mode_ = 0;
    return true;
}

std::size_t AbstractFile::write_text(const char* buffer, std::size_t count) {
    if (binary()) return write(buffer, count);
    char chunk[1024];
    std::size_t consumed = 0;
    while (consumed < count) {
        std::size_t t = 0, s = consumed;
        // The room check leaves space for two bytes, so an expanded \n is never split across
        // chunks.
        while (s < count && t + 2 <= sizeof chunk) {
            if (buffer[s] == '\n') chunk[t++] = '\r';
            chunk[t++] = buffer[s++];
        }
        std::size_t written = write(chunk, t);
        // A full write moves consumed to s, which counts source bytes, not chunk bytes.
        if (written == t) {
            consumed = s;
            continue;
        }
        // Count the source bytes whose whole translation was written.
        std::size_t k = 0;
        // On a short write, written chunk bytes are mapped back to source bytes, and a \n whose
        // pair was cut is not counted. Example: source "a\nb", chunk "a\r\nb" and written 2 give
        // consumed 1.
        while (consumed < s) {
            std::size_t need = buffer[consumed] == '\n' ? 2 : 1;
            if (k + need > written) break;
            k += need;
            ++consumed;
        }
        return consumed;
    }
    return consumed;
}

std::size_t AbstractFile::text_length(const char* begin, const char* end) const {
    // The bytes the range takes in the file, where each \n adds one for its \r unless the file is
    // binary. Example: "ab\n" gives 4; a null or reversed range gives 0.
    if (!begin || end <= begin) return 0;
    std::size_t n = static_cast<std::size_t>(end - begin);
    if (!binary()) {
        for (const char* p = begin; p != end; ++p)
            if (*p == '\n') ++n;
    }
    return n;
}

// ---------------------------------------------------------------- File

// No failure yet: not the errno of whatever came before.
File::File() : error_(0) { error_.set(0); }

void File::Error::set(int code, std::string reason) {
    // Code 0 would take errno.
    const int saved = errno;
    errno = 0;
    set_code(code);
    // errno is restored, so recording an error leaves the caller's errno as it was.
    errno = saved;
    reason_ = std::move(reason);
}

std::size_t File::Error::write_message(char* buffer, std::size_t size) const {
    // A reason replaces the system text, while the code stays available through system_code;
    // write_base then appends the nested text and the context.
    if (reason_.empty()) return SystemErrorInfo::write_message(buffer, size);
    if (!buffer || size == 0) return 0;
    const std::size_t used = std::min(reason_.size(), size - 1);
    std::memcpy(buffer, reason_.data(), used);
    buffer[used] = '\0';
    return used + write_base(buffer + used, size - used);
}

// The virtual call in a destructor reaches File::do_close, which closes only a descriptor this
// object owns.
File::~File() { close(); }

bool File::attach(int fd, OpenMode mode) {
    // Refuses when already open or when given -1. The descriptor is not owned, so a later close
    // forgets it without closing it.
    if (is_open() || fd_ != -1 || fd == -1) return false;
    fd_ = fd;
    owns_ = false;
    path_.clear();
    set_mode(mode);
    return true;
}

bool File::do_open(const char* name, OpenMode mode) {
    constexpr OpenMode in = open_mode::in, out = open_mode::out, app = open_mode::app,
                       trunc = open_mode::trunc;
    if (!name || fd_ != -1) return false;
    int flags = 0;
    // ate, binary and noreplace are stripped before matching. Any combination not listed, such as
    // in | app, is refused.
    switch (mode & ~(open_mode::ate | open_mode::binary | open_mode::noreplace)) {
    case in: flags = O_RDONLY; break;
    // Plain out truncates, as in the standard library: overwriting from the
    // start would leave a stale tail behind a shorter text.
    case out: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case out | app: flags = O_WRONLY | O_CREAT; break;
    // in | out creates the file but does not truncate it, so existing content stays.
    case in | out: flags = O_RDWR | O_CREAT; break;
    case out | trunc: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case in | out | trunc: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    default: return false;
    }
    if (mode & open_mode::noreplace) {
        // noreplace needs a mode that creates, and then becomes O_EXCL, which fails when anything
        // is already there.
        if (!(flags & O_CREAT)) return false;
        flags |= O_EXCL;
    }
    std::string path = resolve_path(name);
    int fd = -1;
    std::string reason;
    // withheld gets true only for a plain read-only open that neither creates nor truncates.
    if (const std::optional<WithheldFolder> folder = withheld(path, (flags & (O_ACCMODE | O_CREAT | O_TRUNC)) == O_RDONLY)) {
        // Not the system's refusal but the run's own: the reason is said.
        reason = folder->why;
        // EACCES makes the code match a system refusal, while the reason text says why.
        errno = EACCES;
    } else if (own_only_) {
        OwnRefusal refused;
        fd = open_own_file(path.c_str(), flags, &refused);
        // errno is saved because own_refusal_text may look up an account name, which can change
        // it.
        const int saved = errno;
        if (refused.what != OwnRefusal::none) reason = own_refusal_text(refused);
        errno = saved;
    } else {
        FileKind refused = FileKind::none;
        // devices_allowed_ and permissions_ are passed on; refused names the kind of thing found
        // in place of a file.
        fd = open_without_waiting(path, flags, devices_allowed_, &refused, permissions_);
        if (refused != FileKind::none) reason = not_a_file(refused);
    }
    // errno is read right after the open, before anything else can change it.
    int err = fd < 0 ? errno : 0;
    // With ate, a failed seek to the end closes the new descriptor and reports that seek's errno.
    if (fd >= 0 && (mode & open_mode::ate) && ::lseek(fd, 0, SEEK_END) < 0) {
        err = errno;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        // An errno of 0 is recorded as EIO, so the message never reads as a success.
        error_.set(err ? err : EIO, reason);
        // Opens for reading log at warning level; all others log at error level.
        const LogChannel& channel = (mode & in) ? io_warning() : io_error();
        channel << "'" << name << "' open failed: " << error_.message() << std::endl;
        return false;
    }
    fd_ = fd;
    owns_ = true;
    // path_ holds the resolved path, while the log lines use the name as given.
    path_ = path;
    if (open_logged_) io_info() << "'" << name << "' file opened." << std::endl;
    return true;
}

bool File::do_close() {
    if (fd_ == -1) return false;
    bool ok = true;
    // Even when close fails, the descriptor is forgotten and false is returned, with errno
    // recorded.
    if (owns_ && ::close(fd_) != 0) {
        error_.set_code(errno);
        ok = false;
    }
    fd_ = -1;
    owns_ = false;
    path_.clear();
    return ok;
}

std::uint64_t File::size() {
    struct stat st;
    // Returns 0 both for an empty file and when the file is closed or fstat fails.
    if (fd_ == -1 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void File::fail(const char* what) {
    error_.set(errno ? errno : EIO);
    // The reason alone does not say which file ran out of room.
    if (path_.empty()) io_error() << what << error_.message() << std::endl;
    else io_error() << what << error_.message() << " ('" << path_ << "')" << std::endl;
}

bool File::flush() {
    if (fd_ == -1) return false;
    // EINVAL and EROFS mean the descriptor cannot be synced, as with a pipe or a read-only file
    // system, so they do not count as failures.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        fail("flush failed: ");
        return false;
    }
    return true;
}

std::size_t File::read_raw(char* buffer, std::size_t count) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, count);
        if (n >= 0) return static_cast<std::size_t>(n);
        // Interrupted reads retry. A real failure logs and returns 0, the same value as the end of
        // the file.
        if (errno == EINTR) continue;
        fail("reading failed: ");
        return 0;
    }
}

std::size_t File::read(void* buffer, std::size_t count) {
    // A zero count returns at once, leaving errno untouched.
    if (count == 0) return 0;
    if (fd_ == -1) {
        errno = EBADF;
        fail("reading failed: ");
        return 0;
    }
    char* p = static_cast<char*>(buffer);
    for (;;) {
        std::size_t n = read_raw(p, count);
        // Binary mode returns raw bytes. Text mode filters in place, writing from the front of p,
        // so out never passes i.
        if (n == 0 || binary()) return n;
        std::size_t out = 0;
        bool ended = false;
        for (std::size_t i = 0; i < n; ++i) {
            char c = p[i];
            if (c == 26) {
                // The end of the text: later reads find it again.
                ::lseek(fd_, -static_cast<off_t>(n - i), SEEK_CUR);
                ended = true;
                break;
            }
            if (c == '\r') {
                if (i + 1 < n) {
                    // A \r followed by \n within the chunk is dropped, and the \n is kept on the
                    // next pass of the loop.
                    if (p[i + 1] == '\n') continue;
                } else {
                    // A \r at the chunk's end peeks at one more byte and seeks back, so the next
                    // read sees it again. Example: a chunk ending in "x\r", with "\n" next in the
                    // file, yields "x" now and "\n" from the next call.
                    char next = 0;
                    ssize_t r;
                    do r = ::read(fd_, &next, 1);
                    while (r < 0 && errno == EINTR);
                    if (r == 1) {
                        ::lseek(fd_, -1, SEEK_CUR);
                        if (next == '\n') continue;
                    }
                }
            }
            p[out++] = c;
        }
        // A lone "\r" whose "\n" follows delivered nothing: read on rather
        // than report an end that is not there.
        if (out > 0 || ended) return out;
    }
}

std::size_t File::write(const void* buffer, std::size_t count) {
    if (fd_ == -1) {
        errno = EBADF;
        fail("writing failed: ");
        return 0;
    }
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // do_open opens out | app without O_APPEND, so the end is sought before each chunk.
        if (mode() & open_mode::app) ::lseek(fd_, 0, SEEK_END);
        // Partial writes loop until everything is written or an error stops them; the return
        // counts the bytes that got through.
        ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("writing failed: ");
            break;
        }
        if (n == 0) {  // no progress: stop rather than spin
            errno = EIO;
            fail("writing failed: ");
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t File::seek(std::int64_t offset, int direction) {
    if (fd_ == -1) return -1;
    int whence;
    switch (direction) {
    case seek_begin:
        // A negative offset from the start is refused before the system sees it.
        if (offset < 0) return -1;
        whence = SEEK_SET;
        break;
    case seek_current: whence = SEEK_CUR; break;
    case seek_end:
        // An offset that would reach before byte 0 of the current size is refused. Example: with
        // size 100, an offset of -101 fails and -100 seeks to 0.
        if (offset < 0 && static_cast<std::uint64_t>(-offset) > size()) return -1;
        whence = SEEK_END;
        break;
    default: return -1;
    }
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        // Records errno without logging and returns -1.
        error_.set_code(errno);
        return -1;
    }
    return static_cast<std::int64_t>(pos);
}

// ---------------------------------------------------------------- utilities

bool file_exists(const std::string& path) {
    const std::string resolved = resolve_path(path);
    // withheld with true treats the check as a read, so a file in a withheld folder reads as
    // absent.
    return exists_as_is(resolved) && !withheld(resolved, true);
}

FileKind file_kind(const std::string& path) {
    struct stat st;
    // lstat sees the link itself before stat follows it; a chain that passes another user's link
    // gets its own kind.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !follow_links(path).others.empty())
        return FileKind::others_link;
    // stat follows links, so the user's own link to a folder reads as a folder; a missing name or
    // a broken link gives none.
    return ::stat(path.c_str(), &st) == 0 ? kind_of(st.st_mode) : FileKind::none;
}

const char* file_kind_text(FileKind kind) {
    switch (kind) {
    case FileKind::none: return "nothing";
    case FileKind::file: return "a file";
    case FileKind::folder: return "a folder";
    case FileKind::fifo: return "a FIFO";
    case FileKind::socket: return "a socket";
    case FileKind::device: return "a device";
    case FileKind::others_link: return "another user's link";
    }
    // Reached only for a value outside the listed enumerators.
    return "nothing";
}

LinkEnd follow_links(const std::string& path) {
    LinkEnd end;
    end.path = path;
    const uid_t self = ::geteuid();
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(end.path.c_str(), &st) != 0) {
            // A missing target or a component that is not a folder ends the walk with no error and
            // there false; any other lstat failure sets error.
            if (errno != ENOENT && errno != ENOTDIR) end.error = errno;
            return end;
        }
        if (!S_ISLNK(st.st_mode)) {
            end.there = true;
            return end;
        }
        // Links owned by this user or by root are followed; any other owner stops the walk and is
        // reported in others and owner.
        if (st.st_uid != self && st.st_uid != 0) {
            end.others = end.path;
            end.owner = st.st_uid;
            return end;
        }
        // After 40 hops the chain is treated as a loop.
        if (hops == 40) {
            end.error = ELOOP;
            return end;
        }
        std::string to(4096, '\0');
        const ssize_t n = ::readlink(end.path.c_str(), to.data(), to.size());
        // A result that fills the whole 4096-byte buffer may have been cut, so it is refused as
        // too long.
        if (n < 0 || std::size_t(n) >= to.size()) {
            end.error = n < 0 ? errno : ENAMETOOLONG;
            return end;
        }
        to.resize(std::size_t(n));
        end.linked = true;
        // A relative target is read from the link's own folder. Example: link "a/b" pointing at
        // "c" continues at "a/c".
        if (to.empty() || to[0] != '/') {
            const std::size_t slash = end.path.rfind('/');
            if (slash != std::string::npos) to.insert(0, end.path, 0, slash + 1);
        }
        end.path = std::move(to);
    }
}

namespace {

// Ready for use: blocking again, emptied when asked, of the mode given
// where one is (a file system without modes keeps its own).
int own_ready(int fd, bool empty, int mode = -1) {
    if (mode >= 0) ::fchmod(fd, mode_t(mode));
    const int fl = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK served only the open; clearing it makes later reads and writes block. Truncation
    // happens here, after the caller's checks, so nothing is emptied before it is known to be the
    // right file.
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || (empty && ::ftruncate(fd, 0) != 0)) {
        // errno is saved across close, so the caller sees the failing call's code.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int refuse(OwnRefusal& why, OwnRefusal::What what, const struct stat& st, int err) {
    // Fills why from the stat data, sets errno and returns -1, so callers can return its result
    // directly.
    why.what = what;
    why.kind = kind_of(st.st_mode);
    why.owner = static_cast<unsigned>(st.st_uid);
    errno = err;
    return -1;
}

// The errno of what is no regular file, as open_without_waiting gives it.
int no_file_errno(mode_t mode) {
    // Example: a folder gives EISDIR, a character device ENODEV and a FIFO ENXIO.
    if (S_ISDIR(mode)) return EISDIR;
    return kind_of(mode) == FileKind::device ? ENODEV : ENXIO;
}

// What stands at a name, as a refusal names it.
OwnRefusal seen_as(const struct stat& st) {
    OwnRefusal what;
    what.kind = kind_of(st.st_mode);
    what.owner = static_cast<unsigned>(st.st_uid);
    // A link is grouped with files here, and only its owner decides between players_own and
    // others_link.
    const bool file = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
    if (!file) what.what = OwnRefusal::no_file;
    else if (st.st_uid == ::geteuid()) what.what = OwnRefusal::players_own;
    else what.what = S_ISLNK(st.st_mode) ? OwnRefusal::others_link : OwnRefusal::others_file;
    return what;
}

// The path a chain of the player's own links at path leads to, each link
// read through a descriptor of its own, so what is checked is what is
// followed; path itself where no link stands. False with errno set, and
// why saying so where a link on the way is another user's, root's too
// (open_own_file says why).
bool follow_own_links(const char* path, char (&out)[PATH_MAX], OwnRefusal& why) {
    const uid_t me = ::geteuid();
    const std::size_t length = std::strlen(path);
    // The path and its NUL must fit within PATH_MAX.
    if (length >= sizeof out) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(out, path, length + 1);
    char text[PATH_MAX];
    for (int hop = 0; hop < 40; ++hop) {
        // O_PATH with O_NOFOLLOW opens the link itself, so fstat and readlinkat examine one object
        // and a swap between the two calls is not followed.
        const int look = ::open(out, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // A missing name succeeds, with out holding the last name reached; any other open failure
        // returns false with errno set.
        if (look < 0) return errno == ENOENT;  // leads nowhere: the caller tells
        struct stat st;
        if (::fstat(look, &st) != 0) {
            const int err = errno;
            ::close(look);
            errno = err;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            ::close(look);
            return true;
        }
        // Any link not owned by the effective user is refused with EACCES.
        if (st.st_uid != me) {
            ::close(look);
            refuse(why, OwnRefusal::others_link, st, EACCES);
            return false;
        }
        // An empty name makes readlinkat read the link behind the descriptor.
        const ssize_t n = ::readlinkat(look, "", text, sizeof text);
        ::close(look);
        // A failure, or an empty target, returns false; errno holds the failure when n is
        // negative.
        if (n <= 0) return false;
        // A relative link leads from its own folder.
        std::size_t keep = 0;
        // keep is one past the last slash of the current path, and an absolute target replaces the
        // whole path. Example: out "d/l" pointing at "f" becomes "d/f".
        if (text[0] != '/')
            for (std::size_t i = 0; out[i]; ++i)
                if (out[i] == '/') keep = i + 1;
        // The new path and its NUL must fit within PATH_MAX.
        if (keep + static_cast<std::size_t>(n) >= sizeof out) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(out + keep, text, static_cast<std::size_t>(n));
        out[keep + static_cast<std::size_t>(n)] = '\0';
    }
    errno = ELOOP;
    return false;
}

std::size_t put_text(char* buffer, std::size_t size, std::size_t at, const char* text) {
    while (*text && at + 1 < size) buffer[at++] = *text++;
    return at;
}

std::size_t put_number(char* buffer, std::size_t size, std::size_t at, unsigned value) {
    char digits[12];
    int n = 0;
    // Digits are produced least significant first, then copied out in reverse. Example: 407 gives
    // "407".
    do digits[n++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0);
    while (n > 0 && at + 1 < size) buffer[at++] = digits[--n];
    return at;
}

}  // namespace

int open_own_file(const char* path, int flags, OwnRefusal* refused) {
    OwnRefusal ignored;
    OwnRefusal& why = refused ? *refused : ignored;
    // why is cleared first, so a success leaves it at none.
    why = OwnRefusal{};
    const int access = flags & O_ACCMODE;
    // O_NONBLOCK keeps the open from waiting on a FIFO, and own_ready clears it again. O_CREAT and
    // O_TRUNC are held back so that creating and emptying happen only under the checks.
    const int base = access | (flags & O_APPEND) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const uid_t me = ::geteuid();
    if (flags & O_CREAT) {
        // With O_CREAT, the first try makes a new file exclusively and never through a link; if it
        // succeeds, no further checks are needed.
        const int fd = ::open(path, base | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        // The player's alone whatever the umask took.
        if (fd >= 0) return own_ready(fd, false, 0600);
        // Only an existing name goes on to the checks; any other error keeps its errno.
        if (errno != EEXIST) return -1;
        if (flags & O_EXCL) {
            // With O_EXCL, an existing name is refused, and the refusal names what stands there.
            why = what_stands_at(path);
            errno = EEXIST;
            return -1;
        }
    }
    char at[PATH_MAX];
    if (!follow_own_links(path, at, why)) return -1;
    // linked tells whether any link was passed on the way.
    const bool linked = std::strcmp(at, path) != 0;
    struct stat st;
    if (::lstat(at, &st) != 0) {
        // The player's link leads nowhere: not written over.
        if (errno == ENOENT && linked) why.what = OwnRefusal::dangling_link;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) return refuse(why, OwnRefusal::no_file, st, no_file_errno(st.st_mode));
    // Reached through the player's own links, it is where he sent the file.
    if (!linked && st.st_uid != me) return refuse(why, OwnRefusal::others_file, st, EACCES);
    // Another name of the file may be anyone's link to it, in a folder
    // whose system lets such links be made to what the maker cannot write.
    if (!linked && access != O_RDONLY && st.st_nlink > 1) return refuse(why, OwnRefusal::named_twice, st, EMLINK);
    // Reopened at the resolved name with O_NOFOLLOW.
    const int fd = ::open(at, base | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat now;
    // Device and inode must match what lstat saw before.
    if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        // Replaced between the look and the open.
        ::close(fd);
        // EAGAIN signals the mismatch.
        errno = EAGAIN;
        return -1;
    }
    // Written by the game, his file is his alone to write from then on.
    const bool shared = access != O_RDONLY && now.st_uid == me && (now.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // The 07777 mask keeps the setuid, setgid and sticky bits. Example: the player's own file with
    // mode 0664, opened to write, becomes 0644; read-only opens leave the mode alone.
    return own_ready(fd, (flags & O_TRUNC) != 0, shared ? int(now.st_mode & 07777 & ~(S_IWGRP | S_IWOTH)) : -1);
}

OwnRefusal what_stands_at(const char* path) {
    struct stat st;
    // Nothing at the name gives an empty refusal, with what set to none.
    return ::lstat(path, &st) == 0 ? seen_as(st) : OwnRefusal{};
}

namespace {

// "another user (ben, uid 1001)", or without the name.
std::size_t put_another_user(char* buffer, std::size_t size, std::size_t at, unsigned uid, const char* name) {
    at = put_text(buffer, size, at, "another user (");
    if (name && *name) {
        at = put_text(buffer, size, at, name);
        at = put_text(buffer, size, at, ", ");
    }
    at = put_text(buffer, size, at, "uid ");
    at = put_number(buffer, size, at, uid);
    return put_text(buffer, size, at, ")");
}

// The account's name; empty where the system names none.
std::string account_name(unsigned uid) {
    passwd entry;
    passwd* found = nullptr;
    char room[4096];
    // A missing entry or a lookup error gives an empty name; the entry's strings must fit in 4096
    // bytes or the lookup fails.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, room, sizeof room, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return {};
}

}  // namespace

std::string another_user(unsigned uid) {
    char text[256];
    // put_text never writes at size - 1, so n stays within text and the NUL fits.
    const std::size_t n = put_another_user(text, sizeof text, 0, uid, account_name(uid).c_str());
    text[n] = '\0';
    return std::string(text, n);
}

std::size_t write_own_refusal(const OwnRefusal& refused, const char* owner_name, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 0;
    std::size_t at = 0;
    // owner appends " of another user (name, uid N)" after the text.
    const auto owner = [&] {
        at = put_text(buffer, size, at, " of ");
        at = put_another_user(buffer, size, at, refused.owner, owner_name);
    };
    switch (refused.what) {
    case OwnRefusal::none: break;
    case OwnRefusal::players_own: at = put_text(buffer, size, at, "an older file is there, and is kept"); break;
    case OwnRefusal::no_file:
        at = put_text(buffer, size, at, "it is ");
        at = put_text(buffer, size, at, file_kind_text(refused.kind));
        at = put_text(buffer, size, at, ", not a file");
        break;
    case OwnRefusal::others_file:
        at = put_text(buffer, size, at, "it is a file");
        owner();
        break;
    case OwnRefusal::others_link:
        at = put_text(buffer, size, at, "it is a link");
        owner();
        break;
    case OwnRefusal::named_twice: at = put_text(buffer, size, at, "it is a file with more than one name"); break;
    case OwnRefusal::dangling_link: at = put_text(buffer, size, at, "it is a link that leads nowhere"); break;
    }
    // at stays below size, so the NUL fits; anything longer than size - 1 is cut.
    buffer[at] = '\0';
    return at;
}

std::string own_refusal_text(const OwnRefusal& refused) {
    std::string name;
    // The account is looked up only when the text will name an owner.
    if (refused.what == OwnRefusal::others_file || refused.what == OwnRefusal::others_link)
        name = account_name(refused.owner);
    char text[512];
    const std::size_t n = write_own_refusal(refused, name.c_str(), text, sizeof text);
    return std::string(text, n);
}

int open_without_waiting(const std::string& path, int flags, bool devices, FileKind* refused, unsigned permissions) {
    FileKind kind = FileKind::none;
    // A withheld path is refused before anything is looked at, with refused left at none.
    if (withheld(path, (flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_TRUNC)))) {
        if (refused) *refused = kind;
        errno = EACCES;
        return -1;
    }
    // A link is followed only where it is the user's own or the system's,
    // and where none stands, none may come in between.
    struct stat at;
    const bool link = ::lstat(path.c_str(), &at) == 0 && S_ISLNK(at.st_mode);
    // A link whose chain passes another user's link is refused with EPERM.
    if (link && !follow_links(path).others.empty()) {
        if (refused) *refused = FileKind::others_link;
        errno = EPERM;
        return -1;
    }
    // When lstat found no link, O_NOFOLLOW makes a link put there since fail with ELOOP instead of
    // being followed. permissions is the mode for a newly created file.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (link ? 0 : O_NOFOLLOW),
                    mode_t(permissions));
    int err = fd < 0 ? errno : 0;
    // A link that came in between is not looked at: it is refused as another's.
    if (err == ELOOP && !link && ::lstat(path.c_str(), &at) == 0 && S_ISLNK(at.st_mode)) {
        kind = FileKind::others_link;
        err = EPERM;
    }
    // A FIFO no program reads, opened to write, or a socket.
    if (err == ENXIO) {
        const FileKind there = file_kind(path);
        if (there == FileKind::fifo || there == FileKind::socket) kind = there;
    }
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            err = errno;
        } else if (S_ISDIR(st.st_mode)) {
            err = EISDIR;
        } else if (!S_ISREG(st.st_mode) && !(devices && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))) {
            kind = kind_of(st.st_mode);
            err = kind == FileKind::device ? ENODEV : ENXIO;
        } else if (const int fl = ::fcntl(fd, F_GETFL); fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
            err = errno;
        }
        if (err) {
            ::close(fd);
            fd = -1;
        }
    }
    if (refused) *refused = kind;
    // errno is set on success too, to 0.
    errno = err;
    return fd;
}

bool read_file_bytes(const std::string& path, std::string& bytes) {
    File file;
    // This open is not logged.
    file.set_open_logged(false);
    bytes.clear();
    if (!file.open(path, open_mode::in | open_mode::binary)) return false;
    char chunk[65536];
    for (;;) {
        // In binary mode, read returns 0 both at the end and on failure.
        const std::size_t n = file.read(chunk, sizeof chunk);
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    // A failed read ends as the file's end does: the size tells them apart.
    return bytes.size() == file.size();
}

bool BoundedBytes::no_file_to_read() const {
    // A path that is not a regular file, or that was refused access, counts as nothing to read;
    // other errors, such as EIO on a file, do not.
    return kind != FileKind::file || code == EACCES || code == EPERM;
}

bool read_bounded(const std::string& path, std::uint64_t largest, BoundedBytes& read, PastTheBound past) {
    read = BoundedBytes{};
    read.largest = largest;
    // failed records the code and reason as File::Error prints them and returns false, so each
    // failure path can return its result directly.
    const auto failed = [&read](int code, const std::string& reason) {
        File::Error error(0);
        error.set(code ? code : EIO, reason);
        read.code = code ? code : EIO;
        read.why = error.message();
        return false;
    };
    FileKind refused = FileKind::none;
    const int fd = open_without_waiting(resolve_path(path), O_RDONLY, false, &refused);
    if (fd < 0) {
        const int code = errno;
        // Example: ENOENT gives kind none, EISDIR gives folder, and EACCES gives file.
        read.kind = refused != FileKind::none ? refused
                    : code == EISDIR          ? FileKind::folder
                    : code == ENOENT          ? FileKind::none
                                              : FileKind::file;
        return failed(code, refused == FileKind::none ? std::string() : not_a_file(refused));
    }
    read.opened = true;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return failed(code, {});
    }
    read.size = std::uint64_t(st.st_size);
    // leave_unread returns true with size set and no bytes read, so the caller sees too_large.
    if (read.too_large() && past == PastTheBound::leave_unread) {
        ::close(fd);
        return true;
    }
    // Never past the bound, whatever the file grew to since.
    read.bytes.resize(std::size_t(std::min(read.size, largest)));
    std::size_t got = 0;
    int code = 0;
    while (got < read.bytes.size()) {
        const ssize_t n = ::read(fd, read.bytes.data() + got, read.bytes.size() - got);
        if (n > 0) {
            got += std::size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            code = errno;
            break;
        }
    }
    ::close(fd);
    read.bytes.resize(got);
    // Returns true on success; otherwise the read's error is recorded and false is returned. A
    // read that ends early at the end of the file is not an error.
    return code == 0 || failed(code, {});
}

bool delete_file(const std::string& path) {
    const std::string resolved = resolve_path(path);
    // Deleting counts as a write when checking withheld folders.
    if (withheld(resolved, false)) {
        errno = EACCES;
        return false;
    }
    // unlink removes a link itself, not what it leads to.
    return ::unlink(resolved.c_str()) == 0;
}

bool make_own_folder(const std::string& path) {
    if (withheld(path, false)) {
        errno = EACCES;
        return false;
    }
    // The 0700 mode is reduced by the umask, so it is set again below.
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    // An umask that takes the owner's own bits is not obeyed: the folder
    // is his to use. Set through the folder made (which such a mode may
    // not let be opened to read), never a name that could lead elsewhere.
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), 0700);
    if (fd >= 0) ::close(fd);
    return true;
}

bool create_directories(const std::string& path) {
    if (withheld(path, false)) {
        errno = EACCES;
        return false;
    }
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    // Only the folders before the last slash are made; the last component is taken as a file name.
    // Example: "a/b/c.txt" makes "a" and "a/b".
    auto slash = p.rfind('/');
    // With no slash there is nothing to make.
    if (slash == std::string::npos) return true;
    std::string dir = p.substr(0, slash);

    std::string acc;
    std::size_t pos = 0;
    if (dir.size() >= 2 && dir[0] == '/' && dir[1] == '/') {
        // "//server/share": the server part is a prefix, never created.
        std::size_t end = dir.find('/', 2);
        if (end == std::string::npos) end = dir.size();
        acc = dir.substr(0, end);
        pos = end;
    } else if (!dir.empty() && dir[0] == '/') {
        acc = "/";
        pos = 1;
    } else if (dir.empty() && slash == 0) {
        // "/name" has only the root before it.
        return true;
    }
    while (pos < dir.size()) {
        std::size_t next = dir.find('/', pos);
        if (next == std::string::npos) next = dir.size();
        std::string_view comp(dir.data() + pos, next - pos);
        pos = next + 1;
        if (comp.empty()) continue;
        std::string candidate = join(acc, comp);
        if (comp == "." || comp == "..") {
            acc = candidate;
            continue;
        }
        // An existing folder found without regard to case is used as it is, so "A/b" goes into an
        // existing "a".
        std::string resolved = resolve_path(candidate);
        if (exists_as_is(resolved)) {
            acc = resolved;
            continue;
        }
        // EEXIST counts as done, so a folder made meanwhile elsewhere is no failure; acc then
        // keeps the name as written.
        if (!make_own_folder(candidate) && errno != EEXIST) return false;
        acc = candidate;
    }
    return true;
}

namespace {

// A code of 0 takes errno at the time of the call.
std::string error_text(int code) { return SystemErrorInfo(code).message(); }

// Moves what stands at the name of a file about to be made anew to
// name.prev.ext, never writing through it. A link of the player's own
// stays: what it leads to moves beside itself, and at becomes the path it
// leads to. Empty when done, or nothing was there; else why not.
std::string keep_previous(std::string& at) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) return {};
    const uid_t me = ::geteuid();
    // Only the player's own link is followed. Another user's link is renamed itself below, or
    // refused if the rename fails.
    if (S_ISLNK(st.st_mode) && st.st_uid == me) {
        char target[PATH_MAX];
        OwnRefusal why;
        if (!follow_own_links(at.c_str(), target, why)) {
            // why at none means the walk failed for a system reason, not because of an owner.
            if (why.what == OwnRefusal::none) return "it cannot be followed: " + error_text(errno);
            // "it is a link of another user (...)", met on the way.
            return "it leads on through " + own_refusal_text(why).substr(std::strlen("it is "));
        }
        if (::lstat(target, &st) != 0) return "it is a link that leads nowhere";
        // at now names the final target, so the later open writes where the link leads.
        at = target;
    }
    const PathParts parts = split_path(at);
    std::string backup(parts.directory);
    if (!backup.empty() || at[0] == '/') backup += '/';
    // The backup is the name plus ".prev" plus the extension, in the same directory.
    backup.append(parts.name).append(".prev").append(parts.extension);
    // rename replaces any older backup. ENOENT means the name vanished meanwhile, which counts as
    // nothing there.
    if (::rename(at.c_str(), backup.c_str()) == 0 || errno == ENOENT) return {};
    const int err = errno;
    // Another user's, in a folder that keeps each user's entries his own.
    if (st.st_uid != me) return own_refusal_text(seen_as(st));
    return "it cannot be kept as '" + backup + "': " + error_text(err);
}

bool try_directory(AbstractFile& file, const std::string& dir, std::string_view name, std::string_view ext,
                   OpenMode mode, std::string* opened_name, std::string& note) {
    std::string base = dir;
    // Either kind of slash counts as already being there.
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    std::string full = base + std::string(name) + std::string(ext);
    std::string at = full;
    std::string line;
    // Only writing modes check withheld folders and move the earlier file aside; at may then name
    // a link's target.
    if (mode & (open_mode::out | open_mode::trunc)) {
        at = resolve_path(full);
        // Nothing of the run's own goes into a folder it leaves alone, the
        // one before not moved aside either.
        if (const std::optional<WithheldFolder> folder = withheld(at, false))
            line = "'" + full + "' is not written: " + folder->why;
        else if (const std::string why = keep_previous(at); !why.empty())
            line = "'" + full + "' is left as it is: " + why;
    }
    if (line.empty()) {
        if (file.open(at, mode)) {
            if (opened_name) *opened_name = full;
            return true;
        }
        // error_info may be null; the line then ends after the colon.
        line = "'" + full + "' cannot be written: " + (file.error_info() ? file.error_info()->message() : "");
    }
    // Opens for reading get no note and no fresh names.
    if (mode & open_mode::in) return false;
    // A line is noted once, even when several folders fail the same way.
    if (note.find(line) == std::string::npos) note += line + "\n";
    // No fresh names are tried inside a withheld folder.
    if (withheld(at, false)) return false;
    // The same fresh names a crash report takes.
    struct Fresh {
        AbstractFile& file;
        OpenMode mode;
        bool tried = false;
        std::string opened;
    } fresh{file, mode, false, {}};
    const std::string stem = base + std::string(name);
    const std::string extension(ext);
    // open_fresh_name tries stem_1 and upward. The callback logs each attempt after the first,
    // stores the name that opened, and moves to the next name when an open fails.
    const unsigned n = open_fresh_name(
        stem.c_str(), extension.c_str(),
        [](const char* unique, void* context) {
            Fresh& f = *static_cast<Fresh*>(context);
            if (f.tried) io_info() << "can't create unique file, trying again" << std::endl;
            f.tried = true;
            if (!f.file.open(unique, f.mode)) return FreshNameAnswer::try_next;
            f.opened = unique;
            return FreshNameAnswer::opened;
        },
        &fresh);
    if (n != 0 && opened_name) *opened_name = fresh.opened;
    return n != 0;
    return false;
}

}  // namespace

std::string runtime_folder() {
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* dir = std::getenv(variable);
        // Only absolute values count; otherwise /tmp is used.
        if (dir && *dir == '/') return dir;
    }
    return "/tmp";
}

std::string own_runtime_folder() {
    std::string dir = runtime_folder();
    struct stat st;
    // The folder is used only if this user owns it and neither group nor others may write to it;
    // otherwise the result is empty.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return dir;
    return {};
}

bool open_with_fallback(AbstractFile& file, const std::string& path, OpenMode mode, std::string* opened_name,
                        std::string* note) {
    // A file that is already open is not reopened.
    if (file.is_open()) return false;
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    PathParts parts = split_path(p);
    // A path that is only "/name" has the root as its directory.
    std::string own_dir(parts.directory);
    bool has_dir = !parts.directory.empty() || (!p.empty() && p[0] == '/');
    if (has_dir && own_dir.empty()) own_dir.assign(1, '/');  // not = "/": a false -Wrestrict in g++ 12

    std::vector<std::string> dirs;
    if (has_dir) dirs.push_back(own_dir);
    PathString exe;
    // The order is: the path's own folder, the folder get_module_file_name reports, the own
    // runtime folder, then the current folder.
    if (get_module_file_name(exe)) {
        std::string_view exe_dir = split_path(exe.str()).directory;
        dirs.emplace_back(exe_dir.empty() ? "/" : std::string(exe_dir));
    }
    // Not a shared temporary folder: anyone can take a fixed name there first.
    if (std::string runtime = own_runtime_folder(); !runtime.empty()) dirs.push_back(std::move(runtime));
    dirs.emplace_back(".");
    // Reading tries only the first folder in that order.
    if (mode & open_mode::in) dirs.resize(1);

    std::string notes;
    for (const std::string& dir : dirs) {
        if (try_directory(file, dir, parts.name, parts.extension, mode, opened_name, notes)) {
            // notes carries the lines from folders that failed before the one that opened.
            if (note) *note = notes;
            return true;
        }
    }
    if (note) *note = notes;
    return false;
}

unsigned open_fresh_name(const char* stem, const char* extension,
                         FreshNameAnswer (*open_at)(const char* name, void* context), void* context) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static_assert(kFreshNames < 36 * 36, "two digits at most");
    char name[PATH_MAX];
    const std::size_t stem_size = std::strlen(stem), extension_size = std::strlen(extension);
    // "_", at most two digits (101 is "2t"), the end.
    if (stem_size + extension_size + 4 > sizeof name) return 0;
    std::memcpy(name, stem, stem_size);
    name[stem_size] = '_';
    for (unsigned n = 1; n <= kFreshNames; ++n) {
        std::size_t at = stem_size + 1;
        // Base-36 digits, so n of 40 gives "14" and n of 5 gives "5".
        if (n >= 36) name[at++] = digits[n / 36];
        name[at++] = digits[n % 36];
        // Copies the extension together with its NUL.
        std::memcpy(name + at, extension, extension_size + 1);
        switch (open_at(name, context)) {
        case FreshNameAnswer::try_next: break;
        // Returns the number that opened, starting from 1; 0 means that none did.
        case FreshNameAnswer::opened: return n;
        case FreshNameAnswer::give_up: return 0;
        }
    }
    return 0;
}

}  // namespace orvek
