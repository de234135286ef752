#include "OutcomeWriter.h"

#include "CounterTally.h"
#include "HeldResults.h"
#include "PartHost.h"
#include "StoreLink.h"
#include "store/ConflictRetry.h"
#include "store/Connection.h"
#include "store/DispatcherSql.h"

OutcomeWriter::OutcomeWriter(PartHost& host, StoreLink& store, HeldResults& held,
                             CounterTally& tally)
    : m_host(host), m_store(store), m_held(held), m_tally(tally) {}

void OutcomeWriter::record(qint64 msgId, qint64 rc) {
    m_held.recordOutcome(msgId, rc, [&] {
        // On Galera another node's commit may beat it: written again, not held.
        againOnConflict(m_store.conn(), ConflictTries, [&] { writeRow(msgId, rc); });
        m_tally.resultWritten(rc);
    });
    m_store.pacer().worked();
}

void OutcomeWriter::record(const QVector<QPair<qint64, qint64>>& outcomes) {
    if (outcomes.size() == 1) {
        record(outcomes.front().first, outcomes.front().second);
        return;
    }
    // One commit for the group: a commit per row cost the store a lock, a page re-read and a
    // sync each, on the station's one thread.
    m_held.recordOutcomes(outcomes, [&] {
        Connection& c = m_store.conn();
        try {
            // A group that lost to another commit (on Galera, another node's) is written again
            // as a whole on the same connection.
            againOnConflict(c, ConflictTries, [&] { writeGroup(c, outcomes); });
        } catch (...) {
            // Closing rolls the group back; what else comes before the failure ends the pass
            // finds no connection and is kept, rather than land in a transaction never committed.
            c.Close();
            throw;
        }
        for (const auto& outcome : outcomes)
            m_tally.resultWritten(outcome.second);
        m_store.pacer().worked();
    });
}

void OutcomeWriter::writeGroup(Connection& c, const QVector<QPair<qint64, qint64>>& outcomes) {
    if (c.engine() == SchemaKind::PostgreSQL) {
        // A round trip per row was most of a server station's time (the commit no longer waits
        // for the disk): the group goes in one request, which the server runs as one
        // transaction. A statement per row still cost the server a parse and a plan per row
        // while the station waited, with its gateway sessions idle: the group is two statements
        // at most. Should it fail, every answer of it is kept and written again: the statements
        // give the same rows the same values.
        c.Execute(DispatcherSql::groupedOutcomes(outcomes, c.engine()));
        return;
    }
    c.BeginWriteTrans();
    for (const auto& [msgId, rc] : outcomes)
        writeRow(msgId, rc);
    c.CommitTrans();
}

int OutcomeWriter::writeRow(qint64 msgId, qint64 rc) {
    // The designed statements, with the two numbers bound: prepared once, not once per row.
    if (rc > 0)
        return m_store.conn().ExecuteRepeated(
            DispatcherSql::markSentBound(),
            {DispatcherSql::recordedSvrID(rc, m_store.engine()), msgId});
    return m_store.conn().ExecuteRepeated(DispatcherSql::markRefusedBound(), {msgId});
}

bool OutcomeWriter::storeHeld() {
    return m_held.storeOutcomes([this](qint64 msgId, qint64 rc) {
        // A kept result whose row is gone (archived, deleted, or an SQLite row id past what the
        // server's MsgID column holds) is named, not dropped without a word.
        if (writeRow(msgId, rc) == 0)
            m_host.diagnostic(QStringLiteral("the gateway's result for message %1 (%2) matches "
                                             "no row of MTSMS; it is given up")
                                  .arg(msgId)
                                  .arg(rc));
        else
            m_tally.resultWritten(rc);
    });
}
