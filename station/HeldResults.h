#pragma once

#include "Spool.h"

#include <QString>
#include <functional>
#include <mutex>
#include <optional>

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
    void recordOutcome(qint64 iMsgID, qint32 rc, const std::function<void()>& write);
    /** One try each for the kept results; a row that still refuses takes the upkeep's road. */
    void storeOutcomes(const std::function<void(qint64 iMsgID, qint32 rc)>& write);
    /**
     * From the stop deadline's thread, while the window thread is held inside `write`: the
     * result being written goes to the spool.
     */
    void secureForExit();

    /** Keeps an incoming message (flushed to disk when the spool has a file). */
    void holdIncoming(const QString& sReceiveAddr, const QString& sSourceAddr,
                      const QString& sContent, const QString& sReceiveTime, qint32 iSvrID);
    /**
     * Stores the kept messages, oldest first, with `insert` (true when stored) while
     * `connected` holds.
     */
    void storeIncoming(const std::function<bool(const Spool::Entry&)>& insert,
                       const std::function<bool()>& connected);

    /** Diagnostics for what a stop leaves unstored. */
    void reportAtStop();
    /** The spool's own messages to the operator; the observer hears its size. */
    void report();

private:
    struct Outcome {
        qint64 iMsgID = 0;
        qint32 rc = 0;
    };
    void spoolOutcome(const Outcome& o);

    Spool& m_spool;
    DispatcherHost& m_host;
    DispatcherObserver* m_observer;
    std::mutex m_writingMx;
    std::optional<Outcome> m_writing;
};
