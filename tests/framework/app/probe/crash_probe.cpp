// Crashes on request so the tests can look at what a crash leaves behind.
// Started again by its own crash handler, it takes the report over and
// prints it (no window: these runs have no display).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "../support/FakeHost.h"
#include "framework/app/diagnostics/CrashReport.h"
#include "framework/app/shell/AppCrash.h"
#include "orvek/Log.h"
#include "platform/CrashHandler.h"
#include "platform/Settings.h"

namespace probe {

__attribute__((noinline, no_sanitize("undefined", "address"))) void WriteThroughNull(int* p) {
    *static_cast<volatile int*>(p) = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int DivideBy(int d) {
    volatile int v = d;
    return 100 / v;
}

__attribute__((noinline)) void Abort() { std::abort(); }

// Leaves a mark when a fork runs the atfork handlers; restarting after a
// crash must not run them.
void MarkFork() {
    const int fd = ::open("atfork.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
}

// Settings on disk, so that a start after the crash sees what the crashed
// run left there.
class StoredHost : public apptest::FakeHost {
public:
    StoredHost() { settings.Load(); }
    bool SettingsWrite(const std::string& key, const std::string& name, std::uint32_t type, const void* data,
                       std::uint32_t size) override {
        return settings.Write(key, name, type, data, size);
    }
    bool SettingsRead(const std::string& key, const std::string& name, std::uint32_t* type, void* data,
                      std::uint32_t* size) override {
        return settings.Read(key, name, type, data, size);
    }
    bool SettingsErase(const std::string& key, const std::string& name) override { return settings.Erase(key, name); }

private:
    plat::SettingsStore settings{"registry.txt"};
};

orvek::LogChannel probe_log("Probe", orvek::log_info_flag);

}  // namespace probe

// A recording application that crashes after some input.
static int RecordThenCrash() {
    apptest::FakeHost host;
    apptest::TestApp app(&host);
    app.mRecordingDemo = true;
    app.mDemoFileName = "crash.dmo";
    app.mCmdLineParsed = true;
    app.Init();
    Vant::InstallAppCrashHandler(&app);
    plat::crash::SetRestart(false);
    for (int i = 0; app.mUpdateCount < 40 && i < 2000; ++i) {
        if (app.mUpdateCount == 5 && host.pending.empty()) host.Post(plat::msg::kKeyDown, 'K');
        if (app.mUpdateCount == 25 && host.pending.empty()) host.Post(plat::msg::kChar, 'k');
        app.UpdateApp();
    }
    probe::WriteThroughNull(nullptr);
    return 0;
}

// An application that logs, then crashes; "start" is the next start.
static int LogThenCrash(bool crash) {
    probe::StoredHost host;
    apptest::TestApp app(&host);
    app.mCmdLineParsed = true;
    app.Init();
    if (!crash) return 0;
    probe::probe_log << "the crashed run's last words" << std::endl;
    Vant::InstallAppCrashHandler(&app);
    probe::WriteThroughNull(nullptr);
    return 0;
}

int main(int argc, char** argv) {
    if (Vant::CrashReportRequested()) return Vant::RunCrashReportWithWindow();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record") return RecordThenCrash();
    if (mode == "log" || mode == "start") return LogThenCrash(mode == "log");
    plat::crash::Install();
    plat::crash::SetAppText("Product: Probe\r\n");
    // A second argument names the host a report may be sent to.
    Vant::CrashHandoff handoff;
    handoff.prod = "Probe";
    handoff.version = "1.0";
    if (argc > 2) handoff.host = argv[2];
    plat::crash::SetHandoff(handoff.Serialize());
    if (mode == "atfork") ::pthread_atfork(probe::MarkFork, nullptr, nullptr);
    if (mode == "null" || mode == "atfork") probe::WriteThroughNull(nullptr);
    if (mode == "divide") std::printf("%d\n", probe::DivideBy(0));
    if (mode == "abort") probe::Abort();
    return 3;
}
