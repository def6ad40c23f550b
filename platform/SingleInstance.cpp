#include "platform/SingleInstance.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orvek/File.h"
#include "orvek/Log.h"

namespace plat {
namespace {

const orvek::LogChannel& Warn() {
    static const orvek::LogChannel channel("platform.instance", orvek::log_warning_flag);
    return channel;
}

// The product name may hold anything; the file names may not.
std::string FileSafe(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += (c == '/' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
    return out.empty() ? std::string("_") : out;
}

std::string WithoutTrailingSlashes(std::string folder) {
    if (folder.empty()) return ".";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Others can make files there (the shared temporary folder, a group's).
bool OthersWrite(const std::string& folder) {
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH));
}

// Short and stable: one folder is one name, run after run, made or not yet.
std::string FolderKey(const std::string& folder) {
    char resolved[PATH_MAX];
    std::string path = folder;
    if (::realpath(folder.c_str(), resolved)) {
        path = resolved;
    } else if (const std::size_t slash = folder.rfind('/'); slash != std::string::npos) {
        const std::string parent = slash == 0 ? std::string("/") : folder.substr(0, slash);
        if (::realpath(parent.c_str(), resolved))
            path = std::string(resolved) + (std::strcmp(resolved, "/") == 0 ? "" : "/") + folder.substr(slash + 1);
    }
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>((h ^ (h >> 32)) & 0xFFFFFFFFu));
    return text;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What stands at a name that is no socket, as the player reads it.
std::string Kind(const struct stat& lst, const std::string& path) {
    return S_ISLNK(lst.st_mode) ? "a link" : orvek::file_kind_text(orvek::file_kind(path));
}

// The owner's private group: named as the owner is, with no other member
// (where every user has a group of his own, his files are made writable
// by it).
bool PrivateGroup(gid_t gid, uid_t owner) {
    struct passwd pw, *user = nullptr;
    struct group gr, *found = nullptr;
    char userBuf[4096], groupBuf[16384];
    if (::getpwuid_r(owner, &pw, userBuf, sizeof userBuf, &user) != 0 || !user) return false;
    if (::getgrgid_r(gid, &gr, groupBuf, sizeof groupBuf, &found) != 0 || !found) return false;
    if (std::strcmp(found->gr_name, user->pw_name) != 0) return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user->pw_name) != 0) return false;
    return true;
}

// The player's, or the system's: nobody else's.
bool Ours(uid_t uid, long user) { return static_cast<long>(uid) == user || uid == 0; }

std::string Mode(const struct stat& st) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Why a folder (what was opened, not what a name held a moment before)
// may not hold the player's files, naming whose it is when not the
// player's; empty when it may.
std::string Distrust(const std::string& folder, const struct stat& st, long user) {
    std::string writers;
    if (st.st_mode & S_IWOTH) {
        writers = "every user";
    } else if ((st.st_mode & S_IWGRP) && !PrivateGroup(st.st_gid, st.st_uid)) {
        struct group gr, *found = nullptr;
        char buf[16384];
        writers = "the group " + (::getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &found) == 0 && found
                                      ? std::string(found->gr_name)
                                      : std::to_string(st.st_gid));
    }
    const std::string mode = " (mode " + Mode(st) + ")";
    if (static_cast<long>(st.st_uid) == user)
        return writers.empty() ? std::string() : writers + " may write " + Quoted(folder) + mode;
    const std::string whose = Quoted(folder) + " is a folder of " + orvek::another_user(st.st_uid);
    if (!Ours(st.st_uid, user)) return whose + (writers.empty() ? "" : ", which " + writers + " may write too" + mode);
    return writers.empty() ? std::string() : whose + ", which " + writers + " may write" + mode;
}

// A socket's address. A path too long for one (a runtime folder deep in the
// tree) is reached through a descriptor of its folder.
class Address {
public:
    explicit Address(const std::string& path) {
        addr_.sun_family = AF_UNIX;
        if (Fill(path)) return;
        error_ = ENAMETOOLONG;
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return;
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) error_ = errno;
        else Fill("/proc/self/fd/" + std::to_string(folderFd_) + path.substr(slash));
    }
    ~Address() {
        if (folderFd_ >= 0) ::close(folderFd_);
    }
    Address(const Address&) = delete;
    Address& operator=(const Address&) = delete;

    bool ok() const { return ok_; }
    // Why there is none.
    int error() const { return error_; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t size() const { return sizeof addr_; }

private:
    bool Fill(const std::string& path) {
        if (path.size() >= sizeof addr_.sun_path) return false;
        std::memcpy(addr_.sun_path, path.data(), path.size());
        return ok_ = true;
    }

    sockaddr_un addr_{};
    int folderFd_ = -1, error_ = 0;
    bool ok_ = false;
};

// What stands at a name where a lock file should be, or empty where it
// may be one: the player's own regular file.
std::string NoLockFile(const struct stat& st, const std::string& path, long user) {
    if (!S_ISREG(st.st_mode)) return " is " + Kind(st, path) + ", not a file";
    if (static_cast<long>(st.st_uid) != user) return " is a file of " + orvek::another_user(st.st_uid);
    return {};
}

enum class Take { kTaken, kHeld, kFailed };

// The lock file `file` in the folder opened as dir (named path): made for
// the player alone, or the one there that is his, and locked, never
// waiting. The lock belongs to the open file, so it is the same kind on
// every file system that locks at all, a network one's server and clients
// included. kFailed says why in *why (after the path).
Take TakeLock(int dir, const std::string& file, const std::string& path, long user, int* taken, std::string* why) {
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::openat(dir, file.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    struct stat st;
    if (fd < 0 && errno == EEXIST) {
        // Looked at before it is opened: a device there is never opened.
        if (::fstatat(dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *why = std::string(" cannot be looked at: ") + std::strerror(errno);
            return Take::kFailed;
        }
        if (*why = NoLockFile(st, path, user); !why->empty()) return Take::kFailed;
        fd = ::openat(dir, file.c_str(), kFlags);
    }
    if (fd < 0) {
        *why = std::string(" cannot be made: ") + std::strerror(errno);
        return Take::kFailed;
    }
    // What was opened, not what the name held a moment before.
    if (::fstat(fd, &st) != 0 || !(*why = NoLockFile(st, path, user)).empty()) {
        if (why->empty()) *why = std::string(" cannot be looked at: ") + std::strerror(errno);
        ::close(fd);
        return Take::kFailed;
    }
    // The player's alone, whatever the umask made of it.
    if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) return Take::kHeld;
        *why = std::string(" cannot be locked: ") + std::strerror(err);
        return Take::kFailed;
    }
    *taken = fd;
    return Take::kTaken;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Where a save through the player's link at path goes (as the safe writer
// follows it), the folder that holds it; empty where none is.
std::string LinkedFolder(const std::string& path) {
    const orvek::LinkEnd end = orvek::follow_links(path);
    if (!end.linked || !end.there || !end.others.empty() || end.error) return {};
    struct stat st;
    if (::stat(end.path.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return Resolved(end.path);
    return S_ISREG(st.st_mode) ? Resolved(FolderOf(end.path)) : std::string();
}

// The player's links in the folder opened as fd, and in its own folders
// (not those a link leads to): their names under `named`.
void LinksIn(int fd, const std::string& named, int depth, std::vector<std::string>* links) {
    const int copy = ::dup(fd);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0) ::close(copy);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            links->push_back(named + "/" + name);
        } else if (S_ISDIR(st.st_mode) && depth > 0) {
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            LinksIn(sub, named + "/" + name, depth - 1, links);
            ::close(sub);
        }
    }
    ::closedir(d);
}

}  // namespace

std::string UntrustedFolder(const std::string& folder, long user) {
    if (user < 0) user = static_cast<long>(::geteuid());
    const std::string named = WithoutTrailingSlashes(folder);
    struct stat lst, st;
    if (::lstat(named.c_str(), &lst) != 0) return {};
    if (S_ISLNK(lst.st_mode) && !Ours(lst.st_uid, user))
        return Quoted(named) + " is a link of " + orvek::another_user(lst.st_uid);
    if (::stat(named.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return Distrust(named, st, user);
}

std::string UnwritableFolder(const std::string& folder) {
    const std::string named = WithoutTrailingSlashes(folder);
    struct stat st;
    if (::stat(named.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    if (::faccessat(AT_FDCWD, named.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
    const int err = errno;
    if (err == EROFS) return Quoted(named) + " lies on a read-only file system";
    const std::string mode = "mode " + Mode(st);
    if (st.st_uid != ::geteuid())
        return Quoted(named) + " is a folder of " + orvek::another_user(st.st_uid) + ", " + mode +
               ", which you may not write";
    return "you may not write " + Quoted(named) + " (" + mode + ")";
}

std::string LeftAloneByRoot(const std::string& folder) {
    struct stat st;
    if (::geteuid() != 0 || ::stat(folder.c_str(), &st) != 0 || st.st_uid == 0) return {};
    return Quoted(WithoutTrailingSlashes(folder)) + " is a folder of " + orvek::another_user(st.st_uid) +
           ", where a game run as root makes nothing";
}

SingleInstance::SingleInstance(std::string name, std::string folder, std::string runtime, long user)
    : name_(FileSafe(name)),
      folder_(WithoutTrailingSlashes(std::move(folder))),
      user_(user >= 0 ? user : static_cast<long>(::geteuid())) {
    lockPath_ = folder_ + "/" + name_ + ".lock";
    runtime = WithoutTrailingSlashes(runtime.empty() ? orvek::runtime_folder() : std::move(runtime));
    // Each folder's copy has a socket of its own: two checkouts run side by
    // side, and neither takes the other's. Where others can make files, the
    // name is the user's too.
    socketPath_ = runtime + "/" + name_;
    if (OthersWrite(runtime)) socketPath_.append(".").append(std::to_string(user_));
    socketPath_.append(".").append(FolderKey(folder_)).append(".sock");
}

SingleInstance::~SingleInstance() {
    if (socketFd_ >= 0) {
        ::close(socketFd_);
        ::unlink(socketPath_.c_str());
    }
    Release();
}

void SingleInstance::Release() {
    // Closing releases each lock; the files stay for the next copy.
    for (const int fd : linkedFds_) ::close(fd);
    linkedFds_.clear();
    linkedPaths_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

bool SingleInstance::Unsaved(std::string problem, bool untrusted) {
    Release();
    problem_ = std::move(problem);
    untrusted_ = untrusted;
    state_ = State::kUnsaved;
    return false;
}

bool SingleInstance::Running(const std::string& lock) {
    Release();
    heldLock_ = lock;
    state_ = State::kRunning;
    return false;
}

bool SingleInstance::OpenFolder(int* opened) {
    const std::string quoted = Quoted(folder_);
    struct stat lst;
    if (::lstat(folder_.c_str(), &lst) != 0) {
        // Made as the player's own: nobody else may read or write it.
        if (errno != ENOENT || (!orvek::make_own_folder(folder_) && errno != EEXIST) ||
            ::lstat(folder_.c_str(), &lst) != 0) {
            // In a game folder of root's (a system-wide install, say), whose
            // and which mode say more than "permission denied".
            const int err = errno;
            const std::string unwritable = err == EACCES ? UnwritableFolder(FolderOf(folder_)) : std::string();
            return Unsaved(quoted + " cannot be made: " + (unwritable.empty() ? std::strerror(err) : unwritable));
        }
    }
    if (S_ISLNK(lst.st_mode) && !Ours(lst.st_uid, user_))
        return Unsaved(quoted + " is a link of " + orvek::another_user(lst.st_uid), true);
    // Never waits: what is no folder is refused before it is opened.
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        struct stat st;
        if (err == ENOTDIR && ::stat(folder_.c_str(), &st) == 0)
            return Unsaved(quoted + " is " + orvek::file_kind_text(orvek::file_kind(folder_)) + ", not a folder");
        if (err == ENOENT && S_ISLNK(lst.st_mode)) return Unsaved(quoted + " is a link that leads nowhere");
        return Unsaved(quoted + " cannot be opened: " + std::strerror(err));
    }
    struct stat st;
    std::string distrust;
    if (::fstat(fd, &st) != 0) distrust = quoted + " cannot be looked at: " + std::strerror(errno);
    else distrust = Distrust(folder_, st, user_);
    if (!distrust.empty()) {
        ::close(fd);
        return Unsaved(distrust, true);
    }
    *opened = fd;
    return true;
}

bool SingleInstance::Acquire() {
    if (lockFd_ >= 0) return true;
    problem_.clear();
    heldLock_.clear();
    untrusted_ = false;
    int folder = -1;
    if (!OpenFolder(&folder)) return false;
    std::string why;
    const Take take = TakeLock(folder, name_ + ".lock", lockPath_, user_, &lockFd_, &why);
    if (take == Take::kHeld) {
        ::close(folder);
        return Running(lockPath_);
    }
    if (take == Take::kFailed) {
        ::close(folder);
        // A folder the player may not write (root's, after a run as root)
        // is told as what it is, not as the file it could not hold.
        const std::string unwritable = UnwritableFolder(folder_);
        return Unsaved(unwritable.empty() ? Quoted(lockPath_) + why : unwritable);
    }
    const bool alone = LockLinkedFolders(folder);
    ::close(folder);
    if (!alone) return false;
    state_ = State::kFirst;
    Listen();
    return true;
}

bool SingleInstance::LockLinkedFolders(int opened) {
    // Two game folders whose files are the player's links to one file are
    // one place of his files: each copy locks beside where they lead too,
    // in one order, so that of two starts one runs.
    std::vector<std::string> links;
    LinksIn(opened, folder_, 1, &links);
    const std::string own = Resolved(folder_);
    std::vector<std::string> folders;
    for (const std::string& link : links) {
        std::string at = LinkedFolder(link);
        if (at.empty()) continue;
        // A lock that stands further up (another game folder's, where the
        // link leads into its saves) is that place's.
        for (std::string up = at;; up = FolderOf(up)) {
            struct stat st;
            if (::lstat((up + "/" + name_ + ".lock").c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<long>(st.st_uid) == user_) {
                at = up;
                break;
            }
            if (up == "/") break;
        }
        if (at != own) folders.push_back(at);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& at : folders) {
        const std::string lock = at + "/" + name_ + ".lock";
        const int dir = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        std::string why;
        if (dir < 0 || ::fstat(dir, &st) != 0) {
            why = std::string(": the folder cannot be opened: ") + std::strerror(errno);
        } else if (const std::string distrust = Distrust(at, st, user_); !distrust.empty()) {
            // Never a fixed name where others make files.
            why = ": " + distrust;
        } else {
            int fd = -1;
            const Take take = TakeLock(dir, name_ + ".lock", lock, user_, &fd, &why);
            if (take == Take::kHeld) {
                ::close(dir);
                return Running(lock);
            }
            if (take == Take::kTaken) {
                linkedFds_.push_back(fd);
                linkedPaths_.push_back(lock);
            }
        }
        if (dir >= 0) ::close(dir);
        // Saves there fail as well, or go where others could change them:
        // the lock in the folder still keeps a second copy of it out.
        if (!why.empty()) Warn() << "no lock beside the player's link: " << Quoted(lock) << why << std::endl;
    }
    return true;
}

std::string SingleInstance::Holder() const {
    struct stat lock;
    if (heldLock_.empty() || ::stat(heldLock_.c_str(), &lock) != 0) return {};
    DIR* proc = ::opendir("/proc");
    if (!proc) return {};
    std::string found;
    const std::string self = std::to_string(::getpid());
    while (const dirent* e = ::readdir(proc)) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        // Only the processes whose descriptors may be looked at: the
        // player's own.
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* d = ::opendir(fds.c_str());
        if (!d) continue;
        while (const dirent* f = ::readdir(d)) {
            struct stat st;
            if (f->d_name[0] == '.' || ::stat((fds + "/" + f->d_name).c_str(), &st) != 0) continue;
            if (st.st_dev != lock.st_dev || st.st_ino != lock.st_ino) continue;
            char name[64] = {};
            const int comm = ::open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t n = comm >= 0 ? ::read(comm, name, sizeof name - 1) : -1;
            if (comm >= 0) ::close(comm);
            std::string text = n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
            while (!text.empty() && text.back() == '\n') text.pop_back();
            found = "process " + pid + (text.empty() ? "" : " (" + text + ")");
            break;
        }
        ::closedir(d);
        if (!found.empty()) break;
    }
    ::closedir(proc);
    return found;
}

void SingleInstance::Listen() {
    const Address addr(socketPath_);
    if (!addr.ok()) {
        Warn() << Quoted(socketPath_) << ": cannot listen: " << std::strerror(addr.error()) << std::endl;
        return;
    }
    // A socket a crashed first instance left is stale now that the lock is
    // ours; anything else stays where it is, and only the raise is lost.
    struct stat st;
    if (::lstat(socketPath_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || static_cast<long>(st.st_uid) != user_) {
            Warn() << Quoted(socketPath_) << " is "
                   << (S_ISSOCK(st.st_mode) ? "another user's socket" : Kind(st, socketPath_))
                   << "; no raise requests" << std::endl;
            return;
        }
        ::unlink(socketPath_.c_str());
    }
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::bind(s, addr.get(), addr.size()) == 0) {
        socketFd_ = s;
        // The player's next start may knock whatever the umask left of it.
        if (::lstat(socketPath_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && (st.st_mode & 0600) != 0600)
            ::chmod(socketPath_.c_str(), 0600);
    } else {
        Warn() << Quoted(socketPath_) << ": cannot listen: " << std::strerror(errno) << std::endl;
        if (s >= 0) ::close(s);
    }
}

bool SingleInstance::NotifyFirst() {
    const Address addr(socketPath_);
    if (!addr.ok()) return false;
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const char note = 'N';
    const bool sent = ::sendto(s, &note, 1, MSG_DONTWAIT, addr.get(), addr.size()) == 1;
    ::close(s);
    return sent;
}

bool SingleInstance::PollNotify() {
    if (socketFd_ < 0) return false;
    bool any = false;
    char buf[16];
    while (::recv(socketFd_, buf, sizeof buf, MSG_DONTWAIT) >= 0) any = true;
    return any;
}

}  // namespace plat
