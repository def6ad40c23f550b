#include "platform/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// The lock file at path, made now or the user's own from before; -1 with
// errno set when it cannot be made, and with *foreign set as well when
// what is there is not the user's own regular file (another user's lock,
// which must not stand for the game running, or a link to elsewhere).
int OpenLockFile(const std::string& path, long user, bool* foreign) {
    *foreign = false;
    const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0 || errno != EEXIST) return made;
    // Not waiting on a FIFO in its place: the check below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Unreadable (its owner's alone) or a link.
        *foreign = errno == EACCES || errno == EPERM || errno == ELOOP;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<long>(st.st_uid) != user) {
        ::close(fd);
        *foreign = true;
        errno = EPERM;
        return -1;
    }
    return fd;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

}  // namespace

SingleInstance::SingleInstance(std::string name, std::string dir, long user)
    : user_(user >= 0 ? user : static_cast<long>(::getuid())) {
    if (dir.empty()) dir = RuntimeFolder();
    base_ = dir + "/" + FileSafe(name);
    lockPath_ = base_ + ".lock";
    socketPath_ = base_ + ".sock";
    // Where others can make files (the shared temporary folder), every
    // user's copy has names of its own.
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH))) UseOwnNames();
}

void SingleInstance::UseOwnNames() {
    ownNames_ = true;
    const std::string own = base_ + "." + std::to_string(user_);
    lockPath_ = own + ".lock";
    socketPath_ = own + ".sock";
}

SingleInstance::~SingleInstance() {
    if (socketFd_ >= 0) {
        ::close(socketFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);   // releases the lock
}

bool SingleInstance::Acquire() {
    if (lockFd_ >= 0) return true;
    bool foreign = false;
    int fd = OpenLockFile(lockPath_, user_, &foreign);
    if (fd < 0 && foreign && !ownNames_) {
        // Another user's copy in a folder of ours: this user's names.
        UseOwnNames();
        fd = OpenLockFile(lockPath_, user_, &foreign);
    }
    if (fd < 0) {
        lockFailed_ = true;
        if (foreign)
            Warn() << "'" << lockPath_ << "': the instance lock is not this user's own file" << std::endl;
        else
            Warn() << "'" << lockPath_ << "': cannot create the instance lock: " << std::strerror(errno) << std::endl;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) {
            lockFailed_ = true;
            Warn() << "'" << lockPath_ << "': cannot lock: " << std::strerror(err) << std::endl;
        }
        return false;
    }
    lockFd_ = fd;
    // A socket left by a crashed first instance is stale now that we hold the lock.
    sockaddr_un addr;
    if (!FillAddress(socketPath_, addr)) {
        Warn() << "'" << socketPath_ << "': path too long for a socket; no raise requests" << std::endl;
        return true;
    }
    ::unlink(socketPath_.c_str());
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socketFd_ = s;
    } else {
        Warn() << "'" << socketPath_ << "': cannot listen: " << std::strerror(errno) << std::endl;
        if (s >= 0) ::close(s);
    }
    return true;
}

bool SingleInstance::NotifyFirst() {
    sockaddr_un addr;
    if (!FillAddress(socketPath_, addr)) return false;
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const char note = 'N';
    const bool sent = ::sendto(s, &note, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 1;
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
