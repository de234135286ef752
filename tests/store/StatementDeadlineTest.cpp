// A database server that stops answering (frozen, or behind a network black hole) must not hold
// the program: the operation fails after the bound with the driver's own text.
#include "store/StatementDeadline.h"

#include "store/Connection.h"
#include "store/DbError.h"
#include "tests/support/TestBackends.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/**
 * A TCP relay on loopback in front of a test server. Frozen, it still holds every connection
 * open but passes nothing on, as a stopped server process or a black hole would.
 */
class FreezableRelay {
public:
    explicit FreezableRelay(int targetPort) : m_target(targetPort) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 16);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::pipe2(m_wake, O_CLOEXEC);
        m_thread = std::thread([this] { loop(); });
    }
    ~FreezableRelay() {
        m_quit = true;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], "q", 1);
        m_thread.join();
        for (auto& [a, b] : m_pairs) {
            ::close(a);
            ::close(b);
        }
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    int port() const { return m_port; }
    void freeze() {
        m_frozen = true;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], "f", 1);
    }

private:
    void loop() {
        while (!m_quit) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (!m_frozen)
                for (auto& [a, b] : m_pairs) {
                    fds.push_back({a, POLLIN, 0});
                    fds.push_back({b, POLLIN, 0});
                }
            if (::poll(fds.data(), fds.size(), -1) <= 0)
                continue;
            if (fds[1].revents) {
                char c;
                [[maybe_unused]] ssize_t n = ::read(m_wake[0], &c, 1);
            }
            if (fds[0].revents & POLLIN) {
                const int in = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (in >= 0) {
                    const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in t{};
                    t.sin_family = AF_INET;
                    t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    t.sin_port = htons(static_cast<uint16_t>(m_target));
                    if (!m_frozen && ::connect(out, reinterpret_cast<sockaddr*>(&t), sizeof t) == 0)
                        m_pairs.emplace_back(in, out);
                    else
                        m_pairs.emplace_back(in, out); // held open, silent
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                const auto& pr = m_pairs[(i - 2) / 2];
                const int from = fds[i].fd;
                const int to = from == pr.first ? pr.second : pr.first;
                char buf[16384];
                const ssize_t n = ::read(from, buf, sizeof buf);
                if (n > 0) [[maybe_unused]]
                    ssize_t w = ::write(to, buf, static_cast<size_t>(n));
            }
        }
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_frozen{false};
    std::vector<std::pair<int, int>> m_pairs;
    std::thread m_thread;
};

class StatementDeadline : public ::testing::TestWithParam<TestBackend> {};

TEST_P(StatementDeadline, FrozenServerFailsTheStatementWithTheDriversText) {
    const TestBackend& b = GetParam();
    if (!b.available) {
        if (serversRequired())
            FAIL() << b.name << " test server not offered";
        GTEST_SKIP() << b.name << " test server not offered";
    }
    static const QRegularExpression portItem(QStringLiteral("Port=(\\d+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto m = portItem.match(b.connectionString);
    ASSERT_TRUE(m.hasMatch());
    FreezableRelay relay(m.captured(1).toInt());
    QString viaRelay = b.connectionString;
    viaRelay.replace(portItem, QStringLiteral("Port=") + QString::number(relay.port()));

    Connection c;
    c.setStatementTimeoutMs(1000);
    c.Open(viaRelay);
    c.Execute(QStringLiteral("SELECT 1"));
    relay.freeze();

    QElapsedTimer t;
    t.start();
    QString text;
    try {
        c.Execute(QStringLiteral("SELECT 2"));
    } catch (const DbError& e) {
        text = e.description();
    }
    const qint64 ms = t.elapsed();
    std::printf("[frozen server] %s: statement failed after %lld ms: %s\n", b.name.c_str(),
                static_cast<long long>(ms), qPrintable(text));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("within 1 s"))) << text.toStdString();
    EXPECT_LT(ms, 10000);
    EXPECT_FALSE(text.contains(QStringLiteral("smstest-"))) << "password leaked";

    // A new connection to the frozen server does not hang either.
    Connection again;
    again.setStatementTimeoutMs(1000);
    t.restart();
    EXPECT_THROW(again.Open(viaRelay), DbError);
    EXPECT_LT(t.elapsed(), 10000);
}

/** A connected socket pair; the first end is the one a bound shuts down. */
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    /** Milliseconds until the first end was shut down, or -1 after `ms`. */
    qint64 shutDownWithin(int ms) const {
        QElapsedTimer t;
        t.start();
        pollfd p{fd[0], POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, ms) <= 0)
            return -1;
        return t.elapsed();
    }
};

// The watchdog sleeps until the earliest bound it knows: a bound that comes sooner must still
// wake it, whether it sleeps without any bound or until a later one.
TEST(StatementDeadlineWatchdog, EveryBoundFiresOnTimeWhateverElseIsWatched) {
    {
        SocketPair alone;
        const ::StatementDeadline::Guard g({alone.fd[0]}, 200);
        const qint64 ms = alone.shutDownWithin(5000);
        EXPECT_GE(ms, 0) << "a lone bound never fired";
        EXPECT_LT(ms, 3000);
        EXPECT_TRUE(g.fired());
    }
    // Statements one after the other under a long bound each, then a short one.
    SocketPair later, sooner, untouched;
    for (int i = 0; i < 100; ++i) {
        const ::StatementDeadline::Guard each({untouched.fd[0]}, 60000);
        EXPECT_FALSE(each.fired());
    }
    const ::StatementDeadline::Guard longBound({later.fd[0]}, 60000);
    const ::StatementDeadline::Guard shortBound({sooner.fd[0]}, 200);
    const qint64 ms = sooner.shutDownWithin(5000);
    EXPECT_GE(ms, 0) << "a bound sooner than the one watched waited for it";
    EXPECT_LT(ms, 3000);
    EXPECT_TRUE(shortBound.fired());
    EXPECT_FALSE(longBound.fired());
    EXPECT_EQ(later.shutDownWithin(0), -1);
    EXPECT_EQ(untouched.shutDownWithin(0), -1);
}

INSTANTIATE_TEST_SUITE_P(Servers, StatementDeadline, ::testing::ValuesIn(allTestBackends().mid(1)),
                         [](const auto& info) { return info.param.name; });

} // namespace
