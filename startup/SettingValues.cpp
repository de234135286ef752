#include "SettingValues.h"

#include "station/send/SendSessions.h"
#include "store/ConfigKeys.h"
#include "store/ServerList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

/** Empty (the default) or a whole number in [low, high], nothing after it. */
QString wholeProblem(const QString& value, long long low, long long high) {
    const QString t = value.trimmed();
    if (t.isEmpty())
        return {};
    // Twelve digits at most, so toLongLong cannot overflow. Signs and decimals do not match: " 16
    // " passes for 1 to 1000000000 after trimming, while "+5" and "1.5" are refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    const bool whole = digits.match(t).hasMatch();
    const long long n = whole ? t.toLongLong() : -1;
    if (whole && n >= low && n <= high)
        return {};
    return QStringLiteral("not a whole number from %1 to %2").arg(low).arg(high);
}

QString resolved(const QString& file, const QString& folder) {
    // With folder /srv/sms, ca.pem becomes /srv/sms/ca.pem; an absolute name is kept as it is.
    return QDir::isAbsolutePath(file) ? file : folder + u'/' + file;
}

QString hostProblem(const QString& value) {
    const QString t = value.trimmed();
    if (t.isEmpty())
        return {};
    // [http:// | https://] name, IPv4 or [IPv6], then an optional port and path.
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:https?://)?(?:\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9](?:[A-Za-z0-9.-]*)"
                       R"([A-Za-z0-9])?)(?::([0-9]{1,5}))?(?:/[^\s]*)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return QStringLiteral("expected HOST[:PORT] or https://HOST[:PORT], e.g. "
                              "127.0.0.1:8080");
    // The pattern only limits the port to five digits, so the range is tested here: gw:70000 fits
    // the form and is then refused. Without a port nothing is captured and the test is skipped.
    if (m.hasCaptured(1)) {
        const int port = m.captured(1).toInt();
        if (port < 1 || port > 65535)
            return QStringLiteral("port ") + m.captured(1) +
                   QStringLiteral(" is not from 1 to 65535");
    }
    return {};
}

} // namespace

bool settingValueChecked(const QString& section, const QString& key) {
    for (const ConfigKeyInfo& k :
         {ConfigKeys::BatchSize, ConfigKeys::Connections, ConfigKeys::MaxRate, ConfigKeys::LogStyle,
          ConfigKeys::WakeOnInsert, ConfigKeys::Host, ConfigKeys::CAFile, ConfigKeys::AccessFile,
          ConfigKeys::ConnectString})
        if (section == QLatin1String(k.section) && key == QLatin1String(k.key))
            return true;
    return false;
}

QString settingValueProblem(const QString& section, const QString& key, const QString& value,
                            const QString& programFolder) {
    const auto is = [&](const ConfigKeyInfo& k) {
        return section == QLatin1String(k.section) && key == QLatin1String(k.key);
    };
    if (is(ConfigKeys::BatchSize))
        return wholeProblem(value, 1, 1000000000);
    if (is(ConfigKeys::Connections))
        return wholeProblem(value, 1, SendSessions::MaxConnections);
    if (is(ConfigKeys::MaxRate))
        return wholeProblem(value, 0, SendSessions::MaxRateLimit);
    if (is(ConfigKeys::LogStyle) || is(ConfigKeys::WakeOnInsert))
        return wholeProblem(value, 0, 1);
    if (is(ConfigKeys::Host))
        return hostProblem(value);
    if (is(ConfigKeys::ConnectString)) {
        // A string naming several PostgreSQL servers: the host and port lists must pair up
        // as libpq pairs them. Other strings are the driver's to judge at the connection.
        const auto items = ConnectionString::parse(value);
        return items ? ServerList::problem(*items) : QString();
    }
    const QString file = value.trimmed();
    if (file.isEmpty() || programFolder.isEmpty())
        return {};
    if (is(ConfigKeys::CAFile)) {
        const QFileInfo f(resolved(file, programFolder));
        if (!f.isFile() || !f.isReadable())
            return QStringLiteral("no readable file ") + f.filePath();
    }
    if (is(ConfigKeys::AccessFile)) {
        const QFileInfo f(resolved(file, programFolder));
        if (f.isDir())
            return f.filePath() + QStringLiteral(" is a folder");
        if (!f.dir().exists())
            return QStringLiteral("no folder ") + f.dir().path();
    }
    return {};
}
