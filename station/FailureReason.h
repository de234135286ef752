#pragma once

#include <QString>

/** The reason shown beside a failure line: what the gateway, libcurl or the driver said. */
namespace FailureReason {

/** A refused or failed log-on: "rc text", with the account's password masked wherever the
 * gateway's or libcurl's text echoes it (a URL with its query, a reply quoting the request). */
QString gatewayLogon(qint32 rc, const QString& text, const QString& password);

} // namespace FailureReason
