/*
 * String, number and path helpers for the application shell, together with folder and file
 * operations built on POSIX calls. Formatting retries into ever larger buffers until the text
 * fits. Parsing and case folding hand off to orvek helpers. The path helpers accept both "\" and
 * "/" as separators. DeleteTree removes a folder depth-first using lstat. The functions share no
 * state.
 */
#include "framework/app/common/Common.h"

#include "orvek/Ascii.h"
#include "orvek/NumberText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orvek/File.h"

namespace Vant {

namespace {

// Turns a byte into unsigned char so that bytes 0x80 and above reach std::isspace as non-negative
// values.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

// Rewrites every backslash as a slash, for example "a\b" becomes "a/b", before the path reaches
// POSIX calls.
std::string NativePath(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace

// vsnprintf uses up a va_list, so every attempt formats from a fresh va_copy. The return value n
// excludes the terminator, which means n below the buffer size signals that the whole text fit.
std::string FormatStringV(const char* fmt, va_list args) {
    char small[160];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (n < static_cast<int>(sizeof small)) return std::string(small, static_cast<std::size_t>(n));
    std::size_t size = sizeof small;
    std::string big;
    // The size doubles from 160 and is capped at 1,000,000. For example, a 300-character text
    // fails at 160 and fits at 320.
    while (size < 1000000) {
        size = std::min<std::size_t>(size * 2, 1000000);
        big.assign(size, '\0');
        va_copy(copy, args);
        n = std::vsnprintf(big.data(), size, fmt, copy);
        va_end(copy);
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < size) {
            big.resize(static_cast<std::size_t>(n));
            return big;
        }
    }
    // Reached only when even 1,000,000 bytes were too few. vsnprintf wrote size - 1 characters and
    // a terminator, so the result keeps those 999,999 characters.
    big.resize(size - 1);
    return big;
}

std::string FormatString(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = FormatStringV(fmt, args);
    va_end(args);
    return s;
}

std::string ToUpperCopy(const std::string& s) { return orvek::upper_copy(s); }

std::string ToLowerCopy(const std::string& s) { return orvek::lower_copy(s); }

// Text made entirely of whitespace gives an empty string, because b advances all the way to e.
std::string TrimWhitespace(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(U(s[b]))) ++b;
    while (e > b && std::isspace(U(s[e - 1]))) --e;
    return s.substr(b, e - b);
}



// On a non-hex character, out still receives the value of the digits before it, so "1g" gives 1
// and false.
bool ParseHex(const std::string& s, unsigned* out) {
    unsigned value = 0;
    for (char c : s) {
        const int d = orvek::hex_digit(c);
        if (d < 0) {
            *out = value;
            return false;
        }
        value = value * 16u + static_cast<unsigned>(d);
    }
    *out = value;
    return true;
}

// An empty pattern inside a non-empty text matches at 0. The size check keeps i + pattern.size()
// inside the text.
int FindNoCase(const std::string& text, const std::string& pattern) {
    if (text.empty() || pattern.size() > text.size()) return -1;
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < pattern.size() && orvek::ascii_lower(text[i + j]) == orvek::ascii_lower(pattern[j])) ++j;
        if (j == pattern.size()) return static_cast<int>(i);
    }
    return -1;
}

std::string CommaSeparate(long long value) {
    const bool negative = value < 0;
    // Subtracting in unsigned arithmetic gives the magnitude even for LLONG_MIN, whose negation
    // does not fit in long long.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
    const std::string digits = std::to_string(v);
    std::string r;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before digit i when the digits remaining from i are a multiple of three.
        // For "1234567", commas fall before i = 1 (6 left) and i = 4 (3 left), giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) r += ',';
        r += digits[i];
    }
    return negative ? "-" + r : r;
}

bool ParseInt(const std::string& s, int* out) { return orvek::parse_int(s, out); }

bool ParseDouble(const std::string& s, double* out) { return orvek::parse_double(s, out); }

// The first number is read from the start, then one after each comma. strtol yields 0 when no
// digits follow, so "1,,3" gives 1, 0, 3 and a trailing comma adds a 0.
void ParseIntList(const std::string& text, std::vector<int>* out) {
    out->clear();
    // atoi semantics, but a number past the int range is clamped rather
    // than left undefined.
    auto atoi_at = [&](std::size_t pos) {
        const long v = std::strtol(text.c_str() + pos, nullptr, 10);
        return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
    };
    out->push_back(atoi_at(0));
    for (std::size_t pos = text.find(','); pos != std::string::npos; pos = text.find(',', pos + 1))
        out->push_back(atoi_at(pos + 1));
}

// A dot counts only when it sits after the last separator. "dir/a.b.txt" gives "a.b", while
// "dir.x/file" gives "file".
std::string GetFileName(const std::string& path, bool noExtension) {
    const std::size_t sep = path.find_last_of("\\/");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    std::size_t end = path.size();
    if (noExtension) {
        const std::size_t dot = path.rfind('.');
        if (dot != std::string::npos && dot >= start) end = dot;
    }
    return path.substr(start, end - start);
}

// For example, "a/b/c" gives "a/b", or "a/b/" when keepSeparator is set.
std::string DirectoryOfPath(const std::string& path, bool keepSeparator) {
    const std::size_t sep = path.find_last_of("\\/");
    if (sep == std::string::npos) return std::string();
    return path.substr(0, keepSeparator ? sep + 1 : sep);
}

// Removes only one trailing separator, so "a//" becomes "a/".
std::string StripTrailingSlash(const std::string& path) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path.substr(0, path.size() - 1);
    return path;
}

void MakeDirectories(const std::string& path) {
    // The folder itself too: it is no file's.
    if (!path.empty()) orvek::create_directories(NativePath(path) + "/");
}

namespace {

// Empties the folder depth-first and then removes it. It keeps going after failed entries so that
// as much as possible is deleted, and reports false if any single step failed.
bool DeleteTreeNative(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = dir + "/" + name;
        struct stat st;
        // lstat: a link to a folder is removed as a link, its target stays.
        if (::lstat(child.c_str(), &st) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!DeleteTreeNative(child)) ok = false;
        } else if (::unlink(child.c_str()) != 0) {
            ok = false;
        }
    }
    ::closedir(d);
    // Runs after closedir, once the folder's contents are gone; rmdir fails while any entry
    // remains.
    if (::rmdir(dir.c_str()) != 0) ok = false;
    return ok;
}

}  // namespace

// The top path itself must be a real folder, which lstat checks, so a link to a folder gives false
// instead of being walked.
bool DeleteTree(const std::string& path) {
    if (path.size() < 2) return false;
    std::string native = StripTrailingSlash(NativePath(path));
    if (native.empty()) return false;
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return DeleteTreeNative(native);
}

// Returns 0 when stat fails on the resolved path.
std::int32_t GetFileTime(const std::string& path) {
    struct stat st;
    if (::stat(orvek::resolve_path(path).c_str(), &st) != 0) return 0;
    return static_cast<std::int32_t>(st.st_mtime);
}

}  // namespace Vant
