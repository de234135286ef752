#include "DailyArchive.h"

#include "CounterTally.h"
#include "DispatchTimer.h"
#include "PartHost.h"
#include "StoreLink.h"
#include "store/Connection.h"
#include "store/DispatcherSql.h"

#include <exception>

DailyArchive::DailyArchive(PartHost& host, StoreLink& store, CounterTally& tally,
                           DispatchTimer& timer)
    : m_host(host), m_store(store), m_tally(tally), m_timer(timer) {}

void DailyArchive::tick(const QDate& today) {
    if (today != m_dLastCheckDate) {
        // Recorded first: a daily pass whose statements fail is not repeated the same day.
        m_dLastCheckDate = today;
        // These two read only pending and claimed rows (by the status index), whatever the
        // table holds, and run before any send pass could take a stale row.
        m_store.tryExecute(DispatcherSql::expirePending(m_store.dbType(), today));
        m_store.tryExecute(DispatcherSql::timeOutClaims(m_store.dbType(), today));
        m_pass = Pass{today, 0};
        // The first range at once: a day's few rows are done within the tick.
        archiveRange();
    } else if (m_pass && !m_timer.isEnabled()) {
        m_timer.setEnabled(true); // a pass cut short by a reconnection starts over
    }
}

void DailyArchive::archiveRange() {
    if (m_host.closing() || !m_pass)
        return;
    // Archive and delete as the designed statements do. The archive and delete of a range are
    // one transaction: a range is copied and removed together or not at all, also at a kill,
    // and the next start's pass takes what is left.
    qint64 first = -1;
    try {
        const QVariant v = m_store.value(DispatcherSql::lowestMsgIDFrom(m_pass->next));
        first = v.isNull() ? -1 : v.toLongLong();
    } catch (const std::exception&) {
        // Read as no rows left: today's pass ends.
    }
    if (first < 0) {
        end();
        return;
    }
    const qint64 last = first + RangeRows - 1;
    const QDate day = m_pass->day;
    const auto ranged = [&](const QString& sql) {
        return DispatcherSql::inRange(sql, first, last);
    };
    try {
        Connection& c = m_store.conn();
        c.BeginTrans();
        try {
            c.Execute(ranged(DispatcherSql::archiveFinished(m_store.dbType(), day)));
            c.Execute(ranged(DispatcherSql::deleteFinished(m_store.dbType(), day)));
            c.CommitTrans();
        } catch (...) {
            c.RollbackTrans();
            throw;
        }
    } catch (const std::exception&) {
        // As with the designed statements: an archive that fails deletes nothing, and today's
        // pass ends there.
        end();
        return;
    }
    m_pass->next = last + 1;
    if (!m_host.closing() && m_pass)
        m_timer.setEnabled(true);
}

void DailyArchive::interrupt() {
    m_timer.setEnabled(false);
    if (m_pass)
        m_pass->next = 0;
}

void DailyArchive::end() {
    m_pass.reset();
    m_timer.setEnabled(false);
    // Many rows changed class or left the table.
    m_tally.invalidate();
}
