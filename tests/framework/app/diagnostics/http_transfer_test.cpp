#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "framework/app/diagnostics/HTTPTransfer.h"
#include "platform/Socket.h"
#include "testkit/Await.h"
#include "testkit/LoopbackServer.h"

using apptest::LoopbackServer;
using Vant::HTTPTransfer;

namespace {

// While alive, the transfers' sockets are the system's, counted: every call
// a worker makes on its socket, and the waits that found nothing. A worker
// that works shows here, whatever the wall clock says.
class CountedSockets {
public:
    CountedSockets() {
        HTTPTransfer::SetSocketFactory([this] { return std::make_unique<Counted>(*this, plat::NewStreamSocket()); });
    }
    ~CountedSockets() { HTTPTransfer::SetSocketFactory(nullptr); }
    CountedSockets(const CountedSockets&) = delete;
    CountedSockets& operator=(const CountedSockets&) = delete;

    std::atomic<long long> calls{0}, idle_waits{0};

private:
    struct Counted : plat::StreamSocket {
        Counted(CountedSockets& owner, std::unique_ptr<plat::StreamSocket> real) : owner(owner), real(std::move(real)) {}
        Connect Start(const std::string& host, int port) override {
            ++owner.calls;
            return real->Start(host, port);
        }
        Wait WaitFor(bool read, bool write, int timeoutMs) override {
            ++owner.calls;
            const Wait w = real->WaitFor(read, write, timeoutMs);
            if (w == Wait::Timeout) ++owner.idle_waits;
            return w;
        }
        long Send(const char* data, std::size_t size) override {
            ++owner.calls;
            return real->Send(data, size);
        }
        long Receive(char* data, std::size_t size) override {
            ++owner.calls;
            return real->Receive(data, size);
        }
        void Close() override { real->Close(); }
        CountedSockets& owner;
        std::unique_ptr<plat::StreamSocket> real;
    };
};

// The transfer's end, waited for while its worker works its socket.
int WaitDone(HTTPTransfer& t, const CountedSockets& sockets) {
    std::string why;
    EXPECT_TRUE(apptest::Await([&] { return !t.IsActive(); }, [&] { return sockets.calls.load(); }, &why)) << why;
    return t.GetResult();
}

const char kRequest[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

}  // namespace

TEST(HTTPTransfer, ResponsesAgainstALoopbackServer) {
    struct Case { const char* what; std::string reply; bool close; int result; std::string content; };
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, 0, "hello"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n3\r\n123\r\n0\r\n\r\n",
         false, 0, "abcdefghijklmnopqrstuvwxyz123"},
        {"gzip as chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n2\r\nok\r\n0\r\n\r\n", false, 0, "ok"},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, 0, "all of it"},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc", false, 3, ""},
        {"302 at once", "HTTP/1.1 302 Found\r\nContent-Length: 3\r\n\r\nabc", false, 4, ""},
        {"close before status", "", true, 6, ""},
        {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, 6, "abc"},
        {"truncated chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true, 6, "ab"},
        {"short status line", "HTTP/1.1 20\r\n\r\n", true, 6, ""},
    };
    CountedSockets sockets;
    for (const Case& c : cases) {
        LoopbackServer server(c.reply, !c.close);
        HTTPTransfer t;
        t.StartTransfer("http://127.0.0.1:" + std::to_string(server.Port()) + "/x", kRequest);
        EXPECT_EQ(WaitDone(t, sockets), c.result) << c.what;
        EXPECT_EQ(t.GetContent(), c.content) << c.what;
        EXPECT_EQ(server.Request(), kRequest) << c.what;
    }
}

// The server sends part of the body and holds the connection: the worker
// waits for the rest, which never comes. A reset ends that wait within the
// wait period it is in, not when the server lets go.
TEST(HTTPTransfer, ResetWhileTheWorkerWaitsReturnsQuickly) {
    CountedSockets sockets;
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab", true);
    HTTPTransfer t;
    t.StartTransfer("127.0.0.1:" + std::to_string(server.Port()), kRequest);
    std::string why;
    ASSERT_TRUE(apptest::Await([&] { return sockets.idle_waits > 0; }, [&] { return sockets.calls.load(); }, &why))
        << why;
    EXPECT_TRUE(t.IsActive());
    // Counted in waits of the worker rather than in seconds: a worker that
    // heeds the reset waits at most once more; one that does not goes on.
    const long long waited = sockets.idle_waits;
    std::atomic<bool> returned{false};
    std::thread reset([&] {
        t.Reset();
        returned = true;
    });
    EXPECT_TRUE(apptest::Await([&] { return returned || sockets.idle_waits > waited + 10; }) && returned)
        << "the worker waited " << sockets.idle_waits - waited << " more times";
    if (!returned) server.Request();  // ends the connection, and with it the worker and the reset
    reset.join();
    EXPECT_EQ(t.GetResult(), HTTPTransfer::RESULT_NOT_STARTED);
    EXPECT_FALSE(t.IsActive());
}

TEST(HTTPTransfer, URLTable) {
    struct Case { const char* url; const char* protocol; const char* host; int port; const char* path; };
    const Case cases[] = {
        {"example.invalid:8080", "", "example.invalid", 8080, "/"},
        {"http://a.b/c/d?e", "http", "a.b", 80, "/c/d?e"},
        {"https://h:99/", "https", "h", 99, "/"},
        {"h", "", "h", 80, "/"},
    };
    for (const Case& c : cases) {
        HTTPTransfer t;
        Vant::DemoChannel playing;
        playing.playing = true;  // parse only: no connection
        t.SetDemoChannel(&playing);
        t.StartTransfer(c.url, "");
        EXPECT_EQ(t.mProtocol, c.protocol) << c.url;
        EXPECT_EQ(t.mHost, c.host) << c.url;
        EXPECT_EQ(t.mPort, c.port) << c.url;
        EXPECT_EQ(t.mPath, c.path) << c.url;
    }
}

TEST(HTTPTransfer, RecordedResultsReplayWithoutASocket) {
    CountedSockets counted;
    LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndata", true);
    Vant::Buffer buffer;
    Vant::DemoWriter writer(&buffer);
    Vant::DemoChannel rec;
    rec.recording = true;
    rec.buffer = &buffer;
    rec.writer = &writer;
    rec.updateNum = 7;
    HTTPTransfer::SetNextTransferId(100);
    HTTPTransfer t;
    t.SetDemoChannel(&rec);
    t.StartTransfer("127.0.0.1:" + std::to_string(server.Port()), kRequest);
    const int id = t.GetTransferId();
    t.UpdateStatus();  // records "in progress"
    // While recording, the owner learns the end only by polling.
    rec.updateNum = 9;
    std::string why;
    EXPECT_TRUE(apptest::Await(
        [&] {
            t.UpdateStatus();
            return t.GetResult() != HTTPTransfer::RESULT_NOT_COMPLETED;
        },
        [&] { return counted.calls.load(); }, &why, std::chrono::milliseconds(5)))
        << why;
    ASSERT_EQ(t.GetResult(), 0);
    EXPECT_EQ(t.GetContent(), "data");
    EXPECT_FALSE(t.IsActive());

    // Playback: every socket request fails the test.
    int sockets = 0;
    HTTPTransfer::SetSocketFactory([&] { ++sockets; return std::unique_ptr<plat::StreamSocket>(); });
    buffer.SeekFront();
    Vant::DemoReader reader(&buffer);
    Vant::DemoChannel play;
    play.playing = true;
    play.buffer = &buffer;
    play.reader = &reader;
    HTTPTransfer::SetNextTransferId(100);
    HTTPTransfer p;
    p.SetDemoChannel(&play);
    p.StartTransfer("127.0.0.1:1", kRequest);
    ASSERT_EQ(p.GetTransferId(), id);
    for (int u = 0; u <= 9; ++u) {
        play.updateNum = u;
        p.UpdateStatus();
        if (u < 7) {
            EXPECT_EQ(p.GetResult(), HTTPTransfer::RESULT_NOT_COMPLETED) << u;
        }
    }
    EXPECT_EQ(p.GetResult(), 0);
    EXPECT_EQ(p.GetContent(), "data");
    EXPECT_FALSE(p.IsActive());
    p.Reset();  // must not wait for a worker that never ran
    EXPECT_EQ(sockets, 0);
    HTTPTransfer::SetSocketFactory(nullptr);
}
