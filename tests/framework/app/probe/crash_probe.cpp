// Crashes on request so the tests can look at what a crash leaves behind.
// Started again by its own crash handler, it takes the report over and
// prints it (no window: these runs have no display).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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

// Read at each call, so that the optimiser makes no copy of the function
// for a constant argument (a local symbol the report could not name).
int* volatile null = nullptr;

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

// What the process holds open, one target a line, into file.
void ListDescriptors(const char* file) {
    std::string list;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        list += e.path().filename().string() + " " + std::filesystem::read_symlink(e.path(), ec).string() + "\n";
    }
    std::ofstream(file) << list;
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
    probe::WriteThroughNull(probe::null);
    return 0;
}

// Runs of an application on settings kept on disk, in the crash log's
// story, each logging the word given after the mode: "log" crashes, and
// "held" too, holding a file open as a device the game had open would be
// (made without close-on-exec, as a library may make one);
// "start" ends cleanly; "killed" is killed (no handler runs); "record"
// records play.dmo and ends cleanly; "play" plays it back and crashes
// half-way.
static int StoredRun(const std::string& mode, const std::string& word) {
    probe::StoredHost host;
    apptest::TestApp app(&host);
    app.mCmdLineParsed = true;
    if (mode == "record" || mode == "play") {
        app.mRecordingDemo = mode == "record";
        app.mPlayingDemo = mode == "play";
        app.mDemoFileName = "play.dmo";
    }
    app.Init();
    // Logged before the hooks go in, which hand the open log over.
    if (!word.empty()) probe::probe_log << "the run's words: " << word << std::endl;
    Vant::InstallAppCrashHandler(&app);
    if (mode == "held" && ::open("device.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644) < 0) return 4;
    if (mode == "log" || mode == "held") probe::WriteThroughNull(probe::null);
    if (mode == "killed") ::kill(::getpid(), SIGKILL);
    if (mode == "record" || mode == "play") {
        for (int i = 0; app.mUpdateCount < 40 && i < 2000; ++i) {
            if (mode == "play" && app.mUpdateCount == 20) probe::WriteThroughNull(probe::null);
            if (app.mUpdateCount == 5 && host.pending.empty()) host.Post(plat::msg::kKeyDown, 'K');
            app.UpdateApp();
        }
    }
    return 0;
}

// A recording application that ends cleanly; then the process crashes in
// its exit, as a library's teardown might, after the application is gone.
static int EndThenCrashAtExit() {
    {
        apptest::FakeHost host;
        auto app = std::make_unique<apptest::TestApp>(&host);
        app->mRecordingDemo = true;
        app->mDemoFileName = "ended.dmo";
        app->mCmdLineParsed = true;
        app->Init();
        Vant::InstallAppCrashHandler(app.get());
        for (int i = 0; app->mUpdateCount < 40 && i < 2000; ++i) {
            if (app->mUpdateCount == 5 && host.pending.empty()) host.Post(plat::msg::kKeyDown, 'K');
            app->UpdateApp();
        }
        app.reset();
    }
    // What the clean end wrote, to compare with what is there after the crash.
    {
        std::ifstream in("ended.dmo", std::ios::binary);
        std::ofstream("saved.dmo", std::ios::binary) << in.rdbuf();
    }
    std::atexit([] { probe::WriteThroughNull(probe::null); });
    return 0;
}

int main(int argc, char** argv) {
    if (Vant::CrashReportRequested()) {
        probe::ListDescriptors("report_fds.txt");
        return Vant::RunCrashReportWithWindow();
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "crashrecord") return RecordThenCrash();
    if (mode == "log" || mode == "held" || mode == "start" || mode == "killed" || mode == "record" ||
        mode == "play")
        return StoredRun(mode, argc > 2 ? argv[2] : "");
    if (mode == "ended") return EndThenCrashAtExit();
    plat::crash::Install();
    plat::crash::SetAppText("Product: Probe\r\n");
    // A second argument names the host a report may be sent to.
    Vant::CrashHandoff handoff;
    handoff.prod = "Probe";
    handoff.version = "1.0";
    if (argc > 2) handoff.host = argv[2];
    plat::crash::SetHandoff(handoff.Serialize());
    if (mode == "atfork") ::pthread_atfork(probe::MarkFork, nullptr, nullptr);
    if (mode == "null" || mode == "atfork") probe::WriteThroughNull(probe::null);
    if (mode == "divide") std::printf("%d\n", probe::DivideBy(0));
    if (mode == "abort") probe::Abort();
    return 3;
}
