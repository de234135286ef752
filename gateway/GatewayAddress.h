#pragma once

#include <QString>

/**
 * The "Gateway"/"Host" setting as the start of a request address. A plain host keeps the
 * designed addresses ("HTTP://" for the client's requests, "http://" for the account page);
 * "https://host[:port]" makes both use TLS. A host written with "http://" is the plain form.
 */
namespace GatewayAddress {

/** True when the setting asks for https (the scheme in any letter case). */
bool isTls(const QString& hostSetting);

/** "HTTP://" + host, or "https://" + host for the https form. */
QString clientBase(const QString& hostSetting);

/** "http://" + host, or "https://" + host for the https form. */
QString pageBase(const QString& hostSetting);

} // namespace GatewayAddress
