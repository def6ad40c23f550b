/*
 * Canonicalises the data folder path and keeps the result in one function-local string that
 * data_file() prefixes to file names.
 */
#include "gui/session/DataPath.h"

#include "orvek/Ascii.h"

namespace orvek::trelm {

namespace {

std::string& stored_path() {
    // Created on first call, so it is ready whenever first used.
    static std::string path;
    return path;
}

}  // namespace

std::string normalise_data_path(std::string path, const std::string& cwd) {
    if (path.empty()) return path;
    if (path[0] == '.') path = cwd + "/" + path;
    for (char& c : path) {
        c = orvek::ascii_lower(c);
        if (c == '\\') c = '/';
    }
    if (path.back() != '/') path += '/';
    // "x:" stays in front whatever the parent references say.
    const std::size_t prefix = path.size() >= 3 && path[0] != '/' && path[1] == ':' ? 2 : 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t p = path.find("/..", from);
        if (p == std::string::npos) break;
        std::size_t end = p + 3;
        // A reference after another one, or after "." or "..", has nothing to fold.
        const bool after_parent = p >= 3 && path.compare(p - 3, 3, "/..") == 0;
        const bool after_dot = (p == 1 && path[0] == '.') || (p == 2 && path.compare(0, 2, "..") == 0);
        if (after_parent || after_dot) {
            from = end;
            continue;
        }
        if (end < path.size()) {
            if (path[end] != '/') {  // a name that begins with ".."
                from = end;
                continue;
            }
            // Takes the following "/" with the reference.
            end = p + 4;
        }
        std::size_t start = p;
        while (start > prefix && path[start - 1] != '/') --start;
        // "a/b/../c/": p 3, start 2, erasing "b/../" leaves "a/c/".
        path.erase(start, end - start);
        // Steps back so a reference now after the kept part is found.
        from = start > 0 ? start - 1 : 0;
    }
    // "a/../" erases to nothing and becomes ".".
    if (path.empty()) path = ".";
    return path;
}

const std::string& data_path() { return stored_path(); }
void set_data_path(const std::string& path) { stored_path() = path; }
// No separator is added; the stored path is expected to end in "/".
std::string data_file(const std::string& name) { return stored_path() + name; }

}  // namespace orvek::trelm
