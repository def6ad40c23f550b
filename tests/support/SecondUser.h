#pragma once
// Two users, for the cases where what another user puts down must not be
// trusted: a test run as root acts as each in a child process of its own;
// run otherwise, it cannot, and says that it skipped. Their folders lie in
// the system's temporary folder, which every user reaches, never under the
// build tree, which may lie in a folder only root can enter.
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace testsupport {

// The player, and the other user who puts things down: ids that no account
// needs to have.
inline constexpr uid_t kPlayer = a_user;
inline constexpr uid_t kOtherUser = 65533;

inline bool can_switch_users() { return ::geteuid() == 0; }
inline constexpr const char* kNeedsRoot = "acting as two users takes root";

// Runs body (a callable answering a string: empty when all went as it
// should) as user uid, in a child ended after `seconds`.
template <class F>
std::string as_user(uid_t uid, F&& body, unsigned seconds = 60) {
    return in_child_within(seconds, [&]() -> std::string {
        if (!become_user(uid)) return "cannot become uid " + std::to_string(uid);
        return body();
    });
}

// A fresh folder of mode `mode` (and owner) in the system's temporary
// folder, removed at the end with all that is in it.
class UsersDir {
public:
    explicit UsersDir(mode_t mode, uid_t owner = 0) {
        std::string tmpl = "/tmp/zelkor-users-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
        if (::chown(tmpl.c_str(), owner, owner) != 0 || ::chmod(tmpl.c_str(), mode) != 0) std::abort();
    }
    ~UsersDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    UsersDir(const UsersDir&) = delete;
    UsersDir& operator=(const UsersDir&) = delete;

    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// In a child already running as some user: a link at `at` to `to`; what
// went wrong, or empty.
inline std::string put_link(const std::string& to, const std::string& at) {
    return ::symlink(to.c_str(), at.c_str()) == 0 ? std::string() : "cannot link " + at;
}

}  // namespace testsupport
