#pragma once

#include <QPair>
#include <QVector>

class Connection;
class CounterTally;
class HeldResults;
class PartHost;
class StoreLink;

/**
 * The gateway's answers written into their rows with the designed statements: one at a time,
 * a group in one transaction (on PostgreSQL in one request), and those an earlier connection
 * could not take. An answer its row does not take is held for the next connection.
 */
class OutcomeWriter {
public:
    OutcomeWriter(PartHost& host, StoreLink& store, HeldResults& held, CounterTally& tally);

    /** One answer (rc >= 0); throws DbError, after holding it, when the row does not take it. */
    void record(qint64 msgId, qint64 rc);
    /** Several answers (MsgID, result) in one commit; when it throws, all of them are held. */
    void record(const QVector<QPair<qint64, qint64>>& outcomes);
    /** One try for each held answer, once a connection is open; false when any stays held. */
    bool storeHeld();

private:
    /** The group in one go: one request on PostgreSQL, else one transaction. Throws. */
    void writeGroup(Connection& c, const QVector<QPair<qint64, qint64>>& outcomes);
    /** The row's statement alone; the caller moves the counters once it is committed. */
    int writeRow(qint64 msgId, qint64 rc); ///< rows changed, -1 unknown

    PartHost& m_host;
    StoreLink& m_store;
    HeldResults& m_held;
    CounterTally& m_tally;
};
