#pragma once
// The crash report after the crash: the restarted process takes "crash.txt"
// over (names demangled, map-file symbols put in), puts it on the clipboard
// and shows it; the user may send it, with a comment and the demo, to the
// configured host. Also the pieces the crashed process needs kept ready.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Vant {

// What the application hands to the restarted process.
struct CrashHandoff {
    std::string prod, version;
    std::string host;  // "crash/@report_host"; empty: no upload
    std::string demoFile;
    bool attachDemo = false;
    std::string logFile;  // the crashed run's open log; empty: none yet
    std::map<std::string, std::string> fields;  // extra form fields

    std::string Serialize() const;
    static CrashHandoff Parse(const std::string& text);
};

// Moves the crashed run's log beside the report as the newest crash's log,
// named as the report is (crash.txt's log is plat::crash::kLogFile; the
// crash handler has moved the older crashes' along), a copy when the move
// cannot be done: the program's own log is rotated by the report process
// and again by the next start. Never over what stands at that name. The
// kept file's path, empty when nothing was kept. The report process calls
// it before it logs.
std::string KeepCrashedRunLog(const std::string& logFile, const std::string& reportPath);

// The newest crash of the current folder, when no start has named it yet:
// full paths of its report and of its log (empty when it left none, or
// what is there is not the player's own). Taking it removes its mark, so it
// is named once, by the first start after it; a mark that is not the
// player's own names nothing and stays.
struct NewCrash {
    std::string report, log;
};
NewCrash TakeNewCrash();

inline constexpr const char* kCrashBoundary = "---------------------------7d3e1f30eec";

// The whole upload request, byte for byte; demo is null when none goes.
std::string BuildCrashRequest(const CrashHandoff& handoff, const std::string& userText, const std::string& errorTitle,
                              const std::string& errorText, const std::vector<unsigned char>* demo);

// Sends the report to the hand-over's host, with the demo when one goes,
// polling every 20 ms while keepWaiting holds; the transfer's result.
int UploadCrashReport(const CrashHandoff& handoff, const std::string& userText, const std::string& errorTitle,
                      const std::string& errorText, const std::function<bool()>& keepWaiting = nullptr);

// The report's addresses "SSSS:OOOOOOOO" replaced by the map file's
// symbols (with their source lines when the map has them).
std::string SubstituteMapSymbols(const std::string& report, const std::string& mapText);
// Mangled names in the frame lines replaced by readable ones.
std::string DemangleReport(const std::string& report);
// "Exception at SSSS:OOOOOOOO" from the report's logical address.
std::string CrashErrorTitle(const std::string& report);

// True when this process was started to take a crash report over.
bool CrashReportRequested();
// Runs the restarted process's part; returns its exit status. Without a
// display the report goes to stderr and nothing is sent. The window is
// opened through the given function (none: no window), which calls release
// once the report is shown, so the crashed process ends; it is released at
// the latest when the function returns. The process's own log lines go to
// stderr: the program's log file is the next start's.
using CrashWindowFn = std::function<void(const CrashHandoff&, const std::string& title, const std::string& report,
                                         const std::function<void()>& release)>;
int RunCrashReport(const CrashWindowFn& window = nullptr);

}  // namespace Vant
