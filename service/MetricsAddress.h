#pragma once

#include <QString>

/**
 * `[Service] MetricsAddress`: "IPv4:port" or "[IPv6]:port", a literal address (no name to look
 * up, so the endpoint binds exactly where it is told) and a port from 0 to 65535 (0: one the
 * system picks). Anything else is refused with a reason.
 */
struct MetricsAddress {
    QString host; ///< as written, without brackets
    int port = 0;
    bool ipv6 = false;

    /** False with `error` set when the text is not such an address. */
    static bool parse(const QString& text, MetricsAddress& out, QString& error);

    /** The listening option of the HTTP server behind the endpoint. */
    QString listenOption() const;
    QString display() const;
};
