/*
 * Builds the SQL text that moves MTSMS rows between CurrStatu 0 (pending), -1 (claimed) and 2
 * (failed). Nothing is executed here: the claim strategies run a select and then the matching
 * update inside one transaction. Ids and limits go into the text itself, while failPendingRow
 * leaves a placeholder for its MsgID.
 */
#include "ClaimSql.h"

#include "store/DispatcherSql.h"

namespace ClaimSql {

namespace {
/** The claim time in the kind's own words: the designed Now() and GetDate(), else our clock. */
QString claimTime(int dbType, const QDateTime& now) {
    switch (dbType) {
    case DispatcherSql::Access:
        return QStringLiteral("Now()");
    case DispatcherSql::SqlServer:
        return QStringLiteral("GetDate()");
    default:
        return u'\'' + DispatcherSql::dateTimeText(now) + u'\'';
    }
}
} // namespace

using DispatcherSql::idList;

QString selectPending() {
    return QStringLiteral("SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE CurrStatu=0");
}

QString claimPending(int dbType, const QDateTime& now) {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=-1,CalloutTime=") + claimTime(dbType, now) +
           QStringLiteral(" WHERE CurrStatu=0");
}

QString selectPendingLocked(SchemaKind engine, int limit) {
    return selectPendingLocked(engine, limit, 0);
}

// With afterMsgID 120 and limit 50, PostgreSQL gets CurrStatu=0 AND MsgID>120 ORDER BY MsgID LIMIT
// 50 FOR UPDATE SKIP LOCKED; zero or less drops the MsgID bound.
QString selectPendingLocked(SchemaKind engine, int limit, qint64 afterMsgID) {
    const QString n = QString::number(limit);
    // CurrStatu=0 stays as written: the partial index's predicate must match it.
    const QString where =
        afterMsgID > 0 ? QStringLiteral("CurrStatu=0 AND MsgID>") + QString::number(afterMsgID)
                       : QStringLiteral("CurrStatu=0");
    switch (engine) {
    case SchemaKind::PostgreSQL:
    case SchemaKind::MariaDB:
        return QStringLiteral("SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE ") + where +
               QStringLiteral(" ORDER BY MsgID LIMIT ") + n +
               QStringLiteral(" FOR UPDATE SKIP LOCKED");
    case SchemaKind::SqlServer:
        return QStringLiteral("SELECT TOP (") + n +
               QStringLiteral(") MsgID,DesAddr,Content,SourceAddr FROM MTSMS WITH (UPDLOCK, "
                              "READPAST, ROWLOCK) WHERE ") +
               where + QStringLiteral(" ORDER BY MsgID");
    case SchemaKind::SQLite:
        return QStringLiteral("SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE ") + where +
               QStringLiteral(" ORDER BY MsgID LIMIT ") + n;
    case SchemaKind::Access:
    case SchemaKind::Unknown:
        break;
    }
    // The empty text makes ClaimStrategy::forEngine choose the designed statements.
    return {};
}

QString claimRows(int dbType, const QDateTime& now, const QVector<qint64>& ids) {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=-1,CalloutTime=") + claimTime(dbType, now) +
           QStringLiteral(" WHERE MsgID IN (") + idList(ids) + u')';
}

// CurrStatu<1 matches 0 and -1, so a row already at 2 is left alone.
QString failPendingRow() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID=? AND CurrStatu<1");
}

// In SQL, MsgID=? bound to NULL matches no row, hence a separate statement.
QString failPendingWithoutMsgID() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID IS NULL AND CurrStatu<1");
}

// Relies on claimRows() ending in its WHERE clause. If 498 of 500 ids change, two were no longer
// pending.
QString claimPendingRows(int dbType, const QDateTime& now, const QVector<qint64>& ids) {
    return claimRows(dbType, now, ids) + QStringLiteral(" AND CurrStatu=0");
}

// Testing for -1 keeps a row that already has a result from returning to pending and being sent
// twice.
QString releaseClaims(const QVector<qint64>& ids) {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND MsgID IN (") +
           idList(ids) + u')';
}

} // namespace ClaimSql
