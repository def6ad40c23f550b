/*
 * The constructor binds loopback at port 0 so the system picks the port, reads that port back and
 * starts Serve on a thread. Stop sets done_ and joins, and both Request and the destructor pass
 * through it before reading request_ or closing the listening socket.
 */
#include "testkit/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace apptest {

LoopbackServer::LoopbackServer(std::string reply, bool hold) : reply_(std::move(reply)), hold_(hold) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    // Port 0 was bound, so the chosen port is known only through getsockname.
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
    Stop();
    ::close(listen_);
}

std::string LoopbackServer::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::Request() {
    Stop();
    return request_;
}

void LoopbackServer::Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
}

void LoopbackServer::Serve() {
    pollfd p{listen_, POLLIN, 0};
    // Polls in 20 ms slices, so a Stop that comes before any client connects still ends the
    // thread.
    while (!done_ && ::poll(&p, 1, 20) == 0) {
    }
    if (done_) return;
    const int c = ::accept(listen_, nullptr, nullptr);
    char buf[4096];
    for (;;) {
        const std::size_t head = request_.find("\r\n\r\n");
        if (head != std::string::npos) {
            const std::size_t cl = request_.find("Content-Length: ");
            // The body length counts only when Content-Length appears before the blank line. With
            // the blank line at offset 100 and Content-Length: 5, it wants 109 bytes in all;
            // without that header it wants 104.
            const std::size_t want = head + 4 + (cl < head ? std::stoul(request_.substr(cl + 16)) : 0);
            if (request_.size() >= want) break;
        }
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, std::size_t(n));
    }
    ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    while (hold_ && !done_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(c);
}

}  // namespace apptest
