/*
 * Asks the server one statement suited to its engine and turns the single row into traits. SQLite
 * is answered without a query, and engines with no statement of their own keep the defaults. A
 * refused statement ends the same way, since oneRow() turns the error into an empty list.
 */
#include "ServerTraits.h"

#include "Connection.h"
#include "DbError.h"

#include <QSqlQuery>

namespace {

/** The one row of `sql`, or an empty list when the server refuses it. */
QVariantList oneRow(Connection& conn, const QString& sql, int columns) {
    try {
        QSqlQuery q = conn.run(sql, {});
        if (!q.next())
            return {};
        QVariantList row;
        for (int i = 0; i < columns; ++i)
            row << q.value(i);
        return row;
    } catch (const DbError&) {
        return {};
    }
}

} // namespace

ServerTraits ServerTraits::ask(Connection& conn) {
    ServerTraits t;
    if (conn.isSQLite())
        return t;
    switch (conn.engine()) {
    case SchemaKind::PostgreSQL: {
        // Empty over a local socket, where the address says nothing a log line needs.
        const QVariantList row =
            oneRow(conn,
                   QStringLiteral("SELECT current_setting('synchronous_standby_names'),"
                                  "host(inet_server_addr()),inet_server_port(),"
                                  "(SELECT count(*) FROM pg_replication_slots)+"
                                  "(SELECT count(*) FROM pg_stat_replication)"),
                   4);
        if (row.isEmpty())
            break;
        // One configured name is enough, and so is a slot without any connected standby: no names
        // with 1 slot and 0 connections sums to 1, which counts as replicated.
        t.replicated = !row[0].toString().trimmed().isEmpty() || row[3].toLongLong() > 0;
        if (!row[1].isNull())
            t.address = row[1].toString() + u':' + row[2].toString();
        break;
    }
    case SchemaKind::MariaDB: {
        const QVariantList row =
            oneRow(conn, QStringLiteral("SELECT @@wsrep_on,@@hostname,@@port"), 3);
        // The three variables are asked together, so a server that refuses one of them leaves the
        // address empty too.
        if (row.isEmpty())
            break;
        t.galera = row[0].toInt() == 1;
        t.address = row[1].toString() + u':' + row[2].toString();
        break;
    }
    case SchemaKind::SqlServer:
    case SchemaKind::SQLite:
    case SchemaKind::Access:
    case SchemaKind::Unknown:
        break;
    }
    return t;
}
