#pragma once

#include "store/MessageSchema.h"

#include <QDateTime>
#include <QString>
#include <QVector>

/**
 * The statements of the result, upkeep and counter cycles for each database kind: 0 Microsoft
 * Access, 1 Microsoft SQL Server, any other value another database, for which the program
 * formats the dates itself from its own clock.
 */
namespace DispatcherSql {

inline constexpr int Access = 0;
inline constexpr int SqlServer = 1;

/** "YYYY-MM-DD hh:mm:ss" and "YYYY-MM-DD", from the local clock. */
QString dateTimeText(const QDateTime& when);
QString dateText(const QDate& when);

QString markSent(qint32 iSvrID, qint64 iMsgID);
QString markRefused(qint64 iMsgID);
/** The same two statements with the numbers bound (SvrID, MsgID / MsgID), for reuse per row. */
QString markSentBound();
QString markRefusedBound();

QString resetHungClaims(int iDBType, const QDateTime& now);
/**
 * The time-bounded reset in the engine's own dialect where the kind's statement is not its
 * (MariaDB has no three-argument DateDiff, a PostgreSQL table made by hand has none either).
 */
QString resetHungClaims(int iDBType, SchemaKind engine, const QDateTime& now);
/**
 * Used when the time-bounded reset of another database kind fails: every claim returns, also
 * those another station is still sending, so only engines whose dialect is not known use it.
 */
QString resetAllClaims();
bool mayResetAllClaims(int iDBType, SchemaKind engine);
QString expirePending(int iDBType, const QDate& today);
QString timeOutClaims(int iDBType, const QDate& today);
QString archiveFinished(int iDBType, const QDate& today);
QString deleteFinished(int iDBType, const QDate& today);

QString countSent();
QString countFailed();
QString countPending();
QString countReceivedSince(int iDBType, const QDate& today);

/** Values from the gateway go in as bound parameters, never as text in the statement. */
QString insertIncoming();

QString resendFailed();
QString cancelPending();

} // namespace DispatcherSql
