#include "AccountPageAddress.h"

#include "gateway/GatewayAddress.h"
#include "gateway/URLEncode.h"
#include "store/coConfig.h"

QString AccountPageAddress(const QString& host, const QString& uid, const QString& pwd) {
    return GatewayAddress::pageBase(host) + QStringLiteral("/ocm/user.asp?uid=") + URLEncode(uid) +
           QStringLiteral("&PWD=") + URLEncode(pwd);
}

QString AccountPageAddress(const ProgramPaths& paths) {
    const coConfig config(paths);
    const QString gateway = QStringLiteral("Gateway");
    // The host is taken as stored, without trimming; without one there is no page to open, and
    // no host of our own to send the account to.
    const QString host = config.LocalConfig(QStringLiteral("Host"), gateway);
    if (host.trimmed().isEmpty())
        return {};
    return AccountPageAddress(host, config.LocalConfig(QStringLiteral("UID"), gateway),
                              config.LocalConfig(QStringLiteral("PWD"), gateway));
}
