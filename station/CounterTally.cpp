#include "CounterTally.h"

#include "store/DispatcherSql.h"

#include <algorithm>
#include <exception>

void CounterTally::recount(const Count& count, int dbType, const QDate& today) {
    StationCounters v;
    m_day = today;
    m_due = true;
    try {
        // Read first: a row inserted while the counts run may be counted as pending and again
        // when this station claims it, until the next count.
        m_countedUpTo = count(DispatcherSql::highestMsgID());
        v.sent = static_cast<qint32>(count(DispatcherSql::countSent()));
        v.failed = static_cast<qint32>(count(DispatcherSql::countFailed()));
        v.pending = static_cast<qint32>(count(DispatcherSql::countPending()));
        v.total = v.pending + v.sent + v.failed;
        v.received = static_cast<qint32>(count(DispatcherSql::countReceivedSince(dbType, today)));
        m_due = false;
    } catch (const std::exception&) {
        // The panels show what was counted so far, and 0 for the rest.
        v.total = v.pending + v.sent + v.failed;
    }
    m_values = v;
}

void CounterTally::claimed(int above, qint64 highestMsgID) {
    m_values.pending += above;
    m_values.total += above;
    m_countedUpTo = std::max(m_countedUpTo, highestMsgID);
}

void CounterTally::resultWritten(qint64 rc) {
    m_values.pending = std::max(0, m_values.pending - 1);
    if (rc > 0)
        ++m_values.sent;
    else
        ++m_values.failed;
    m_values.total = m_values.pending + m_values.sent + m_values.failed;
}

void CounterTally::incomingStored(int n) {
    m_values.received += n;
}
