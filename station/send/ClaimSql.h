#pragma once

#include "store/MessageSchema.h"

#include <QDateTime>
#include <QString>
#include <QVector>

/** The send pass's claim statements: which pending rows it takes, and how it gives them back. */
namespace ClaimSql {

QString selectPending();
QString claimPending(int dbType, const QDateTime& now);

/**
 * At most `limit` pending rows, oldest MsgID first, locked for this station alone on the
 * engines that can say so (PostgreSQL and MariaDB skip rows another station holds, SQL Server
 * reads past them; SQLite's lock is the write transaction around it). Empty for an engine whose
 * dialect is not known: those keep selectPending and claimPending.
 */
QString selectPendingLocked(SchemaKind engine, int limit);
/** The same, only rows after `afterMsgID` (a pass's later slices go on where it stopped). */
QString selectPendingLocked(SchemaKind engine, int limit, qint64 afterMsgID);
/** Claims exactly the rows named, with the claim time of the database kind. */
QString claimRows(int dbType, const QDateTime& now, const QVector<qint64>& ids);
/** Fails one pending (or just claimed) row, its MsgID bound as the database gave it: a row
 *  whose values the station cannot read. */
QString failPendingRow();
/** The same for a pending row whose MsgID is NULL. */
QString failPendingWithoutMsgID();
/** claimRows() for those of the rows still pending: the count it changed says which it took. */
QString claimPendingRows(int dbType, const QDateTime& now, const QVector<qint64>& ids);
/** Gives claims this station still holds back to pending. */
QString releaseClaims(const QVector<qint64>& ids);

} // namespace ClaimSql
