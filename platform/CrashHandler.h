#pragma once
// Crash hooks: fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) are
// caught on an alternate stack. The handler only does async-signal-safe
// work in memory reserved beforehand: it shifts the files of the older
// crashes along, writes the report to a fresh "crash.txt" and the mark of a
// crash no start has named yet, lets the application write its demo raw, starts
// the program again with the report named in the environment (holding the
// standard streams and its pipe back to the handler, no other descriptor),
// waits (bounded) until that process has taken the report over, and ends
// with the signal's usual status.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace plat::crash {

// Environment variables of the restarted process: the report's path, the
// application's hand-over text and the pipe to close once the report is
// taken over.
inline constexpr const char* kReportEnv = "ZELKOR_CRASH_REPORT";
inline constexpr const char* kHandoffEnv = "ZELKOR_CRASH_HANDOFF";
inline constexpr const char* kPipeEnv = "ZELKOR_CRASH_PIPE";
// The newest crash's report and the log its report process keeps beside
// it; the two crashes before keep theirs as "crash.1.txt" and "crash.1.log",
// then "crash.2.txt" and "crash.2.log". Older ones go. Where those names
// are taken (another user's link that cannot be moved along, say), a crash
// takes fresh ones, "crash_1.txt" and "crash_1.log", and its mark names them.
inline constexpr const char* kReportFile = "crash.txt";
inline constexpr const char* kLogFile = "crash.log";
inline constexpr int kKeptCrashes = 3;
// Left beside the report by each crash; the next start names that crash
// and removes the mark, so a later start names none.
inline constexpr const char* kNewCrashMark = "crash.new";

// A file written at a crash (the report's mark, the demo), opened as the
// player's own: made fresh, or his own regular file (or where his own links
// lead) emptied; never another user's file or link, nor what is no regular
// file, and never waiting on a FIFO. Where it is refused, the standard
// error says why, and it is -1. Async-signal-safe.
int OpenCrashFile(const char* name);

// Called inside the handler to write the demo; must be async-signal-safe.
using DemoWriter = void (*)(void* context);

// Installs the hooks once per process; later calls do nothing until the
// hooks are taken away again.
void Install();
// Puts back the handlers that were in place before Install and forgets
// the demo writer: a run that has ended writes no report of a crash after
// it (a library's teardown at exit).
void Uninstall();
bool Installed();
// Whether the hooks were installed at any time in this process.
bool EverInstalled();
// The signals the hooks catch.
std::span<const int> HandledSignals();
// False keeps the crashed process from starting the program again.
void SetRestart(bool restart);
// Kept ready for the report: the application's crash info (its lines go at
// the end of the report) and the text handed to the restarted process.
// Longer texts are cut to the reserved room. Primary thread only.
void SetAppText(const std::string& crashInfo);
void SetHandoff(const std::string& handoff);
void SetDemoWriter(DemoWriter writer, void* context);
// The demo writer called with its own context, as the handler calls it;
// nothing when none is set. Safe on any thread while another sets it.
void CallDemoWriter();
// Where the run may make nothing in the folder it works in (root's run in
// another user's game folder), a crash keeps no file there and starts
// nothing again: its report goes to the standard error with why. Primary
// thread, once; later calls keep the first reason.
void KeepNoFiles(const std::string& why);
// Crashes as an unhandled fault would (the "-crash" switch).
[[noreturn]] void CrashNow();

// The exception-name table: the name for a code, or null.
const char* ExceptionName(std::uint32_t code);
// The code of a signal (SIGFPE by its si_code), as the report prints it;
// other signals give their number.
std::uint32_t SignalCode(int signal, int siCode);

// Formatting without allocation, for the handler and for tests: appends
// to a fixed buffer, cutting what does not fit.
class TextBuffer {
public:
    TextBuffer(char* data, std::size_t capacity) : data_(data), cap_(capacity) {}
    TextBuffer& Str(const char* s);
    TextBuffer& Str(const char* s, std::size_t n);
    TextBuffer& Hex(std::uint64_t v, int digits, bool upper = true);
    TextBuffer& Dec(std::int64_t v);
    TextBuffer& Line() { return Str("\r\n"); }
    std::size_t size() const { return len_; }
    const char* data() const { return data_; }

private:
    char* data_;
    std::size_t cap_;
    std::size_t len_ = 0;
};

// The first line of a report.
void ExceptionLine(TextBuffer& out, std::uint32_t code, std::uint64_t address, std::uint64_t thread);

}  // namespace plat::crash
