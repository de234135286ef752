#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * The account page's own check for an https gateway whose certificate a private authority
 * signed (the "Gateway"/"CAFile" setting): the embedded browser trusts only the system's
 * authorities, so it asks us about a certificate it cannot place.
 */
namespace PrivateAuthority {

/**
 * True when the chain (DER, the server's certificate first) leads to an authority in the PEM
 * file `caFile`, is valid now for a server, and names `host` (a name or an IP address).
 */
bool vouchesFor(const QString& caFile, const QList<QByteArray>& derChain, const QString& host);

} // namespace PrivateAuthority
