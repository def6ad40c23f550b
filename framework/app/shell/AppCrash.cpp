// The running application's side of crash reports: the hooks installed at
// start-up, the demo written from inside the handler, and the texts kept
// ready for the restarted process.
#include "framework/app/shell/AppCrash.h"

#include <algorithm>
#include <unistd.h>

#include "framework/app/diagnostics/CrashReport.h"
#include "framework/app/diagnostics/DemoExchanges.h"
#include "framework/app/shell/VantAppBase.h"
#include "orvek/Log.h"
#include "orvek/config/ConfigValue.h"
#include "platform/CrashHandler.h"

namespace Vant {

namespace {

orvek::ostrel::ConfigValueReadOnly<std::string> report_host("crash/@report_host", "");
// The application whose demo the handler writes.
VantAppBase* gOwner = nullptr;

}  // namespace

namespace {

// Appends bits to a small staging area and writes whole bytes out.
struct BitSink {
    int fd;
    unsigned char bytes[256];
    int count = 0;  // whole bytes staged
    int bits = 0;   // bits in bytes[count]
    void Flush() {
        if (count > 0 && ::write(fd, bytes, std::size_t(count)) < 0) count = 0;
        if (count > 0) bytes[0] = bytes[count];
        count = 0;
    }
    void Bits(unsigned value, int n) {
        for (int i = 0; i < n; ++i) {
            if (bits == 0) bytes[count] = 0;
            if (value >> i & 1) bytes[count] = static_cast<unsigned char>(bytes[count] | (1u << bits));
            if (++bits == 8) {
                bits = 0;
                if (++count == int(sizeof bytes) - 1) Flush();
            }
        }
    }
    void Finish() {
        if (bits > 0) ++count;
        if (count > 0 && ::write(fd, bytes, std::size_t(count)) < 0) return;
    }
};

void PutLong(int fd, std::uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    if (::write(fd, b, 4) < 0) return;
}

void PutShortString(int fd, const std::string& s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 32767);
    unsigned char b[2] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8)};
    if (::write(fd, b, 2) < 0 || ::write(fd, s.data(), n) < 0) return;
}

// Inside the crash handler: the demo so far, written raw without
// allocating, ended by a gap-filler record at the update of the crash.
void WriteDemoInCrash(void* context) {
    auto* app = static_cast<VantAppBase*>(context);
    if (!app->mRecordingDemo) return;
    const int fd = plat::crash::OpenCrashFile(app->mDemoFileName.c_str());
    if (fd < 0) return;
    PutLong(fd, kDemoMagic);
    PutLong(fd, std::uint32_t(kDemoVersion));
    PutLong(fd, app->mRandSeed);
    PutShortString(fd, app->mProductVersion);
    std::uint32_t markerBytes = 4;
    for (const DemoMarker& m : app->mDemoMarkers) markerBytes += 2 + std::uint32_t(std::min<std::size_t>(m.name.size(), 32767)) + 4;
    PutLong(fd, markerBytes);
    PutLong(fd, std::uint32_t(app->mDemoMarkers.size()));
    for (const DemoMarker& m : app->mDemoMarkers) {
        PutShortString(fd, m.name);
        PutLong(fd, std::uint32_t(m.updateNum));
    }
    const int updates = app->mUpdateCount;
    PutLong(fd, std::uint32_t(updates));

    const Buffer& b = app->mDemoBuffer;
    const std::size_t whole = std::size_t(b.mDataBitSize / 8);
    if (whole > 0 && whole <= b.mData.size() && ::write(fd, b.mData.data(), whole) < 0) {
        ::close(fd);
        return;
    }
    BitSink sink{fd, {}};
    const int rest = b.mDataBitSize % 8;
    if (rest > 0 && whole < b.mData.size()) sink.Bits(b.mData[whole], rest);
    int delta = updates - app->mDemoWriter.mLastUpdate;
    if (delta < 0) delta = 0;
    for (; delta > 15; delta -= 15) {
        sink.Bits(15, 4);
        sink.Bits(0, 1);
        sink.Bits(DEMO_IDLE, 5);
    }
    sink.Bits(unsigned(delta), 4);
    sink.Bits(0, 1);
    sink.Bits(DEMO_IDLE, 5);
    sink.Finish();
    ::close(fd);
}

}  // namespace

void InstallAppCrashHandler(VantAppBase* app) {
    plat::crash::Install();
    gOwner = app;
    plat::crash::SetDemoWriter(WriteDemoInCrash, app);
    RefreshAppCrashTexts(app);
}

void ReleaseAppCrashHandler(VantAppBase* app) {
    if (gOwner != app) return;
    gOwner = nullptr;
    plat::crash::Uninstall();
}

void RefreshAppCrashTexts(VantAppBase* app) {
    if (!plat::crash::Installed() || gOwner != app) return;
    plat::crash::SetAppText(app->GetCrashInfo());
    CrashHandoff h;
    h.prod = app->mProdName;
    h.version = app->mProductVersion;
    report_host.update();
    h.host = report_host.get();
    h.attachDemo = app->mRecordingDemo;
    h.demoFile = app->mRecordingDemo ? app->mDemoFileName : std::string();
    const std::string named = app->GetCrashDemoName();
    if (!named.empty()) {
        h.demoFile = named;
        h.attachDemo = true;
    }
    app->FillCrashFields(h.fields);
    // Only a log already written to is this run's; an unopened name would
    // find the previous run's file.
    orvek::LogFileBuf* log = orvek::log_stream()->buffer();
    if (log->is_open()) h.logFile = log->file_name();
    plat::crash::SetHandoff(h.Serialize());
}

}  // namespace Vant
