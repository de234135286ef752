// [Service] MetricsAddress: literal addresses only, so the endpoint binds where it is told.
#include "service/MetricsAddress.h"

#include "service/MetricsEndpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks which texts are accepted as a metrics address and how the endpoint behaves once it is
// started on one. A table of cases runs through the parser, comparing host and port on success and
// a part of the error message on refusal. The remaining tests start real endpoints on port 0, so
// the system picks a free port, and use boundAddress() to reach or collide with them. Raw sockets
// stand in for scrapers because an HTTP library would not leave a request half sent.
struct AddressCase {
    const char* text;
    bool ok;
    const char* host;
    int port;
    const char* errorPart;
};

class MetricsAddressParse : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MetricsAddressParse, TakesLiteralAddressesWithAPort) {
    const AddressCase& c = GetParam();
    MetricsAddress a;
    QString error;
    // Fatal, because the checks below read the address or the error depending on the expected
    // outcome, and would mean nothing if the outcome were the other one.
    ASSERT_EQ(MetricsAddress::parse(QString::fromUtf8(c.text), a, error), c.ok)
        << c.text << ": " << error.toStdString();
    if (c.ok) {
        EXPECT_EQ(a.host, QString::fromUtf8(c.host));
        EXPECT_EQ(a.port, c.port);
    } else {
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MetricsAddressParse,
    ::testing::Values(AddressCase{"127.0.0.1:9464", true, "127.0.0.1", 9464, ""},
                      AddressCase{" 0.0.0.0:0 ", true, "0.0.0.0", 0, ""},
                      AddressCase{"[::1]:9464", true, "::1", 9464, ""},
                      AddressCase{"localhost:9464", false, "", 0, "IPv4:PORT"},
                      AddressCase{"127.0.0.1", false, "", 0, "IPv4:PORT"},
                      AddressCase{"9464", false, "", 0, "IPv4:PORT"},
                      AddressCase{"127.1:9464", false, "", 0, "not an IP address"},
                      AddressCase{"256.0.0.1:9464", false, "", 0, "not an IP address"},
                      AddressCase{"[::g]:9464", false, "", 0, "IPv4:PORT"},
                      AddressCase{"127.0.0.1:70000", false, "", 0, "above 65535"},
                      AddressCase{"127.0.0.1:9464s", false, "", 0, "IPv4:PORT"},
                      AddressCase{"127.0.0.1:80,127.0.0.2:80", false, "", 0, "IPv4:PORT"}));

TEST(MetricsEndpointStart, ASecondEndpointOnTheSamePortIsRefusedWithTheAddress) {
    QString error;
    // This endpoint has to stay alive to the end of the test, as it is what occupies the port for
    // the second start.
    const auto first = MetricsEndpoint::start(QStringLiteral("127.0.0.1:0"), error);
    ASSERT_TRUE(first) << error.toStdString();
    const QString bound = first->boundAddress();
    EXPECT_TRUE(bound.startsWith(QStringLiteral("127.0.0.1:"))) << bound.toStdString();
    // The bound address must carry the port the system chose, or passing it on below would ask for
    // another free port and succeed.
    EXPECT_NE(bound, QStringLiteral("127.0.0.1:0"));
    EXPECT_FALSE(MetricsEndpoint::start(bound, error));
    EXPECT_TRUE(error.contains(bound)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("taken"))) << error.toStdString();
}

namespace {
int connectTo(const QString& bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(bound.section(u':', 1).toUShort());
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : (::close(fd), -1);
}
} // namespace

// Many connections that never finish their request (slow loris) hold the endpoint's threads,
// never the station: what the station reports goes on being counted meanwhile, and once they
// are gone a scrape answers with it.
TEST(MetricsEndpointStart, SlowLorisConnectionsDoNotHoldTheStation) {
    QString error;
    const auto ep = MetricsEndpoint::start(QStringLiteral("127.0.0.1:0"), error);
    ASSERT_TRUE(ep) << error.toStdString();
    std::vector<int> held;
    // The headers lack their closing blank line, so the server goes on waiting for the rest.
    // Connections that fail are skipped, since a flooded port may refuse some; the check below
    // needs at least one to be held.
    for (int i = 0; i < 200; ++i)
        if (const int fd = connectTo(ep->boundAddress()); fd >= 0) {
            ::send(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\n", 33, MSG_NOSIGNAL);
            held.push_back(fd);
        }
    EXPECT_FALSE(held.empty());
    // 400 calls reporting one submit each are what the scrape at the end must show as accepted.
    for (int i = 0; i < 400; ++i)
        ep->submitDone(1); // on the station's thread: must return while the port is flooded
    for (const int fd : held)
        ::close(fd);
    std::string reply;
    // The endpoint may need a moment to notice that the held connections are gone, so the scrape
    // is repeated, up to 50 times, until a reply contains metrics.
    for (int attempt = 0; attempt < 50 && reply.find("smsclient") == std::string::npos; ++attempt) {
        const int fd = connectTo(ep->boundAddress());
        ASSERT_GE(fd, 0);
        // Asking the server to close lets the read loop below end at end of stream. The
        // terminating zero of the array is left out of what is sent.
        const char req[] = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ::send(fd, req, sizeof req - 1, MSG_NOSIGNAL);
        // Bounds each recv to one second. A timeout returns -1, which ends the read loop like a
        // closed connection does, and the next attempt starts with an empty reply.
        timeval tv{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        reply.clear();
        for (ssize_t r; (r = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            reply.append(buf, std::size_t(r));
        ::close(fd);
    }
    EXPECT_NE(reply.find("smsclient_submits_total{outcome=\"accepted\"} 400"), std::string::npos)
        << reply.substr(0, 2000);
}

// Where the web server cannot take IPv6 (Debian's civetweb), the message must not send the
// operator looking for a process on the port: it says to use an IPv4 address.
TEST(MetricsEndpointStart, AnIPv6AddressThatCannotBeServedSaysToUseIPv4) {
    QString error;
    // Port 0 rules out a port conflict, so a failure here comes from the address itself.
    const auto endpoint = MetricsEndpoint::start(QStringLiteral("[::1]:0"), error);
    if (endpoint)
        GTEST_SKIP() << "this system's metrics server takes IPv6";
    EXPECT_TRUE(error.contains(QStringLiteral("[::1]:0"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("use an IPv4 one, e.g. 127.0.0.1:9464")))
        << error.toStdString();
}

} // namespace
