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
#include "platform/CrashHandler.h"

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

int main(int argc, char** argv) {
    if (Vant::CrashReportRequested()) return Vant::RunCrashReportWithWindow();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record") return RecordThenCrash();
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
