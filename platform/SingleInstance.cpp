#include "platform/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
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

// Short and stable: one folder is one name, run after run.
std::string FolderKey(const std::string& folder) {
    char resolved[PATH_MAX];
    const std::string path = ::realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>((h ^ (h >> 32)) & 0xFFFFFFFFu));
    return text;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool Own(const struct stat& st, long user) { return S_ISREG(st.st_mode) && static_cast<long>(st.st_uid) == user; }

// What stands at a name, as the player who must remove it reads it.
std::string Describe(const struct stat& st, long user) {
    if (S_ISLNK(st.st_mode)) return "a link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (!S_ISREG(st.st_mode)) return "not a plain file";
    if (static_cast<long>(st.st_uid) != user) return "another user's file (user " + std::to_string(st.st_uid) + ")";
    return "a file";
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

SingleInstance::SingleInstance(std::string name, std::string folder, std::string runtime, long user)
    : user_(user >= 0 ? user : static_cast<long>(::getuid())) {
    folder = WithoutTrailingSlashes(std::move(folder));
    runtime = WithoutTrailingSlashes(runtime.empty() ? RuntimeFolder() : std::move(runtime));
    const std::string safe = FileSafe(name), id = std::to_string(user_);
    folderBase_ = folder + "/" + safe;
    ownBase_ = folderBase_ + "." + id;
    // Where others can make files, every user's copy has names of its own.
    sharedFolder_ = OthersWrite(folder);
    lockPath_ = (sharedFolder_ ? ownBase_ : folderBase_) + ".lock";
    // Each folder's copy has a socket of its own: two checkouts run side by
    // side, and neither takes the other's.
    runtimeBase_ = runtime + "/" + safe + (OthersWrite(runtime) ? "." + id : std::string()) + "." + FolderKey(folder);
    socketPath_ = runtimeBase_ + ".sock";
}

SingleInstance::~SingleInstance() {
    if (socketFd_ >= 0) {
        ::close(socketFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);   // releases the lock
}

SingleInstance::Try SingleInstance::TryLock(const std::string& path, std::string* what) {
    // No open at the name may wait: a FIFO there would hold it forever.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
        if (fd >= 0) break;
        if (errno != EEXIST) {
            *what = std::strerror(errno);
            return Try::kCannot;
        }
        // Looked at before it is opened: a device there is never opened.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT && attempt < 3) continue;  // gone meanwhile
            *what = std::strerror(errno);
            return Try::kCannot;
        }
        if (!Own(st, user_)) {
            *what = Describe(st, user_);
            return Try::kForeign;
        }
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT && attempt < 3) continue;
            if (err == ELOOP) {
                *what = "a link";
                return Try::kForeign;
            }
            if (err == EACCES || err == EPERM) {
                *what = std::string("a file that cannot be opened (") + std::strerror(err) + ")";
                return Try::kForeign;
            }
            *what = std::strerror(err);
            return Try::kCannot;
        }
        // What was opened, not what the name held a moment before.
        if (::fstat(fd, &st) != 0) {
            *what = std::strerror(errno);
            ::close(fd);
            return Try::kCannot;
        }
        if (!Own(st, user_)) {
            *what = Describe(st, user_);
            ::close(fd);
            return Try::kForeign;
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        return Try::kTaken;
    }
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Try::kHeld;
    *what = std::string("cannot lock: ") + std::strerror(err);
    return Try::kCannot;
}

bool SingleInstance::Acquire() {
    if (lockFd_ >= 0) return true;
    problem_.clear();
    // The plain name first, unless others could have made it; where something
    // not the user's own stands there, the user's names.
    std::string blocked, cannot;
    for (const std::string* base : {&folderBase_, &ownBase_}) {
        if (sharedFolder_ && base == &folderBase_) continue;
        lockPath_ = *base + ".lock";
        std::string what;
        const Try got = TryLock(lockPath_, &what);
        if (got == Try::kTaken) {
            state_ = State::kFirst;
            Listen();
            return true;
        }
        if (got == Try::kHeld) {
            state_ = State::kRunning;
            return false;
        }
        if (got == Try::kCannot) {
            cannot = Quoted(lockPath_) + ": " + what;
            break;
        }
        blocked += (blocked.empty() ? "" : ", and ") + Quoted(lockPath_) + " is " + what;
    }
    if (cannot.empty()) {
        state_ = State::kBlocked;
        problem_ = blocked;
        return false;
    }
    // The folder keeps no file (a read-only one, say): a lock in the runtime
    // folder, named after this folder, still keeps a second copy out.
    const std::string fallback = runtimeBase_ + ".lock";
    std::string what;
    const Try got = TryLock(fallback, &what);
    if (got == Try::kTaken || got == Try::kHeld) {
        lockPath_ = fallback;
        if (got == Try::kHeld) {
            state_ = State::kRunning;
            return false;
        }
        Warn() << cannot << "; the instance lock is " << Quoted(fallback) << " instead" << std::endl;
        state_ = State::kFirst;
        Listen();
        return true;
    }
    state_ = State::kUnchecked;
    problem_ = cannot + "; " + Quoted(fallback) + (got == Try::kForeign ? " is " : ": ") + what;
    return false;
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
            Warn() << Quoted(socketPath_) << " is " << (S_ISSOCK(st.st_mode) ? "another user's socket" : Describe(st, user_))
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
