// A scripted run recorded through the application and replayed from its
// demo file: every update of the replay must end in the same state, with the
// outside world (settings, files, the network) changed or gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app/diagnostics/HTTPTransfer.h"
#include "framework/app/support/FakeHost.h"

namespace {

using namespace plat::msg;

// Lets the test say when the worker's transfer ends: the socket answers
// only once the gate opens, and the worker drops it only after its result is
// set, so a closed socket means the result has landed.
struct Gate {
    void Open() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    void WaitOpen() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void Finished() {
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        cv.notify_all();
    }
    bool WaitFinished() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool open = false, finished = false;
};

// Answers one request with a fixed response once the gate opens.
class CannedSocket : public plat::StreamSocket {
public:
    explicit CannedSocket(Gate* gate) : gate(gate) {}
    ~CannedSocket() override { gate->Finished(); }
    Connect Start(const std::string&, int) override { return Connect::Started; }
    Wait WaitFor(bool, bool, int) override { return Wait::Ready; }
    long Send(const char*, std::size_t size) override { return long(size); }
    long Receive(char* data, std::size_t size) override {
        gate->WaitOpen();
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        const std::size_t n = std::min(size, reply.size() - at);
        std::copy_n(reply.data() + at, n, data);
        at += n;
        return long(n);
    }
    void Close() override {}
    Gate* gate;
    std::size_t at = 0;
};

// Where the live run lets its transfer end: at an update, before or after
// that update polls the transfer.
struct Landing {
    const char* what;
    int update;
    bool beforePoll;
    int firstSeen;  // the first update whose state shows the result
};

void PrintTo(const Landing& l, std::ostream* os) { *os << l.what; }

struct CountingHost : apptest::FakeHost {
    int reads = 0;
    bool SettingsRead(const std::string& key, const std::string& name, std::uint32_t* type, void* data,
                      std::uint32_t* size) override {
        ++reads;
        return FakeHost::SettingsRead(key, name, type, data, size);
    }
};

// Asks the outside world at fixed updates and hashes what it saw after
// every update.
class ScriptApp : public apptest::TestApp {
public:
    ScriptApp(apptest::FakeHost* host, Gate* gate, Landing landing)
        : TestApp(host), gate(gate), landing(landing) {
        http.SetDemoChannel(DemoState());
    }
    ~ScriptApp() override {
        // A failed run must not leave the worker waiting for its answer.
        if (gate) gate->Open();
        http.SetDemoChannel(nullptr);
    }

    // The input a layer above takes from the demo, stamped with its update.
    void DemoInput(const plat::MsgRecord& m) override {
        inputs += std::to_string(mUpdateCount) + ":" + std::to_string(m.msg) + " " + std::to_string(m.wParam) + " " +
                  std::to_string(plat::PointParamX(m.lParam)) + "," + std::to_string(plat::PointParamY(m.lParam)) +
                  ";";
    }

    void UpdateFrames() override {
        TestApp::UpdateFrames();
        const int u = mUpdateCount;
        if (u == 3) {
            std::uint32_t v = 0;
            seen += RegistryReadDword("Speed", &v) ? "speed " + std::to_string(v) + ";" : "no speed;";
        }
        if (u == 4) seen += RegistryWriteDword("Speed", 9) ? "wrote;" : "not written;";
        if (u == 6) {
            Vant::Buffer b;
            seen += ReadBufferFromFile("level.txt", &b) ? "file " + std::string(b.mData.begin(), b.mData.end()) + ";"
                                                       : "no file;";
        }
        if (u == 7) http.StartTransfer("127.0.0.1:8080/x", "GET /x HTTP/1.0\r\n\r\n");
        if (u == landing.update && landing.beforePoll) EndTransfer();
        http.UpdateStatus();
        if (u == landing.update && !landing.beforePoll) EndTransfer();
        if (u == 9) {
            Vant::Buffer b;
            b.WriteLong(liveNumber);
            SyncDataBuffer(&b);
            seen += "sync " + std::to_string(b.ReadLong()) + ";";
        }
        if (u == 11) seen += "clip " + GetClipboard() + ";";

        std::string state = seen + inputs;
        for (const std::string& e : wm().events) state += e + "|";
        state += std::to_string(mWidgetManager->mLastMouseX) + "," + std::to_string(mWidgetManager->mLastMouseY);
        state += " http " + std::to_string(http.GetResult());
        if (http.GetResult() != Vant::HTTPTransfer::RESULT_NOT_COMPLETED) state += " " + http.GetContent();
        hashes.push_back(std::hash<std::string>()(state));
        states.push_back(state);
    }

    void EndTransfer() {
        if (mPlayingDemo) return;
        gate->Open();
        EXPECT_TRUE(gate->WaitFinished()) << "the worker never ended";
    }

    Gate* gate;
    Landing landing;
    Vant::HTTPTransfer http;
    std::string seen, inputs;
    int liveNumber = 0;
    std::vector<std::size_t> hashes;
    std::vector<std::string> states;
};

struct Step {
    int update;
    std::uint32_t msg;
    std::uintptr_t w;
    std::intptr_t l;
};

void RunUntilShutdown(ScriptApp& app, apptest::FakeHost& host, const std::vector<Step>& script) {
    std::size_t next = 0;
    for (int guard = 0; guard < 5000 && !app.mShutdown; ++guard) {
        while (next < script.size() && script[next].update <= app.mUpdateCount) {
            host.Post(script[next].msg, script[next].w, script[next].l);
            ++next;
        }
        app.UpdateApp();
    }
    ASSERT_TRUE(app.mShutdown.load());
}

class DemoReplay : public testing::TestWithParam<Landing> {};

// The transfer's worker may end at any moment against the updates; whatever
// the live run showed, the replay shows at the same update.
TEST_P(DemoReplay, ARecordedRunReplaysUpdateForUpdate) {
    const Landing landing = GetParam();
    Gate gate;
    Vant::HTTPTransfer::SetSocketFactory([&] { return std::make_unique<CannedSocket>(&gate); });
    // A failed assertion returns early: the next test must not meet this gate.
    struct FactoryReset {
        ~FactoryReset() { Vant::HTTPTransfer::SetSocketFactory(nullptr); }
    } factoryReset;
    std::remove("replay.dmo");
    std::ofstream("level.txt") << "ways";

    const auto P = plat::MakePointParam;
    const std::vector<Step> script = {
        {1, kMouseMove, 0, P(10, 12)},
        {2, kMouseMove, 0, P(50, 70)},          // too far for a compact move
        {2, kLButtonDown, kMkLButton, P(52, 71)},
        {5, kMouseMove, kMkLButton, P(-30, 9000)},  // captured drag outside the window
        {5, kLButtonUp, 0, P(-30, 9000)},
        {8, kKeyDown, 'A', 0},
        {8, kChar, 'a', 0},
        {8, kKeyUp, 'A', 0},
        {10, kMouseWheel, std::uintptr_t(240) << 16, 0},
        {12, kRButtonDblClk, 0, P(3, 4)},
        {60, kClose, 0, 0},
    };

    std::vector<std::size_t> recorded;
    std::vector<std::string> recordedStates;
    {
        apptest::FakeHost host;
        host.clipboard = "pasted";
        std::uint32_t speed = 4;
        host.SettingsWrite("SOFTWARE\\Test", "Speed", Vant::kRegDword, &speed, 4);
        Vant::HTTPTransfer::SetNextTransferId(1);
        ScriptApp app(&host, &gate, landing);
        app.mRecordingDemo = true;
        app.mDemoFileName = "replay.dmo";
        app.mCmdLineParsed = true;
        app.liveNumber = 1234;
        app.Init();
        RunUntilShutdown(app, host, script);
        recorded = app.hashes;
        recordedStates = app.states;
        // What the run saw, and what the drag delivered.
        EXPECT_NE(app.seen.find("speed 4;"), std::string::npos);
        EXPECT_NE(app.seen.find("file ways;"), std::string::npos);
        EXPECT_NE(app.seen.find("sync 1234;"), std::string::npos);
        EXPECT_NE(app.seen.find("clip pasted;"), std::string::npos);
        EXPECT_EQ(app.http.GetContent(), "hello");
        // The owner meets the result at the first poll after it landed.
        ASSERT_GE(recordedStates.size(), std::size_t(landing.firstSeen));
        EXPECT_EQ(recordedStates[landing.firstSeen - 2].find("http 0"), std::string::npos);
        EXPECT_NE(recordedStates[landing.firstSeen - 1].find("http 0 hello"), std::string::npos);
        const auto& ev = app.wm().events;
        EXPECT_NE(std::find(ev.begin(), ev.end(), "up 0,4095 1"), ev.end());
        // The input as the demo has it: positions held to what a record
        // carries, keys without their flags, the wheel in whole notches.
        EXPECT_EQ(app.inputs,
                  "1:512 0 10,12;2:512 0 50,70;2:512 0 52,71;2:513 0 52,71;5:512 0 0,4095;5:514 0 0,4095;"
                  "8:256 65 0,0;8:258 97 0,0;8:257 65 0,0;10:522 15728640 0,0;12:512 0 3,4;12:518 0 3,4;");
    }

    // The world changed: other settings, no file, no network, nothing on
    // the clipboard.
    std::remove("level.txt");
    Vant::HTTPTransfer::SetSocketFactory([]() -> std::unique_ptr<plat::StreamSocket> {
        ADD_FAILURE() << "a replay opened a socket";
        return nullptr;
    });
    Vant::HTTPTransfer::SetNextTransferId(1);
    CountingHost host;
    std::uint32_t speed = 77;
    host.SettingsWrite("SOFTWARE\\Test", "Speed", Vant::kRegDword, &speed, 4);
    ScriptApp app(&host, nullptr, landing);
    app.mPlayingDemo = true;
    app.mDemoFileName = "replay.dmo";
    app.mCmdLineParsed = true;
    app.liveNumber = -1;
    app.Init();
    host.Post(kMouseMove, 0, plat::MakePointParam(30, 30));  // live input is not delivered
    RunUntilShutdown(app, host, {});

    EXPECT_EQ(host.reads, 0);
    ASSERT_EQ(app.hashes.size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(app.states[i], recordedStates[i]) << "update " << i + 1;
    EXPECT_EQ(app.hashes, recorded);
}

INSTANTIATE_TEST_SUITE_P(WorkerEnds, DemoReplay,
                         testing::Values(Landing{"BeforeTheStartingUpdatePolls", 7, true, 7},
                                         Landing{"AfterTheStartingUpdatePolled", 7, false, 8},
                                         Landing{"UpdatesLater", 9, true, 9}),
                         [](const testing::TestParamInfo<Landing>& info) { return info.param.what; });

}  // namespace
