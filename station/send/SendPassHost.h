#pragma once

#include <QPair>
#include <QString>
#include <QVector>

class Connection;
class GatewaySessionPool;
class SendPacer;
class coSMSClient;

/** What a send pass needs from the dispatcher that runs it. */
class SendPassHost {
public:
    virtual ~SendPassHost() = default;

    /** The open connection; throws DbError when there is none. */
    virtual Connection& sendConnection() = 0;
    /** The logged-on gateway client; null once the program is closing. */
    virtual coSMSClient* sendClient() = 0;
    virtual void sendLog(const QString& text) = 0;
    /** Runs pending events and timer ticks (a stop, a menu command, the upkeep). */
    virtual void sendYield() = 0;
    /** Set by a disconnection or a close: the pass ends after the row it is handling. */
    virtual bool sendStopRequested() const = 0;
    /**
     * Writes the gateway's answer (rc >= 0) into its row. Throws DbError when the row does not
     * take it, after keeping the answer so that a later connection writes it.
     */
    virtual void recordOutcome(qint64 msgId, qint64 rc) = 0;
    /**
     * recordOutcome() for several answers (pairs of MsgID and result) at once, each row
     * with the values of its own statement, in one transaction where the store allows: when
     * it throws, every one of them has been kept.
     */
    virtual void recordOutcomes(const QVector<QPair<qint64, qint64>>& outcomes) {
        for (const auto& [msgId, rc] : outcomes)
            recordOutcome(msgId, rc);
    }
    virtual void sendRefreshCounters() = 0;
    /**
     * A failed pass has given back every claimed row it never sent (every row it sent has its
     * answer): none of its claims is left for the reconnection to give back.
     */
    virtual void sendUnsentGivenBack() {}

    /** The gateway sessions when [Gateway] Connections is above 1; null: the one client. */
    virtual GatewaySessionPool* sendSessions() { return nullptr; }
    /** The cap of [Gateway] MaxRate; null: none. */
    virtual SendPacer* sendPacer() { return nullptr; }
    /** Waits about `ms` milliseconds for the rate cap, running events meanwhile. */
    virtual void sendPause(int ms) = 0;
    /** What the gateway client would raise as OnErrorOccur, for a submission of the sessions. */
    virtual void sendGatewayReport(qint32 /*errorNumber*/, const QString& /*errorText*/) {}

    // Progress, for a monitoring observer.
    /** A slice of this many rows is claimed and about to be submitted. */
    virtual void rowsClaimed(int /*count*/) {}
    virtual void submitStarting() {}
    virtual void submitDone(qint64 /*msgId*/, qint64 /*rc*/) {}
};
