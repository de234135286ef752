#pragma once

#include "store/MessageSchema.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

/**
 * The statements the station's dispatcher runs on the message tables, in its result, upkeep,
 * counter and intake cycles, for each database kind: 0 Microsoft Access, 1 Microsoft SQL Server,
 * any other value another database, for which the program formats the dates itself from its own
 * clock.
 */
namespace DispatcherSql {

inline constexpr int Access = 0;
inline constexpr int SqlServer = 1;

/** "YYYY-MM-DD hh:mm:ss" and "YYYY-MM-DD", from the local clock. */
QString dateTimeText(const QDateTime& when);
QString dateText(const QDate& when);

QString markSent(qint64 svrId, qint64 msgId);
QString markRefused(qint64 msgId);
/** The same two statements with the numbers bound (SvrID, MsgID / MsgID), for reuse per row. */
QString markSentBound();
QString markRefusedBound();
/**
 * The largest SvrID the engine's message tables hold: SQLite's INTEGER is 64-bit; the bundled
 * server schemas (and Access) make it a 32-bit INT, and so is assumed for a driver not known.
 */
qint64 largestSvrID(SchemaKind engine);
/**
 * The SvrID written for an accepted message (rc > 0): the gateway's number, or 0 where the
 * column cannot hold it. The row is sent either way; sending it again would not make the
 * number fit, and a server would refuse the statement (or, MariaDB outside strict mode, cut
 * the number to another message's).
 */
qint64 recordedSvrID(qint64 rc, SchemaKind engine);
/** The designed result statement of one row (rc > 0 sent, else refused), numbers written in. */
QString outcomeStatement(qint64 msgId, qint64 rc, SchemaKind engine);
/**
 * A group of results on PostgreSQL as one request of at most two statements: the rows sent in
 * one UPDATE joined to a VALUES list of (MsgID, CurrStatu, SvrID), the rows refused in one
 * UPDATE by MsgID. Each row ends as its designed statements, run in the order the answers
 * came, would leave it.
 */
QString groupedOutcomes(const QVector<QPair<qint64, qint64>>& outcomes, SchemaKind engine);
/** outcomeStatement() limited to a row still claimed: one written already, or since taken by
 *  another station, is left as it is. */
QString claimedOutcomeStatement(qint64 msgId, qint64 rc, SchemaKind engine);

QString resetHungClaims(int dbType, const QDateTime& now);
/**
 * The time-bounded reset in the engine's own dialect where the kind's statement is not its
 * (MariaDB has no three-argument DateDiff, a PostgreSQL table made by hand has none either).
 */
QString resetHungClaims(int dbType, SchemaKind engine, const QDateTime& now);
/**
 * Used when the time-bounded reset of another database kind fails: every claim returns, also
 * those another station is still sending, so only engines whose dialect is not known use it.
 */
QString resetAllClaims();
bool mayResetAllClaims(int dbType, SchemaKind engine);
/** MsgIDs as a statement's IN list: "1,2,3". */
QString idList(const QVector<qint64>& ids);
/** A reset of claims (one of the two above) that leaves `ids` claimed: rows whose results the
 *  station holds were submitted and must not go out again. The statement as it is when none. */
QString exceptRows(const QString& reset, const QVector<qint64>& ids);
QString expirePending(int dbType, const QDate& today);
QString timeOutClaims(int dbType, const QDate& today);
QString archiveFinished(int dbType, const QDate& today);
QString deleteFinished(int dbType, const QDate& today);

/**
 * One of the four daily statements above, limited to MsgID from `first` to `last`: the daily
 * pass runs them a range at a time, so no statement holds the table for long.
 */
QString inRange(const QString& dailyStatement, qint64 first, qint64 last);
/** MTSMS's lowest MsgID from `from` on (NULL, read as none, past the last row). */
QString lowestMsgIDFrom(qint64 from);

QString countSent();
QString countFailed();
QString countPending();
QString countReceivedSince(int dbType, const QDate& today);
/** MTSMS's highest MsgID (NULL, read as 0, on an empty table): one step down the key. */
QString highestMsgID();

/**
 * Settings of the station's own database session. PostgreSQL without synchronous standbys: a
 * commit returns before its write-ahead log reaches the disk (the server writes it within a
 * fraction of a second), so a result per row does not cost a disk flush per row. On a server
 * with standbys (`waitForStandbys`) the server's own promise holds: with synchronous standbys a
 * commit returns once one has it, so that no claim or result the station has heard committed is
 * gone after a failover. Empty for
 * the other engines (MariaDB's flush policy is a server-wide setting, SQLite runs with
 * synchronous=NORMAL already).
 */
QStringList sessionSettings(SchemaKind engine, bool waitForStandbys);

/** Values from the gateway go in as bound parameters, never as text in the statement. */
QString insertIncoming();
/** MOSMS's highest MsgID (NULL, read as 0, on an empty table). */
QString highestIncomingMsgID();
/**
 * Count of MOSMS rows above a MsgID with the values insertIncoming bound (MsgID first, then
 * the same five): whether a message whose transaction may have committed is there.
 */
QString findIncomingAbove();

QString resendFailed();
QString cancelPending();

} // namespace DispatcherSql
