/*
 * Turns the metrics setting's text into host, port and address family, and writes the same form
 * back. Parsing fills a local value and copies it to the caller's only after the last check, so a
 * refusal leaves the caller's address untouched.
 */
#include "MetricsAddress.h"

#include <QRegularExpression>
#include <arpa/inet.h>

bool MetricsAddress::parse(const QString& text, MetricsAddress& out, QString& error) {
    // For "[::1]:9464" group 1 holds "::1" and group 3 "9464"; an IPv4 address lands in group 2
    // instead.
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([0-9.]+)):([0-9]{1,5})$)"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) {
        error = QStringLiteral("expected IPv4:PORT or [IPv6]:PORT, e.g. 127.0.0.1:9464");
        return false;
    }
    MetricsAddress a;
    a.ipv6 = m.hasCaptured(1);
    a.host = a.ipv6 ? m.captured(1) : m.captured(2);
    // inet_pton takes only the full forms: four decimal parts for IPv4, no "127.1".
    unsigned char buf[16];
    if (::inet_pton(a.ipv6 ? AF_INET6 : AF_INET, a.host.toLatin1().constData(), buf) != 1) {
        error = QStringLiteral("'") + a.host + QStringLiteral("' is not an IP address");
        return false;
    }
    a.port = m.captured(3).toInt();
    // Five digits let 70000 through the pattern, so the range is checked here.
    if (a.port > 65535) {
        error = QStringLiteral("port ") + m.captured(3) + QStringLiteral(" is above 65535");
        return false;
    }
    out = a;
    return true;
}

QString MetricsAddress::listenOption() const {
    return display();
}

QString MetricsAddress::display() const {
    return (ipv6 ? u'[' + host + u']' : host) + u':' + QString::number(port);
}
