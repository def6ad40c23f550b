#pragma once
// A server for one connection on 127.0.0.1, at a port the system picks, for
// the network tests: it reads the request (its head up to the blank line,
// then as many bytes of body as its Content-Length announces), sends the
// reply, and then closes the connection or holds it until told.
#include <atomic>
#include <string>
#include <thread>

namespace apptest {

class LoopbackServer {
public:
    static constexpr const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

    // hold: keep the connection open after the reply until Request or the end.
    explicit LoopbackServer(std::string reply = kOk, bool hold = false);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:port".
    std::string HostAndPort() const;
    // Ends the connection and gives what the client sent.
    std::string Request();

private:
    void Serve();
    void Stop();

    std::string reply_, request_;
    bool hold_;
    std::atomic<bool> done_{false};
    int listen_ = -1, port_ = 0;
    std::thread thread_;
};

}  // namespace apptest
