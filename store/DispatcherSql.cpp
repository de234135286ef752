/*
 * Builds the SQL text for the message tables and runs none of it. CurrStatu carries a row's life:
 * 0 waits, -1 is claimed, 1 is sent, and 2 to 5 are refused, timed out, expired and cancelled. The
 * date conditions depend on the database kind, and for hung claims also on the engine.
 * claimedOutcomeStatement, exceptRows and inRange append an AND condition, so a statement given to
 * them must end in its WHERE clause. Numbers and dates are written into the text, while incoming
 * messages go through placeholders.
 */
#include "DispatcherSql.h"

#include <QHash>
#include <limits>
#include <optional>

namespace DispatcherSql {

// Without an AM/PM mark in the pattern, hh runs from 00 to 23.
QString dateTimeText(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString dateText(const QDate& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd"));
}

QString markSent(qint64 svrId, qint64 msgId) {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=1,SvrID=") + QString::number(svrId) +
           QStringLiteral(" WHERE MsgID=") + QString::number(msgId);
}

QString markRefused(qint64 msgId) {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID=") + QString::number(msgId);
}

QString markSentBound() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=1,SvrID=? WHERE MsgID=?");
}

QString markRefusedBound() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID=?");
}

qint64 largestSvrID(SchemaKind engine) {
    return engine == SchemaKind::SQLite ? std::numeric_limits<qint64>::max()
                                        : std::numeric_limits<qint32>::max();
}

// On a server engine 3000000000 is above 2147483647 and gives 0, while SQLite keeps it. Only the
// upper bound is tested, so callers check rc > 0 first.
qint64 recordedSvrID(qint64 rc, SchemaKind engine) {
    return rc <= largestSvrID(engine) ? rc : 0;
}

// An rc of 0 counts as refused, like a negative one. The refusal leaves SvrID as it was, which
// groupedOutcomes has to reproduce.
QString outcomeStatement(qint64 msgId, qint64 rc, SchemaKind engine) {
    if (rc > 0)
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=1,SvrID=%1 WHERE MsgID=%2")
            .arg(recordedSvrID(rc, engine))
            .arg(msgId);
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID=%1").arg(msgId);
}

// The first pass folds the answers into one final state per MsgID, the second writes each row
// once. For (7,50), (8,0), (7,-1) row 7 ends as (7,2,50) in the first list and row 8 goes to the
// second.
QString groupedOutcomes(const QVector<QPair<qint64, qint64>>& outcomes, SchemaKind engine) {
    // Row by row, a MsgID answered twice ends with the state of its last answer and the number
    // of its last acceptance: a join that met one row twice would take either of the two.
    struct Final {
        qsizetype last = 0;
        int status = 0;
        // Unset means that no answer accepted the row. A number too large for the column is stored
        // as 0 but still set, so that row goes into the numbered list.
        std::optional<qint64> svrId;
    };
    QHash<qint64, Final> rows;
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        const auto& [msgId, rc] = outcomes[i];
        Final& f = rows[msgId];
        f.last = i;
        f.status = rc > 0 ? 1 : 2;
        // A later refusal does not clear the number, just as the single refusal statement does not
        // touch SvrID.
        if (rc > 0)
            f.svrId = recordedSvrID(rc, engine);
    }
    QString numbered; // (MsgID,CurrStatu,SvrID) of the rows with a number
    QString refused;  // MsgIDs of the others
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        const qint64 msgId = outcomes[i].first;
        const Final& f = rows[msgId];
        // Writing a row only at its last answer keeps each MsgID unique across both lists and
        // makes the order follow the input, not the hash.
        if (f.last != i)
            continue;
        QString& list = f.svrId ? numbered : refused;
        if (!list.isEmpty())
            list += u',';
        if (f.svrId)
            list += u'(' + QString::number(msgId) + u',' + QString::number(f.status) + u',' +
                    QString::number(*f.svrId) + u')';
        else
            list += QString::number(msgId);
    }
    QStringList statements;
    if (!numbered.isEmpty())
        statements << QStringLiteral("UPDATE MTSMS SET CurrStatu=v.CurrStatu,SvrID=v.SvrID FROM "
                                     "(VALUES ") +
                          numbered +
                          QStringLiteral(") AS v(MsgID,CurrStatu,SvrID) WHERE MTSMS.MsgID=v.MsgID");
    if (!refused.isEmpty())
        statements << QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID IN (") + refused +
                          u')';
    // The two statements touch different rows, so their order does not matter. Without outcomes
    // the result is an empty string.
    return statements.join(u';');
}

// Both forms of outcomeStatement end in "WHERE MsgID=n", so the added condition applies to either.
QString claimedOutcomeStatement(qint64 msgId, qint64 rc, SchemaKind engine) {
    return outcomeStatement(msgId, rc, engine) + QStringLiteral(" AND CurrStatu=-1");
}

// The two named kinds measure age by the database's own clock and ignore `now`; the default writes
// `now` into the text. A claim counted as exactly 60 seconds old is already reset.
QString resetHungClaims(int dbType, const QDateTime& now) {
    switch (dbType) {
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

// For Access and SqlServer the kind alone decides; the engine is looked at only for other kinds.
QString resetHungClaims(int dbType, SchemaKind engine, const QDateTime& now) {
    if (dbType == Access || dbType == SqlServer)
        return resetHungClaims(dbType, now);
    const QString at = u'\'' + dateTimeText(now) + u'\'';
    switch (engine) {
    case SchemaKind::MariaDB:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                              "TIMESTAMPDIFF(SECOND,CalloutTime,") +
               at + QStringLiteral(")>=60");
    case SchemaKind::PostgreSQL:
        // The limit is computed on the side of the constant: with `now` at 12:01:00, claims from
        // 12:00:00 or earlier return.
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                              "CalloutTime<=CAST(") +
               at + QStringLiteral(" AS TIMESTAMP)-INTERVAL '60 seconds'");
    case SchemaKind::SqlServer:
        return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                              "DateDiff(second,CalloutTime,") +
               at + QStringLiteral(")>=60");
    // These engines use the three-argument DateDiff of the default branch, since dbType is neither
    // of the two named kinds here.
    case SchemaKind::SQLite:
    case SchemaKind::Access:
    case SchemaKind::Unknown:
        break;
    }
    return resetHungClaims(dbType, now);
}

// A known server engine and SQLite give false, because the unbounded reset would also free claims
// that are still being worked on.
bool mayResetAllClaims(int dbType, SchemaKind engine) {
    if (dbType == Access || dbType == SqlServer)
        return false;
    return engine == SchemaKind::Access || engine == SchemaKind::Unknown;
}

QString resetAllClaims() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1");
}

QString idList(const QVector<qint64>& ids) {
    QString out;
    // Eight characters per number is only an estimate; the string grows when the IDs are longer.
    out.reserve(ids.size() * 8);
    for (qint64 id : ids) {
        if (!out.isEmpty())
            out += u',';
        out += QString::number(id);
    }
    return out;
}

QString exceptRows(const QString& reset, const QVector<qint64>& ids) {
    // An empty list would produce "NOT IN ()", which many SQL engines reject.
    if (ids.isEmpty())
        return reset;
    return reset + QStringLiteral(" AND MsgID NOT IN (") + idList(ids) + u')';
}

// The two named kinds expire a row by hours, the default by calendar day: a row created at 23:59
// already matches once `today` is the next date.
QString expirePending(int dbType, const QDate& today) {
    switch (dbType) {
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

// Same age limits as expirePending, but for claimed rows, which end as 3 instead of 4. Both values
// are above 0, so archiveFinished can then take the rows.
QString timeOutClaims(int dbType, const QDate& today) {
    switch (dbType) {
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

// Must run before deleteFinished for the same rows. The two conditions are alike and have to
// change together, since a row that only the delete matched would be lost. SELECT * also needs
// MTSMS_HIS to have the same columns in the same order as MTSMS.
QString archiveFinished(int dbType, const QDate& today) {
    switch (dbType) {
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

QString deleteFinished(int dbType, const QDate& today) {
    switch (dbType) {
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

// Both ends are included, so a range of 1000 to 1999 is followed by one from 2000. The conditions
// so far are joined by AND alone; an OR among them would need parentheses before this is appended.
QString inRange(const QString& dailyStatement, qint64 first, qint64 last) {
    // Each daily statement ends in its WHERE clause.
    return dailyStatement + QStringLiteral(" AND MsgID>=") + QString::number(first) +
           QStringLiteral(" AND MsgID<=") + QString::number(last);
}

// Lets a caller jump over gaps in the key: with rows 1 to 5 and 900, a start of 6 gives 900.
QString lowestMsgIDFrom(qint64 from) {
    return QStringLiteral("SELECT MIN(MsgID) FROM MTSMS WHERE MsgID>=") + QString::number(from);
}

QString countSent() {
    return QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1");
}
QString countFailed() {
    return QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu>1");
}
// Counts claimed rows (-1) together with waiting ones (0). The three counts do not overlap, so a
// status value belongs to one of them.
QString countPending() {
    return QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu<1");
}

// Access takes a date literal between '#' signs, the others a quoted string. A date without a time
// means midnight, so the whole day counts.
QString countReceivedSince(int dbType, const QDate& today) {
    if (dbType == Access)
        return QStringLiteral("SELECT Count(*) FROM MOSMS WHERE ReceiveTime>=#") + dateText(today) +
               u'#';
    return QStringLiteral("SELECT Count(*) FROM MOSMS WHERE ReceiveTime>='") + dateText(today) +
           u'\'';
}

QString highestMsgID() {
    return QStringLiteral("SELECT MAX(MsgID) FROM MTSMS");
}

QStringList sessionSettings(SchemaKind engine, bool waitForStandbys) {
    // SET holds for one session, so it has to be run again on each new connection.
    if (engine == SchemaKind::PostgreSQL && !waitForStandbys)
        return {QStringLiteral("SET synchronous_commit TO OFF")};
    return {};
}

QString insertIncoming() {
    return QStringLiteral(
        "INSERT INTO MOSMS (ReceiveAddr,SourceAddr,Content,SvrID,Remark) VALUES (?,?,?,?,?)");
}

QString highestIncomingMsgID() {
    return QStringLiteral("SELECT MAX(MsgID) FROM MOSMS");
}

// The MsgID limit keeps an older message with the same content from being taken for the one
// sought; highestIncomingMsgID can supply it.
QString findIncomingAbove() {
    return QStringLiteral("SELECT Count(*) FROM MOSMS WHERE MsgID>? AND ReceiveAddr=? AND "
                          "SourceAddr=? AND Content=? AND SvrID=? AND Remark=?");
}

// Takes back refused, timed out, expired and cancelled rows alike; sent rows stay as they are.
QString resendFailed() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu>1");
}
// Claimed rows are left out, since they may be on their way already. The value 5 is above 1, so
// countFailed includes cancelled rows.
QString cancelPending() {
    return QStringLiteral("UPDATE MTSMS SET CurrStatu=5 WHERE CurrStatu=0");
}

} // namespace DispatcherSql
