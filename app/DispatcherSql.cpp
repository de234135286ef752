/*
 * Builds the SQL text for the outgoing table MTSMS, its archive MTSMS_HIS and the incoming table
 * MOSMS, and leaves running it to the caller. CurrStatu carries a row through the statements: 0
 * waits, -1 is claimed, 1 is sent, and 2 to 5 are refused, timed out, expired and cancelled. A
 * claim moves 0 to -1, the mark statements finish one row by MsgID, and the reset statements put
 * claims back to 0. Where a text depends on iDBType, Access and SQL Server mostly use their own
 * clock, while the default branch quotes the caller's date or time.
 */
#include "DispatcherSql.h"

namespace DispatcherSql {

// Year first and zero-padded, so values kept as text sort in time order.
QString dateTimeText(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString dateText(const QDate& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd"));
}

// Has the same condition as claimPending and must run before it: once claimed, those rows are at
// -1 and no longer found here.
QString selectPending() {
    return QStringLiteral("SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE CurrStatu=0");
}

// CalloutTime is stamped together with the claim because resetHungClaims measures a claim's age
// from it.
QString claimPending(int iDBType, const QDateTime& now) {
    switch (iDBType) {
    case Access:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=-1,CalloutTime=Now() WHERE CurrStatu=0");
    case SqlServer:
        return QStringLiteral(
            "UPDATE MTSMS SET CurrStatu=-1,CalloutTime=GetDate() WHERE CurrStatu=0");
    default:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=-1,CalloutTime='") + dateTimeText(now) +
               QStringLiteral("' WHERE CurrStatu=0");
    }
}

QString markSent(qint32 iSvrID, qint32 iMsgID) {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=1,SvrID=") + QString::number(iSvrID) +
           QStringLiteral(" WHERE MsgID=") + QString::number(iMsgID);
}

QString markRefused(qint32 iMsgID) {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID=") + QString::number(iMsgID);
}

// Frees claims that are 60 seconds old or more. The default text calls DateDiff too, so the
// database behind it has to offer that function.
QString resetHungClaims(int iDBType, const QDateTime& now) {
    switch (iDBType) {
    case Access:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                              "DateDiff('s',CalloutTime,Now())>=60");
    case SqlServer:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                              "DateDiff(second,CalloutTime,GetDate())>=60");
    default:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                              "DateDiff('s',CalloutTime,'") +
               dateTimeText(now) + QStringLiteral("')>=60");
    }
}

// Has no age test, so a claim made a moment ago is freed as well and its row can be picked up
// again.
QString resetAllClaims() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1");
}

// The default branch goes by calendar day, not by 24 hours: with today 2026-01-02, a row created
// on 2026-01-01 at 23:50 already matches.
QString expirePending(int iDBType, const QDate& today) {
    switch (iDBType) {
    case Access:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=4 WHERE CurrStatu=0 AND "
                              "DateDiff('h',CreateTime,Now())>=24");
    case SqlServer:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=4 WHERE CurrStatu=0 AND "
                              "DateDiff(hour,CreateTime,GetDate())>=24");
    default:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=4 WHERE CurrStatu=0 AND CreateTime<'") +
               dateText(today) + u'\'';
    }
}

// Uses the age rules of expirePending, but for claimed rows, which end at 3 instead of 4.
QString timeOutClaims(int iDBType, const QDate& today) {
    switch (iDBType) {
    case Access:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=3 WHERE CurrStatu=-1 AND "
                              "DateDiff('h',CreateTime,Now())>=24");
    case SqlServer:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=3 WHERE CurrStatu=-1 AND "
                              "DateDiff(hour,CreateTime,GetDate())>=24");
    default:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=3 WHERE CurrStatu=-1 AND CreateTime<'") +
               dateText(today) + u'\'';
    }
}

// Must run before deleteFinished, which removes the same rows. SELECT * needs both tables to have
// matching columns in the same order.
QString archiveFinished(int iDBType, const QDate& today) {
    switch (iDBType) {
    case Access:
        return QStringLiteral("INSERT INTO MTSMS_HIS SELECT * FROM MTSMS WHERE "
                              "DateDiff('d',CreateTime,Now())>0 AND CurrStatu>0");
    case SqlServer:
        return QStringLiteral("INSERT INTO MTSMS_HIS SELECT * FROM MTSMS WHERE "
                              "DateDiff(day,CreateTime,GetDate())>0 AND CurrStatu>0");
    default:
        return QStringLiteral("INSERT INTO MTSMS_HIS SELECT * FROM MTSMS WHERE CreateTime<'") +
               dateText(today) + QStringLiteral("' AND CurrStatu>0");
    }
}

// Keep this condition equal to archiveFinished's; a wider one would delete rows that were never
// copied.
QString deleteFinished(int iDBType, const QDate& today) {
    switch (iDBType) {
    case Access:
        return QStringLiteral(
            "DELETE FROM MTSMS WHERE DateDiff('d',CreateTime,Now())>0 AND CurrStatu>0");
    case SqlServer:
        return QStringLiteral(
            "DELETE FROM MTSMS WHERE DateDiff(day,CreateTime,GetDate())>0 AND CurrStatu>0");
    default:
        return QStringLiteral("DELETE FROM MTSMS WHERE CreateTime<'") + dateText(today) +
               QStringLiteral("' AND CurrStatu>0");
    }
}

QString countSent() {
    return QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1");
}
QString countFailed() {
    return QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu>1");
}
// Claimed rows at -1 count as pending too, so the three counts do not overlap.
QString countPending() {
    return QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu<1");
}

// Access takes date literals between # signs, the others between quotes. A bare date means
// midnight, so the whole of today counts.
QString countReceivedSince(int iDBType, const QDate& today) {
    if (iDBType == Access)
        return QStringLiteral("SELECT Count(*) FROM MOSMS WHERE ReceiveTime>=#") + dateText(today) +
               u'#';
    return QStringLiteral("SELECT Count(*) FROM MOSMS WHERE ReceiveTime>='") + dateText(today) +
           u'\'';
}

// The values are bound in this column order; placeholders keep quotes in a message's text from
// ending the SQL string.
QString insertIncoming() {
    return QStringLiteral(
        "INSERT INTO MOSMS (ReceiveAddr,SourceAddr,Content,SvrID,Remark) VALUES (?,?,?,?,?)");
}

// Takes back states 2 to 5, cancelled rows included. CreateTime is left as it was, so
// expirePending still judges the row by its first date.
QString resendFailed() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu>1");
}
QString cancelPending() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=5 WHERE CurrStatu=0");
}

} // namespace DispatcherSql
