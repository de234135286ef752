#pragma once

#include "OutcomeGroup.h"
#include "SliceSteps.h"

#include <QPointer>

class coSMSClient;

/**
 * One slice on the one gateway client: one request on the wire at a time, in the rows' order,
 * but the next row's request waits behind it and goes out the moment its answer is in, so the
 * gateway works on it while this answer is logged and written. Lives for one slice.
 */
class SerialSlice {
public:
    /** `mayGiveBack`: rows whose claim grew too old go back to pending rather than out. */
    SerialSlice(SliceSteps& steps, const QVector<ClaimedRow>& rows, bool mayGiveBack);

    SliceResult run();

private:
    /**
     * Submits `row` (its request went out already when m_ahead is set), logs its answer and
     * yields; then sends the request of `next` when given and no stop came, and only then
     * writes the row, and works out the request of `afterNext` meanwhile. False when the pass
     * must end after this row.
     */
    bool submitOne(const ClaimedRow& row, const ClaimedRow* next, const ClaimedRow* afterNext);
    /** Holds the answer of `row` and writes what is due; false when the pass must end. */
    bool record(const ClaimedRow& row, qint64 rc, qint64 waitedMs, bool stop,
                const ClaimedRow* next);
    /** Writes the answers held in m_unwritten (throws as recordOutcomes()). */
    void writeHeld();
    /** The end at a stop: writeHeld(), and a failed write is kept by the host, no failure. */
    SliceResult stopped();
    bool mayGoAhead(const ClaimedRow& next) const;
    /**
     * After a failed row update or at a stop: the answer to the request sent ahead, written or
     * kept by the host with the others, so that the row is not sent again.
     */
    void keepAheadAnswer(const ClaimedRow& row);
    /** Waits for the rate cap; false when a stop came meanwhile. */
    bool pace();

    SliceSteps& m_steps;
    SendPassHost& m_host;
    const QVector<ClaimedRow>& m_rows;
    const bool m_mayGiveBack;
    /** The client that has the current row's request on the wire already. */
    QPointer<coSMSClient> m_ahead;
    OutcomeGroup m_unwritten;
};
