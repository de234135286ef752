#pragma once

#include "DispatcherObserver.h"

#include <QDate>
#include <QString>
#include <functional>

/**
 * The five counters at a cost that does not grow with the tables. An exact count sets them;
 * what this station changes itself (a result written, an incoming message stored) moves them
 * directly. Changes of others (applications, other stations, the table commands, the daily
 * pass) show at the next exact count, which the dispatcher runs once per upkeep tick and after
 * a command that changes many rows.
 */
class CounterTally {
public:
    /** Runs one counting statement and returns its number; throws on failure. */
    using Count = std::function<qint64(const QString& sql)>;

    /**
     * Counts afresh as the designed refresh does: sent, failed, pending, then today's incoming
     * messages; where a count fails, it and the ones after it read 0 and the next publish
     * counts again.
     */
    void recount(const Count& count, int dbType, const QDate& today);
    /**
     * This station claimed rows up to `highestMsgID`, `above` of them above the last count's
     * mark: inserted since, they are pending now. Rows between that another station took stay
     * uncounted until the next count.
     */
    void claimed(int above, qint64 highestMsgID);
    qint64 countedUpTo() const { return m_countedUpTo; }
    /** A result this station wrote into a row it claimed (rc above 0 sent, else refused). */
    void resultWritten(qint64 rc);
    /** Incoming messages this station stored today. */
    void incomingStored(int n);
    /** Others changed many rows: the next publish counts afresh. */
    void invalidate() { m_due = true; }
    /** True when the values are stale: never counted, invalidated, a failed count, a new day. */
    bool recountDue(const QDate& today) const { return m_due || today != m_day; }

    StationCounters values() const { return m_values; }

private:
    StationCounters m_values;
    /** Rows up to this MsgID are in the counters (the last count's highest, then claims). */
    qint64 m_countedUpTo = 0;
    QDate m_day;
    bool m_due = true;
};
