#pragma once
// One running copy per user and folder: a lock file held with flock for the
// first instance's lifetime, beside the files it guards, and a datagram
// socket in the runtime folder through which a later instance asks the first
// to come to the front. In a folder other users can write, the names carry
// the user's id. Only the user's own regular file counts as the lock: a FIFO,
// a link, a folder, a device or another user's file at its name never stands
// for the game running, and nothing at either name makes a start wait.
#include <string>

namespace plat {

class SingleInstance {
public:
    // What Acquire found.
    enum class State {
        kNone,       // not asked yet
        kFirst,      // this instance holds the lock
        kRunning,    // another instance holds it
        kBlocked,    // something not the user's own stands at every name: problem() says what
        kUnchecked,  // no lock can be made here nor in the runtime folder (a read-only
                     // folder, say): problem() says why
    };

    // name: product name + "Mutex". folder: where the lock lies (the folder
    // the guarded files are in). runtime: where the socket lies; empty for
    // $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp. user: whose copy this is (a
    // test stands in for another user); by default the process's.
    SingleInstance(std::string name, std::string folder, std::string runtime = {}, long user = -1);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this is the first instance (it then holds the lock and
    // listens); else state() says why not.
    bool Acquire();
    State state() const { return state_; }
    // For kBlocked: each name and what stands there ("'/p/ZelkorMutex.lock'
    // is a FIFO"); for kUnchecked, why no lock could be made.
    const std::string& problem() const { return problem_; }
    // Second instance: one datagram to the first, never waiting. False when
    // none arrived.
    bool NotifyFirst();
    // First instance: takes every waiting datagram; true when there was one.
    bool PollNotify();
    // The socket a wait can watch for a datagram; -1 when not listening.
    int fd() const { return socketFd_; }

    // The lock file in use: the first name tried until Acquire, then the
    // one it held, found held, or tried last.
    const std::string& lockPath() const { return lockPath_; }
    const std::string& socketPath() const { return socketPath_; }

private:
    enum class Try { kTaken, kHeld, kForeign, kCannot };
    Try TryLock(const std::string& path, std::string* what);
    void Listen();

    std::string folderBase_, ownBase_, runtimeBase_, lockPath_, socketPath_, problem_;
    bool sharedFolder_ = false;
    long user_ = -1;
    int lockFd_ = -1, socketFd_ = -1;
    State state_ = State::kNone;
};

}  // namespace plat
