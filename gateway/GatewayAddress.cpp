/*
 * Normalises the scheme of a host setting, so that request addresses start with one fixed spelling
 * however it was typed.
 */
#include "GatewayAddress.h"

namespace GatewayAddress {
namespace {

const QString Https = QStringLiteral("https://");
const QString Http = QStringLiteral("http://");

/** The host without a scheme the operator may have written before it. */
QString bareHost(const QString& hostSetting) {
    if (hostSetting.startsWith(Https, Qt::CaseInsensitive))
        return hostSetting.mid(Https.size());
    if (hostSetting.startsWith(Http, Qt::CaseInsensitive))
        return hostSetting.mid(Http.size());
    return hostSetting;
}

} // namespace

bool isTls(const QString& hostSetting) {
    return hostSetting.startsWith(Https, Qt::CaseInsensitive);
}

QString clientBase(const QString& hostSetting) {
    return (isTls(hostSetting) ? Https : QStringLiteral("HTTP://")) + bareHost(hostSetting);
}

QString pageBase(const QString& hostSetting) {
    return (isTls(hostSetting) ? Https : Http) + bareHost(hostSetting);
}

} // namespace GatewayAddress
