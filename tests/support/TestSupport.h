#pragma once
// Small helpers shared by the tests: a private scratch folder per test and
// whole-file read/write.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// A fresh folder that is removed again when the test ends.
class TempDir {
public:
    TempDir() : TempDir(std::getenv("ZELKOR_TEST_WORK")) {}
    // In base (/tmp when null), as a folder other users reach needs: the
    // work folder may lie in one only its owner enters.
    explicit TempDir(const char* base) {
        std::string tmpl = std::string(base ? base : "/tmp") + "/tmpXXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Makes a fresh folder the process's current one until its end, and its
// path. The folder goes at exit, after what objects write on their way out
// (a log flushed last, settings saved): gone any earlier, such a file would
// fall back to the program's own folder in the build tree. Anything written
// later still lands in the folder the program was started in.
inline std::string work_in_own_folder() {
    static TempDir* own = nullptr;
    if (own) return own->str();
    own = new TempDir;
    if (::chdir(own->str().c_str()) != 0) std::abort();
    std::atexit([] {
        if (::chdir(own->path().parent_path().c_str()) != 0) std::perror("leaving the work folder");
        delete own;
    });
    return own->str();
}

// Whether the program adopted the orphans of what it starts before its first
// case: the tests' main makes it so (a case that makes it so itself would
// hide that main did not).
bool adopts_orphans_from_the_start();

// A folder in memory, for a case that keeps copies and writes files synced
// over and over; null where the machine offers none.
inline std::unique_ptr<TempDir> memory_dir() {
    if (!std::filesystem::is_directory("/dev/shm") || ::access("/dev/shm", W_OK) != 0) return nullptr;
    const char* work = std::getenv("ZELKOR_TEST_WORK");
    const std::string kept = work ? work : "";
    ::setenv("ZELKOR_TEST_WORK", "/dev/shm", 1);
    auto dir = std::make_unique<TempDir>();
    if (work) ::setenv("ZELKOR_TEST_WORK", kept.c_str(), 1);
    else ::unsetenv("ZELKOR_TEST_WORK");
    return dir;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The temporary files of saves of path that stand beside it (a save's
// ".<name>.zelkor-<digits>.tmp"), their names in order, a space between;
// empty when there are none.
inline std::string temps_beside(const std::filesystem::path& path) {
    std::error_code ec;
    const std::string name = "." + path.filename().string() + ".zelkor-";
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        const std::string entry_name = entry.path().filename().string();
        if (entry_name.rfind(name, 0) == 0 && entry_name.size() >= name.size() + 3 &&
            entry_name.compare(entry_name.size() - 4, 4, ".tmp") == 0)
            found.push_back(entry_name);
    }
    std::sort(found.begin(), found.end());
    std::string out;
    for (const std::string& f : found) out += (out.empty() ? "" : " ") + f;
    return out;
}

// Runs body (a callable answering a string: empty when all went as it
// should, else what did not) in a child process whose alarm ends it after
// `seconds`: a body that would wait for ever fails in bounded time and never
// holds the runner. Answers what body answered, or why it did not answer.
template <class F>
std::string in_child_within(unsigned seconds, F&& body) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return "no child";
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(seconds);
        const std::string said = body();
        const char* p = said.data();
        for (std::size_t left = said.size(); left > 0;) {
            const ssize_t n = ::write(out[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n > 0) said.append(chunk, std::size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return said + (WTERMSIG(status) == SIGALRM ? "did not end within " + std::to_string(seconds) + " s"
                                                  : std::string("ended on signal ") + strsignal(WTERMSIG(status)));
    return said;
}

// A child process that takes something (take answers whether it could)
// and holds it until end_holder ends it, or its alarm after `seconds`: its
// pid once it took it, else -1 (it is ended then).
template <class F>
pid_t holder(F&& take, unsigned seconds = 300) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::alarm(seconds);
        const char took = take() ? 'y' : 'n';
        if (::write(ready[1], &took, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char took = 0;
    const bool held = pid > 0 && ::read(ready[0], &took, 1) == 1 && took == 'y';
    ::close(ready[0]);
    if (held || pid < 0) return held ? pid : -1;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

inline void end_holder(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A listening socket at path, in the file system as a program's own would
// stand there; false when none can be made (the path too long).
inline bool make_socket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return made;
}

// The user a case run as root becomes where permissions must bind (nobody).
inline constexpr uid_t a_user = 65534;

// In a child: becomes user uid, his group too and no other (none of the
// root's groups); false when it cannot.
inline bool become_user(uid_t uid) { return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0; }

// In a child: gives up the root's rights (to the user a_user), so that a
// file's permissions bind there as they do a player; true when they bind.
inline bool as_a_user() { return ::geteuid() != 0 || become_user(a_user); }

// Whether the user as_a_user() makes of this process may pass through
// every folder on the way to dir (a folder itself included).
inline bool a_user_passes(const std::filesystem::path& dir) {
    const bool root = ::geteuid() == 0;
    const uid_t uid = root ? a_user : ::geteuid();
    const gid_t gid = root ? a_user : ::getegid();
    std::filesystem::path at = std::filesystem::absolute(dir).lexically_normal();
    for (;;) {
        struct stat st {};
        if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        const mode_t x = st.st_uid == uid ? S_IXUSR : st.st_gid == gid ? S_IXGRP : S_IXOTH;
        if (!(st.st_mode & x)) return false;
        if (at == at.parent_path()) return true;
        at = at.parent_path();
    }
}

// A fresh folder (mode 755) for a case that gives the root's rights up in
// a child: that user can reach it. The test's work folder may lie under a
// folder only the root enters (a clone in /root, or in a home of mode
// 700), so this is made under the first of the work folder, $TMPDIR and
// /tmp that the user can pass through; null where none is, and the case
// skips saying so.
inline std::unique_ptr<TempDir> dir_a_user_reaches() {
    const char* const bases[] = {std::getenv("ZELKOR_TEST_WORK"), std::getenv("TMPDIR"), "/tmp"};
    for (const char* base : bases) {
        if (!base || !*base || !a_user_passes(base)) continue;
        auto dir = std::make_unique<TempDir>(base);
        std::filesystem::permissions(dir->path(), std::filesystem::perms(0755));
        return dir;
    }
    return nullptr;
}

// The bytes this process has read from files (and pipes) so far, as the
// system counts them; 0 where it does not.
inline std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string word;
    std::uint64_t value = 0;
    while (io >> word >> value)
        if (word == "rchar:") return value;
    return 0;
}

// Runs the body with the current directory switched to dir.
template <class F>
void in_directory(const std::filesystem::path& dir, F&& body) {
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    try { body(); } catch (...) { std::filesystem::current_path(old); throw; }
    std::filesystem::current_path(old);
}

}  // namespace testsupport
