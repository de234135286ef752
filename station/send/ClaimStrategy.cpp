#include "ClaimStrategy.h"

#include "ClaimSql.h"
#include "store/Connection.h"
#include "store/DispatcherSql.h"
#include "store/Recordset.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

QString textOrEmpty(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

// Keeps each claim statement a modest size however large the batch.
constexpr qsizetype IdsPerStatement = 500;

/** Select and claim as designed: every pending row, in the order the database returns them. */
class DesignedClaim final : public ClaimStrategy {
public:
    explicit DesignedClaim(int dbType) : m_dbType(dbType) {}

    QVector<ClaimedRow> claimRows(Connection& conn, int, const QDateTime& now) override {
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
                for (qsizetype i = 0; i < count; ++i)
                    out.append({rows[0][i].toLongLong(), textOrEmpty(rows[1][i]),
                                textOrEmpty(rows[2][i]), textOrEmpty(rows[3][i]), now});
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
    LockingClaim(SchemaKind engine, int dbType) : m_engine(engine), m_dbType(dbType) {}

    QVector<ClaimedRow> claimRows(Connection& conn, int limit, const QDateTime& now) override {
        QVector<ClaimedRow> out;
        // Read committed: the scan then keeps no locks on rows it passes over, so result
        // updates and inserts of other stations and applications do not wait for this claim.
        if (m_engine == SchemaKind::MariaDB)
            conn.Execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"));
        conn.BeginWriteTrans();
        {
            QSqlQuery q =
                conn.run(ClaimSql::selectPendingLocked(m_engine, limit, m_highestClaimed), {});
            while (q.next())
                out.append({q.value(0).toLongLong(), textOrEmpty(q.value(1)),
                            textOrEmpty(q.value(2)), textOrEmpty(q.value(3)), now});
        }
        QVector<qint64> ids;
        for (qsizetype i = 0; i < out.size(); ++i) {
            ids.append(out[i].iMsgID);
            if (ids.size() == IdsPerStatement || i + 1 == out.size()) {
                conn.Execute(ClaimSql::claimRows(m_dbType, now, ids));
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
    SchemaKind m_engine;
    int m_dbType;
    /**
     * Every slice of one pass goes on after the rows the pass claimed already, so no claim
     * reads again through the rows this drain has sent: a backlog drains at a constant rate.
     * A row that returns to pending behind it waits for the next pass, which starts afresh.
     */
    qint64 m_highestClaimed = 0;
};

} // namespace

std::unique_ptr<ClaimStrategy> ClaimStrategy::forEngine(SchemaKind engine, int dbType) {
    // An Access database keeps its designed statements even when reached as "Other".
    if (dbType == DispatcherSql::Access || ClaimSql::selectPendingLocked(engine, 1).isEmpty())
        return std::make_unique<DesignedClaim>(dbType);
    return std::make_unique<LockingClaim>(engine, dbType);
}
