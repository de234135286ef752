/*
 * Reads the hosts and ports out of a parsed connection string, checks that they fit together, and
 * rewrites a port list too long for the driver. problem() builds on hosts() and ports(), and both
 * it and portInPqopt() leave strings for other drivers alone. Nothing here changes the items
 * passed in: portInPqopt() returns a new list.
 */
#include "ServerList.h"

#include <QRegularExpression>

namespace ServerList {

namespace {

/** libpq reads `port=VALUE` among pqopt's blank-separated settings (VALUE may be quoted). */
const QRegularExpression& pqoptPort() {
    // The name must follow a blank or start the text, so "support=1" does not match; from
    // "connect_timeout=5 port=5432,5433" the capture is "5432,5433".
    static const QRegularExpression re(QStringLiteral(R"((?:^|\s)port\s*=\s*('[^']*'|\S+))"));
    return re;
}

QStringList split(const QString& list) {
    QStringList out;
    // Empty parts are kept: "a,,b" gives three entries, the middle one empty, which is how
    // problem() finds a missing host or port.
    for (const QString& part : list.split(u','))
        out << part.trimmed();
    return out;
}

bool isKey(const ConnectionStringItem& item, const char* key) {
    return item.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
}

} // namespace

bool isPsqlOdbc(const QList<ConnectionStringItem>& items) {
    const QString driver =
        ConnectionString::find(items, {QStringLiteral("Driver")}).value_or(QString());
    return driver.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) ||
           driver.contains(QLatin1String("psqlodbc"), Qt::CaseInsensitive);
}

QStringList hosts(const QList<ConnectionStringItem>& items) {
    const QString server =
        ConnectionString::find(items, {QStringLiteral("Server"), QStringLiteral("Servername")})
            .value_or(QString())
            .trimmed();
    return server.isEmpty() ? QStringList{} : split(server);
}

QStringList ports(const QList<ConnectionStringItem>& items) {
    const QString port =
        ConnectionString::find(items, {QStringLiteral("Port")}).value_or(QString()).trimmed();
    if (!port.isEmpty())
        return split(port);
    const QString pqopt =
        ConnectionString::find(items, {QStringLiteral("pqopt")}).value_or(QString());
    const QRegularExpressionMatch m = pqoptPort().match(pqopt);
    if (!m.hasMatch())
        return {};
    QString value = m.captured(1);
    if (value.startsWith(u'\''))
        value = value.mid(1, value.size() - 2);
    return split(value);
}

QString problem(const QList<ConnectionStringItem>& items) {
    if (!isPsqlOdbc(items))
        return {};
    const QStringList h = hosts(items);
    const QStringList p = ports(items);
    // A string without Server gives an empty list rather than one empty name, so it passes this
    // check.
    if (h.contains(QString()))
        return QStringLiteral("Server names an empty host (expected HOST1,HOST2,...)");
    for (const QString& port : p) {
        bool ok = false;
        const int n = port.toInt(&ok);
        if (!ok || n < 1 || n > 65535)
            return QStringLiteral("port \"%1\" is not a number from 1 to 65535").arg(port);
    }
    // No port or a single one suits however many hosts; two hosts with three ports are refused.
    if (p.size() > 1 && p.size() != h.size())
        return QStringLiteral("Server names %1 host(s) and the ports are %2: give one port for "
                              "all hosts, or one per host in the same order")
            .arg(h.size())
            .arg(p.size());
    return {};
}

std::optional<QList<ConnectionStringItem>> portInPqopt(const QList<ConnectionStringItem>& items) {
    if (!isPsqlOdbc(items))
        return std::nullopt;
    const auto port = ConnectionString::find(items, {QStringLiteral("Port")});
    // Only a list of port numbers is moved; anything else stays for the driver to judge.
    static const QRegularExpression list(QStringLiteral("^ *[0-9]+( *, *[0-9]+)* *$"));
    // The length is taken with inner blanks: "5432,5433" has 9 characters and stays, "15432,15433"
    // has 11 and moves.
    if (!port || port->trimmed().size() <= PsqlOdbcPortChars || !list.match(*port).hasMatch())
        return std::nullopt;
    QList<ConnectionStringItem> out;
    bool merged = false;
    // Blanks separate the settings in pqopt, so those inside the list are removed: "15432, 15433"
    // becomes "port=15432,15433".
    const QString setting = QStringLiteral("port=") + port->trimmed().remove(u' ');
    for (const ConnectionStringItem& item : items) {
        if (isKey(item, "Port"))
            continue;
        if (isKey(item, "pqopt") && !merged) {
            out.append({item.key, setting + u' ' + item.value.trimmed()});
            merged = true;
            continue;
        }
        out.append(item);
    }
    if (!merged)
        out.append({QStringLiteral("pqopt"), setting});
    return out;
}

} // namespace ServerList
