/*
 * Serves scripted HTTP replies over raw sockets from a thread that the constructor starts and the
 * destructor joins. For each connection the thread reads up to the blank line, records the head
 * and plays the reply set at that moment. A mutex guards the reply and the recorded heads, which
 * the test's thread shares with the serving one.
 */
#include "HostileGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// send() may take fewer bytes than offered, so it is repeated for the rest. MSG_NOSIGNAL turns a
// peer that hung up into a false result instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

} // namespace

HostileGateway::HostileGateway(const char* address) : m_address(address) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 16);
    // The port was left at zero, so the kernel chose a free one; getsockname() tells which.
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { serve(); });
}

HostileGateway::~HostileGateway() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

void HostileGateway::setReply(const Reply& reply) {
    const std::lock_guard lock(m_mx);
    m_reply = reply;
}

std::string HostileGateway::host() const {
    return m_address + ':' + std::to_string(m_port);
}

std::vector<std::string> HostileGateway::requests() const {
    const std::lock_guard lock(m_mx);
    return m_requests;
}

void HostileGateway::serve() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string head;
        char buf[4096];
        // Waiting in steps of 50 ms lets the loop notice the stop flag while a client sends
        // nothing.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !m_stop) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 50) <= 0)
                continue;
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            head.append(buf, std::size_t(r));
        }
        Reply reply;
        {
            const std::lock_guard lock(m_mx);
            m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
            // Copied, so that a slow reply is sent without holding the lock against setReply().
            reply = m_reply;
        }
        // The length covers all repeats: a body of 1000 bytes repeated 5000 times announces
        // 5000000.
        const long long length = static_cast<long long>(reply.body.size()) * reply.repeat;
        const std::string top = reply.head + "Content-Length: " + std::to_string(length) +
                                "\r\nConnection: close\r\n\r\n";
        bool ok = sendAll(fd, top.data(), top.size());
        for (long long i = 0; ok && i < reply.repeat && !m_stop; ++i) {
            if (reply.perByte.count() == 0) {
                ok = sendAll(fd, reply.body.data(), reply.body.size());
                continue;
            }
            for (std::size_t k = 0; ok && k < reply.body.size() && !m_stop; ++k) {
                std::this_thread::sleep_for(reply.perByte);
                ok = sendAll(fd, &reply.body[k], 1);
            }
        }
        ::close(fd);
    }
}
