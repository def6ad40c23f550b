#pragma once
// The library's files: an interface that stream buffers read and write
// through, its implementation over a POSIX file descriptor, and a few
// file-system utilities.
//
// Paths: "\" is a separator like "/", and a path that does not exist as
// written is resolved component by component without regard to case, so
// "Data/Skin.xml" finds "data/skin.xml".
#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>
#include <string_view>

#include "orvek/Exception.h"

namespace orvek {

// Open modes: the standard stream library's values.
using OpenMode = std::uint32_t;
namespace open_mode {
inline constexpr OpenMode app = 1;     // every write goes to the end
inline constexpr OpenMode ate = 2;     // start at the end
inline constexpr OpenMode binary = 4;  // no line-end translation
inline constexpr OpenMode in = 8;
inline constexpr OpenMode out = 16;
inline constexpr OpenMode trunc = 32;
inline constexpr OpenMode noreplace = 64;  // with out: the file is made new, or the open fails
}  // namespace open_mode

class AbstractFile {
public:
    // Seek directions.
    enum SeekDir : int { seek_begin = 1, seek_current = 2, seek_end = 4 };

    AbstractFile();
    virtual ~AbstractFile();
    AbstractFile(const AbstractFile&) = delete;
    AbstractFile& operator=(const AbstractFile&) = delete;

    // Opens through do_open and keeps the mode on success.
    bool open(const char* name, OpenMode mode);
    bool open(const std::string& name, OpenMode mode) { return open(name.c_str(), mode); }
    // Closes through do_close when open; the mode becomes 0 on success.
    bool close();
    OpenMode mode() const { return mode_; }
    bool is_open() const { return mode_ != 0; }
    bool binary() const { return (mode_ & open_mode::binary) != 0; }

    // In text mode every "\n" is written as "\r\n". Returns the number of
    // source bytes consumed.
    std::size_t write_text(const char* buffer, std::size_t count);
    // Bytes the range takes in the file: one more per "\n" unless binary.
    std::size_t text_length(const char* begin, const char* end) const;

    // The system page size (4096 when the system reports none).
    static std::size_t page_size();

    virtual bool do_open(const char* name, OpenMode mode) = 0;
    virtual bool do_close() = 0;
    virtual std::uint64_t size() = 0;
    virtual bool flush() = 0;
    // Returns the number of bytes delivered; 0 at the end or on failure.
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    // Returns the number of bytes written.
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    // Returns the new position, or -1.
    virtual std::int64_t seek(std::int64_t offset, int direction) = 0;
    // The last failure.
    virtual const ErrorInfo* error_info() const = 0;

protected:
    // For implementations that adopt an open file without do_open.
    void set_mode(OpenMode mode) { mode_ = mode; }

private:
    OpenMode mode_ = 0;
};

// What stands at a path, a link counting as what it leads to; a link
// another user owns is that (others_link), never followed.
enum class FileKind { none, file, folder, fifo, socket, device, others_link };

// Follows links: none where nothing is, or a link leads nowhere (or the
// path cannot be looked at).
FileKind file_kind(const std::string& path);
// "a folder", "a FIFO", "a socket", "a device", "another user's link";
// "a file", "nothing".
const char* file_kind_text(FileKind kind);

// Why open_own_file left what stands at a name alone.
struct OwnRefusal {
    enum What {
        none,
        players_own,    // a fresh file was asked for, and the player's own file or link is there
        no_file,        // kind says what stands there, or where the links lead
        others_file,    // a file of another user's (owner)
        others_link,    // a link of another user's (owner), there or on the way
        named_twice,    // a file with another name (a hard link), to write
        dangling_link,  // the player's own link leads nowhere
    };
    What what = none;
    FileKind kind = FileKind::none;
    unsigned owner = 0;
};

// Opens a name that anyone who may write its folder could have taken first
// (the log, the profile report, the crash files). flags are open(2)'s:
// O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND, and
// - O_CREAT: made fresh, without following a link, where nothing stands;
// - O_EXCL as well: only made fresh;
// - O_TRUNC: emptied, once it is known to be one the player may write.
// Opened is the player's own regular file, or the regular file a chain of
// the player's own links leads to; never another user's file or link, nor
// what is no regular file, and never waiting. -1 otherwise, errno set and
// *refused saying what stood there. Nobody else may write what it makes or
// writes: a file made is 0600 whatever the umask, and the player's own file
// opened to write loses the group's and others' write. Links are followed
// only where they are the player's own, not root's as follow_links does: a
// name opened here takes a name of its own beside whatever stands in its
// way (the log's "_1", the crash's), so it never needs a link the player
// did not make, and it never writes where one he did not make leads.
// Async-signal-safe: a crash handler uses it.
int open_own_file(const char* path, int flags, OwnRefusal* refused = nullptr);
// What stands at path (not followed), as a refusal names it: players_own
// for a file or link of the player's own; none where nothing is.
// Async-signal-safe.
OwnRefusal what_stands_at(const char* path);
// "it is a link of another user (uid 1001)" and the like, into buffer (cut
// to size, always ended); owner_name, when given, goes beside the number.
// Async-signal-safe. The length written.
std::size_t write_own_refusal(const OwnRefusal& refused, const char* owner_name, char* buffer, std::size_t size);
// The same, the owner named by his account where he has one.
std::string own_refusal_text(const OwnRefusal& refused);
// Another user as the player is told of him wherever that is:
// "another user (ben, uid 1001)", or "another user (uid 1001)" where the
// system names no account.
std::string another_user(unsigned uid);

// Where the link at path leads, followed link by link as the system would
// follow it, so long as each link is the user's own or the system's
// (root's): a link another user owns is never followed, for it may lead to
// the user's private files for the program to copy out or write over.
// Root's are, for the saved files: a saved file has its one name, and a
// system-wide install may link it to where its saves are kept; root can
// write any file, so his link leads nowhere he could not. (open_own_file,
// whose names take another beside what is in their way, follows the
// user's own alone.)
struct LinkEnd {
    std::string path;        // the end; path itself where it is no link
    bool linked = false;     // path is a link
    bool there = false;      // something stands at the end
    std::string others;      // the first link another user owns, where the walk stopped
    unsigned owner = 0;      // that link's owner
    int error = 0;           // why the end could not be looked at (ELOOP, EACCES)
    // A link, the user's, whose end is missing (its disk not mounted, say).
    bool leads_nowhere() const { return linked && others.empty() && !there && error == 0; }
};
LinkEnd follow_links(const std::string& path);

// Opens path (open(2)'s flags; made with permissions less the umask: the
// player's alone, 0600, unless asked otherwise)
// without waiting, as the open of a FIFO would for a program at its other
// end, for ever. Kept open only where it is a regular file, or with devices
// a device; -1 otherwise, errno set (EISDIR, ENODEV for a device, ENXIO for
// a FIFO or a socket, EPERM for another user's link, never followed) and
// *refused saying what stood there when it was no file or folder.
int open_without_waiting(const std::string& path, int flags, bool devices = false, FileKind* refused = nullptr,
                         unsigned permissions = 0600);

// A file on a POSIX descriptor; logs opens and failures on "orvek.io".
// Failures are results, never exceptions.
//
// An open never waits: what is no regular file is refused (a folder, a
// FIFO or a socket, whose reads and writes wait on another program, and
// a device, whose reads may never end), also behind a link, with the
// reason naming what it is.
class File : public AbstractFile {
public:
    File();
    ~File() override;

    // The system's error code, or the file layer's own reason where what
    // stands at the path is no file (it replaces the system's text then).
    class Error : public SystemErrorInfo {
    public:
        using SystemErrorInfo::SystemErrorInfo;
        void set(int code, std::string reason = {});
        const std::string& reason() const { return reason_; }
        std::size_t write_message(char* buffer, std::size_t size) const override;

    private:
        std::string reason_;
    };

    // Adopts an open descriptor without owning it; fails when a file is
    // open or fd is -1.
    bool attach(int fd, OpenMode mode);
    int handle() const { return fd_; }
    // The path that was opened (after resolution); empty when closed.
    const std::string& path() const { return path_; }
    // Whether a successful open writes its "file opened." line (it does by
    // default); failures are always logged.
    void set_open_logged(bool logged) { open_logged_ = logged; }
    // Whether a device opens (not by default); for a caller that means one.
    void set_devices_allowed(bool allowed) { devices_allowed_ = allowed; }
    // What a file the open makes is: the player's alone, for him to read
    // and write.
    static constexpr unsigned default_permissions = 0600;
    // The permissions a file the open makes takes, less the umask.
    void set_permissions(unsigned permissions) { permissions_ = permissions; }
    // Whether opens go through open_own_file (not by default): for a name
    // anyone who may write its folder could have taken first. A file made
    // there is made fresh, and the reason for a refusal says whose it is.
    void set_own_only(bool own) { own_only_ = own; }

    bool do_open(const char* name, OpenMode mode) override;
    bool do_close() override;
    std::uint64_t size() override;
    bool flush() override;
    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, int direction) override;
    const ErrorInfo* error_info() const override { return &error_; }

private:
    std::size_t read_raw(char* buffer, std::size_t count);
    void fail(const char* what);

    int fd_ = -1;
    bool owns_ = false;
    bool open_logged_ = true;
    bool devices_allowed_ = false;
    unsigned permissions_ = default_permissions;
    bool own_only_ = false;
    std::string path_;
    Error error_;
};

// "\" becomes "/"; when the path does not exist as written, each component
// that is missing is looked up in its directory without regard to case.
// Components that match nothing stay as written.
std::string resolve_path(std::string_view path);

// A folder this run withholds (orvek/Withheld.h) is left alone: what lies
// in one withheld from reading is not there for file_exists or an open,
// and nothing is opened to write, removed or made in one withheld at all.
bool file_exists(const std::string& path);
// The whole file into bytes; false when it cannot be opened (it is no
// regular file) or read.
bool read_file_bytes(const std::string& path, std::string& bytes);

// A file of outside data read no further than the most its writer writes:
// what read_bounded read of it.
struct BoundedBytes {
    std::string bytes;
    std::uint64_t size = 0;     // the file's own size
    std::uint64_t largest = 0;  // the bound
    bool opened = false;
    // Why it could not be opened or read (the system's reason, or what
    // stands there where it is no file); empty when it was read.
    std::string why;
    int code = 0;  // the system's error code of that
    // What stands at the name where it did not open: a folder, a FIFO, a
    // socket, a device; none where nothing is.
    FileKind kind = FileKind::file;
    bool too_large() const { return size > largest; }
    // Nothing the program may read stands there: what is no file, or a
    // file it has no permission to read.
    bool no_file_to_read() const;
};

enum class PastTheBound { read_to_it, leave_unread };

// Reads the file at path, at most `largest` bytes of it, never waiting on
// what is no file: a larger one costs no more than one at the bound. It
// is read to the bound, or not at all, as `past` says; its size is told
// either way. False when it cannot be opened or a read fails, the reason
// in read.why. Logs nothing: each reader tells what it means for its file.
bool read_bounded(const std::string& path, std::uint64_t largest, BoundedBytes& read,
                  PastTheBound past = PastTheBound::read_to_it);
bool delete_file(const std::string& path);
// Makes a folder of the player's files where none stands: the player's
// alone (mode 0700, whatever the umask), as a folder a program makes for a
// user's data should be. What stands there already keeps its mode. False
// with errno set where it cannot be made, or lies in a withheld folder.
bool make_own_folder(const std::string& path);
// Creates every missing directory of the path's directory part (the last
// component is the file name) as make_own_folder does. A leading
// "//server" stays whole.
bool create_directories(const std::string& path);

// Opens a file that must be written somewhere: tries the path's directory,
// the program's directory, the player's own runtime folder (below) and ".",
// keeps what stands at the name as name.prev.ext and falls back to unique
// names name_<base36>.ext. A link of the player's own at the name stays: the
// file is opened where it leads, the one before kept beside that. Where
// the name is left as it is (another user's link, say, that cannot be moved
// away) *note gets a line saying why, for each folder. With the in bit only
// the first directory is tried. The name that was opened is stored in
// opened_name when given.
bool open_with_fallback(AbstractFile& file, const std::string& path, OpenMode mode,
                        std::string* opened_name = nullptr, std::string* note = nullptr);
// The player's runtime folder: $XDG_RUNTIME_DIR, else $TMPDIR (each where
// it names a folder from the root), else /tmp.
std::string runtime_folder();
// The runtime folder where it is a folder of the player's own that nobody
// else may write; empty where it is not (a shared /tmp).
std::string own_runtime_folder();

// The names a file takes where its own is taken: stem + "_" + n + extension,
// n counting from 1 to kFreshNames in base 36 ("zelkor_1.log", "crash_a").
// open_at(name, context) tries each in turn until it answers other than
// try_next. The n it opened, 0 when it gave up or every name was passed.
// Async-signal-safe where open_at is: a crash handler names its report so.
inline constexpr unsigned kFreshNames = 101;
enum class FreshNameAnswer { try_next, opened, give_up };
unsigned open_fresh_name(const char* stem, const char* extension,
                         FreshNameAnswer (*open_at)(const char* name, void* context), void* context);

}  // namespace orvek
