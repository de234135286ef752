/*
 * Makes a small certificate chain by running the openssl program once per certificate. make()
 * writes one configuration file, creates the authority, then has it sign two server certificates
 * that differ in the names they carry. The first failure stops the sequence, and its text is left
 * in `error`.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

// Each certificate takes its extensions from one of the last three sections. Both server sections
// differ only in subjectAltName, so a client that trusts the authority can refuse the second one
// for its name alone.
const char* const Config = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = smsclient test authority
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
authorityKeyIdentifier = keyid
[other]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
authorityKeyIdentifier = keyid
)";

/** Runs openssl; the error text when it fails. */
QString openssl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10000))
        return QStringLiteral("openssl did not start (is the openssl package installed?)");
    // A timeout, a crash and a non-zero exit code all count as failure. The text includes the
    // arguments, so it is never empty, even when openssl printed nothing.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl ") + args.join(u' ') + QStringLiteral(": ") +
               QString::fromLocal8Bit(p.readAllStandardError());
    return {};
}

/** Arguments for a new P-256 key and a certificate of `extensions`, self-signed or by the CA. */
QStringList request(const QString& cnf, const QString& extensions, const QString& key,
                    const QString& cert) {
    // Without further arguments the result is self-signed with the configuration's CN; callers
    // append -subj and the CA options for the others. -nodes leaves the key without a passphrase,
    // so it can be loaded unattended.
    return {QStringLiteral("req"),
            QStringLiteral("-x509"),
            QStringLiteral("-config"),
            cnf,
            QStringLiteral("-extensions"),
            extensions,
            QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            key,
            QStringLiteral("-out"),
            cert,
            QStringLiteral("-days"),
            QStringLiteral("2")};
}

} // namespace

TestCertificates TestCertificates::make(const QString& folder) {
    TestCertificates c;
    const QString cnf = folder + QStringLiteral("/openssl.cnf");
    QFile f(cnf);
    if (!f.open(QIODevice::WriteOnly) || f.write(Config) < 0) {
        c.error = QStringLiteral("cannot write ") + cnf;
        return c;
    }
    // Closing flushes the text to disk before openssl, another process, reads it.
    f.close();
    const QString caKey = folder + QStringLiteral("/ca.key");
    c.authority = folder + QStringLiteral("/ca.pem");
    c.serverCert = folder + QStringLiteral("/server.pem");
    c.serverKey = folder + QStringLiteral("/server.key");
    c.otherNameCert = folder + QStringLiteral("/other.pem");
    c.otherNameKey = folder + QStringLiteral("/other.key");
    const QStringList signedByCa = {QStringLiteral("-CA"), c.authority, QStringLiteral("-CAkey"),
                                    caKey};
    // The authority comes first because both later calls read its certificate and key through
    // `signedByCa`.
    c.error = openssl(request(cnf, QStringLiteral("ca"), caKey, c.authority));
    if (c.error.isEmpty())
        c.error = openssl(request(cnf, QStringLiteral("server"), c.serverKey, c.serverCert) +
                          QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=localhost")} +
                          signedByCa);
    if (c.error.isEmpty())
        c.error = openssl(
            request(cnf, QStringLiteral("other"), c.otherNameKey, c.otherNameCert) +
            QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=other.example")} + signedByCa);
    return c;
}
