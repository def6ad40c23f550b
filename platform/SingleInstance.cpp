#include "platform/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

std::string RuntimeFolder() {
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "/tmp";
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

// "user ben (1001)", or "user 1001" where the system names none.
std::string Whose(uid_t uid) {
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found)
        return "user " + std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    return "user " + std::to_string(uid);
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
    const std::string whose = Quoted(folder) + " is a folder of " + Whose(st.st_uid);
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

}  // namespace

std::string UntrustedFolder(const std::string& folder, long user) {
    if (user < 0) user = static_cast<long>(::getuid());
    const std::string named = WithoutTrailingSlashes(folder);
    struct stat lst, st;
    if (::lstat(named.c_str(), &lst) != 0) return {};
    if (S_ISLNK(lst.st_mode) && !Ours(lst.st_uid, user)) return Quoted(named) + " is a link of " + Whose(lst.st_uid);
    if (::stat(named.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return Distrust(named, st, user);
}

SingleInstance::SingleInstance(std::string name, std::string folder, std::string runtime, long user,
                               bool folderLocks)
    : name_(FileSafe(name)),
      folder_(WithoutTrailingSlashes(std::move(folder))),
      user_(user >= 0 ? user : static_cast<long>(::getuid())),
      folderLocks_(folderLocks) {
    runtime = WithoutTrailingSlashes(runtime.empty() ? RuntimeFolder() : std::move(runtime));
    lockPath_ = folder_;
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
    if (lockFd_ >= 0) ::close(lockFd_);   // releases the lock
}

bool SingleInstance::Unsaved(std::string problem, bool untrusted) {
    problem_ = std::move(problem);
    untrusted_ = untrusted;
    state_ = State::kUnsaved;
    return false;
}

bool SingleInstance::OpenFolder(int* opened) {
    const std::string quoted = Quoted(folder_);
    struct stat lst;
    if (::lstat(folder_.c_str(), &lst) != 0) {
        // Made as the player's own: nobody else may write it.
        if (errno != ENOENT || (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) ||
            ::lstat(folder_.c_str(), &lst) != 0)
            return Unsaved(quoted + " cannot be made: " + std::strerror(errno));
    }
    if (S_ISLNK(lst.st_mode) && !Ours(lst.st_uid, user_))
        return Unsaved(quoted + " is a link of " + Whose(lst.st_uid), true);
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
    untrusted_ = false;
    lockPath_ = folder_;
    int fd = -1;
    if (!OpenFolder(&fd)) return false;
    if (!folderLocks_ || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int folder = fd, err = folderLocks_ ? errno : EINVAL;
        if (err == EWOULDBLOCK) {
            ::close(folder);
            state_ = State::kRunning;
            return false;
        }
        // A file system that cannot lock a folder (a network one, say): a
        // lock file inside it, where only the player makes files.
        const std::string file = name_ + ".lock";
        lockPath_ = folder_ + "/" + file;
        constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        fd = ::openat(folder, file.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
        struct stat st;
        std::string what;
        if (fd < 0 && errno == EEXIST) {
            // Looked at before it is opened: a device there is never opened.
            if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
                what = " is " + Kind(st, lockPath_) + ", not a file";
            else
                fd = ::openat(folder, file.c_str(), kFlags);
        }
        if (fd < 0 && what.empty()) what = std::string(" cannot be made: ") + std::strerror(errno);
        ::close(folder);
        if (!what.empty()) return Unsaved(Quoted(lockPath_) + what);
        int locked = 0;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) locked = ENOTDIR;
        else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) locked = errno;
        if (locked) {
            ::close(fd);
            if (locked == EWOULDBLOCK) {
                state_ = State::kRunning;
                return false;
            }
            return Unsaved(Quoted(lockPath_) + " cannot be locked: " + std::strerror(locked));
        }
    }
    lockFd_ = fd;
    state_ = State::kFirst;
    Listen();
    return true;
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
