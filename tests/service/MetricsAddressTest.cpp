// [Service] MetricsAddress: literal addresses only, so the endpoint binds where it is told.
#include "service/MetricsAddress.h"

#include "service/MetricsEndpoint.h"

#include <gtest/gtest.h>

namespace {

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
    const auto first = MetricsEndpoint::start(QStringLiteral("127.0.0.1:0"), error);
    ASSERT_TRUE(first) << error.toStdString();
    const QString bound = first->boundAddress();
    EXPECT_TRUE(bound.startsWith(QStringLiteral("127.0.0.1:"))) << bound.toStdString();
    EXPECT_NE(bound, QStringLiteral("127.0.0.1:0"));
    EXPECT_FALSE(MetricsEndpoint::start(bound, error));
    EXPECT_TRUE(error.contains(bound)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("taken"))) << error.toStdString();
}

// Where the web server cannot take IPv6 (Debian's civetweb), the message must not send the
// operator looking for a process on the port: it says to use an IPv4 address.
TEST(MetricsEndpointStart, AnIPv6AddressThatCannotBeServedSaysToUseIPv4) {
    QString error;
    const auto endpoint = MetricsEndpoint::start(QStringLiteral("[::1]:0"), error);
    if (endpoint)
        GTEST_SKIP() << "this system's metrics server takes IPv6";
    EXPECT_TRUE(error.contains(QStringLiteral("[::1]:0"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("use an IPv4 one, e.g. 127.0.0.1:9464")))
        << error.toStdString();
}

} // namespace
