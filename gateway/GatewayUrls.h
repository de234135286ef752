#pragma once

#include <QString>

/** The four request addresses of one account on one host, as a log-on builds them. */
struct GatewayUrls {
    QString logon, submit, moMsg, exit;

    /**
     * "https://host" gives https addresses; there is no host of our own for an empty server.
     * Account and password are URL-encoded.
     */
    static GatewayUrls build(const QString& server, const QString& uid, const QString& pwd);
    /** A Submit address on `submitBase`; the addresses are the checked ones, sent unencoded. */
    static QString submitAddress(const QString& submitBase, qint64 iMsgID, const QString& desAddr,
                                 const QString& extAddr, const QString& content);
};
