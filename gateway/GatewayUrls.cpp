/*
 * Builds an account's request addresses as text: log-on and submit share one address holding the
 * account query, and submitAddress() later appends one message's fields to it.
 */
#include "GatewayUrls.h"

#include "GatewayAddress.h"
#include "URLEncode.h"

GatewayUrls GatewayUrls::build(const QString& server, const QString& uid, const QString& pwd) {
    const QString base = GatewayAddress::clientBase(server);
    const QString account =
        QStringLiteral("?UID=") + URLEncode(uid) + QStringLiteral("&PWD=") + URLEncode(pwd);
    GatewayUrls u;
    u.logon = base + QStringLiteral("/OCM/SMS.asp") + account;
    u.submit = u.logon;
    u.moMsg = base + QStringLiteral("/OCM/MOMsg.asp") + account;
    u.exit = base + QStringLiteral("/OCM/Exit.asp");
    return u;
}

QString GatewayUrls::submitAddress(const QString& submitBase, qint64 iMsgID, const QString& desAddr,
                                   const QString& extAddr, const QString& content) {
    // Each field starts with '&', so submitBase must already hold a query, as the one from build()
    // does after "?UID=".
    return submitBase + QStringLiteral("&MsgID=") + QString::number(iMsgID) +
           QStringLiteral("&DesAddr=") + desAddr + QStringLiteral("&ReplyAddr=") + extAddr +
           QStringLiteral("&Content=") + URLEncode(content);
}
