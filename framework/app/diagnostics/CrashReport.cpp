#include "framework/app/diagnostics/CrashReport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/app/common/Common.h"
#include "framework/app/diagnostics/DemoExchanges.h"
#include "framework/app/diagnostics/HTTPTransfer.h"
#include "orvek/Ascii.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/Path.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/FileStream.h"
#include "platform/CrashHandler.h"

namespace Vant {

namespace {

// The hand-over is lines of "key=value" with the value's bytes escaped, so
// any text survives an environment variable.
std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '%' || c == '\n' || c == '=' || c < 0x20) out += FormatString("%%%02X", c);
        else out += char(c);
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int hi = s[i] == '%' && i + 2 < s.size() ? orvek::hex_digit(s[i + 1]) : -1;
        const int lo = hi >= 0 ? orvek::hex_digit(s[i + 2]) : -1;
        if (lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsHex(const std::string& s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (orvek::hex_digit(s[i]) < 0) return false;
    return true;
}

unsigned long HexAt(const std::string& s, std::size_t at, std::size_t n) {
    return std::strtoul(s.substr(at, n).c_str(), nullptr, 16);
}

std::string Demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

// Through the file layer: what is no regular file (a FIFO in a crash
// file's place) reads as nothing, never waited on, and so does another
// user's file or link, which could lead to a file of the player's that this
// process would copy out. Quietly: a line of the file layer's would take
// the crashed run's log before it is kept.
std::string ReadWhole(const std::string& path) {
    const orvek::ThreadLogSuspend quiet;
    orvek::File file;
    file.set_own_only(true);
    std::string bytes;
    if (!file.open(path, orvek::open_mode::in | orvek::open_mode::binary)) return bytes;
    char chunk[65536];
    for (std::size_t n; (n = file.read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
    return bytes;
}

// The player's own file (or one his own links lead to) stands at path.
bool OwnFile(const std::string& path) {
    const int fd = orvek::open_own_file(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

std::string CrashHandoff::Serialize() const {
    std::string s = "prod=" + Escape(prod) + "\nversion=" + Escape(version) + "\nhost=" + Escape(host) +
                    "\ndemo=" + Escape(demoFile) + "\nattach=" + (attachDemo ? "1" : "0") + "\nlog=" + Escape(logFile) +
                    "\n";
    for (const auto& [k, v] : fields) s += "field." + Escape(k) + "=" + Escape(v) + "\n";
    return s;
}

CrashHandoff CrashHandoff::Parse(const std::string& text) {
    CrashHandoff h;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = Unescape(line.substr(eq + 1));
        if (key == "prod") h.prod = value;
        else if (key == "version") h.version = value;
        else if (key == "host") h.host = value;
        else if (key == "demo") h.demoFile = value;
        else if (key == "attach") h.attachDemo = value == "1";
        else if (key == "log") h.logFile = value;
        else if (key.rfind("field.", 0) == 0) h.fields[Unescape(key.substr(6))] = value;
    }
    return h;
}

std::string BuildCrashRequest(const CrashHandoff& handoff, const std::string& userText, const std::string& errorTitle,
                              const std::string& errorText, const std::vector<unsigned char>* demo) {
    const std::string b = kCrashBoundary;
    std::string body;
    for (const auto& [name, value] : handoff.fields)
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    const std::pair<const char*, const std::string*> fixed[] = {
        {"prod", &handoff.prod},          {"version", &handoff.version}, {"usertext", &userText},
        {"errortitle", &errorTitle},      {"errortext", &errorText},
    };
    for (const auto& [name, value] : fixed)
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n" + "\r\n" + *value + "\r\n";
    if (demo) {
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"demofile\"; filename=\"ostrel.dmo\"\r\n" +
                "Content-Type: application/octet-stream\r\n\r\n";
        body.append(demo->begin(), demo->end());
        body += "\r\n";
    }
    body += "--" + b + "--\r\n";
    return "POST /plenar_error.php HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + b +
           "\r\nUser-Agent: Mozilla/4.0 (compatible; ostrel)\r\nHost: " + handoff.host +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

int UploadCrashReport(const CrashHandoff& handoff, const std::string& userText, const std::string& errorTitle,
                      const std::string& errorText, const std::function<bool()>& keepWaiting) {
    std::vector<unsigned char> demo;
    Buffer file;
    const bool withDemo = handoff.attachDemo && DemoReadBufferFromFile(nullptr, handoff.demoFile, &file, true);
    if (withDemo) demo.assign(file.mData.begin(), file.mData.begin() + file.GetDataLen());
    HTTPTransfer transfer;
    transfer.StartTransfer(handoff.host, BuildCrashRequest(handoff, userText, errorTitle, errorText,
                                                           withDemo ? &demo : nullptr));
    while (transfer.GetResult() == HTTPTransfer::RESULT_NOT_COMPLETED) {
        if (keepWaiting && !keepWaiting()) {
            transfer.Reset();
            return HTTPTransfer::RESULT_ABORTED;
        }
        transfer.UpdateStatus();
        ::usleep(20000);
    }
    while (transfer.IsActive()) ::usleep(1000);
    return transfer.GetResult();
}

std::string SubstituteMapSymbols(const std::string& report, const std::string& mapText) {
    struct Symbol {
        unsigned long section, offset;
        std::string name;
    };
    struct LineEntry {
        unsigned long section, offset;
        int line;
        std::string file;
    };
    std::vector<Symbol> symbols;
    std::vector<LineEntry> lines;
    std::string file;
    bool inFile = false;
    std::istringstream in(mapText);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 4096) line.resize(4096);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 23 && line[5] == ':' && line[20] == ' ' && IsHex(line, 1, 4) && IsHex(line, 6, 8)) {
            const std::size_t end = line.find(' ', 21);
            symbols.push_back({HexAt(line, 1, 4), HexAt(line, 6, 8), line.substr(21, end == std::string::npos ? std::string::npos : end - 21)});
            continue;
        }
        if (line.rfind("Line numbers", 0) == 0) {
            const std::size_t open = line.find('('), close = line.rfind(')');
            inFile = open != std::string::npos && close != std::string::npos && close > open;
            if (inFile) file = line.substr(open + 1, close - open - 1);
            continue;
        }
        if (inFile && line.size() == 80) {
            for (std::size_t e = 0; e < 80; e += 20) {
                if (!IsHex(line, e + 7, 4) || !IsHex(line, e + 12, 8)) continue;
                lines.push_back({HexAt(line, e + 7, 4), HexAt(line, e + 12, 8), std::atoi(line.substr(e, 6).c_str()), file});
            }
        }
    }
    if (symbols.empty()) return report;

    std::string out;
    for (std::size_t i = 0; i < report.size();) {
        if (i + 13 <= report.size() && report[i + 4] == ':' && IsHex(report, i, 4) && IsHex(report, i + 5, 8)) {
            const unsigned long section = HexAt(report, i, 4), offset = HexAt(report, i + 5, 8);
            const Symbol* best = nullptr;
            for (const Symbol& s : symbols)
                if (s.section == section && s.offset <= offset && (!best || s.offset >= best->offset)) best = &s;
            if (best) {
                out += Demangle(best->name);
                if (offset != best->offset) out += FormatString("+0x%lX", offset - best->offset);
                const LineEntry* at = nullptr;
                for (const LineEntry& l : lines)
                    if (l.section == section && l.offset <= offset && (!at || l.offset >= at->offset)) at = &l;
                if (at)
                    out += FormatString("\r\n    %s line %d +0x%lX", at->file.c_str(), at->line, offset - at->offset);
                i += 13;
                continue;
            }
        }
        out += report[i++];
    }
    return out;
}

std::string DemangleReport(const std::string& report) {
    std::string out;
    std::size_t i = 0;
    while (i < report.size()) {
        const std::size_t z = report.find("_Z", i);
        if (z == std::string::npos) break;
        if (z > 0 && report[z - 1] != ' ') {
            out.append(report, i, z + 2 - i);
            i = z + 2;
            continue;
        }
        std::size_t end = z;
        while (end < report.size() && report[end] != '+' && report[end] != ' ' && report[end] != '\r' &&
               report[end] != '\n')
            ++end;
        out.append(report, i, z - i);
        out += Demangle(report.substr(z, end - z));
        i = end;
    }
    out.append(report, i, std::string::npos);
    return out;
}

std::string CrashErrorTitle(const std::string& report) {
    const std::string key = "Logical Address: ";
    const std::size_t at = report.find(key);
    if (at == std::string::npos) return "Exception";
    return "Exception at " + report.substr(at + key.size(), 13);
}

std::string KeepCrashedRunLog(const std::string& logFile, const std::string& reportPath) {
    if (logFile.empty()) return {};
    // Beside the report, named as it is: crash.txt's log is crash.log.
    std::string kept = reportPath;
    const std::size_t slash = kept.rfind('/');
    if (kept.size() > 4 && kept.compare(kept.size() - 4, 4, ".txt") == 0 &&
        (slash == std::string::npos || slash + 1 < kept.size() - 4))
        kept.resize(kept.size() - 4);
    kept += ".log";
    // Never over what stands there: the crash handler left the name free,
    // so what is there now is another's, or an older crash's log.
    const orvek::OwnRefusal there = orvek::what_stands_at(kept.c_str());
    if (there.what != orvek::OwnRefusal::none) {
        std::fprintf(stderr, "'%s': %s; the crashed run's log stays '%s'\n", kept.c_str(),
                     orvek::own_refusal_text(there).c_str(), logFile.c_str());
        return {};
    }
    // A move keeps lines the crashed process may still write, and leaves
    // nothing behind for the rotation to take. The player's own link at
    // the log's name stays where he put it: what it leads to is copied.
    struct stat st;
    const bool link = ::lstat(logFile.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!link && std::rename(logFile.c_str(), kept.c_str()) == 0) return kept;
    if (!orvek::file_exists(logFile)) return {};
    std::string error;
    if (!orvek::io::write_file_safely(kept, ReadWhole(logFile), &error, false)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    return kept;
}

NewCrash TakeNewCrash() {
    NewCrash crash;
    struct stat st;
    if (::lstat(plat::crash::kNewCrashMark, &st) != 0) return crash;
    // Only the player's own mark: anyone who may write the folder could
    // have put one there. It names the crash's files where they are not
    // crash.txt and crash.log.
    orvek::File mark;
    mark.set_own_only(true);
    mark.set_open_logged(false);
    if (!mark.open(plat::crash::kNewCrashMark, orvek::open_mode::in | orvek::open_mode::binary)) return crash;
    char text[16] = {};
    const std::size_t n = mark.read(text, sizeof text - 1);
    mark.close();
    std::remove(plat::crash::kNewCrashMark);
    std::string stem(text, n);
    const bool fresh = stem.size() > 6 && stem.compare(0, 6, "crash_") == 0 &&
                       std::all_of(stem.begin() + 6, stem.end(), [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
                       });
    if (!fresh) stem = "crash";
    orvek::PathString cwd;
    const std::string folder = orvek::get_current_directory(cwd) ? cwd.str() + "/" : std::string();
    if (OwnFile(stem + ".txt")) crash.report = folder + stem + ".txt";
    if (OwnFile(stem + ".log")) crash.log = folder + stem + ".log";
    return crash;
}

bool CrashReportRequested() { return std::getenv(plat::crash::kReportEnv) != nullptr; }

int RunCrashReport(const CrashWindowFn& window) {
    const char* path = std::getenv(plat::crash::kReportEnv);
    if (!path) return 0;
    const std::string reportPath = path;
    const char* handoffText = std::getenv(plat::crash::kHandoffEnv);
    const CrashHandoff handoff = CrashHandoff::Parse(handoffText ? handoffText : "");
    // Before this process logs: its own log would rotate the crashed one away.
    KeepCrashedRunLog(handoff.logFile, reportPath);
    // Nor does it take the program's log: the next start's goes there, and
    // this process may outlive that start by far (a window left open).
    orvek::log_stream()->buffer()->divert_to_stderr();
    const char* pipeText = std::getenv(plat::crash::kPipeEnv);
    int pipeFd = pipeText ? std::atoi(pipeText) : -1;
    ::unsetenv(plat::crash::kReportEnv);
    ::unsetenv(plat::crash::kHandoffEnv);
    ::unsetenv(plat::crash::kPipeEnv);
    // A crash of this process leaves its report but starts nothing again.
    plat::crash::SetRestart(false);

    std::string report = DemangleReport(ReadWhole(reportPath));
    // The first map file of the current folder, if one was left there.
    std::error_code ec;
    std::vector<std::string> maps;
    for (const auto& e : std::filesystem::directory_iterator(".", ec))
        if (e.path().extension() == ".map" && OwnFile(e.path().string())) maps.push_back(e.path().string());
    std::sort(maps.begin(), maps.end());
    if (!maps.empty()) report = SubstituteMapSymbols(report, ReadWhole(maps.front()));
    std::string error;
    if (!orvek::io::write_file_safely(reportPath, report, &error))
        std::fprintf(stderr, "%s\n", error.c_str());
    // The crashed process may end once the report is shown: printed on the
    // standard error it shares with us, or in a window that is up (and may
    // stay open long).
    const std::function<void()> release = [&pipeFd] {
        if (pipeFd > 2) ::close(pipeFd);
        pipeFd = -1;
    };
    const std::string title = CrashErrorTitle(report);
    if (window) {
        window(handoff, title, report, release);
    } else {
        std::fwrite(report.data(), 1, report.size(), stderr);
        std::fflush(stderr);
    }
    release();
    return 0;
}

}  // namespace Vant
