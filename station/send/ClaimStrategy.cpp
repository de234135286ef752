#include "ClaimStrategy.h"

#include "ClaimSql.h"
#include "store/ConflictRetry.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/DispatcherSql.h"
#include "store/Recordset.h"

#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using UnreadableRow = ClaimStrategy::UnreadableRow;

/** A text column as the designed reading has it; nullopt for bytes that are not text. */
std::optional<QString> textOf(const QVariant& v) {
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = v.toByteArray();
        // Read as UTF-8 anyway, bytes that are not would be sent as U+FFFD: another message.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(bytes);
        if (utf8.hasError())
            return std::nullopt;
        return text;
    }
    return v.toString();
}

/**
 * MsgID as a whole number, the way the engine hands one out: SQLite gives its integers as such,
 * so a text there is an application's text (its claim by number would match nothing, and the
 * row would go out as MsgID=0 again and again); ODBC drivers may give a number as a double or
 * its digits.
 */
std::optional<qint64> msgIdOf(const QVariant& v, SchemaKind engine) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong n = v.toULongLong();
        if (n <= static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(n);
        return std::nullopt;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (engine != SchemaKind::SQLite && std::isfinite(d) && d == std::trunc(d) &&
            std::fabs(d) < 9.0e15)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (engine != SchemaKind::SQLite && ok)
            return n;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

/** The row as the send pass takes it; nullopt, with `why`, when a value cannot be read. */
std::optional<ClaimedRow> readRow(const QVariant& msgId, const QVariant& desAddr,
                                  const QVariant& content, const QVariant& sourceAddr,
                                  SchemaKind engine, const QDateTime& now, QString& why) {
    const std::optional<qint64> id = msgIdOf(msgId, engine);
    if (!id) {
        why = QStringLiteral("MsgID不是整数");
        return std::nullopt;
    }
    const std::optional<QString> des = textOf(desAddr);
    const std::optional<QString> text = textOf(content);
    const std::optional<QString> source = textOf(sourceAddr);
    if (!des || !text || !source) {
        why = !des ? QStringLiteral("DesAddr不是文本")
                   : (!text ? QStringLiteral("Content不是文本")
                            : QStringLiteral("SourceAddr不是文本"));
        return std::nullopt;
    }
    return ClaimedRow{*id, *des, *text, *source, now};
}

/** Fails the rows that cannot be read, inside the claim's transaction: no pass takes them. */
void failUnreadable(Connection& conn, const QVector<UnreadableRow>& rows) {
    for (const UnreadableRow& r : rows) {
        if (r.msgId.isNull())
            conn.Execute(ClaimSql::failPendingWithoutMsgID());
        else
            conn.Execute(ClaimSql::failPendingRow(), {r.msgId});
    }
}

// Keeps each claim statement a modest size however large the batch.
constexpr qsizetype IdsPerStatement = 500;

/** Select and claim as designed: every pending row, in the order the database returns them. */
class DesignedClaim final : public ClaimStrategy {
public:
    explicit DesignedClaim(int dbType) : m_dbType(dbType) {}

    QVector<ClaimedRow> claimRows(Connection& conn, int, const QDateTime& now,
                                  QVector<UnreadableRow>& unreadable) override {
        QVector<ClaimedRow> out;
        conn.BeginTrans();
        {
            Recordset rs;
            rs.Open(ClaimSql::selectPending(), conn);
            if (rs.Eof()) {
                rs.Close();
            } else {
                const QVector<QVector<QVariant>> rows = rs.GetRows(); // [field][row]
                rs.Close();
                conn.Execute(ClaimSql::claimPending(m_dbType, now));
                const qsizetype count = rows.isEmpty() ? 0 : rows[0].size();
                out.reserve(count);
                for (qsizetype i = 0; i < count; ++i) {
                    QString why;
                    if (auto row = readRow(rows[0][i], rows[1][i], rows[2][i], rows[3][i],
                                           conn.engine(), now, why))
                        out.append(std::move(*row));
                    else
                        unreadable.append({rows[0][i], why});
                }
                failUnreadable(conn, unreadable);
            }
        }
        conn.CommitTrans();
        return out;
    }
    bool bounded() const override { return false; }

private:
    int m_dbType;
};

/**
 * Fetch with the engine's row locks, then claim exactly the fetched rows by MsgID, in one
 * transaction. Another station's transaction either skips these rows (they are locked) or, once
 * this one has committed, no longer finds them pending.
 */
class LockingClaim final : public ClaimStrategy {
public:
    LockingClaim(SchemaKind engine, int dbType, bool galera)
        : m_engine(engine), m_dbType(dbType), m_galera(galera) {}

    QVector<ClaimedRow> claimRows(Connection& conn, int limit, const QDateTime& now,
                                  QVector<UnreadableRow>& unreadable) override {
        QVector<ClaimedRow> out;
        // Read committed: the scan then keeps no locks on rows it passes over, so result
        // updates and inserts of other stations and applications do not wait for this claim.
        if (m_engine == SchemaKind::MariaDB)
            conn.Execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"));
        conn.BeginWriteTrans();
        {
            QSqlQuery q =
                conn.run(ClaimSql::selectPendingLocked(m_engine, limit, m_highestClaimed), {});
            while (q.next()) {
                QString why;
                if (auto row =
                        readRow(q.value(0), q.value(1), q.value(2), q.value(3), m_engine, now, why))
                    out.append(std::move(*row));
                else
                    unreadable.append({q.value(0), why});
            }
        }
        failUnreadable(conn, unreadable);
        QVector<qint64> ids;
        for (qsizetype i = 0; i < out.size(); ++i) {
            ids.append(out[i].iMsgID);
            if (ids.size() == IdsPerStatement || i + 1 == out.size()) {
                claimFetched(conn, now, ids);
                ids.clear();
            }
        }
        conn.CommitTrans();
        // Only once committed: a claim that failed took nothing, and the next one starts over.
        if (!out.isEmpty())
            m_highestClaimed = std::max<qint64>(m_highestClaimed, out.last().iMsgID);
        return out;
    }
    bool bounded() const override { return true; }

private:
    void claimFetched(Connection& conn, const QDateTime& now, const QVector<qint64>& ids) {
        if (!m_galera) {
            conn.Execute(ClaimSql::claimRows(m_dbType, now, ids));
            return;
        }
        // Another node's claim of these rows may have been applied here after the fetch (its
        // locks are not ours to skip): a row no longer pending stays as it is, and the claim
        // starts over, as after a lost certification.
        const qsizetype changed =
            conn.run(ClaimSql::claimPendingRows(m_dbType, now, ids), {}).numRowsAffected();
        if (changed != ids.size())
            throw DbError::conflict(QStringLiteral("%1 of the rows fetched for the claim were "
                                                   "claimed by another node meanwhile")
                                        .arg(ids.size() - changed));
    }

    SchemaKind m_engine;
    int m_dbType;
    bool m_galera;
    /**
     * Every slice of one pass goes on after the rows the pass claimed already, so no claim
     * reads again through the rows this drain has sent: a backlog drains at a constant rate.
     * A row that returns to pending behind it waits for the next pass, which starts afresh.
     */
    qint64 m_highestClaimed = 0;
};

} // namespace

std::unique_ptr<ClaimStrategy> ClaimStrategy::forEngine(SchemaKind engine, int dbType,
                                                        bool galera) {
    // An Access database keeps its designed statements even when reached as "Other".
    if (dbType == DispatcherSql::Access || ClaimSql::selectPendingLocked(engine, 1).isEmpty())
        return std::make_unique<DesignedClaim>(dbType);
    return std::make_unique<LockingClaim>(engine, dbType, galera);
}

QVector<ClaimedRow> ClaimStrategy::claimAgainOnConflict(Connection& conn, int limit,
                                                        const QDateTime& now,
                                                        QVector<UnreadableRow>& unreadable) {
    return againOnConflict(conn, ConflictTries, [&] {
        unreadable.clear(); // each try reads its own rows
        return claimRows(conn, limit, now, unreadable);
    });
}
