#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/** One KEY=VALUE item of a connection string, the value with its braces removed. */
struct ConnectionStringItem {
    QString key;
    QString value;
};

/** Which engine a connection string selects. */
enum class ConnectionBackend { SQLite, SqlServer, Odbc };

/**
 * Reading, translating and masking connection strings. ADO and ODBC strings share one shape:
 * `KEY=VALUE` items separated by ';', a value optionally in braces (`{a;b}`, `}}` inside).
 */
namespace ConnectionString {

/** Null when an item lacks its '=' or a brace is left open. Empty items are skipped. */
std::optional<QList<ConnectionStringItem>> parse(const QString& text);

/** The value of the first item whose key equals one of `keys`, ignoring case; null if none. */
std::optional<QString> find(const QList<ConnectionStringItem>& items, const QStringList& keys);

ConnectionBackend backendOf(const QList<ConnectionStringItem>& items);

/** A value as an ODBC string can carry it: braced when it holds ';', braces or outer blanks. */
QString quoteValue(const QString& value);

/** The SQLOLEDB string as FreeTDS ODBC reads it; Server may be host, host,port or host\instance. */
QString toFreeTds(const QList<ConnectionStringItem>& items);

/**
 * The string handed to QODBC for `original` (parsed as `items`): QODBC puts "DSN=" before a
 * string that names neither a driver nor a server, so a DSN string is rebuilt with the DSN
 * value first; any other string loses a trailing ';' (MariaDB Connector/ODBC refuses it). A
 * psqlODBC Port longer than that driver keeps is moved into pqopt (ServerList).
 */
QString forQodbc(const QList<ConnectionStringItem>& items, const QString& original);

/** Every PWD=... and Password=... value replaced by "***", whatever the case of the key. */
QString maskPasswords(const QString& text);

} // namespace ConnectionString
