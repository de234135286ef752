#pragma once

#include "ClaimedRow.h"

#include <QVector>

class Clock;
class SendPassHost;

/** How a slice ended, for the pass that handed it out. */
struct SliceResult {
    bool stopped = false; ///< the pass must end at once, without refreshing the counters
    int given = 0;        ///< rows handed back to pending because their claim grew too old
};

/**
 * The steps a claimed row takes alike on the one client (SerialSlice) and over the gateway
 * sessions (PooledStream): so that both give back, refuse and log a row the same way.
 */
class SliceSteps {
public:
    /** Longest a claimed row may wait for its submission; older ones are given back first. */
    static constexpr int MaxClaimWaitSecs = 30;

    SliceSteps(SendPassHost& host, const Clock& clock) : m_host(host), m_clock(clock) {}

    SendPassHost& host() const { return m_host; }
    const Clock& clock() const { return m_clock; }

    bool claimTooOld(const ClaimedRow& row) const;
    /** Gives the rows from `first` up to `last` (the end when -1) back to pending; returns how
     *  many. */
    int giveBack(const QVector<ClaimedRow>& rows, qsizetype first, qsizetype last = -1);
    /** Its addresses fail the station's own checks: nothing was sent, and nothing ever will be
     * until the row is corrected. */
    static bool refusedHere(const ClaimedRow& row);
    /**
     * The answer goes into the row: the gateway's (rc >= 0), and the failures no later try of
     * the row would change (its addresses refused here, a request too long for the gateway's
     * server). Any other failure leaves the row claimed for a retry.
     */
    static bool recorded(const ClaimedRow& row, qint64 rc);
    /** The designed line; and one more where the gateway's number does not fit the store. */
    void logSubmission(const ClaimedRow& row, qint64 rc, const QString& errorText);

private:
    SendPassHost& m_host;
    const Clock& m_clock;
};
