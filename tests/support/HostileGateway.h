#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
 * A gateway that answers every request with whatever a test scripts, byte for byte, on loopback:
 * replies the simulator would never send (entities, huge or trickling bodies, redirects to
 * another host, bytes that are not UTF-8). Each request's head is kept, so that a test can see
 * what reached it. One connection at a time; `Connection: close` after each reply.
 */
class HostileGateway {
public:
    struct Reply {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"; ///< no blank line
        std::string body;
        /** The body repeated this many times (a huge reply without holding it in memory). */
        long long repeat = 1;
        /** A pause before each byte of the body: a trickling reply. */
        std::chrono::milliseconds perByte{0};
    };

    explicit HostileGateway(const char* address = "127.0.0.1");
    ~HostileGateway();
    HostileGateway(const HostileGateway&) = delete;
    HostileGateway& operator=(const HostileGateway&) = delete;

    /** From now on every request gets this reply. */
    void setReply(const Reply& reply);
    /** "ADDRESS:PORT", as [Gateway] Host takes it. */
    std::string host() const;
    /** The request heads received so far (request line and headers). */
    std::vector<std::string> requests() const;

private:
    void serve();

    int m_listen = -1;
    std::string m_address;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mx;
    Reply m_reply;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
