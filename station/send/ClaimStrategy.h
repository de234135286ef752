#pragma once

#include "ClaimedRow.h"
#include "store/MessageSchema.h"

#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class Connection;

/**
 * How a send pass takes pending rows for itself. An engine with row locks claims only the rows
 * it fetched and skips those another station holds, so any number of stations can share one
 * store; a kind whose dialect the program cannot know keeps the designed statements.
 */
class ClaimStrategy {
public:
    virtual ~ClaimStrategy() = default;

    /**
     * The strategy for the engine behind a connection and the configured database kind.
     * `galera`: the server is one node of a Galera cluster, whose row locks hold on that node
     * alone, so a claim also checks that each row it takes is still pending.
     */
    static std::unique_ptr<ClaimStrategy> forEngine(SchemaKind engine, int dbType,
                                                    bool galera = false);

    /**
     * Claims pending rows in one short transaction and returns them, oldest MsgID first where
     * the engine can order them. A bounded strategy serves one pass: each call goes on after
     * the highest MsgID it has claimed, so rows given back behind that wait for the next pass
     * (a new strategy). Throws DbError; the transaction then ends with the connection.
     */
    QVector<ClaimedRow> claim(Connection& conn, int limit, const QDateTime& now) {
        QVector<UnreadableRow> unreadable;
        QVector<ClaimedRow> rows = claimAgainOnConflict(conn, limit, now, unreadable);
        if (onUnreadable && !unreadable.isEmpty())
            onUnreadable(unreadable);
        if (onClaimed && !rows.isEmpty())
            onClaimed(rows);
        return rows;
    }

    /** Hears every non-empty claim once it is committed (the station's counters). */
    std::function<void(const QVector<ClaimedRow>&)> onClaimed;

    /** A pending row whose values cannot be read as their types (an application's table lets
     *  SQLite keep a text as MsgID): never submitted, failed in the claim's transaction. */
    struct UnreadableRow {
        QVariant msgId; ///< as the database gave it
        QString why;
    };
    /** Hears the rows a claim failed as unreadable, once it is committed. */
    std::function<void(const QVector<UnreadableRow>&)> onUnreadable;

    /**
     * True when claim() takes at most `limit` rows and only those it returns, so a pass can
     * claim in slices and give back what it could not submit in time. The designed statements
     * take every pending row at once.
     */
    virtual bool bounded() const = 0;

protected:
    /** Rows whose values cannot be read go to `unreadable`, failed in the same transaction. */
    virtual QVector<ClaimedRow> claimRows(Connection& conn, int limit, const QDateTime& now,
                                          QVector<UnreadableRow>& unreadable) = 0;

private:
    /**
     * claimRows(), run again as a whole on the same connection while it loses to another
     * transaction's commit (a deadlock; on Galera another node's claim of the same rows).
     */
    QVector<ClaimedRow> claimAgainOnConflict(Connection& conn, int limit, const QDateTime& now,
                                             QVector<UnreadableRow>& unreadable);
};
