/*
 * Keeps the process-wide list of withheld folders behind a mutex, with an atomic flag that lets
 * withheld answer at once while the list is empty. Folders are stored as lexically normalised
 * absolute paths plus the device and inode they had when withheld; a query matches by path prefix
 * first, then by the identity of the path and each of its ancestors, so a folder reached through a
 * link is still found.
 */
#include "orvek/Withheld.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

#include "orvek/File.h"

namespace orvek {

namespace {

struct Entry {
    WithheldFolder folder;
    bool known = false;  // it stood when withheld: dev and ino are its own
    dev_t dev = 0;
    ino_t ino = 0;
};

std::mutex entries_mutex;
std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}
// Asked before every open: nothing withheld costs one load.
std::atomic<bool> any{false};

// Absolute and without "." or ".." or doubled slashes, by its words alone.
std::string absolute(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    // A relative path is joined to the working directory; if getcwd fails it is returned with only
    // its slashes turned, possibly still relative.
    if (p.empty() || p[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return p;
        p = std::string(cwd) + "/" + p;
    }
    std::vector<std::string> parts;
    // Running to at == size takes the last part too; ".." above the root is dropped, and cwd
    // /home/u with a/./b/../c gives /home/u/a/c.
    for (std::size_t at = 0; at <= p.size();) {
        std::size_t slash = p.find('/', at);
        if (slash == std::string::npos) slash = p.size();
        const std::string part = p.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

bool within(const std::string& path, const std::string& folder) {
    // A match must end at a slash, so /data/save lies within /data but /database does not; "/"
    // holds every absolute path.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || path[folder.size()] == '/'));
}

}  // namespace

void withhold_folder(const std::string& folder, const std::string& why, bool reads) {
    Entry entry{{absolute(folder), why, reads}};
    struct stat st;
    if (::stat(entry.folder.folder.c_str(), &st) == 0) {
        entry.known = true;
        entry.dev = st.st_dev;
        entry.ino = st.st_ino;
    }
    std::lock_guard lock(entries_mutex);
    for (Entry& e : entries()) {
        // A folder named again keeps its first reason and identity; only reads can be switched on.
        if (e.folder.folder != entry.folder.folder) continue;
        e.folder.reads = e.folder.reads || reads;
        return;
    }
    entries().push_back(std::move(entry));
    any = true;
}

std::optional<WithheldFolder> withheld(const std::string& path, bool reading) {
    if (!any) return std::nullopt;
    const std::string at = absolute(resolve_path(path));
    std::lock_guard lock(entries_mutex);
    // When reading, only folders withheld from reads count; for writing every entry counts.
    const auto counts = [&](const Entry& e) { return !reading || e.folder.reads; };
    for (const Entry& e : entries())
        if (counts(e) && within(at, e.folder.folder)) return e.folder;
    // Reached another way: through a link, or by a name in another case.
    for (std::string up = at;;) {
        // Each step stats one path, /a/b, then /a, then /; a part that does not exist is passed
        // over and its parent tried.
        struct stat st;
        if (::stat(up.c_str(), &st) == 0) {
            for (const Entry& e : entries())
                if (counts(e) && e.known && e.dev == st.st_dev && e.ino == st.st_ino) return e.folder;
        }
        if (up == "/") break;
        const std::size_t slash = up.rfind('/');
        up = slash == 0 ? std::string("/") : up.substr(0, slash);
    }
    return std::nullopt;
}

std::vector<WithheldFolder> withheld_folders() {
    std::lock_guard lock(entries_mutex);
    std::vector<WithheldFolder> out;
    for (const Entry& e : entries()) out.push_back(e.folder);
    return out;
}

void forget_withheld() {
    std::lock_guard lock(entries_mutex);
    entries().clear();
    any = false;
}

}  // namespace orvek
