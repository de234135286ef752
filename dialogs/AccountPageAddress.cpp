#include "AccountPageAddress.h"

#include "gateway/GatewayAddress.h"
#include "gateway/URLEncode.h"
#include "store/coConfig.h"

QString AccountPageAddress(const QString& sHost, const QString& sUID, const QString& sPWD) {
    return GatewayAddress::pageBase(sHost) + QStringLiteral("/ocm/user.asp?uid=") +
           URLEncode(sUID) + QStringLiteral("&PWD=") + URLEncode(sPWD);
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
