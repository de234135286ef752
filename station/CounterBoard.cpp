/*
 * Counts from the store and this station's own moves meet in the tally, and go from there to the
 * host and the observer. Recounting and showing are separate steps, so new values can be compared
 * with the last shown copy first. A query that throws is caught in the tally, which then stays due
 * for a recount.
 */
#include "CounterBoard.h"

#include "PartHost.h"
#include "StoreLink.h"
#include "common/Clock.h"

#include <algorithm>

CounterBoard::CounterBoard(PartHost& host, const Clock& clock, StoreLink& store)
    : m_host(host), m_clock(clock), m_store(store) {}

void CounterBoard::refresh() {
    recount();
    publish();
}

void CounterBoard::showChanged() {
    if (m_tally.recountDue(m_clock.now().date()))
        recount();
    // Before the first publish m_shown is empty, which differs from any values, so even zeros are
    // shown.
    if (m_shown != m_tally.values())
        publish();
}

void CounterBoard::recountForUpkeep() {
    // What applications and other stations changed shows within a minute. Unchanged counters
    // are not written again.
    if (!m_store.isOpen())
        return;
    recount();
    if (m_shown != m_tally.values())
        publish();
}

// With a mark of 100, rows 99, 101 and 103 give 2 above and 103 as highest; an empty slice gives 0
// and 0, which moves nothing.
void CounterBoard::claimed(const QVector<ClaimedRow>& rows) {
    int above = 0;
    qint64 highest = 0;
    for (const ClaimedRow& r : rows) {
        above += r.iMsgID > m_tally.countedUpTo() ? 1 : 0;
        highest = std::max<qint64>(highest, r.iMsgID);
    }
    m_tally.claimed(above, highest);
}

void CounterBoard::recount() {
    m_tally.recount(
        [this](const QString& sql) {
            return m_store.value(sql).toLongLong(); // NULL (MAX of no rows) reads 0
        },
        m_store.dbType(), m_clock.now().date());
}

void CounterBoard::publish() {
    const StationCounters c = m_tally.values();
    m_shown = c;
    m_host.setCounter(QStringLiteral("total"), QString::number(c.total));
    m_host.setCounter(QStringLiteral("normal"), QString::number(c.pending));
    m_host.setCounter(QStringLiteral("successed"), QString::number(c.sent));
    m_host.setCounter(QStringLiteral("failed"), QString::number(c.failed));
    m_host.setCounter(QStringLiteral("mosms"), QString::number(c.received));
    m_host.observer().countersRefreshed(c);
}
