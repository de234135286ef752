// The account page's own check of a certificate against the CAFile authority.
#include "dialogs/PrivateAuthority.h"

#include "tests/support/TestCertificates.h"

#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads the PEM certificates of a file in the raw DER form that vouchesFor takes. A file without a
// readable certificate gives an empty list and no error, hence the size check below.
QList<QByteArray> der(const QString& pemFile) {
    QList<QByteArray> out;
    for (const QSslCertificate& c : QSslCertificate::fromPath(pemFile))
        out << c.toDer();
    return out;
}

TEST(PrivateAuthority, VouchesOnlyForItsOwnCertificatesOfTheRightName) {
    QTemporaryDir dir;
    const TestCertificates certs = TestCertificates::make(dir.path());
    ASSERT_TRUE(certs.error.isEmpty()) << certs.error.toStdString();
    const QList<QByteArray> server = der(certs.serverCert);
    // The chain sent to the check is the server certificate alone; the authority comes only from
    // the file named in the first argument.
    ASSERT_EQ(server.size(), 1);
    const QString ca = certs.authority;
    EXPECT_TRUE(PrivateAuthority::vouchesFor(ca, server, QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(PrivateAuthority::vouchesFor(ca, server, QStringLiteral("localhost")));
    EXPECT_FALSE(PrivateAuthority::vouchesFor(ca, server, QStringLiteral("127.0.0.2")));
    EXPECT_FALSE(PrivateAuthority::vouchesFor(ca, server, QStringLiteral("gw.example")));
    EXPECT_TRUE(PrivateAuthority::vouchesFor(ca, der(certs.otherNameCert),
                                             QStringLiteral("other.example")));
    EXPECT_FALSE(
        PrivateAuthority::vouchesFor(ca, der(certs.otherNameCert), QStringLiteral("127.0.0.1")));
    // No authority, a server certificate posing as one, a missing file, a broken chain.
    EXPECT_FALSE(PrivateAuthority::vouchesFor(QString(), server, QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(
        PrivateAuthority::vouchesFor(certs.otherNameCert, server, QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(PrivateAuthority::vouchesFor(dir.path() + QStringLiteral("/none.pem"), server,
                                              QStringLiteral("127.0.0.1")));
    // Bytes that cannot be parsed, and below them an empty chain, must give false like any other
    // refusal.
    EXPECT_FALSE(PrivateAuthority::vouchesFor(ca, {QByteArray("not a certificate")},
                                              QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(PrivateAuthority::vouchesFor(ca, {}, QStringLiteral("127.0.0.1")));
    // The authority's own certificate is no server's.
    EXPECT_FALSE(PrivateAuthority::vouchesFor(ca, der(ca), QStringLiteral("127.0.0.1")));
}

} // namespace
