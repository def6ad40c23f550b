#pragma once
// One running copy per user: a lock file held with flock for the first
// instance's lifetime, and a datagram socket beside it through which a
// later instance asks the first to come to the front. In a folder other
// users can write, both names carry the user's id; a lock file another
// user owns is never taken for the game running.
#include <string>

namespace plat {

class SingleInstance {
public:
    // name: product name + "Mutex". dir: empty for $XDG_RUNTIME_DIR, else
    // $TMPDIR, else /tmp. user: whose copy this is (a test stands in for
    // another user); by default the process's.
    explicit SingleInstance(std::string name, std::string dir = {}, long user = -1);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this is the first instance (it then holds the lock and
    // listens). False when another holds it, or the lock file cannot be made
    // or is not the user's own (then the check is skipped: see LockFailed).
    bool Acquire();
    bool LockFailed() const { return lockFailed_; }
    // Second instance: one datagram to the first. False when none arrived.
    bool NotifyFirst();
    // First instance: takes every waiting datagram; true when there was one.
    bool PollNotify();
    // The socket a wait can watch for a datagram; -1 when not listening.
    int fd() const { return socketFd_; }

    const std::string& lockPath() const { return lockPath_; }
    const std::string& socketPath() const { return socketPath_; }

private:
    // The names that carry the user's id.
    void UseOwnNames();

    std::string base_, lockPath_, socketPath_;
    long user_ = -1;
    bool ownNames_ = false;
    int lockFd_ = -1, socketFd_ = -1;
    bool lockFailed_ = false;
};

}  // namespace plat
