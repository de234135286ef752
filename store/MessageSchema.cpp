/*
 * Maps a configuration or an open connection to a SchemaKind, and that kind to the SQL that builds
 * the message tables. For SQLite, PostgreSQL and MariaDB the bundled script is the one source:
 * splitStatements cuts it up for CreateMessageTables to execute, and indexes picks the CREATE
 * INDEX statements out of the same pieces for addMissingIndexes. SQL Server takes its statements
 * from MessageTables instead.
 */
#include "MessageSchema.h"

#include "Connection.h"
#include "ConnectionString.h"
#include "DbError.h"
#include "MessageTables.h"
#include "Recordset.h"
#include "SchemaFiles.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace MessageSchema {

QString kindName(SchemaKind kind) {
    switch (kind) {
    case SchemaKind::Access:
        return QStringLiteral("Microsoft Access");
    case SchemaKind::SqlServer:
        return QStringLiteral("Microsoft SQL Server");
    case SchemaKind::SQLite:
        return QStringLiteral("SQLite");
    case SchemaKind::PostgreSQL:
        return QStringLiteral("PostgreSQL");
    case SchemaKind::MariaDB:
        return QStringLiteral("MariaDB");
    case SchemaKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

SchemaKind kindFor(int dbType, const QString& connectionString) {
    if (dbType == 0)
        return SchemaKind::Access;
    if (dbType == 1)
        return SchemaKind::SqlServer;
    const auto items = ConnectionString::parse(connectionString);
    // Unknown is not final: createTablesCommand asks detect once the connection is open.
    if (!items)
        return SchemaKind::Unknown;
    switch (ConnectionString::backendOf(*items)) {
    case ConnectionBackend::SQLite:
        return SchemaKind::SQLite;
    case ConnectionBackend::SqlServer:
        return SchemaKind::SqlServer;
    case ConnectionBackend::Odbc:
        break;
    }
    // ODBC leaves the engine open, so the driver's name is searched for fragments: {PostgreSQL
    // Unicode} gives PostgreSQL. A string without Driver searches an empty name and ends as
    // Unknown.
    const QString driver =
        ConnectionString::find(*items, {QStringLiteral("Driver")}).value_or(QString());
    if (driver.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) ||
        driver.contains(QLatin1String("psqlodbc"), Qt::CaseInsensitive))
        return SchemaKind::PostgreSQL;
    if (driver.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
        driver.contains(QLatin1String("MySQL"), Qt::CaseInsensitive))
        return SchemaKind::MariaDB;
    if (driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
        driver.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
        return SchemaKind::SqlServer;
    if (driver.contains(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return SchemaKind::SQLite;
    if (driver.contains(QLatin1String("Access"), Qt::CaseInsensitive))
        return SchemaKind::Access;
    return SchemaKind::Unknown;
}

SchemaKind detect(Connection& connection) {
    if (connection.isSQLite())
        return SchemaKind::SQLite;
    // SQL Server has no built-in version() function, so this probe raises a DbError there. The
    // error is taken as a no, and the next probe runs.
    try {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT version()"), connection);
        const QString version = rs.Eof() ? QString() : rs.Field0().toString();
        if (version.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
            return SchemaKind::PostgreSQL;
        // The PostgreSQL test has to come first, because here any other non-empty answer counts as
        // MariaDB. An empty one goes on to the @@VERSION probe.
        if (version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) || !version.isEmpty())
            return SchemaKind::MariaDB; // MySQL answers with a bare number
    } catch (const DbError&) {
    }
    try {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT @@VERSION"), connection);
        if (!rs.Eof() &&
            rs.Field0().toString().contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
            return SchemaKind::SqlServer;
    } catch (const DbError&) {
    }
    return SchemaKind::Unknown;
}

QString schemaText(SchemaKind kind) {
    switch (kind) {
    case SchemaKind::SQLite:
        return QString::fromUtf8(SchemaFiles::sqlite);
    case SchemaKind::PostgreSQL:
        return QString::fromUtf8(SchemaFiles::postgresql);
    case SchemaKind::MariaDB:
        return QString::fromUtf8(SchemaFiles::mariadb);
    default:
        // Empty text splits into no statements, which is how indexes comes to return an empty list
        // for these kinds.
        return {};
    }
}

// Walks the script once, collecting text in current and cutting at each ';' that stands outside
// comments, quotes and $$ bodies. The script "a; -- x;y", a line break and "b" gives the two
// statements a and b.
QStringList splitStatements(const QString& script) {
    QStringList out;
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = script.at(i);
        if (c == QLatin1Char('-') && i + 1 < n && script.at(i + 1) == QLatin1Char('-')) {
            const qsizetype eol = script.indexOf(QLatin1Char('\n'), i);
            // The whole comment is skipped, so an apostrophe in it cannot open a string. A line
            // break takes its place to keep the words before and after it apart.
            i = eol < 0 ? n : eol + 1;
            current += QLatin1Char('\n');
            continue;
        }
        if (c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (script.at(j) == QLatin1Char('\'')) {
                    // A doubled quote is an escaped one and stays inside the literal: in 'it''s;'
                    // the scan steps over the pair and stops at the last quote, so the ';' does
                    // not cut.
                    if (j + 1 < n && script.at(j + 1) == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // j rests on the closing quote, or on n when the literal is never closed; mid then
            // stops at the end of the script and the loop ends.
            current += script.mid(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('$') && i + 1 < n && script.at(i + 1) == QLatin1Char('$')) {
            // A function body has ';' characters of its own and is copied whole. Searching from i
            // + 2 keeps the opening pair from matching itself. A script has to use the plain $$
            // form: a tagged $body$ is not recognised.
            const qsizetype close = script.indexOf(QLatin1String("$$"), i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            current += script.mid(i, end - i);
            i = end;
            continue;
        }
        if (c == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    // The last statement may come without its ';'.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

void CreateMessageTables(Connection& connection, SchemaKind kind) {
    QStringList statements;
    switch (kind) {
    case SchemaKind::SqlServer:
        statements = MessageTables::sqlServerCreateStatements();
        break;
    case SchemaKind::SQLite:
    case SchemaKind::PostgreSQL:
    case SchemaKind::MariaDB:
        statements = splitStatements(schemaText(kind));
        break;
    case SchemaKind::Access:
        throw DbError(QStringLiteral("Tables cannot be created in a Microsoft Access database: "
                                     "create MTSMS, MTSMS_HIS and MOSMS with Access itself."));
    case SchemaKind::Unknown:
        throw DbError(QStringLiteral("The kind of database is not known, so no schema fits it: "
                                     "use the files in store/schema/ by hand."));
    }
    // Order matters, since an index needs its table. The first failure throws and leaves the
    // earlier statements executed, as no transaction is opened here.
    for (const QString& sql : statements)
        connection.Execute(sql);
}

QList<MessageIndex> indexes(SchemaKind kind) {
    // One source for the names: the schema file's own CREATE INDEX statements.
    static const QRegularExpression head(
        QStringLiteral("^CREATE\\s+INDEX\\s+IF\\s+NOT\\s+EXISTS\\s+(\\w+)\\s+ON\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    QList<MessageIndex> out;
    for (const QString& sql : splitStatements(schemaText(kind))) {
        const QRegularExpressionMatch m = head.match(sql);
        if (m.hasMatch())
            out.append({m.captured(1), m.captured(2), sql});
    }
    return out;
}

namespace {
// Asks the engine's own catalogue, so that addMissingIndexes can name what it added; IF NOT EXISTS
// alone would pass over an existing index without telling.
bool indexExists(Connection& connection, SchemaKind kind, const MessageIndex& index) {
    QString sql;
    QVariantList params;
    switch (kind) {
    case SchemaKind::SQLite:
        sql = QStringLiteral("SELECT Count(*) FROM sqlite_master WHERE type='index' AND name=? "
                             "COLLATE NOCASE");
        params = {index.name};
        break;
    case SchemaKind::PostgreSQL:
        // Unquoted names fold to lower case.
        sql = QStringLiteral("SELECT Count(*) FROM pg_indexes WHERE schemaname=current_schema() "
                             "AND tablename=? AND indexname=?");
        params = {index.table.toLower(), index.name.toLower()};
        break;
    case SchemaKind::MariaDB:
        // MariaDB index names are unique only within a table, so the table is part of the
        // question.
        sql = QStringLiteral("SELECT Count(*) FROM information_schema.statistics WHERE "
                             "table_schema=DATABASE() AND table_name=? AND index_name=?");
        params = {index.table, index.name};
        break;
    default:
        return true;
    }
    QSqlQuery q = connection.run(sql, params);
    // The MariaDB view has one row per indexed column, so a two-column index counts 2; hence the
    // test for more than zero.
    return q.next() && q.value(0).toInt() > 0;
}
} // namespace

// The tables must exist before this runs. When a statement throws, the indexes already added stay,
// but their names do not reach the caller.
QStringList addMissingIndexes(Connection& connection, SchemaKind kind) {
    QStringList added;
    for (const MessageIndex& index : indexes(kind)) {
        if (indexExists(connection, kind, index))
            continue;
        connection.Execute(index.create);
        added << index.name;
    }
    return added;
}

// The indexes go with their tables, while a DateDiff function created on PostgreSQL stays. The
// name is joined into the text because SQL cannot bind an identifier as a parameter.
void DropMessageTables(Connection& connection) {
    for (const QString& table :
         {MessageTables::MTSMS, MessageTables::MTSMS_HIS, MessageTables::MOSMS})
        connection.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + table);
}

} // namespace MessageSchema
