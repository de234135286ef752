#pragma once

#include <QString>

/**
 * A throw-away certificate authority and a server certificate it signed, made with the
 * openssl program in `folder`: for the simulator's https and the client's CAFile.
 */
struct TestCertificates {
    QString authority;  ///< the authority's certificate (PEM): what CAFile names
    QString serverCert; ///< for localhost and 127.0.0.1
    QString serverKey;
    QString otherNameCert; ///< signed by the same authority, for other.example only
    QString otherNameKey;
    QString error; ///< empty when all were made

    static TestCertificates make(const QString& folder);
};
