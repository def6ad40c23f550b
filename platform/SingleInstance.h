#pragma once
// One running copy per user and place of the player's files: the folder
// that holds them, made as the player's own when missing, held with flock
// for the first instance's lifetime (a lock file inside it where the file
// system cannot lock a folder), and a datagram socket in the runtime folder
// through which a later instance asks the first to come to the front. Every
// copy that can write those files meets the same lock, whatever its
// environment, and nothing another user puts beside the folder can take
// it first. Nothing at any of these names makes a start wait.
#include <string>

namespace plat {

// Why the folder may not hold the player's files: another user owns it (or
// the link at its name), or others may write it; empty where it is the
// player's own (or the system's, root's) and nobody else may write it, or
// where no folder stands there. Group writing counts as the owner's own
// where the group is the owner's private one. user: whose files they are;
// by default the process's.
std::string UntrustedFolder(const std::string& folder, long user = -1);

class SingleInstance {
public:
    // What Acquire found.
    enum class State {
        kNone,     // not asked yet
        kFirst,    // this instance holds the lock
        kRunning,  // another instance holds it
        kUnsaved,  // the folder cannot be made, opened, trusted or locked: problem() says why
    };

    // name: product name + "Mutex"; names the socket, and the lock file
    // where one is needed. folder: the folder of the player's files.
    // runtime: where the socket lies; empty for $XDG_RUNTIME_DIR, else
    // $TMPDIR, else /tmp. user: whose copy this is (a test stands in for
    // another user); by default the process's. folderLocks false stands for
    // a file system that cannot lock a folder (tests).
    SingleInstance(std::string name, std::string folder, std::string runtime = {}, long user = -1,
                   bool folderLocks = true);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this is the first instance (it then holds the lock and
    // listens); else state() says why not.
    bool Acquire();
    State state() const { return state_; }
    // For kUnsaved, what stands in the way, naming the folder ("'/g/saves'
    // cannot be made: Read-only file system"); empty otherwise.
    const std::string& problem() const { return problem_; }
    // For kUnsaved: the folder is there but not the player's to use, so
    // nothing may be read from it either.
    bool untrusted() const { return untrusted_; }
    // Second instance: one datagram to the first, never waiting. False when
    // none arrived.
    bool NotifyFirst();
    // First instance: takes every waiting datagram; true when there was one.
    bool PollNotify();
    // The socket a wait can watch for a datagram; -1 when not listening.
    int fd() const { return socketFd_; }

    // The folder, as named; what is locked is the folder, or the lock file
    // in it (lockPath) where the file system cannot lock a folder.
    const std::string& folder() const { return folder_; }
    const std::string& lockPath() const { return lockPath_; }
    const std::string& socketPath() const { return socketPath_; }

private:
    // Opens the folder, making it when missing; false with the state
    // kUnsaved when it cannot.
    bool OpenFolder(int* fd);
    bool Unsaved(std::string problem, bool untrusted = false);
    void Listen();

    std::string name_, folder_, lockPath_, socketPath_, problem_;
    long user_ = -1;
    bool folderLocks_ = true, untrusted_ = false;
    int lockFd_ = -1, socketFd_ = -1;
    State state_ = State::kNone;
};

}  // namespace plat
