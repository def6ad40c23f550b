#pragma once
// One running copy per user and place of the player's files: a lock file
// in the folder that holds them (made as the player's own, mode 0600, and
// locked for the copy's lifetime), one beside wherever the player's own
// links in it lead as well, and a datagram socket in the runtime folder
// through which a later instance asks the first to come to the front.
// Nobody else may open the lock, so nobody else can hold it; every copy
// that can write those files meets it, whatever its environment or file
// system. Nothing at any of these names makes a start wait.
#include <string>
#include <vector>

namespace plat {

// Why the folder may not hold the player's files: another user owns it (or
// the link at its name), or others may write it; empty where it is the
// player's own (or the system's, root's) and nobody else may write it, or
// where no folder stands there. Group writing counts as the owner's own
// where the group is the owner's private one. user: whose files they are;
// by default the process's.
std::string UntrustedFolder(const std::string& folder, long user = -1);
// Why the player may make no file in the folder, naming the folder, whose
// it is and its mode ("'/g/config' is a folder of another user (root, uid
// 0), mode 0755, which you may not write"); empty where he may, or where
// no folder stands.
std::string UnwritableFolder(const std::string& folder);
// Run as root: why the folder (the game's) is left alone, for it is another
// user's, and what root made in it would shut him out of his own files.
// Empty for any other user, and for root's own folder.
std::string LeftAloneByRoot(const std::string& folder);

class SingleInstance {
public:
    // What Acquire found.
    enum class State {
        kNone,     // not asked yet
        kFirst,    // this instance holds the lock
        kRunning,  // another instance holds it
        kUnsaved,  // the folder cannot be made, opened, trusted or locked: problem() says why
    };

    // name: product name + "Mutex"; names the socket and the lock files.
    // folder: the folder of the player's files. runtime: where the socket
    // lies; empty for the player's runtime folder. user: whose copy this is
    // (a test stands in for another user); by default the process's.
    SingleInstance(std::string name, std::string folder, std::string runtime = {}, long user = -1);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this is the first instance (it then holds the locks and
    // listens); else state() says why not.
    bool Acquire();
    State state() const { return state_; }
    // For kUnsaved, what stands in the way, naming the folder ("'/g/saves'
    // cannot be made: Read-only file system"); empty otherwise.
    const std::string& problem() const { return problem_; }
    // For kUnsaved: the folder is there but not the player's to use, so
    // nothing may be read from it either.
    bool untrusted() const { return untrusted_; }
    // For kRunning: the lock another copy holds, in the folder or beside
    // where one of the player's links leads.
    const std::string& heldLock() const { return heldLock_; }
    // For kRunning: the copy that holds it, "process 1234 (zelkor)", where
    // one of the player's processes has it open; empty where none is seen.
    std::string Holder() const;
    // Second instance: one datagram to the first, never waiting. False when
    // none arrived.
    bool NotifyFirst();
    // First instance: takes every waiting datagram; true when there was one.
    bool PollNotify();
    // The socket a wait can watch for a datagram; -1 when not listening.
    int fd() const { return socketFd_; }

    // The folder, as named, and the lock file in it.
    const std::string& folder() const { return folder_; }
    const std::string& lockPath() const { return lockPath_; }
    // The locks held beside where the player's links lead, by path.
    const std::vector<std::string>& linkedLocks() const { return linkedPaths_; }
    const std::string& socketPath() const { return socketPath_; }

private:
    // Opens the folder, making it when missing; false with the state
    // kUnsaved when it cannot.
    bool OpenFolder(int* fd);
    bool Unsaved(std::string problem, bool untrusted = false);
    bool Running(const std::string& lock);
    // Locks beside the ends of the player's links in the folder opened as
    // fd; false with the state kRunning where another copy holds one.
    bool LockLinkedFolders(int fd);
    void Release();
    void Listen();

    std::string name_, folder_, lockPath_, socketPath_, problem_, heldLock_;
    std::vector<std::string> linkedPaths_;
    std::vector<int> linkedFds_;
    long user_ = -1;
    bool untrusted_ = false;
    int lockFd_ = -1, socketFd_ = -1;
    State state_ = State::kNone;
};

}  // namespace plat
