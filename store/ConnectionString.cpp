/*
 * Splits connection text into an ordered list of items, chooses an engine from them and writes
 * them back as the string a driver reads. parse comes first; backendOf, toFreeTds and forQodbc
 * take its list and look keys up through find, so the first of several equal keys wins. Values
 * written back are braced where needed, so a ';' inside one stays part of it. maskPasswords stands
 * apart: it works on raw text, whether or not that text would parse.
 */
#include "ConnectionString.h"

#include "ServerList.h"

#include <QRegularExpression>

namespace ConnectionString {

std::optional<QList<ConnectionStringItem>> parse(const QString& text) {
    QList<ConnectionStringItem> items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // One item: up to '=' for the key, then a braced or plain value up to ';'.
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        // A ';' right at i is an empty item, as the second one in "A=1;;B=2".
        if (semi == i) {
            ++i;
            continue;
        }
        // The '=' found may belong to a later item: in "abc;K=1" eq is 5 and semi is 3, so "abc"
        // has no '=' and the parse fails. A stretch of blanks alone is skipped instead.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            const QString rest = text.mid(i, semi < 0 ? -1 : semi - i);
            if (rest.trimmed().isEmpty()) {
                i = semi < 0 ? n : semi + 1;
                continue;
            }
            return std::nullopt;
        }
        ConnectionStringItem item;
        item.key = text.mid(i, eq - i).trimmed();
        if (item.key.isEmpty())
            return std::nullopt;
        qsizetype j = eq + 1;
        while (j < n && text.at(j) == QLatin1Char(' '))
            ++j;
        // A brace opens a quoted value only as the first character after the blanks; "a{b" is a
        // plain value that ends at the next ';'.
        if (j < n && text.at(j) == QLatin1Char('{')) {
            ++j;
            QString value;
            bool closed = false;
            while (j < n) {
                if (text.at(j) == QLatin1Char('}')) {
                    // A doubled brace stands for one and does not close the value: "{a}}b}" gives
                    // "a}b".
                    if (j + 1 < n && text.at(j + 1) == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                value += text.at(j++);
            }
            if (!closed)
                return std::nullopt;
            // Only blanks may stand between the closing brace and the next ';', so "{a}x" fails
            // the parse.
            while (j < n && text.at(j) == QLatin1Char(' '))
                ++j;
            if (j < n && text.at(j) != QLatin1Char(';'))
                return std::nullopt;
            item.value = value;
            // When the value ends the text, j is n and i becomes n + 1, which still ends the loop.
            i = j + 1;
        } else {
            // end cannot lie before j, since the skipping of blanks stops at a ';'. For "K=  ;"
            // both are 4 and the value is empty.
            const qsizetype end = text.indexOf(QLatin1Char(';'), eq + 1);
            // A plain value is kept as written apart from the blanks after '='.
            item.value = text.mid(j, end < 0 ? -1 : end - j);
            i = end < 0 ? n : end + 1;
        }
        items.append(item);
    }
    return items;
}

// The order of the items decides, not the order of the keys: "Data Source=a;Server=b" gives "a"
// even when Server is listed first. A key with an empty value counts as found.
std::optional<QString> find(const QList<ConnectionStringItem>& items, const QStringList& keys) {
    for (const ConnectionStringItem& item : items)
        for (const QString& key : keys)
            if (item.key.compare(key, Qt::CaseInsensitive) == 0)
                return item.value;
    return std::nullopt;
}

ConnectionBackend backendOf(const QList<ConnectionStringItem>& items) {
    const QString driver = find(items, {QStringLiteral("Driver")}).value_or(QString()).trimmed();
    // The driver must match as a whole name, and parse has already removed the braces, so
    // "{SQLite3}" matches too. It is tested before the provider and wins over it.
    if (driver.compare(QLatin1String("SQLite3"), Qt::CaseInsensitive) == 0)
        return ConnectionBackend::SQLite;
    const QString provider =
        find(items, {QStringLiteral("Provider")}).value_or(QString()).trimmed();
    // A prefix is enough here, so a versioned name such as "SQLOLEDB.1" is accepted.
    if (provider.startsWith(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive))
        return ConnectionBackend::SqlServer;
    return ConnectionBackend::Odbc;
}

// The result reads back through parse as the same value: "a}b" becomes "{a}}b}".
QString quoteValue(const QString& value) {
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
                       !value.contains(QLatin1Char('}')) && value.trimmed() == value;
    if (plain)
        return value;
    QString v = value;
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

// Only server, port, login and database are carried over; other items are dropped. A missing key
// gives an empty value, as in "UID=".
QString toFreeTds(const QList<ConnectionStringItem>& items) {
    const auto get = [&](const QStringList& keys) { return find(items, keys).value_or(QString()); };
    QString server =
        get({QStringLiteral("Server"), QStringLiteral("Data Source"), QStringLiteral("Address")})
            .trimmed();
    QString port = QStringLiteral("1433");
    const qsizetype comma = server.indexOf(QLatin1Char(','));
    bool namedInstance = false;
    // The comma is tested first, so an explicit port wins over an instance name: "db1,1444" gives
    // server db1 and port 1444, and "host\inst,1500" still gets its Port.
    if (comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    } else if (server.contains(QLatin1Char('\\'))) {
        // FreeTDS finds the instance's port through the SQL Browser itself.
        namedInstance = true;
    }
    QString out = QStringLiteral("Driver=FreeTDS;Server=") + quoteValue(server);
    if (!namedInstance)
        out += QStringLiteral(";Port=") + quoteValue(port);
    out += QStringLiteral(";UID=") +
           quoteValue(get({QStringLiteral("UID"), QStringLiteral("User ID")})) +
           QStringLiteral(";PWD=") +
           quoteValue(get({QStringLiteral("PWD"), QStringLiteral("Password")})) +
           QStringLiteral(";Database=") +
           quoteValue(get({QStringLiteral("Database"), QStringLiteral("Initial Catalog")})) +
           QStringLiteral(";TDS_Version=7.4");
    return out;
}

QString forQodbc(const QList<ConnectionStringItem>& items, const QString& original) {
    // psqlODBC would cut a long port list (two five-digit ports): libpq gets it through pqopt.
    if (const auto moved = ServerList::portInPqopt(items)) {
        QStringList out;
        for (const ConnectionStringItem& item : *moved) {
            // The driver's name and pqopt keep their braces, as they are usually written.
            const bool braced =
                item.key.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0 ||
                item.key.compare(QLatin1String("pqopt"), Qt::CaseInsensitive) == 0;
            // replace() changes the string it is called on, so it gets a copy; the item is const.
            QString value = item.value;
            out << item.key + QLatin1Char('=') +
                       (braced ? QLatin1Char('{') +
                                     value.replace(QLatin1Char('}'), QLatin1String("}}")) +
                                     QLatin1Char('}')
                               : quoteValue(item.value));
        }
        return out.join(QLatin1Char(';'));
    }
    // Presence is what counts: "Driver=" with no value still makes the string direct.
    const bool direct = find(items, {QStringLiteral("Driver")}).has_value() ||
                        find(items, {QStringLiteral("Server")}).has_value();
    const auto dsn = find(items, {QStringLiteral("DSN")});
    if (direct || !dsn) {
        // MariaDB Connector/ODBC 3.1 rejects a string that ends in ';' ("Error while parsing DSN").
        // Only empty items go: blanks that end the last value are part of it (a password).
        QString out = original;
        // Each round removes one trailing ';' with the blanks after it, so "A=1; ; " shrinks to
        // "A=1; " and then to "A=1".
        for (;;) {
            qsizetype end = out.size();
            while (end > 0 && out.at(end - 1) == QLatin1Char(' '))
                --end;
            if (end == 0 || out.at(end - 1) != QLatin1Char(';'))
                break;
            out.truncate(end - 1);
        }
        return out;
    }
    // The bare value goes first because QODBC supplies the "DSN=" before it: "UID=u;DSN=shop"
    // becomes "shop;UID=u". Further DSN items are dropped.
    QString out = quoteValue(*dsn);
    for (const ConnectionStringItem& item : items)
        if (item.key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) != 0)
            out += QLatin1Char(';') + item.key + QLatin1Char('=') + quoteValue(item.value);
    return out;
}

QString maskPasswords(const QString& text) {
    // The braced form is tried first, so a ';' inside braces does not end the masking:
    // "PWD={a;b};X=1" becomes "PWD=***;X=1". The pattern is static, so it is built once.
    static const QRegularExpression re(
        // A braced value and whatever follows it up to the next ';': text after a closing brace
        // (not a well-formed value, but possible in a driver's message) is masked too.
        QStringLiteral(R"((\b(?:PWD|Password)\s*=\s*)(\{(?:[^}]|\}\})*\}?[^;]*|[^;]*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, QStringLiteral("\\1***"));
    return out;
}

} // namespace ConnectionString
