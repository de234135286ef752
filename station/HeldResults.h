#pragma once

#include "common/ThreadAnnotations.h"
#include "spool/Spool.h"

#include <QPair>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

class DispatcherHost;
class DispatcherObserver;

/**
 * The rules for what the gateway has answered and the database has not taken yet, over the
 * spool that keeps it: submit results whose row update failed, and incoming messages. The
 * dispatcher supplies the database operations; this class decides what is kept, retried, given
 * up and reported.
 */
class HeldResults {
public:
    /** Incoming messages kept in memory (no spool file) beyond which the oldest is given up. */
    static constexpr int MaxInMemoryIncoming = 10000;
    /** Refusals by a connected database that stores others, after which a message is given up. */
    static constexpr int MaxIncomingRefusals = 3;

    HeldResults(Spool& spool, DispatcherHost& host);
    void setObserver(DispatcherObserver* observer) { m_observer = observer; }

    int incomingCount() const { return m_spool.count(Spool::Kind::Incoming); }
    int outcomeCount() const { return m_spool.count(Spool::Kind::Outcome); }

    /**
     * Writes a gateway result into its row with `write`. Should the row not take it (`write`
     * throws), the result goes to the spool before the error goes on to the caller, so a later
     * connection writes it before the upkeep could return the row and send it a second time.
     */
    void recordOutcome(qint64 msgId, qint64 rc, const std::function<void()>& write)
        EXCLUDES(m_writingMx);
    /**
     * The same for results that `write` writes together (one transaction): should it throw,
     * every one of them goes to the spool. Pairs of MsgID and result.
     */
    void recordOutcomes(const QVector<QPair<qint64, qint64>>& outcomes,
                        const std::function<void()>& write) EXCLUDES(m_writingMx);
    /**
     * One try for each kept result. One whose row does not take it stays kept, whatever the
     * error, and is tried again at the next connection or upkeep: its row was submitted, so it
     * must not go back to pending meanwhile (see outcomeIds). False when any stays.
     */
    bool storeOutcomes(const std::function<void(qint64 msgId, qint64 rc)>& write);
    /** Keeps one result that could not be written (an earlier run's answer, say). */
    void holdOutcome(qint64 msgId, qint64 rc);
    /** The rows whose results are kept: claimed and submitted, never to be sent again. */
    QVector<qint64> outcomeIds() const;
    /**
     * From the stop deadline's thread, while the station's thread is held inside `write`: the
     * results being written go to the spool.
     */
    void secureForExit() EXCLUDES(m_writingMx);

    /**
     * Keeps the messages of one gateway reply, all in one flush to disk when the spool has a
     * file, before any of them is handed on: a kill at any later point loses none of them.
     */
    void holdIncoming(const QVector<Spool::Entry>& reply);

    /** The database operations for storing incoming messages; each throws on failure. */
    struct IncomingStore {
        /** MOSMS's highest MsgID now: rows stored after this lie above it. */
        std::function<qint64()> mark;
        /** Inserts all in one transaction; on failure nothing of it stays. */
        std::function<void(const QVector<Spool::Entry>&)> insertAll;
        /** Inserts one on its own (true when stored; a refusal is false, not thrown). */
        std::function<bool(const Spool::Entry&)> insertOne;
        /** True when the message's row is in MOSMS above its storingAbove. */
        std::function<bool(const Spool::Entry&)> stored;
        std::function<bool()> connected;
    };
    /**
     * Stores the kept messages, oldest first: all in one transaction, and they leave the spool
     * in one commit. Before the transaction the spool records MOSMS's mark, so that messages
     * whose transaction committed just before a kill are found in MOSMS and not stored twice.
     * Should the transaction fail, each message gets one try of its own, and one the database
     * refuses does not hold the others. Returns how many were stored.
     */
    int storeIncoming(const IncomingStore& store);

    /** Diagnostics for what a stop leaves unstored. */
    void reportAtStop();
    /** The spool's own messages to the operator; the observer hears its size. */
    void report();

private:
    struct Outcome {
        qint64 msgId = 0;
        qint64 rc = 0;
    };
    void spoolOutcome(const Outcome& o);
    int storeOneByOne(const QVector<Spool::Entry>& waiting, const IncomingStore& store);

    Spool& m_spool;
    DispatcherHost& m_host;
    DispatcherObserver* m_observer;
    // The stop deadline's thread spools what the station's thread is writing.
    Mutex m_writingMx;
    std::vector<Outcome> m_writing GUARDED_BY(m_writingMx); ///< being written; empty when none
};
